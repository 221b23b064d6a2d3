#include "commandline.h"

#include <cstdlib>
#include <cstring>

#include "formatcheck.h"
#include "labelgeometry.h"
#include "textutil.h"

namespace {

// The command line's refusal for what the core's format check found. A
// switch, so that a fault the check gains cannot go unmapped and pass.
PaperToolRefusal RefusalOf(FormatFault fault) {
  switch (fault) {
    case FormatFault::kNone:
      return PaperToolRefusal::kNone;
    case FormatFault::kEmptyName:
      return PaperToolRefusal::kEmptyValue;
    case FormatFault::kNameTooLong:
      return PaperToolRefusal::kValueTooLong;
    case FormatFault::kControlCharacter:
      return PaperToolRefusal::kControlCharacter;
    case FormatFault::kNotAWidth:
      return PaperToolRefusal::kNotAWidth;
    case FormatFault::kNotADtWidth:
      return PaperToolRefusal::kNotADtWidth;
    case FormatFault::kNotALength:
      return PaperToolRefusal::kNotALength;
    case FormatFault::kLengthTooShort:
      return PaperToolRefusal::kLengthTooShort;
    case FormatFault::kLengthTooLong:
      return PaperToolRefusal::kLengthTooLong;
  }
  return PaperToolRefusal::kEmptyValue;  // no fault reaches here
}

// Checks that a value holds 1 to nMax bytes. Returns kNone, kEmptyValue or
// kValueTooLong.
PaperToolRefusal CheckLength(const char* pszValue, size_t nMax) {
  // Looks at nMax + 1 bytes at most, enough to tell a fitting value from a longer one. With nMax
  // 32, texts of 33 and of 500 bytes both give 33 and are refused.
  const size_t nLength = strnlen(pszValue, nMax + 1);
  if (nLength == 0) return PaperToolRefusal::kEmptyValue;
  if (nLength > nMax) return PaperToolRefusal::kValueTooLong;
  return PaperToolRefusal::kNone;
}

// Longest width or length text, in bytes.
constexpr size_t kNumberMax = 32;

// Reads a width or length the way strtol does: leading blanks and a sign
// allowed, reading stops at the first non-digit, no digits read 0. Not the
// core's strict ReadDecimal: the command line has always read "-w 29mm" as
// 29, scripts rely on that, and the run says how it read such a value
// (ReadShortNotice). A label format file and the companion are read strictly.
int64_t ReadNumber(const char* pszValue) { return strtoll(pszValue, nullptr, 10); }

// Whether a width or length holds more than the digits of its number, which
// ReadNumber passes over.
bool HoldsMoreThanItsNumber(const char* pszValue) {
  return pszValue[strspn(pszValue, "0123456789")] != '\0';
}

// How a refusal's message is filled in.
enum class MessageShape {
  kFixed,              // the text alone
  kCount,              // the number of arguments
  kOption,             // the option as given
  kOptionLength,       // the option, the value's length and the longest allowed
  kOptionValue,        // the option and the value as given
  kOptionValueDetail,  // the option, the value and the refusal's detail
};

// The details that name what the label geometry accepts.
std::string StandardWidths() {
  return TapeWidthList(kStandardTapeWidths, kStandardTapeWidthCount, "", " ", " ");
}
std::string DtWidths() {
  return TapeWidthList(kDtTapeWidths, kDtTapeWidthCount, "", ", ", " and ");
}
std::string LongestLength() { return std::to_string(kLabelLengthMax); }
std::string ShortestLength() { return std::to_string(ShortestLabelLength()); }

// The format is filled in at run time, so the shape must name exactly the arguments its
// conversions take, in their order. A row of shape kOptionValueDetail must also set pfnDetail,
// which is called without a null check.
struct RefusalText {
  PaperToolRefusal refusal;
  MessageShape shape;
  const char* pszFormat;
  std::string (*pfnDetail)() = nullptr;  // for kOptionValueDetail
};

// The one table of refusal messages.
const RefusalText kRefusalTexts[] = {
    {PaperToolRefusal::kNone, MessageShape::kFixed, ""},
    {PaperToolRefusal::kOddArgumentCount, MessageShape::kCount,
     "an odd number of arguments (%d): every option takes one value"},
    {PaperToolRefusal::kUnknownOption, MessageShape::kOption, "unknown option %s"},
    {PaperToolRefusal::kEmptyValue, MessageShape::kOption, "%s: empty value"},
    {PaperToolRefusal::kValueTooLong, MessageShape::kOptionLength, "%s: %zu bytes, at most %zu"},
    {PaperToolRefusal::kControlCharacter, MessageShape::kOption,
     "%s: a name without control characters"},
    {PaperToolRefusal::kNotAWidth, MessageShape::kOptionValueDetail,
     "%s %s: not a label width (%s)", StandardWidths},
    {PaperToolRefusal::kNotADtWidth, MessageShape::kOptionValueDetail,
     "%s %s: a name holding \"DT\" or \"dt\" takes the widths %s", DtWidths},
    {PaperToolRefusal::kNotALength, MessageShape::kOptionValue,
     "%s %s: not a label length (a whole number of millimetres above 0)"},
    {PaperToolRefusal::kLengthTooShort, MessageShape::kOptionValueDetail,
     "%s %s: too short, leaves no printable length (at least %s mm)", ShortestLength},
    {PaperToolRefusal::kLengthTooLong, MessageShape::kOptionValueDetail,
     "%s %s: too long, at most %s", LongestLength},
    {PaperToolRefusal::kNoPrinter, MessageShape::kFixed, "-P is needed"},
    {PaperToolRefusal::kNothingToDo, MessageShape::kFixed, "-n or -d is needed"},
    {PaperToolRefusal::kAddAndDelete, MessageShape::kFixed, "-n and -d exclude each other"},
    {PaperToolRefusal::kAddWithoutSize, MessageShape::kFixed, "-n needs -w and -h"},
    {PaperToolRefusal::kMissingValue, MessageShape::kOption, "%s needs a value"},
    {PaperToolRefusal::kCommandsExclude, MessageShape::kFixed,
     "-n, -d, --sync, --export and --import exclude each other"},
    {PaperToolRefusal::kImportOnly, MessageShape::kFixed,
     "--dry-run, --prune and --json go with --import"},
};

// A refusal without a row of its own gets the first row, whose text is empty. So a new refusal
// needs a row, and kNone has to stay first.
const RefusalText& TextOf(PaperToolRefusal refusal) {
  for (const RefusalText& text : kRefusalTexts) {
    if (text.refusal == refusal) return text;
  }
  return kRefusalTexts[0];
}

// The message of a refusal that names an option or value: `subject` is the
// option as given, or what a label format file's line calls the field.
std::string FormatValueRefusal(const RefusalText& text, const std::string& subject,
                               const std::string& value, size_t nLongest) {
  switch (text.shape) {
    case MessageShape::kOption:
      return StringPrintf(text.pszFormat, subject.c_str());
    case MessageShape::kOptionLength:
      // The value here has been through ShownText, which replaces byte for byte, so its size is
      // still that of the value as given.
      return StringPrintf(text.pszFormat, subject.c_str(), value.size(), nLongest);
    case MessageShape::kOptionValue:
      return StringPrintf(text.pszFormat, subject.c_str(), value.c_str());
    case MessageShape::kOptionValueDetail:
      return StringPrintf(text.pszFormat, subject.c_str(), value.c_str(), text.pfnDetail().c_str());
    // Neither shape names an option or value. RefusalMessage answers both before it would come
    // here.
    case MessageShape::kFixed:
    case MessageShape::kCount:
      break;
  }
  return text.pszFormat;
}

// The options known by their whole name.
constexpr char kSyncOption[] = "--sync";
constexpr char kExportOption[] = "--export";
constexpr char kImportOption[] = "--import";
constexpr char kDryRunOption[] = "--dry-run";
constexpr char kPruneOption[] = "--prune";
constexpr char kJsonOption[] = "--json";

bool IsLongOption(const char* pszArg) {
  for (const char* pszName :
       {kSyncOption, kExportOption, kImportOption, kDryRunOption, kPruneOption, kJsonOption}) {
    if (strcmp(pszArg, pszName) == 0) return true;
  }
  return false;
}

// The longest value an option takes; 0 for an unknown option.
size_t LongestValue(const char* pszOption) {
  // Only --import is compared whole. The others go by their first two characters, so "-width" is
  // taken as -w, with its value still in the next argument. The flags without a value, such as
  // --sync, match nothing and give 0.
  if (strcmp(pszOption, kImportOption) == 0) return kMaxImportPathLength;
  if (strncmp(pszOption, "-P", 2) == 0) return kMaxPrinterLength;
  if (strncmp(pszOption, "-n", 2) == 0 || strncmp(pszOption, "-d", 2) == 0) return kLabelNameMax;
  if (strncmp(pszOption, "-w", 2) == 0 || strncmp(pszOption, "-h", 2) == 0) return kNumberMax;
  return 0;
}

}  // namespace

PaperToolArgs ParsePaperToolArgs(int argc, const char* const* argv, LabelFormatRequest* pRequest) {
  LabelFormatRequest& request = *pRequest;
  if (argc <= 1) return {PaperToolCommand::kUsage, PaperToolRefusal::kNone, 0};
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    return {PaperToolCommand::kHelp, PaperToolRefusal::kNone, 0};
  }
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    return {PaperToolCommand::kVersion, PaperToolRefusal::kNone, 0};
  }
  auto refuse = [](PaperToolRefusal refusal, int nOption) {
    return PaperToolArgs{PaperToolCommand::kRefused, refusal, nOption};
  };
  // A command line of the first five options alone is read as pairs, as it
  // always was; one with a long option, which may stand alone, is read
  // option by option.
  bool bLongOptions = false;
  for (int i = 1; i < argc; ++i) bLongOptions = bLongOptions || IsLongOption(argv[i]);
  if (!bLongOptions && (argc - 1) % 2 != 0) {
    return refuse(PaperToolRefusal::kOddArgumentCount, 0);
  }
  bool bPrinter = false, bAddName = false, bDeleteName = false, bWidth = false, bHeight = false;
  bool bSync = false, bExport = false, bImport = false;
  int nShortWidth = 0, nShortLength = 0;
  for (int i = 1; i < argc;) {
    const char* pszOption = argv[i];
    if (bLongOptions && strncmp(pszOption, "--", 2) == 0 && strcmp(pszOption, kImportOption) != 0) {
      if (strcmp(pszOption, kSyncOption) == 0) {
        bSync = true;
      } else if (strcmp(pszOption, kExportOption) == 0) {
        bExport = true;
      } else if (strcmp(pszOption, kDryRunOption) == 0) {
        request.bDryRun = true;
      } else if (strcmp(pszOption, kPruneOption) == 0) {
        request.bPrune = true;
      } else if (strcmp(pszOption, kJsonOption) == 0) {
        request.bJson = true;
      } else {
        return refuse(PaperToolRefusal::kUnknownOption, i);
      }
      i += 1;
      continue;
    }
    const size_t nMax = LongestValue(pszOption);
    if (nMax == 0) return refuse(PaperToolRefusal::kUnknownOption, i);
    if (i + 1 >= argc) return refuse(PaperToolRefusal::kMissingValue, i);
    const char* pszValue = argv[i + 1];
    i += 2;
    const int nAt = i - 2;
    const PaperToolRefusal length = CheckLength(pszValue, nMax);
    if (length != PaperToolRefusal::kNone) return refuse(length, nAt);
    if (strcmp(pszOption, kImportOption) == 0) {
      memcpy(request.szImportFile, pszValue, strlen(pszValue) + 1);
      bImport = true;
    } else if (strncmp(pszOption, "-P", 2) == 0) {
      memcpy(request.szPrinter, pszValue, strlen(pszValue) + 1);
      bPrinter = true;
    } else if (strncmp(pszOption, "-n", 2) == 0) {
      const PaperToolRefusal name = CheckFormatName(pszValue);
      if (name != PaperToolRefusal::kNone) return refuse(name, nAt);
      memcpy(request.szName, pszValue, strlen(pszValue) + 1);
      bAddName = true;
    } else if (strncmp(pszOption, "-d", 2) == 0) {
      memcpy(request.szName, pszValue, strlen(pszValue) + 1);
      bDeleteName = true;
    } else if (strncmp(pszOption, "-w", 2) == 0) {
      request.lWidth = ReadNumber(pszValue);
      // The name known at this point chooses the width table.
      const char* pszTapeCode = nullptr;
      const PaperToolRefusal width = CheckFormatWidth(request.szName, request.lWidth, &pszTapeCode);
      if (width != PaperToolRefusal::kNone) return refuse(width, nAt);
      memcpy(request.szTapeCode, pszTapeCode, strlen(pszTapeCode) + 1);
      bWidth = true;
      nShortWidth = HoldsMoreThanItsNumber(pszValue) ? nAt : 0;
    } else {  // -h
      request.lHeight = ReadNumber(pszValue);
      const PaperToolRefusal height = CheckFormatLength(request.lHeight);
      if (height != PaperToolRefusal::kNone) return refuse(height, nAt);
      bHeight = true;
      nShortLength = HoldsMoreThanItsNumber(pszValue) ? nAt : 0;
    }
  }
  if (!bPrinter) return refuse(PaperToolRefusal::kNoPrinter, 0);
  if (bAddName && bDeleteName) return refuse(PaperToolRefusal::kAddAndDelete, 0);
  if ((bAddName || bDeleteName) + bSync + bExport + bImport > 1) {
    return refuse(PaperToolRefusal::kCommandsExclude, 0);
  }
  if ((request.bDryRun || request.bPrune || request.bJson) && !bImport) {
    return refuse(PaperToolRefusal::kImportOnly, 0);
  }
  if (bAddName) {
    if (!bWidth || !bHeight) return refuse(PaperToolRefusal::kAddWithoutSize, 0);
    return {PaperToolCommand::kAdd, PaperToolRefusal::kNone, 0, nShortWidth, nShortLength};
  }
  if (bDeleteName) return {PaperToolCommand::kDelete, PaperToolRefusal::kNone, 0};
  if (bSync) return {PaperToolCommand::kSync, PaperToolRefusal::kNone, 0};
  if (bExport) return {PaperToolCommand::kExport, PaperToolRefusal::kNone, 0};
  if (bImport) return {PaperToolCommand::kImport, PaperToolRefusal::kNone, 0};
  return refuse(PaperToolRefusal::kNothingToDo, 0);
}

// Needs the argv that was parsed, as args holds only an index into it. An option at the end of the
// line gets an empty value.
std::string RefusalMessage(const PaperToolArgs& args, int argc, const char* const* argv) {
  const RefusalText* pText = &TextOf(args.refusal);
  const bool bOption = args.nOption > 0 && args.nOption < argc;
  const char* pszOption = bOption ? argv[args.nOption] : "";
  const char* pszValue = bOption && args.nOption + 1 < argc ? argv[args.nOption + 1] : "";
  switch (pText->shape) {
    case MessageShape::kFixed:
      return pText->pszFormat;
    case MessageShape::kCount:
      return StringPrintf(pText->pszFormat, argc - 1);
    default:
      // The limit is looked up with the raw option, as in the parser, so the message quotes the
      // limit that was applied.
      return FormatValueRefusal(*pText, ShownText(pszOption), ShownText(pszValue),
                                LongestValue(pszOption));
  }
}

std::string ReadShortNotice(int nOption, const char* const* argv, int64_t lValue) {
  return StringPrintf("%s %s: read as %lld mm", ShownText(argv[nOption]).c_str(),
                      ShownText(argv[nOption + 1]).c_str(), static_cast<long long>(lValue));
}

// The caller supplies nLongest, since the subject need not be an option that LongestValue knows.
// Only the kOptionLength shape prints it.
std::string ValueRefusalMessage(PaperToolRefusal refusal, const char* pszSubject,
                                const char* pszValue, size_t nLongest) {
  return FormatValueRefusal(TextOf(refusal), ShownText(pszSubject), ShownText(pszValue), nLongest);
}

PaperToolRefusal CheckFormatName(const char* pszName) { return RefusalOf(CheckLabelName(pszName)); }

PaperToolRefusal CheckFormatWidth(const char* pszName, int64_t lWidth, const char** ppszTapeCode) {
  return RefusalOf(CheckLabelWidth(pszName, lWidth, ppszTapeCode));
}

PaperToolRefusal CheckFormatLength(int64_t lLength) { return RefusalOf(CheckLabelLength(lLength)); }
