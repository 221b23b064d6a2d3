// solvik-merge-data on data roots of its own: the first install creates the
// live files and keeps the base; an upgrade merges and says what it kept; an
// install made before the base was kept finds the release its files were made
// from; a dry run changes nothing; a failure changes nothing; a change that a
// killed run left is finished first; two upgrades killed one after the other
// end as if neither had been; and what a group member plants is not followed
// by root's run.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace {

const std::string kExe = MERGE_EXE;
const std::string kSample = SAMPLE_DATA_DIR;
const std::string kModel = "vx810";
const std::string kShelf = "SvL_62X1_____093E01D7E240";

// The four data files, in the order the program stages them.
const std::array<std::string, 4> kNames = {"svvx810func", "paperinfvx810", "svvx810rc",
                                           "ImagingArea"};
using Files = std::array<std::string, 4>;

// `text` with the one occurrence of `from` replaced by `to`.
std::string Edit(const std::string& text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
  if (at == std::string::npos) return text;
  return text.substr(0, at) + to + text.substr(at + from.size());
}

Files Sample() {
  Files f;
  for (size_t i = 0; i < f.size(); ++i) f[i] = ReadWholeFile(kSample + "/vx810/" + kNames[i]);
  return f;
}

// The package's new data: a new media size with its paperinf and ImagingArea
// lines, a smaller copies range, a wider feed range, a corrected paperinf
// line, two new rc defaults.
Files Shipped() {
  Files f = Sample();
  f[0] = Edit(f[0], ",29x42,60x86}", ",29x42,60x86,102x51}");
  f[0] = Edit(f[0], "Copies={\"1~999\"}", "Copies={\"1~500\"}");
  f[0] = Edit(f[0], "Feed={\"0~35\"}", "Feed={\"0~50\"}");
  f[1] = Edit(f[1], "62x100:\t695\t1108\n", "62x100:\t695\t1109\n") + "102x51:\t1164\t530\n";
  f[2] = Edit(Edit(f[2], "Feed=3\n", "Feed=4\n"), "Halftone=ERROR\n", "Halftone=BINARY\n");
  f[3] += "102x51:\t4.32\t8.40\t284.38\t135.95\n";
  return f;
}

// `f` with the administrator's custom label in its three files.
Files WithShelfTag(Files f) {
  f[0] = Edit(f[0], "[CustomTape]\n", "[CustomTape]\n" + kShelf + "/Shelf Tag\n");
  f[1] += kShelf + "/Shelf Tag:\t695\t271\n";
  f[3] += kShelf + ":\t4.32\t8.40\t171.16\t73.68\n";
  return f;
}

// What the administrator made of the sample data: settings, and a custom
// label in the three files, selected.
Files Administered() {
  Files f = WithShelfTag(Sample());
  f[2] = Edit(f[2], "Copies=1\n", "Copies=700\n");
  f[2] = Edit(f[2], "Halftone=ERROR\n", "Halftone=DITHER\n");
  f[2] = Edit(f[2], "Brightness=0\n", "Brightness=2\n");
  f[2] = Edit(f[2], "MediaSize=29x90\n", "MediaSize=" + kShelf + "\n");
  return f;
}

// The merge of the two: the new data, the custom label, the settings but
// Copies=700, which the new range no longer offers.
Files Merged() {
  Files f = WithShelfTag(Shipped());
  f[2] = Edit(f[2], "Halftone=BINARY\n", "Halftone=DITHER\n");
  f[2] = Edit(f[2], "Brightness=0\n", "Brightness=2\n");
  f[2] = Edit(f[2], "MediaSize=29x90\n", "MediaSize=" + kShelf + "\n");
  return f;
}

// The release after Shipped(): a new feed default, and a corrected paperinf
// line of the size that Shipped() brought. Against the base of the sample data
// both would be taken for lines the administrator changed, and kept.
Files ShippedNext() {
  Files f = Shipped();
  f[1] = Edit(f[1], "102x51:\t1164\t530\n", "102x51:\t1164\t531\n");
  f[2] = Edit(f[2], "Feed=4\n", "Feed=7\n");
  return f;
}

// Merged() upgraded to ShippedNext(): both changes come, the administrator's
// settings and custom label stay.
Files MergedNext() {
  Files f = Merged();
  f[1] = Edit(f[1], "102x51:\t1164\t530\n", "102x51:\t1164\t531\n");
  f[2] = Edit(f[2], "Feed=4\n", "Feed=7\n");
  return f;
}

// strace, from the PATH: it kills a run at a chosen system call.
std::string FindStrace() {
  const char* pszPath = getenv("PATH");
  std::string dirs = pszPath != nullptr ? pszPath : "/usr/bin:/bin";
  for (size_t nStart = 0; nStart <= dirs.size();) {
    const size_t nEnd = std::min(dirs.find(':', nStart), dirs.size());
    const std::string exe = dirs.substr(nStart, nEnd - nStart) + "/strace";
    if (nEnd > nStart && access(exe.c_str(), X_OK) == 0) return exe;
    nStart = nEnd + 1;
  }
  return "";
}

// The system calls that can change what the next run finds: they create,
// write, rename or remove a file or a directory, or change a file's owner or
// mode. A kill at any other call (a read, a flush, a close) leaves what a
// kill at the next of these leaves, or what the whole run leaves. A name
// this machine lacks (marked "?") is no error.
const char kChangingCalls[] =
    "openat,?open,?creat,write,fchmod,fchown,?rename,renameat,renameat2,?unlink,unlinkat,?mkdir,"
    "mkdirat,?rmdir";

// A point to kill a run at: the nth call (from 1) of a system call.
struct KillPoint {
  std::string call;
  int n;
};

// The calls of an strace log of kChangingCalls that changed something, in
// order: those that did not fail, an open only when it may create a file.
std::vector<KillPoint> ChangesLogged(const std::string& log) {
  std::vector<KillPoint> points;
  std::map<std::string, int> counts;
  for (size_t nStart = 0; nStart < log.size();) {
    const size_t nEnd = std::min(log.find('\n', nStart), log.size());
    const std::string line = log.substr(nStart, nEnd - nStart);
    nStart = nEnd + 1;
    const std::string call = line.substr(0, line.find('('));
    const int n = ++counts[call];
    if (line.find(") = -1 ") != std::string::npos) continue;
    if (call.find("open") != std::string::npos && line.find("O_CREAT") == std::string::npos) {
      continue;
    }
    points.push_back({call, n});
  }
  return points;
}

// What an upgrade of vx810 from Administered() to Merged() says.
std::string UpgradeNotes(const std::string& rc) {
  return rc + ":2: Copies=700 is not offered: reset to the new default Copies=1\n" + rc +
         ":11: kept your line, which the package changed too; the package's line: "
         "Halftone=BINARY\n";
}

class MergeToolTest : public ::testing::Test {
 protected:
  MergeToolTest() : dir_("merge-e2e"), root_(dir_.path() + "/root") {}

  std::string Model(const std::string& model = kModel) const { return root_ + "/" + model; }
  std::string Live(size_t i) const { return Model() + "/bin/inf/" + kNames[i]; }
  std::string Share(const std::string& sub, size_t i) const {
    return Model() + "/share/" + sub + "/" + kNames[i];
  }

  void WriteFiles(const std::string& dir, const Files& files) {
    ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
    for (size_t i = 0; i < files.size(); ++i) WriteWholeFile(dir + "/" + kNames[i], files[i]);
  }
  // The model as the upgrade finds it: the new shipped data unpacked, the
  // live files, and the old shipped data as the kept base or as an earlier
  // release the package carries.
  void LayOutUpgrade(bool bKeptBase, const Files& live = Administered()) {
    WriteFiles(Model() + "/share/defaults", Shipped());
    WriteFiles(Model() + "/bin/inf", live);
    WriteFiles(Model() + (bKeptBase ? "/share/merge-base" : "/share/releases/1.0.0"), Sample());
  }
  Files Read(const std::string& sub) const {
    Files f;
    for (size_t i = 0; i < f.size(); ++i) {
      f[i] = ReadWholeFile(sub == "inf" ? Live(i) : Share(sub, i));
    }
    return f;
  }
  std::array<unsigned long long, 4> LiveInodes() const {
    std::array<unsigned long long, 4> inodes;
    for (size_t i = 0; i < inodes.size(); ++i) inodes[i] = InodeOf(Live(i));
    return inodes;
  }
  // A run after the merge finds nothing to do: no output, the merged files,
  // each live file's inode kept.
  void ExpectNextRunChangesNothing() const {
    const std::array<unsigned long long, 4> inodes = LiveInodes();
    const RunResult r = Run({kModel});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Read("inf"), Merged());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(InodeOf(Live(i)), inodes[i]) << kNames[i];
  }
  RunResult Run(std::vector<std::string> args) const {
    std::vector<std::string> argv = {"solvik-merge-data", "--root", root_};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(kExe, argv);
  }
  // Runs the merge of kModel under strace with `options`, which choose what
  // is logged to `log` and where the run is killed.
  RunResult RunTraced(const std::string& strace, const std::string& log,
                      const std::vector<std::string>& options) const {
    // LeakSanitizer cannot work under a tracer: the sanitizer builds leave it
    // out of traced runs.
    const char* pszAsan = getenv("ASAN_OPTIONS");
    std::vector<std::string> argv = {"strace",
                                     "-qq",
                                     "-o",
                                     log,
                                     "-e",
                                     "signal=none",
                                     "-E",
                                     std::string("ASAN_OPTIONS=") +
                                         (pszAsan != nullptr ? std::string(pszAsan) + ":" : "") +
                                         "detect_leaks=0"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {kExe, "--root", root_, kModel});
    return RunProgram(strace, argv);
  }
  // Every name under the model's directory, relative to it.
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Model())) {
      names.insert(entry.path().string().substr(Model().size() + 1));
    }
    return names;
  }
  // The upgrade to Shipped() killed right after its commit, as it begins to
  // keep the new base (the first thing it makes in share/merge-base): the
  // live files are merged, every kept base is still the old one, and the new
  // one is pending.
  void UpgradeKilledAfterItsCommit(const std::string& strace) {
    LayOutUpgrade(true);
    const RunResult r =
        RunTraced(strace, "/dev/null",
                  {"-e", "trace=?mkdir,mkdirat", "-P", Model() + "/share/merge-base", "-e",
                   "inject=?mkdir,mkdirat:signal=SIGKILL:when=1"});
    ASSERT_EQ(r.status, 128 + SIGKILL) << r.err;
    ASSERT_EQ(Read("inf"), Merged());
    ASSERT_EQ(Read("merge-base"), Sample());
    ASSERT_TRUE(PathExists(Model() + "/share/merge-base.pending"));
  }
  // A run after the upgrade to ShippedNext(), however that was cut short,
  // ends as the two upgrades end uninterrupted: it says nothing (no line of
  // the administrator's is taken for one the package changed too), the live
  // files are MergedNext(), ShippedNext() is the kept base, and nothing else
  // is left in the model's directories.
  void ExpectNextUpgradeFinished() const {
    const RunResult r = Run({kModel});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Read("inf"), MergedNext());
    EXPECT_EQ(Read("merge-base"), ShippedNext());
    std::set<std::string> want = {"bin", "bin/inf", "share", "share/defaults", "share/merge-base"};
    for (const std::string& name : kNames) {
      want.insert({"bin/inf/" + name, "share/defaults/" + name, "share/merge-base/" + name});
    }
    EXPECT_EQ(Entries(), want);
  }

  TempDir dir_;
  std::string root_;
};

// The first install finds no live file: every model gets the shipped data,
// mode 0644, and keeps it as the next merge's base. A second run changes
// nothing.
TEST_F(MergeToolTest, FirstInstallCreatesTheLiveFilesAndKeepsTheBase) {
  const std::vector<std::string> models = {"vx210",  "vx230",    "vx270ts", "ry4400xs", "vx410",
                                           "vx430n", "vx850nvc", "vx810",   "vx830nvc"};
  for (const std::string& model : models) {
    ASSERT_EQ(
        system(("mkdir -p '" + Model(model) + "/bin/inf' '" + Model(model) + "/share' && cp -r '" +
                kSample + "/" + model + "' '" + Model(model) + "/share/defaults'")
                   .c_str()),
        0);
  }
  RunResult r = Run({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  for (const std::string& model : models) {
    const std::vector<std::string> names = {"sv" + model + "func", "sv" + model + "rc",
                                            "paperinf" + model, "ImagingArea"};
    for (const std::string& name : names) {
      const std::string shipped = ReadWholeFile(kSample + "/" + model + "/" + name);
      const std::string live = Model(model) + "/bin/inf/" + name;
      const std::string base = Model(model) + "/share/merge-base/" + name;
      EXPECT_EQ(ReadWholeFile(live), shipped) << live;
      EXPECT_EQ(FileMode(live), 0644u) << live;
      EXPECT_EQ(ReadWholeFile(base), shipped) << base;
      EXPECT_EQ(FileMode(base), 0644u) << base;
    }
  }
  const unsigned long long nInode = InodeOf(Live(0)), nBaseInode = InodeOf(Share("merge-base", 0));
  r = Run({});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(InodeOf(Live(0)), nInode);
  EXPECT_EQ(InodeOf(Share("merge-base", 0)), nBaseInode);
}

// An upgrade brings every change of the package and keeps every change of the
// administrator's, whether the old shipped data was kept as the base or is
// found among the releases the package carries; it says each line it kept
// against the package and each value it reset, once: a second run says
// nothing and changes nothing.
TEST_F(MergeToolTest, UpgradeMergesAndSaysWhatItKeptOnce) {
  for (const bool bKeptBase : {true, false}) {
    SCOPED_TRACE(bKeptBase ? "kept base" : "earlier release");
    ResetDirectory(root_);
    LayOutUpgrade(bKeptBase);
    RunResult r = Run({kModel});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, UpgradeNotes(Live(2)));
    EXPECT_EQ(Read("inf"), Merged());
    EXPECT_EQ(Read("merge-base"), Shipped());
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(FileMode(Live(i)), 0644u) << kNames[i];

    ExpectNextRunChangesNothing();
  }
}

// A live file that matches no release the package knows keeps every line
// that differs from the package's, and says so; the model's other files are
// merged.
TEST_F(MergeToolTest, AFileMadeFromNoKnownReleaseIsKept) {
  Files live = Administered();
  live[0] = Edit(live[0], "# Printer functions of the vx810\n", "# our label printer\n");
  LayOutUpgrade(false, live);
  const RunResult r = Run({kModel});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            Live(0) +
                ": made from no shipped data this package knows: every line that differs from "
                "the package's is kept\n");
  Files want = Merged();
  want[0] = live[0];
  // The function file kept the old ranges: Copies=700 is still offered.
  want[2] = Edit(want[2], "Copies=1\n", "Copies=700\n");
  EXPECT_EQ(Read("inf"), want);
}

// A dry run reads what the merge would read and says everything it would do,
// and changes nothing; --from takes the shipped data from an unpacked
// package instead.
TEST_F(MergeToolTest, DryRunSaysEverythingAndChangesNothing) {
  LayOutUpgrade(true);
  const std::string unpacked = dir_.path() + "/unpacked";
  WriteFiles(unpacked + "/" + kModel + "/share/defaults", Shipped());
  WriteFiles(Model() + "/share/defaults", Sample());  // the installed package is the old one
  const std::array<unsigned long long, 4> inodes = LiveInodes();

  const RunResult r = Run({"--dry-run", "--from", unpacked, kModel});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string func = Live(0), paperinf = Live(1), rc = Live(2), area = Live(3);
  EXPECT_EQ(r.out,
            func + ":5: follows the package: Copies={\"1~500\"}\n" + func +
                ":19: follows the package: Feed={\"0~50\"}\n" + func +
                ":20: follows the package: "
                "MediaSize={17x54,17x87,23x23,29x90,38x90,39x48,52x29,62x29,62x100,12Dia,24Dia,"
                "58Dia,12X1,29X1,38X1,50X1,54X1,62X1,29x42,60x86,102x51}\n" +
                paperinf + ":9: follows the package: 62x100:\\t695\\t1109\n" + paperinf +
                ":21: comes with the package: 102x51:\\t1164\\t530\n" + rc +
                ":2: Copies=700 is not offered: reset to the new default Copies=1\n" + rc +
                ":11: kept your line, which the package changed too; the package's line: "
                "Halftone=BINARY\n" +
                rc + ":15: follows the package: Feed=4\n" + area +
                ":21: comes with the package: 102x51:\\t4.32\\t8.40\\t284.38\\t135.95\n" + kModel +
                ": would change svvx810func, paperinfvx810, svvx810rc, ImagingArea\n");
  EXPECT_EQ(Read("inf"), Administered());
  EXPECT_EQ(Read("merge-base"), Sample());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(InodeOf(Live(i)), inodes[i]) << kNames[i];
  EXPECT_FALSE(PathExists(Live(0) + ".$$$"));
}

// A run that fails before its commit leaves every live file and the base as
// they were; the next run merges, against the old base: the new one it had
// set aside is not taken.
TEST_F(MergeToolTest, AFailedMergeChangesNothing) {
  LayOutUpgrade(true);
  ASSERT_EQ(mkdir((Live(2) + ".$$$").c_str(), 0755), 0);  // the rc file cannot be staged
  RunResult r = Run({kModel});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "solvik-merge-data: vx810: merge failed: Is a directory\n");
  EXPECT_EQ(Read("inf"), Administered());
  EXPECT_EQ(Read("merge-base"), Sample());
  EXPECT_FALSE(PathExists(Live(0) + ".$$$"));
  EXPECT_FALSE(PathExists(Live(1) + ".$$$"));

  ASSERT_EQ(rmdir((Live(2) + ".$$$").c_str()), 0);
  r = Run({kModel});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, UpgradeNotes(Live(2)));
  EXPECT_EQ(Read("inf"), Merged());
  EXPECT_EQ(Read("merge-base"), Shipped());
  EXPECT_FALSE(PathExists(Model() + "/share/merge-base.pending"));
}

// A run cut short after its commit, before it kept the new base (here the rc
// file's base cannot be replaced), is finished by the next: the live files
// are merged already, so it says nothing more, changes none of them and
// keeps the base. Merged against the old base again, the files would give
// the same conflict again.
TEST_F(MergeToolTest, ARunCutShortAfterItsCommitIsFinishedByTheNext) {
  LayOutUpgrade(true);
  const std::string blocked = Share("merge-base", 2) + ".$$$";
  ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
  RunResult r = Run({kModel});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, UpgradeNotes(Live(2)));
  EXPECT_EQ(r.err, "solvik-merge-data: vx810: merged, but the shipped data could not be kept in " +
                       Model() +
                       "/share/merge-base for the next upgrade: Is a directory; run "
                       "again to keep it\n");
  EXPECT_EQ(Read("inf"), Merged());
  EXPECT_EQ(ReadWholeFile(Share("merge-base", 2)), Sample()[2]);

  ASSERT_EQ(rmdir(blocked.c_str()), 0);
  ExpectNextRunChangesNothing();
  EXPECT_EQ(Read("merge-base"), Shipped());
  EXPECT_FALSE(PathExists(Model() + "/share/merge-base.pending"));
}

// An upgrade killed right after its commit, before it kept its base, and the
// next upgrade killed at any point, end as the two upgrades would have
// uninterrupted once a later run has finished the job: the second upgrade is
// merged against the first one's base whatever was cut short, so each of its
// changes comes. Against the base before both, the first upgrade's lines
// would be taken for the administrator's, and the second's new feed default
// and corrected size line lost. The same on a file system that cannot
// exchange two names (renameat2 refused).
TEST_F(MergeToolTest, TwoUpgradesKilledInTurnEndAsIfUninterrupted) {
  const std::string strace = FindStrace();
  ASSERT_FALSE(strace.empty()) << "strace is needed to kill the merge (Debian package strace)";

  // The reference: both upgrades uninterrupted.
  LayOutUpgrade(true);
  ASSERT_EQ(Run({kModel}).status, 0);
  WriteFiles(Model() + "/share/defaults", ShippedNext());
  ExpectNextUpgradeFinished();

  // The model after the first upgrade was killed, with the second one's
  // shipped data, set aside to start each run of the second upgrade from.
  ResetDirectory(root_);
  UpgradeKilledAfterItsCommit(strace);
  if (HasFatalFailure()) return;
  WriteFiles(Model() + "/share/defaults", ShippedNext());
  const std::string killedFirst = dir_.path() + "/killed-first";
  std::filesystem::copy(Model(), killedFirst, std::filesystem::copy_options::recursive);
  auto restore = [&] {
    std::filesystem::remove_all(Model());
    std::filesystem::copy(killedFirst, Model(), std::filesystem::copy_options::recursive);
  };
  const std::string logPath = dir_.path() + "/strace.log";

  const struct {
    const char* pszTitle;
    std::vector<std::string> options;  // besides the trace and the kill
    const char* pszExchange;           // how the log shows the exchange
  } cases[] = {
      {"names exchanged", {}, "RENAME_EXCHANGE) = 0"},
      {"no exchange",
       {"-e", "inject=renameat2:error=EINVAL"},
       "EINVAL (Invalid argument) (INJECTED)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszTitle);
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-e", std::string("trace=") + kChangingCalls});
    // The second upgrade uninterrupted shows where it changes anything.
    restore();
    ASSERT_EQ(RunTraced(strace, logPath, options).status, 0);
    const std::string log = ReadWholeFile(logPath);
    ASSERT_NE(log.find(c.pszExchange), std::string::npos) << log;
    ExpectNextUpgradeFinished();
    const std::vector<KillPoint> points = ChangesLogged(log);
    ASSERT_FALSE(points.empty()) << log;
    for (const KillPoint& p : points) {
      SCOPED_TRACE("SIGKILL at " + p.call + " call " + std::to_string(p.n));
      restore();
      std::vector<std::string> killing = options;
      killing.insert(killing.end(),
                     {"-e", "inject=" + p.call + ":signal=SIGKILL:when=" + std::to_string(p.n)});
      const RunResult killed = RunTraced(strace, "/dev/null", killing);
      ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
      ExpectNextUpgradeFinished();
      if (HasFailure()) return;
    }
  }
}

// A change that a killed run committed (here a label format's three files)
// is finished before the merge reads anything, and merged with the rest.
TEST_F(MergeToolTest, ARecordedChangeIsFinishedFirst) {
  const Files sample = Sample();
  LayOutUpgrade(true, sample);
  const Files added = Administered();
  std::string record = "solvik commit 1\n";
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}}) {
    WriteWholeFile(Live(i) + ".$$$", added[i]);
    record += std::to_string(Live(i).size()) + ":" + Live(i) + "\n";
  }
  WriteWholeFile(Model() + "/bin/inf/commit.$$$", record + "end\n");
  const RunResult r = Run({kModel});
  ASSERT_EQ(r.status, 0) << r.err;
  Files want = Merged();
  want[2] = Shipped()[2];
  EXPECT_EQ(Read("inf"), want);
  EXPECT_FALSE(PathExists(Model() + "/bin/inf/commit.$$$"));
}

// A link to a missing file is left as it is, with a line that says so, and
// its base is not replaced; the other files are merged.
TEST_F(MergeToolTest, ALinkToAMissingFileIsLeftAlone) {
  LayOutUpgrade(true);
  ASSERT_EQ(unlink(Live(2).c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/elsewhere.rc", Live(2).c_str()), 0);
  const RunResult r = Run({kModel});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Live(2) + ": a link to a missing file: left as it is\n");
  char szTarget[64] = {};
  ASSERT_GT(readlink(Live(2).c_str(), szTarget, sizeof szTarget - 1), 0);
  EXPECT_STREQ(szTarget, "/nonexistent/elsewhere.rc");
  EXPECT_EQ(ReadWholeFile(Live(0)), Merged()[0]);
  EXPECT_EQ(ReadWholeFile(Share("merge-base", 2)), Sample()[2]);
  EXPECT_EQ(ReadWholeFile(Share("merge-base", 0)), Shipped()[0]);
}

// A group member's link at a data file's name is not followed by root's
// merge: the model is refused whole, with the line that names the link.
TEST_F(MergeToolTest, RootDoesNotFollowAGroupMembersLink) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to plant a link of another user";
  LayOutUpgrade(true);
  const std::string inf = Model() + "/bin/inf";
  const std::string elsewhere = dir_.path() + "/elsewhere";
  WriteWholeFile(elsewhere, Administered()[1]);
  ASSERT_EQ(unlink(Live(1).c_str()), 0);
  ASSERT_EQ(symlink(elsewhere.c_str(), Live(1).c_str()), 0);
  ASSERT_EQ(lchown(Live(1).c_str(), 65534, 65534), 0);
  const RunResult r = Run({kModel});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "solvik-merge-data: " + Live(1) +
                       ": a symbolic link of uid 65534: not followed (only root's, the directory "
                       "owner's and your own are)\nsolvik-merge-data: vx810: merge failed: "
                       "Operation not permitted\n");
  EXPECT_EQ(ReadWholeFile(elsewhere), Administered()[1]);
  EXPECT_EQ(ReadWholeFile(Live(0)), Administered()[0]);
  EXPECT_EQ(Read("merge-base"), Sample());
}

TEST_F(MergeToolTest, CommandLines) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } cases[] = {
      {{"--version"}, 0, "solvik-merge-data " SOLVIK_VERSION "\ndata root: " DATA_ROOT "\n", ""},
      {{"vx999"}, 2, "", "solvik-merge-data: vx999: no such model\n"},
      {{"--from", "/tmp", kModel}, 2, "", "solvik-merge-data: --from only goes with --dry-run\n"},
      {{"--bogus"},
       2,
       "",
       "Usage: solvik-merge-data [--root <dir>] [--dry-run [--from <dir>]] [<model>...]\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {"solvik-merge-data"};
    if (c.args[0] != "--version") argv.insert(argv.end(), {"--root", root_});
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = RunProgram(kExe, argv);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

}  // namespace
