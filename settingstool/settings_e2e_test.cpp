// The settings tool run as an administrator runs it, against model files in
// the build tree's data root.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

// Drives the settings program from outside: each test lays down a function file and an rc file,
// runs the executable with a chosen argument list, and judges the run by exit status, both output
// streams and what is left on disk. The fixture rebuilds the same two files before each test, so a
// test states just its difference from them. Expected rc texts are mostly made by replacing single
// values in the same base text that was the input, which works because that text already has the
// form and key order the program writes. Inode numbers tell a file left alone from one replaced by
// a new file, even when the bytes agree.
const std::string kRoot = E2E_ROOT;
const std::string kInf = kRoot + "/vx810/bin/inf/";
const std::string kFunc = kInf + "svvx810func";
const std::string kRc = kInf + "svvx810rc";
// The two digits after the underscores are the length of the label's name in hexadecimal: "Shelf
// Tag" has 9 characters, hence 09. A test that changes the name has to change these digits with
// it.
const std::string kShelfId = "SvL_62X1_____093E01D7E240";

// Leaves out several options on purpose, among them Feed, Quality and Trimtape: with no entry
// here, --show gives just the current value, and Feed gets the range 0~0. Of the two custom
// labels, the expected outputs name Shelf Tag but not Box.
const char kFuncText[] =
    "# function file of the test model\n"
    "[SelectionItem]\n"
    "Copies={\"1~999\"}\n"
    "CutLabel={\"1~99\"}\n"
    "Brightness={\"-5~5\"}\n"
    "Contrast={\"-5~5\"}\n"
    "Collate={OFF,ON}\n"
    "CutAtEnd={OFF,ON}\n"
    "Halftone={ERROR,BINARY}\n"
    "MediaSize={29x90,62x29,62x100,102x152,62X1}\n"
    "[CustomTape]\n"
    "SvL_62X1_____093E01D7E240/Shelf Tag\n"
    "SvL_29X1_____03 1D0467E240/Box\n";

// Holds the keys in the order in which the program writes them, with no comments or extra keys. A
// rewrite that changes one setting therefore differs from this text in that one value, and the
// tests compare whole files on that basis.
const char kRcText[] =
    "[vx810]\nCopies=1\nCollate=OFF\nCutLabel=1\nCutAtEnd=ON\nTrimtape=OFF\n"
    "Compress=OFF\nVladst=OFF\nBrightness=0\nContrast=0\nHalftone=ERROR\n"
    "MirrorPrinting=OFF\nQuality=SPEED\nResolution=300\nFeed=0\nMediaSize=29x90\n";

// `text` with the first `from` replaced by `to`.
std::string Edit(std::string text, const std::string& from, const std::string& to) {
  // The text to replace must be present: otherwise find returns npos and replace throws
  // std::out_of_range, so a mistyped expectation ends the test instead of passing unedited.
  text.replace(text.find(from), from.size(), to);
  return text;
}

// Starts from the base text on each call, so two calls do not add up. For a second change, wrap
// the result in Edit, as in Edit(RcWith("Copies=1", "Copies=2"), "Collate=OFF", "Collate=ON").
std::string RcWith(const std::string& from, const std::string& to) {
  return Edit(kRcText, from, to);
}

class SettingsToolTest : public ::testing::Test {
 protected:
  // The reset has to come first, since both files lie below the root. One test also calls this
  // directly to get back to the starting state halfway through.
  void SetUp() override {
    ResetDirectory(kRoot);
    WriteWholeFile(kFunc, kFuncText);
    WriteWholeFile(kRc, kRcText);
  }

  // The executable is fixed while argv[0] is free, because the program takes its model from the
  // name it was called by. A test can thus pose as another model, or as an install in another
  // directory, without copying the binary.
  static RunResult Run(const std::vector<std::string>& args,
                       const std::string& name = "svconflpr_vx810",
                       const RunOptions& options = {}) {
    std::vector<std::string> argv{name};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(SETTINGS_EXE, argv, options);
  }
};

// The listing is the fixed set of options and values and not what the model offers: it has DITHER
// and 38x90, which the function file lacks, and -cut, which is refused as a setting. The custom
// label at the end of the media sizes is the part that comes from the function file.
const char kListing[] =
    "Usage on lp0:\n"
    "svconflpr_vx810 -P lp0 <[option command] [setting]>...\n\n"
    " -copy  : Copies\n   numerical value\n"
    " -collate : Collate\n   OFF       : OFF\n   ON        : ON\n"
    " -cut   : AutoCut\n   OFF       : OFF\n   ON        : ON\n"
    " -cutlabel : CutLabel\n   numerical value\n"
    " -cutend : CutAtEnd\n   OFF       : OFF\n   ON        : ON\n"
    " -trimtape : Trimtape\n   OFF       : OFF\n   ON        : ON\n"
    " -compress : Compress\n"
    "   OFF       : Immediately after starting to receive data.\n"
    "   ON        : After one page of data is received\n"
    " -vladst : Vladst\n   OFF       : V Line adjust OFF\n   ON        : V Line adjust ON\n"
    " -brit  : Brightness\n   numerical value\n"
    " -cont  : Contrast\n   numerical value\n"
    " -half  : Halftone\n   ERROR     : Error Diffusion\n   BINARY    : Binary\n"
    "   DITHER    : Dither\n"
    " -mirro : MirrorPrinting\n   OFF       : OFF\n   ON        : ON\n"
    " -quality : Quality\n   SPEED     : Give priority to print speed\n"
    "   QUALITY   : Give priority to print quality\n"
    " -reso  : Resolution\n   300       : Normal(300 x 300 dpi)\n"
    " -feed  : Feed\n   numerical value\n"
    " -media : MediaSize\n"
    "   17x54     : 17mmx54mm\n   17x87     : 17mmx87mm\n   23x23     : 23mmx23mm\n"
    "   29x90     : 29mmx90mm\n   38x90     : 38mmx90mm\n   39x48     : 39mmx48mm\n"
    "   52x29     : 52mmx29mm\n   62x29     : 62mmx29mm\n   62x100    : 62mmx100mm\n"
    "   102x51    : 102mmx51mm\n   102x152   : 102mmx152mm\n   103x164   : 103mmx164mm\n"
    "   12Dia     : 12mmDia\n   24Dia     : 24mmDia\n   58Dia     : 58mmDia\n"
    "   12X1      : 12mm\n   29X1      : 29mm\n   38X1      : 38mm\n   50X1      : 50mm\n"
    "   54X1      : 54mm\n   62X1      : 62mm\n   DT90X1    : DT90mm\n   102X1     : 102mm\n"
    "   103X1     : 103mm\n   DT102X1   : DT102mm\n   DT102x51  : DT102mmx51mm\n"
    "   DT102x152 : DT102mmx152mm\n   29x42     : 29mmx42mm\n   60x86     : 60mmx86mm\n"
    "   Shelf Tag : Shelf Tag\n"
    " -rcfile \n"
    "   The rc file full path\n";

TEST_F(SettingsToolTest, ListingShowsEveryOptionValueAndCustomLabel) {
  RunResult r = Run({"-P", "lp0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kListing);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kRc), kRcText);
}

// One command line with its complete expected result. The texts are compared in full, so a message
// that moves from one stream to the other fails the case.
struct RunCase {
  const char* title;
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

// Runs that end without writing: the rc file keeps its bytes and inode.
TEST_F(SettingsToolTest, RunsThatWriteNothing) {
  // The statuses separate three refusals: 2 for an option or value the program does not know, 11
  // for a known value the model does not offer (38x90), 12 for a number outside its range. Several
  // cases put a good pair before the bad one: with -copy 3 -brit -6 the copies must stay at 1, so
  // nothing may be written until the whole command line has been accepted.
  const RunCase cases[] = {
      {"no arguments",
       {},
       0,
       "Usage:\nsvconflpr_vx810 -P [printer name] <[option command] [setting]>...\n\n",
       ""},
      {"one argument", {"-P"}, 2, "", "Error: invalid option !!\n"},
      {"first is not -P", {"-X", "lp0", "-copy", "2"}, 2, "", "Error: -X lp0 :invalid option !!\n"},
      {"option without value", {"-P", "lp0", "-copy"}, 2, "", "Error: invalid option !!\n"},
      {"odd count", {"-P", "lp0", "-copy", "2", "-feed"}, 2, "", "Error: invalid option !!\n"},
      {"-cut is not settable",
       {"-P", "lp0", "-copy", "2", "-cut", "ON"},
       2,
       "",
       "Error: -cut ON :invalid option !!\n"},
      {"options compare with case",
       {"-P", "lp0", "-Copy", "2"},
       2,
       "",
       "Error: -Copy 2 :invalid option !!\n"},
      {"values compare with case",
       {"-P", "lp0", "-collate", "on"},
       2,
       "",
       "Error: -collate on :invalid option !!\n"},
      {"unknown custom label",
       {"-P", "lp0", "-media", "Shelf"},
       2,
       "",
       "Error: -media Shelf :invalid option !!\n"},
      {"item not offered",
       {"-P", "lp0", "-copy", "2", "-media", "38x90"},
       11,
       "",
       "Error: -media 38x90 :prohibited item is selected !!\n"},
      {"out of range",
       {"-P", "lp0", "-copy", "1000"},
       12,
       "",
       "Error: -copy 1000 :out of setting range !!\n"},
      {"no range accepts only 0",
       {"-P", "lp0", "-feed", "1"},
       12,
       "",
       "Error: -feed 1 :out of setting range !!\n"},
      {"no digits read as 0",
       {"-P", "lp0", "-copy", "abc"},
       12,
       "",
       "Error: -copy abc :out of setting range !!\n"},
      {"later pair refused",
       {"-P", "lp0", "-copy", "3", "-brit", "-6"},
       12,
       "",
       "Error: -brit -6 :out of setting range !!\n"},
  };
  // One inode serves the whole loop, as no case may replace the file. Comparing bytes alone would
  // miss a rewrite with equal content, since the program writes by putting a new file in place.
  unsigned long long inode = InodeOf(kRc);
  for (const RunCase& c : cases) {
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, c.status) << c.title;
    EXPECT_EQ(r.out, c.out) << c.title;
    EXPECT_EQ(r.err, c.err) << c.title;
    EXPECT_EQ(ReadWholeFile(kRc), kRcText) << c.title;
    EXPECT_EQ(InodeOf(kRc), inode) << c.title;
  }
}

// The name is checked before the arguments: even an empty command line and --version, which
// succeed under a proper name, end with status 2 here. The message goes to standard output while
// standard error stays empty, unlike the other refusals. The argument counts 2, 0, 1 and 4 differ,
// so they serve as failure labels.
TEST_F(SettingsToolTest, ProgramNameWithoutModelToken) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-P", "lp0"}, {}, {"--version"}, {"-P", "lp0", "-copy", "2"}}) {
    RunResult r = Run(args, "/usr/bin/svconflpr");
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "/usr/bin/svconflpr is invalid.\n\n") << args.size();
    EXPECT_EQ(r.err, "") << args.size();
  }
  EXPECT_EQ(ReadWholeFile(kRc), kRcText);
}

// A number on the command line is a whole decimal number: leading blanks and
// one sign, at least one digit, nothing after the digits. Everything else is
// refused as out of range and leaves the rc file alone.
TEST_F(SettingsToolTest, CommandLineNumbersAreWholeDecimalNumbers) {
  // The stored column shows that the number is written back in its plain form and not as typed:
  // "\t007" becomes 7, "+7" loses its sign, and " -0" becomes 0. A line feed does not count as a
  // leading blank, so "\n2" is refused.
  const struct {
    const char* option;
    const char* value;
    const char* stored;  // the rc line written, or null when refused
  } cases[] = {
      {"-copy", "7", "Copies=7"},       {"-copy", "+7", "Copies=7"},
      {"-copy", "  7", "Copies=7"},     {"-copy", "\t007", "Copies=7"},
      {"-brit", "-5", "Brightness=-5"}, {"-brit", " -0", "Brightness=0"},
      {"-cont", "\t +3", "Contrast=3"}, {"-copy", "abc", nullptr},
      {"-copy", "", nullptr},           {"-copy", "1e2", nullptr},
      {"-copy", "12abc", nullptr},      {"-copy", "7 ", nullptr},
      {"-copy", "7\n", nullptr},        {"-copy", "3.0", nullptr},
      {"-copy", "0x10", nullptr},       {"-copy", "+", nullptr},
      {"-copy", " ", nullptr},          {"-brit", "+-2", nullptr},
      {"-brit", "- 2", nullptr},        {"-brit", "\n2", nullptr},
      {"-cutlabel", "2mm", nullptr},    {"-feed", "", nullptr},
  };
  for (const auto& c : cases) {
    // An accepted case changes the file, so each case starts from the base text, and the inode is
    // read after that write.
    WriteWholeFile(kRc, kRcText);
    const unsigned long long inode = InodeOf(kRc);
    RunResult r = Run({"-P", "lp0", c.option, c.value});
    // The brackets make leading and trailing blanks visible in a failure message.
    const std::string shown = std::string(c.option) + " [" + c.value + "]";
    if (c.stored != nullptr) {
      EXPECT_EQ(r.status, 0) << shown << r.err;
      EXPECT_EQ(r.err, "") << shown;
      const std::string key = std::string(c.stored).substr(0, std::string(c.stored).find('=') + 1);
      const std::string rc = ReadWholeFile(kRc);
      // Searching with the line feed in front ties the key to the start of a line. With
      // "[vx810]\nCopies=7\n" the match is at 7 and the next line feed at 16, so the line compared
      // below has 16 - 7 - 1 = 8 characters, "Copies=7".
      const size_t at = rc.find("\n" + key);
      // Has to stop the test here: npos + 1 wraps to 0, and the comparison below would then look
      // at the first line of the file.
      ASSERT_NE(at, std::string::npos) << shown;
      EXPECT_EQ(rc.substr(at + 1, rc.find('\n', at + 1) - at - 1), c.stored) << shown;
    } else {
      EXPECT_EQ(r.status, 12) << shown;
      // The value is echoed exactly as given, so for "7\n" the message itself is broken over two
      // lines.
      EXPECT_EQ(r.err,
                std::string("Error: ") + c.option + " " + c.value + " :out of setting range !!\n")
          << shown;
      EXPECT_EQ(ReadWholeFile(kRc), kRcText) << shown;
      EXPECT_EQ(InodeOf(kRc), inode) << shown;
    }
  }
}

// The rc file keeps its lenient reading: the texts the command line refuses
// read as far as their digits go, and no digits read as 0.
TEST_F(SettingsToolTest, RcFileNumbersStillReadLeniently) {
  // Four ways for a number to be followed or replaced by other text: 12abc reads as 12, 1e2 as 1,
  // -3x as -3 and abc as 0.
  WriteWholeFile(kRc,
                 Edit(Edit(Edit(RcWith("Copies=1", "Copies=12abc"), "CutLabel=1", "CutLabel=1e2"),
                           "Brightness=0", "Brightness=-3x"),
                      "Contrast=0", "Contrast=abc"));
  RunResult show = Run({"-P", "lp0", "--show"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("-copy/Copies: *12 (1~999)\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("-cutlabel/CutLabel: *1 (1~99)\n"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("-brit/Brightness: *-3 (-5~5)\n"), std::string::npos) << show.out;
  // Feed is 0 already, so this pair changes no setting, but it is accepted and therefore rewrites
  // the file. That shows what the lenient reading stored.
  ASSERT_EQ(Run({"-P", "lp0", "-feed", "0"}).status, 0);
  // Two edits are enough for four damaged lines: 1e2 was read as 1 and abc as 0, which are the
  // values the base text has there.
  EXPECT_EQ(ReadWholeFile(kRc),
            Edit(RcWith("Copies=1", "Copies=12"), "Brightness=0", "Brightness=-3"));
}

// The help text repeats argv[0] with its directory, while the version line uses the last path
// component alone.
TEST_F(SettingsToolTest, HelpAndVersion) {
  RunResult r = Run({"--help"}, "/srv/tools/svconflpr_vx810");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(
      r.out,
      "Usage:\n/srv/tools/svconflpr_vx810 -P [printer name] <[option command] [setting]>...\n\n"
      "The options, their values and the exit statuses: see svconflpr(8).\n");
  EXPECT_EQ(r.err, "");
  r = Run({"--version"}, "/srv/tools/svconflpr_vx810");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "svconflpr_vx810 " SOLVIK_VERSION "\ndata root: " + kRoot + "\n");
  EXPECT_EQ(r.err, "");
  // Neither needs a data file.
  std::remove(kFunc.c_str());
  EXPECT_EQ(Run({"--help"}).status, 0);
  EXPECT_EQ(Run({"--version"}).status, 0);
  // Other single arguments stay refused.
  r = Run({"-help"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Error: invalid option !!\n");
}

// --show: the current value of every settable option among the values the
// model offers, a custom label chosen in the rc file marked among the media
// sizes; nothing is written.
TEST_F(SettingsToolTest, ShowListsTheCurrentSettings) {
  WriteWholeFile(
      kRc, Edit(Edit(RcWith("MediaSize=29x90", "MediaSize=" + kShelfId), "Copies=1", "Copies=4"),
                "Collate=OFF", "Collate=ON"));
  const std::string rc = ReadWholeFile(kRc);
  const unsigned long long inode = InodeOf(kRc);
  // -cut is missing because it cannot be set. Options without an entry in the function file show
  // one value, the current one, and the numeric ones show their range in parentheses, which for
  // Feed is 0~0.
  const std::string expected =
      "-copy/Copies: *4 (1~999)\n"
      "-collate/Collate: OFF *ON\n"
      "-cutlabel/CutLabel: *1 (1~99)\n"
      "-cutend/CutAtEnd: OFF *ON\n"
      "-trimtape/Trimtape: *OFF\n"
      "-compress/Compress: *OFF\n"
      "-vladst/Vladst: *OFF\n"
      "-brit/Brightness: *0 (-5~5)\n"
      "-cont/Contrast: *0 (-5~5)\n"
      "-half/Halftone: *ERROR BINARY\n"
      "-mirro/MirrorPrinting: *OFF\n"
      "-quality/Quality: *SPEED\n"
      "-reso/Resolution: *300\n"
      "-feed/Feed: *0 (0~0)\n"
      "-media/MediaSize: 29x90 62x29 62x100 102x152 62X1 *\"Shelf Tag\"\n";
  RunResult r = Run({"-P", "lp0", "--show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kRc), rc);
  EXPECT_EQ(InodeOf(kRc), inode);
  EXPECT_FALSE(PathExists(kRc + ".$$$"));

  // A standard size that the model does not offer is still shown when it is
  // the current one; -rcfile pairs before --show choose the file.
  const std::string other = kRoot + "/other.rc";
  WriteWholeFile(other, Edit(RcWith("MediaSize=29x90", "MediaSize=38x90"), "Halftone=ERROR",
                             "Halftone=BINARY"));
  r = Run({"-P", "lp0", "-rcfile", other, "--show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("-half/Halftone: ERROR *BINARY\n"), std::string::npos) << r.out;
  // The size that is not offered stands between 29x90 and 62x29, its place in the usage listing,
  // and is not added at the end.
  EXPECT_NE(r.out.find("-media/MediaSize: 29x90 *38x90 62x29 62x100 102x152 62X1 \"Shelf Tag\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadWholeFile(kRc), rc);

  // --show anywhere else keeps the old refusals.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-P", "lp0", "-copy", "2", "--show"}, {"-P", "lp0", "--show", "-rcfile", other}}) {
    r = Run(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "") << args.size();
  }
  EXPECT_EQ(ReadWholeFile(kRc), rc);
}

// --json: the same settings as one JSON object, each value as its option
// takes it (a custom label by its name, escaped as JSON escapes it), in the
// place of --show and nowhere else; nothing is written.
TEST_F(SettingsToolTest, JsonGivesTheCurrentSettingsAsTheOptionsTakeThem) {
  WriteWholeFile(kFunc, Edit(kFuncText, "SvL_62X1_____093E01D7E240/Shelf Tag\n",
                             "SvL_62X1_____093E01D7E240/Shelf \"T\"\n"));
  WriteWholeFile(kRc, Edit(RcWith("MediaSize=29x90", "MediaSize=SvL_62X1_____093E01D7E240"),
                           "Copies=1", "Copies=4"));
  const std::string rc = ReadWholeFile(kRc);
  const std::string settings =
      "\"copy\":4,\"collate\":\"OFF\",\"cutlabel\":1,\"cutend\":\"ON\",\"trimtape\":\"OFF\","
      "\"compress\":\"OFF\",\"vladst\":\"OFF\",\"brit\":0,\"cont\":0,\"half\":\"ERROR\","
      "\"mirro\":\"OFF\",\"quality\":\"SPEED\",\"reso\":\"300\",\"feed\":0,";
  RunResult r = Run({"-P", "lp0", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"settings\":{" + settings + "\"media\":\"Shelf \\\"T\\\"\"}}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kRc), rc);
  EXPECT_FALSE(PathExists(kRc + ".$$$"));

  // The value a change is given reads back as it was given.
  ASSERT_EQ(Run({"-P", "lp0", "-media", "62x29", "-copy", "7"}).status, 0);
  r = Run({"-P", "lp0", "--json"});
  EXPECT_NE(r.out.find("\"copy\":7,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"media\":\"62x29\"}}\n"), std::string::npos) << r.out;

  const std::string other = kRoot + "/other.rc";
  WriteWholeFile(other, RcWith("MediaSize=29x90", "MediaSize=38x90"));
  r = Run({"-P", "lp0", "-rcfile", other, "--json"});
  EXPECT_NE(r.out.find("\"media\":\"38x90\"}}\n"), std::string::npos) << r.out;
  const std::string invalid = "Error: invalid option !!\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"-P", "lp0", "--json", "-rcfile", other}, invalid},
      {{"-P", "lp0", "--dry-run"}, invalid},
      {{"-P", "lp0", "-rcfile", other, "--dry-run", "--json"}, invalid},
      {{"-P", "lp0", "--show", "--json"}, invalid},
      {{"-P", "lp0", "-copy", "2", "--dry-run", "--show"}, invalid},
      // The first --json stands where an option does, the second as its value.
      {{"-P", "lp0", "-copy", "2", "--json", "--json"},
       "Error: --json --json :invalid option !!\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A flag where a value stands is the value: a custom label may be named
// "--json", and "-media --json" selects it, as it always did.
TEST_F(SettingsToolTest, AFlagWhereAValueStandsIsTheValue) {
  const std::string id = "SvL_62X1_____063E01D7E240";
  WriteWholeFile(kFunc, Edit(kFuncText, "SvL_62X1_____093E01D7E240/Shelf Tag\n", id + "/--json\n"));
  RunResult r = Run({"-P", "lp0", "-media", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(ReadWholeFile(kRc).find("\nMediaSize=" + id + "\n"), std::string::npos);
  r = Run({"-P", "lp0", "-media", "--json", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"media\":\"--json\"}}\n"), std::string::npos) << r.out;
  // A number option's value the same: refused as a number, as before.
  r = Run({"-P", "lp0", "-copy", "--dry-run"});
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.err, "Error: -copy --dry-run :out of setting range !!\n");
}

// A change followed by --json prints the settings it stored; with --dry-run
// (either order) it checks the change as the change would, prints what it
// would store and writes nothing.
TEST_F(SettingsToolTest, DryRunChecksAChangeAndWritesNothing) {
  const std::string rc = ReadWholeFile(kRc);
  const unsigned long long inode = InodeOf(kRc);
  const RunResult current = Run({"-P", "lp0", "--json"});
  ASSERT_EQ(current.status, 0) << current.err;
  const auto with = [&](const std::string& from, const std::string& to) {
    return Edit(current.out, from, to);
  };
  const std::string would = with("\"copy\":1,", "\"copy\":5,");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-P", "lp0", "-copy", "5", "--dry-run", "--json"},
                                             {"-P", "lp0", "-copy", "5", "--json", "--dry-run"}}) {
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, would);
    EXPECT_EQ(r.err, "");
  }
  RunResult r = Run({"-P", "lp0", "-copy", "5", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // A refused value: the change's status and line, nothing on standard output.
  r = Run({"-P", "lp0", "-copy", "5", "-copy", "1000", "--dry-run", "--json"});
  EXPECT_EQ(r.status, 12);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: -copy 1000 :out of setting range !!\n");
  EXPECT_EQ(ReadWholeFile(kRc), rc);
  EXPECT_EQ(InodeOf(kRc), inode);
  EXPECT_FALSE(PathExists(kRc + ".$$$"));

  r = Run({"-P", "lp0", "-copy", "5", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, would);
  EXPECT_EQ(Run({"-P", "lp0", "--json"}).out, would);
  EXPECT_NE(ReadWholeFile(kRc).find("\nCopies=5\n"), std::string::npos);
}

// --show: a custom label name that could read as something else in the line
// (a mark, a split into two values, no value at all) is double-quoted, with a
// backslash before a quote or backslash; the mark of the current value stays
// outside the quotes.
TEST_F(SettingsToolTest, ShowQuotesEveryNameThatCouldBeMisread) {
  // "Sale*" stays unquoted because the mark of the current value stands in front of a value, so a
  // star at the end cannot be taken for it. "*Sale" without quotes would look like a current value
  // named Sale.
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"Box", "Box"},         {"Sale*", "Sale*"},     {"Shelf Tag", "\"Shelf Tag\""},
      {" Box ", "\" Box \""}, {"a\tb", "\"a\tb\""},   {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""}, {"*Sale", "\"*Sale\""}, {"*", "\"*\""},
      {"**", "\"**\""},       {"", "\"\""},
  };
  // The trailing blank lets the label follow directly, and a star put in front of the whole string
  // marks 29x90, its first size.
  const std::string standard = "29x90 62x29 62x100 102x152 62X1 ";
  for (const auto& c : cases) {
    SCOPED_TRACE("[" + c.name + "]");
    char length[3];
    // Builds the length digits of the label's id from the name under test: "*Sale" has 5
    // characters and gives "05". The buffer holds two digits and the terminator, which is enough
    // for these short names.
    snprintf(length, sizeof length, "%02X", static_cast<unsigned>(c.name.size()));
    const std::string id = "SvL_62X1_____" + std::string(length) + "3E01D7E240";
    WriteWholeFile(
        kFunc, Edit(kFuncText, "SvL_62X1_____093E01D7E240/Shelf Tag\n", id + "/" + c.name + "\n"));
    WriteWholeFile(kRc, kRcText);
    RunResult r = Run({"-P", "lp0", "--show"});
    EXPECT_EQ(r.status, 0) << r.err;
    // First run: 29x90 is current, so the label appears without a mark and the quoting is seen by
    // itself.
    EXPECT_NE(r.out.find("\n-media/MediaSize: *" + standard + c.shown + "\n"), std::string::npos)
        << r.out;
    // Second run: the label is chosen through its id, so the mark moves from 29x90 to the label.
    // For "*Sale" the line ends in *"*Sale", with one star outside the quotes and one inside.
    WriteWholeFile(kRc, RcWith("MediaSize=29x90", "MediaSize=" + id));
    r = Run({"-P", "lp0", "--show"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\n-media/MediaSize: " + standard + "*" + c.shown + "\n"),
              std::string::npos)
        << r.out;
  }
}

// Accepted pairs and the rc file they leave.
TEST_F(SettingsToolTest, AcceptedPairsRewriteTheRcFile) {
  // Each case gives the complete file expected afterwards, so a change to a setting that was not
  // named fails too. The custom label is chosen by its name but stored as its id, and the order of
  // the pairs does not affect the order of the lines.
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::string rc;
  } cases[] = {
      {"copies and media",
       {"-P", "lp0", "-media", "62x29", "-copy", "2"},
       Edit(RcWith("MediaSize=29x90", "MediaSize=62x29"), "Copies=1", "Copies=2")},
      {"later pair wins",
       {"-P", "lp0", "-copy", "2", "-copy", "3"},
       RcWith("Copies=1", "Copies=3")},
      {"numbers in range",
       {"-P", "lp0", "-brit", "-5", "-cutlabel", "99"},
       Edit(RcWith("Brightness=0", "Brightness=-5"), "CutLabel=1", "CutLabel=99")},
      {"custom label by name",
       {"-P", "lp0", "-media", "Shelf Tag"},
       RcWith("MediaSize=29x90", "MediaSize=" + kShelfId)},
      {"standard size replaces custom",
       {"-P", "lp0", "-media", "Shelf Tag", "-media", "62X1"},
       RcWith("MediaSize=29x90", "MediaSize=62X1")},
      {"list item",
       {"-P", "lp0", "-half", "BINARY", "-collate", "ON"},
       Edit(RcWith("Halftone=ERROR", "Halftone=BINARY"), "Collate=OFF", "Collate=ON")},
  };
  for (const Case& c : cases) {
    WriteWholeFile(kRc, kRcText);
    // The mode is read after the base text is written and compared after the run, because the file
    // is replaced by a new one that has to take the mode over.
    const unsigned mode_before = FileMode(kRc);
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0) << c.title;
    EXPECT_EQ(r.out, "") << c.title;
    EXPECT_EQ(r.err, "") << c.title;
    EXPECT_EQ(ReadWholeFile(kRc), c.rc) << c.title;
    EXPECT_EQ(FileMode(kRc), mode_before) << c.title;
    // Neither a backup copy nor the staging file may stay behind after a successful change.
    EXPECT_FALSE(PathExists(kRc + ".old")) << c.title;
    EXPECT_FALSE(PathExists(kRc + ".$$$")) << c.title;
  }
}

TEST_F(SettingsToolTest, RewriteDropsWhatTheWriterDoesNotWrite) {
  WriteWholeFile(kRc,
                 "# comment\n[ other printer ]\nAutoCut=ON\nLanguage=us\nUnknown=1\n"
                 "Collate = on\nCopies=0\nMediaSize=SvL_62X1_____093E01D7E240\n");
  RunResult r = Run({"-P", "lp0", "-cont", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A row without a value takes one the model offers (CutLabel 1, not 0); a
  // value the file gives stays, offered or not (Copies 0).
  EXPECT_EQ(ReadWholeFile(kRc),
            "[otherprinter]\nCopies=0\nCollate=OFF\nCutLabel=1\nCutAtEnd=OFF\nTrimtape=OFF\n"
            "Compress=OFF\nVladst=OFF\nBrightness=0\nContrast=2\nHalftone=ERROR\n"
            "MirrorPrinting=OFF\nQuality=SPEED\nResolution=300\nFeed=0\nMediaSize=" +
                kShelfId + "\n");
}

// An unknown size in the file ends as 102x152, whereas a file that sets no size gives 17x54, as
// the next test expects. The two fallbacks are separate.
TEST_F(SettingsToolTest, UnknownMediaSizeFallsBackTo102x152) {
  WriteWholeFile(kRc, RcWith("MediaSize=29x90", "MediaSize=SvL_gone"));
  ASSERT_EQ(Run({"-P", "lp0", "-copy", "2"}).status, 0);
  EXPECT_EQ(ReadWholeFile(kRc),
            Edit(RcWith("MediaSize=29x90", "MediaSize=102x152"), "Copies=1", "Copies=2"));
}

// Without shipped defaults, an empty rc file takes the model's name and the
// table's starting values where the model offers them, else the first value
// it offers: CutLabel 1 of 1~99, MediaSize 29x90, its first size.
TEST_F(SettingsToolTest, EmptyRcFileTakesModelNameAndOfferedValues) {
  WriteWholeFile(kRc, "");
  ASSERT_EQ(Run({"-P", "lp0", "-copy", "4"}).status, 0);
  EXPECT_EQ(ReadWholeFile(kRc),
            "[vx810]\nCopies=4\nCollate=OFF\nCutLabel=1\nCutAtEnd=OFF\nTrimtape=OFF\n"
            "Compress=OFF\nVladst=OFF\nBrightness=0\nContrast=0\nHalftone=ERROR\n"
            "MirrorPrinting=OFF\nQuality=SPEED\nResolution=300\nFeed=0\nMediaSize=29x90\n");
}

// An rc file that lacks lines is completed with the package's shipped rc
// file where that gives a value the model offers, else as above; the listing
// shows what a write stores.
TEST_F(SettingsToolTest, AShortRcFileIsCompletedWithTheShippedValues) {
  const std::string shipped = kRoot + "/vx810/share/defaults/svvx810rc";
  std::filesystem::create_directories(kRoot + "/vx810/share/defaults");
  // CutLabel 7 and MediaSize 62x100 are offered; Halftone DITHER and
  // Brightness 9 are not, and give way to the starting values.
  WriteWholeFile(shipped,
                 "[vx810]\nCopies=5\nCutLabel=7\nHalftone=DITHER\nBrightness=9\nFeed=3\n"
                 "MediaSize=62x100\n");
  const std::string completed =
      "[vx810]\nCopies=3\nCollate=OFF\nCutLabel=7\nCutAtEnd=OFF\nTrimtape=OFF\n"
      "Compress=OFF\nVladst=OFF\nBrightness=0\nContrast=0\nHalftone=ERROR\n"
      "MirrorPrinting=OFF\nQuality=SPEED\nResolution=300\nFeed=0\nMediaSize=62x100\n";
  WriteWholeFile(kRc, "[vx810]\nCopies=3\n");
  RunResult r = Run({"-P", "lp0", "--show"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("-cutlabel/CutLabel: *7 (1~99)\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadWholeFile(kRc), "[vx810]\nCopies=3\n");
  r = Run({"-P", "lp0", "-copy", "3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kRc), completed);
  // Feed has no range in this function file: 0 is all it offers, so the
  // shipped 3 is not taken. A malformed or missing shipped file gives way
  // alike, without a word.
  for (const std::string& text : {std::string("Copies=5\nCutLabel=7\n"), std::string()}) {
    WriteWholeFile(kRc, "[vx810]\nCopies=3\n");
    if (text.empty())
      std::filesystem::remove(shipped);
    else
      WriteWholeFile(shipped, text);
    r = Run({"-P", "lp0", "-copy", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadWholeFile(kRc), Edit(Edit(completed, "CutLabel=7", "CutLabel=1"),
                                       "MediaSize=62x100", "MediaSize=29x90"));
  }
}

TEST_F(SettingsToolTest, RcFileOption) {
  std::string a = kRoot + "/a.rc", b = kRoot + "/b.rc";
  WriteWholeFile(a, kRcText);
  WriteWholeFile(b, kRcText);
  ASSERT_EQ(Run({"-P", "lp0", "-rcfile", a, "-copy", "2"}).status, 0);
  EXPECT_EQ(ReadWholeFile(a), RcWith("Copies=1", "Copies=2"));
  EXPECT_EQ(ReadWholeFile(kRc), kRcText);
  // With two -rcfile pairs the last one names the file that is changed. The first file must still
  // hold Copies=2 from the run before, not 5.
  ASSERT_EQ(Run({"-P", "lp0", "-rcfile", a, "-rcfile", b, "-copy", "5"}).status, 0);
  EXPECT_EQ(ReadWholeFile(a), RcWith("Copies=1", "Copies=2"));
  EXPECT_EQ(ReadWholeFile(b), RcWith("Copies=1", "Copies=5"));
  WriteWholeFile(a, "[a]\nCopies=3\n");
  // An -rcfile pair without a setting still counts as a change and rewrites the file in full,
  // unlike "-P lp0" alone, which just lists.
  ASSERT_EQ(Run({"-P", "lp0", "-rcfile", a}).status, 0);
  // The 14 characters are the header line (4), "Copies=3" with its line feed (9) and the C of the
  // next key, which the input did not have. That last letter proves the file was filled up.
  EXPECT_EQ(ReadWholeFile(a).substr(0, 14), "[a]\nCopies=3\nC");
}

TEST_F(SettingsToolTest, MissingFiles) {
  std::remove(kRc.c_str());
  RunResult r = Run({"-P", "lp0"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: " + kRc + " :cannot open file !!\nsvconflpr_vx810: " + kRc +
                       ": cannot open: No such file or directory\n");
  std::remove(kFunc.c_str());
  r = Run({"-P", "lp0", "-copy", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: " + kFunc + " :cannot open file !!\nsvconflpr_vx810: " + kFunc +
                       ": cannot open: No such file or directory\n");
  // Without arguments no file is needed.
  EXPECT_EQ(Run({}).status, 0);
}

TEST_F(SettingsToolTest, InvalidRcHeader) {
  // Three broken headers: none before the first setting, one without a name, and two in one file.
  // Each ends with status 5 and leaves the file as it was.
  for (const char* rc : {"Copies=2\n", "[]\n", "[a]\n[b]\n"}) {
    WriteWholeFile(kRc, rc);
    RunResult r = Run({"-P", "lp0", "-copy", "2"});
    EXPECT_EQ(r.status, 5) << rc;
    EXPECT_EQ(r.err, "Error: invalid printer name at rc-file !!\n") << rc;
    EXPECT_EQ(ReadWholeFile(kRc), rc);
  }
}

// The program name says vx850 but the data directory is vx850nvc, so the directory is found from
// the shorter model token. The header written to the rc file then takes the directory's full name.
TEST_F(SettingsToolTest, ModelDirectoryFromProgramName) {
  const std::string inf = kRoot + "/vx850nvc/bin/inf/";
  WriteWholeFile(inf + "svvx850nvcfunc", kFuncText);
  WriteWholeFile(inf + "svvx850nvcrc", "");
  ASSERT_EQ(Run({"-P", "lp0", "-copy", "9"}, "/opt/x/bin/svconflpr_vx850").status, 0);
  EXPECT_EQ(ReadWholeFile(inf + "svvx850nvcrc").substr(0, 21), "[vx850nvc]\nCopies=9\nC");
}

// The program's own name decides over a directory it lies in that holds
// another model's token.
TEST_F(SettingsToolTest, ProgramNameDecidesOverItsDirectory) {
  // The second model gets complete files, so a run that took 210 from the path would succeed and
  // change the wrong rc file. That is why both rc files are checked below.
  const std::string other = kRoot + "/vx210/bin/inf/";
  WriteWholeFile(other + "svvx210func", kFuncText);
  WriteWholeFile(other + "svvx210rc", "");
  const RunResult r = Run({"-P", "lp0", "-copy", "4"}, "/srv/site-210/bin/svconflpr_vx810");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadWholeFile(kRc), RcWith("Copies=1", "Copies=4"));
  EXPECT_EQ(ReadWholeFile(other + "svvx210rc"), "");
}

TEST_F(SettingsToolTest, FullDiskLeavesRcFileIntact) {
  unsigned long long inode = InodeOf(kRc);
  const long long size = static_cast<long long>(sizeof kRcText) - 1;
  for (long long limit : {0LL, 1LL, size / 2, size - 1}) {
    RunOptions options;
    options.file_size_limit = limit;
    RunResult r = Run({"-P", "lp0", "-copy", "2"}, "svconflpr_vx810", options);
    EXPECT_EQ(r.status, 1) << limit;
    // The rc file could be read: what failed was writing its replacement.
    EXPECT_EQ(r.err, "Error: " + kRc + " :cannot open file !!\nsvconflpr_vx810: " + kRc +
                         ".$$$: cannot write: File too large\n")
        << limit;
    EXPECT_EQ(ReadWholeFile(kRc), kRcText) << limit;
    EXPECT_EQ(InodeOf(kRc), inode) << limit;
    EXPECT_FALSE(PathExists(kRc + ".$$$")) << limit;
    EXPECT_FALSE(PathExists(kRc + ".old")) << limit;
  }
  EXPECT_EQ(Run({"-P", "lp0", "-copy", "2"}).status, 0);
}

TEST_F(SettingsToolTest, OverlongArguments) {
  // A path that does not fit the path buffer is refused, never cut.
  std::string longPath = kRoot + "/" + std::string(5000, 'p');
  RunResult r = Run({"-P", "lp0", "-rcfile", longPath, "-copy", "2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: " + longPath + " :cannot open file !!\nsvconflpr_vx810: " + longPath +
                       ": File name too long\n");
  EXPECT_EQ(ReadWholeFile(kRc), kRcText);
  // A message subject is cut to 1024 characters.
  std::string value(3000, 'v');
  r = Run({"-P", "lp0", "-media", value});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Error: -media " + value.substr(0, 1024 - 7) + " :invalid option !!\n");
  // Long lines are read in pieces.
  WriteWholeFile(kRc, std::string(kRcText) + "Feed=" + std::string(5000, '7') + "\n");
  EXPECT_EQ(Run({"-P", "lp0", "-copy", "2"}).status, 0);
}

// What the administrator set on the rc file stays: its mode, its owner and
// group (as root), and a symbolic link in its place, the model's own or one
// named with -rcfile, whose target gets the change.
TEST_F(SettingsToolTest, RcFileKeepsModeOwnerAndLink) {
  const std::string elsewhere = kRoot + "/elsewhere";
  const std::string target = elsewhere + "/real.rc";
  const std::string link = kRoot + "/link.rc";
  struct Case {
    const char* title;
    bool link_model_rc;  // the model's rc file is a link to `target`
    bool rcfile_link;    // -rcfile names `link`, a link to `target`
    unsigned mode;
    bool give_group;  // the file belongs to group 4321 (root only)
  } cases[] = {
      {"0640 with a group", false, false, 0640, true},
      {"0666", false, false, 0666, false},
      {"the model's rc file is a link", true, false, 0640, false},
      {"-rcfile names a link", false, true, 0604, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Giving a file to another group as done below needs root, so other users skip this case and
    // still run the rest.
    if (c.give_group && geteuid() != 0) continue;
    // Clears the files and links of the previous case. The fixture's set-up is not reused here
    // because it would create the model's rc file, and symlink fails when its path already exists.
    ResetDirectory(kRoot);
    WriteWholeFile(kFunc, kFuncText);
    std::string file = kRc;
    std::vector<std::string> args = {"-P", "lp0", "-copy", "4"};
    if (c.link_model_rc || c.rcfile_link) {
      WriteWholeFile(target, kRcText);
      file = target;
      // In the -rcfile case the model's own rc file does not exist at all, which lets the check
      // further down show that the run does not create it.
      const std::string at = c.link_model_rc ? kRc : link;
      ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
      if (c.rcfile_link) args.insert(args.end(), {"-rcfile", link});
    } else {
      WriteWholeFile(kRc, kRcText);
    }
    // Set with chmod after the file exists, so the umask has no influence on the mode under test.
    ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
    if (c.give_group) {
      ASSERT_EQ(chown(file.c_str(), 0, 4321), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadWholeFile(file), RcWith("Copies=1", "Copies=4"));
    struct stat after;
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // Uses lstat, as stat would follow the link and report its target. Paths that do not exist in
    // this case are passed over, and so is the model's rc file where it is a regular file.
    for (const std::string& at : {kRc, link}) {
      struct stat st;
      if (lstat(at.c_str(), &st) != 0) continue;
      if (at == kRc && !c.link_model_rc) continue;
      EXPECT_TRUE(S_ISLNK(st.st_mode)) << at << " is no longer a link";
    }
    if (c.rcfile_link) {
      EXPECT_EQ(ReadWholeFile(kRc), "<missing>") << "the model's own rc file is not made";
    }
    // The staging file could lie beside the target or beside the link, so both places are checked.
    EXPECT_FALSE(PathExists(file + ".$$$"));
    EXPECT_FALSE(PathExists(link + ".$$$"));
  }
}

}  // namespace

// A change that a run committed but had not finished renaming (its commit
// record names the staging files) reads as made: while its writer still holds
// the lock, from the staging files without waiting; once the lock is free,
// the reader finishes the change itself.
TEST_F(SettingsToolTest, ReadersSeeACommittedChangeAsMade) {
  // The custom labels are the last section of the function file, so a line added at the end
  // becomes one more label. Its length digits are 03 for "New".
  const std::string new_func = std::string(kFuncText) + "SvL_62X1_____033E01D7E241/New\n";
  const std::string new_rc = RcWith("Copies=1", "Copies=2");
  WriteWholeFile(kFunc, new_func);
  WriteWholeFile(kRc, new_rc);
  // These runs read the new texts from ordinary files with no change pending. Their output is the
  // reference that the readers of a staged change must reproduce.
  const RunResult want_show = Run({"-P", "lp0", "--show"});
  const RunResult want_listing = Run({"-P", "lp0"});
  ASSERT_EQ(want_show.status, 0);

  // Builds the state of a writer stopped between commit and rename: old texts in place, new texts
  // in the staging files, and a record naming both targets. Each record line gives the length of
  // the path, not of the file, then a colon and the path; a line "end" closes the record.
  auto stage_change = [&] {
    SetUp();
    WriteWholeFile(kFunc + ".$$$", new_func);
    WriteWholeFile(kRc + ".$$$", new_rc);
    std::string record = "solvik commit 1\n";
    for (const std::string& path : {kFunc, kRc}) {
      record += std::to_string(path.size()) + ":" + path + "\n";
    }
    WriteWholeFile(kInf + "commit.$$$", record + "end\n");
  };

  stage_change();
  {
    // The writer is still at work: the readers neither wait nor touch a file.
    const int dir = open(kInf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    ASSERT_EQ(flock(dir, LOCK_EX), 0);
    // This process keeps the lock during both runs, so a reader that waited for it would never
    // finish.
    for (const auto& [args, want] :
         {std::pair{std::vector<std::string>{"-P", "lp0", "--show"}, want_show},
          std::pair{std::vector<std::string>{"-P", "lp0"}, want_listing}}) {
      const RunResult r = Run(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, want.out);
      EXPECT_EQ(r.err, "");
    }
    // The output showed the new state, but on disk the old text and the record must still be
    // there: finishing the change is left to the holder of the lock.
    EXPECT_EQ(ReadWholeFile(kRc), kRcText);
    EXPECT_TRUE(PathExists(kInf + "commit.$$$"));
    // Closing the descriptor releases the lock. It has to happen before the next run, which is
    // expected to take over the pending change.
    close(dir);
  }

  // The writer is gone: the listing finishes its change first.
  const RunResult r = Run({"-P", "lp0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, want_listing.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadWholeFile(kFunc), new_func);
  EXPECT_EQ(ReadWholeFile(kRc), new_rc);
  EXPECT_FALSE(PathExists(kInf + "commit.$$$"));
  EXPECT_FALSE(PathExists(kFunc + ".$$$"));
  EXPECT_FALSE(PathExists(kRc + ".$$$"));

  // A change that was never committed (no record) is thrown away by the next
  // change, which then makes its own.
  SetUp();
  const RunResult old_show = Run({"-P", "lp0", "--show"});
  // A staging file without a record: --show must ignore it and print the same as before it
  // existed.
  WriteWholeFile(kRc + ".$$$", new_rc);
  EXPECT_EQ(Run({"-P", "lp0", "--show"}).out, old_show.out);
  // Makes sure the old and new outputs differ; if they were equal, the comparisons in this test
  // could not tell which texts a reader used.
  EXPECT_NE(old_show.out, want_show.out);
  EXPECT_EQ(Run({"-P", "lp0", "-copy", "3"}).status, 0);
  // The result is the old text with Copies=3, and the staging file that held Copies=2 is gone.
  EXPECT_EQ(ReadWholeFile(kRc), RcWith("Copies=1", "Copies=3"));
  EXPECT_FALSE(PathExists(kRc + ".$$$"));
}
