// What a run accepts of what it finds on the way to a data file, case by
// case: the rules of entrytrust.h applied through place.h, as root's runs
// meet them in a directory that a group may write.
#include "place.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "entrytrust.h"
#include "stagedfile.h"
#include "test_support.h"
#include "version.h"

namespace {

constexpr uid_t kMember = 65534;

void Chown(const std::string& path, uid_t nOwner) {
  ASSERT_EQ(lchown(path.c_str(), nOwner, static_cast<gid_t>(-1)), 0) << path;
}

// Opens `path` as a run reads a data file, with what it said on standard
// error. Returns the file's bytes (or "<size> bytes" for a large file, which
// is not read), or "error <errno>".
std::string ReadAsARun(const std::string& path, std::string* pSaid) {
  testing::internal::CaptureStderr();
  Place place;
  int nFd = ResolvePlace(path, &place);
  if (nFd == 0) nFd = OpenPlaceForReading(place);
  const int nError = errno;
  *pSaid = testing::internal::GetCapturedStderr();
  if (nFd < 0) return "error " + std::to_string(nError);
  UniqueFd fd(nFd);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return "error " + std::to_string(errno);
  if (st.st_size > (1 << 20)) return std::to_string(st.st_size) + " bytes";
  std::string text;
  if (ReadFully(fd.get(), &text) != 0) return "error " + std::to_string(errno);
  return text;
}

TEST(PlaceTrust, EachRuleOnTheEntryTheRunMeets) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users need root";
  TempDir dir("place");
  const std::string d = dir.path();
  // `inf` is root's, as a model's directory is; `own` a member's directory.
  const std::string inf = d + "/inf", own = d + "/own", aside = d + "/aside";
  for (const std::string& sub : {inf, own, aside}) ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  Chown(own, kMember);
  WriteWholeFile(aside + "/target", "root's target\n");
  WriteWholeFile(aside + "/other", "another file of root's\n");

  const struct Case {
    const char* what;
    std::function<void()> plant;  // makes `path`
    std::string path;
    std::string want;  // the bytes read, or "error <errno>"
    std::string said;  // the refusal line's reason, "" for none
  } cases[] = {
      {"a regular file", [&] { WriteWholeFile(inf + "/plain", "plain\n"); }, inf + "/plain",
       "plain\n", ""},
      {"root's link",
       [&] { ASSERT_EQ(symlink((aside + "/target").c_str(), (inf + "/root").c_str()), 0); },
       inf + "/root", "root's target\n", ""},
      {"a member's link in root's directory",
       [&] {
         ASSERT_EQ(symlink((aside + "/target").c_str(), (inf + "/member").c_str()), 0);
         Chown(inf + "/member", kMember);
       },
       inf + "/member", "error " + std::to_string(EPERM),
       "a symbolic link of uid 65534: not followed (only root's, the directory owner's and "
       "your own are)"},
      {"a member's link in the member's directory",
       [&] {
         ASSERT_EQ(symlink((aside + "/target").c_str(), (own + "/link").c_str()), 0);
         Chown(own + "/link", kMember);
       },
       own + "/link", "root's target\n", ""},
      {"root's relative link, resolved from where it stands",
       [&] { ASSERT_EQ(symlink("../aside/target", (inf + "/relative").c_str()), 0); },
       inf + "/relative", "root's target\n", ""},
      {"a hard link of root's relative link",
       [&] {
         ASSERT_EQ(symlink("other", (aside + "/elsewhere").c_str()), 0);
         ASSERT_EQ(linkat(AT_FDCWD, (aside + "/elsewhere").c_str(), AT_FDCWD,
                          (inf + "/hardlinked").c_str(), 0),
                   0);
       },
       inf + "/hardlinked", "error " + std::to_string(EPERM),
       "a symbolic link with 2 hard links: not followed"},
      {"a member's link on the way to the file",
       [&] {
         ASSERT_EQ(symlink(aside.c_str(), (inf + "/way").c_str()), 0);
         Chown(inf + "/way", kMember);
       },
       inf + "/way/target", "error " + std::to_string(EPERM),
       "a symbolic link of uid 65534: not followed (only root's, the directory owner's and "
       "your own are)"},
      {"root's file with a second hard link",
       [&] { ASSERT_EQ(link((aside + "/target").c_str(), (inf + "/rootlinked").c_str()), 0); },
       inf + "/rootlinked", "root's target\n", ""},
      {"a member's file with a second hard link",
       [&] {
         WriteWholeFile(own + "/mine", "the member's\n");
         Chown(own + "/mine", kMember);
         ASSERT_EQ(link((own + "/mine").c_str(), (inf + "/memberlinked").c_str()), 0);
       },
       inf + "/memberlinked", "error " + std::to_string(EPERM),
       "a file of uid 65534 with 2 hard links: not used (only root's, the directory owner's "
       "and your own are)"},
      {"a file at the size bound",
       [&] {
         WriteWholeFile(inf + "/full", "");
         ASSERT_EQ(truncate((inf + "/full").c_str(), kMaxDataFileSize), 0);
       },
       inf + "/full", std::to_string(kMaxDataFileSize) + " bytes", ""},
      {"a sparse file over the size bound",
       [&] {
         WriteWholeFile(inf + "/huge", "");
         ASSERT_EQ(truncate((inf + "/huge").c_str(), off_t{8} << 30), 0);
       },
       inf + "/huge", "error " + std::to_string(EPERM),
       "a file of 8589934592 bytes: not read (a data file holds at most 268435456 bytes)"},
      {"a fifo", [&] { ASSERT_EQ(mkfifo((inf + "/fifo").c_str(), 0644), 0); }, inf + "/fifo",
       "error " + std::to_string(EPERM), "not a regular file: not read"},
      {"a loop of links",
       [&] {
         ASSERT_EQ(symlink("loop2", (inf + "/loop1").c_str()), 0);
         ASSERT_EQ(symlink("loop1", (inf + "/loop2").c_str()), 0);
       },
       inf + "/loop1", "error " + std::to_string(ELOOP), ""},
  };
  SetProgramName("place_test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant();
    std::string said;
    const std::string got = ReadAsARun(c.path, &said);
    EXPECT_EQ(got, c.want);
    if (c.said.empty()) {
      EXPECT_EQ(said, "");
    } else {
      // The line names the entry that was refused: the link itself, or the
      // file at the end of the links.
      EXPECT_EQ(said.rfind("place_test: ", 0), 0u) << said;
      EXPECT_NE(said.find(": " + c.said + "\n"), std::string::npos) << said;
    }
  }
  EXPECT_EQ(ReadWholeFile(aside + "/other"), "another file of root's\n");
}

// The directory of a place was opened when the place was resolved: a
// directory put in its name's stead meanwhile receives nothing.
TEST(PlaceTrust, AChangeLandsInTheDirectoryTheRunOpened) {
  TempDir dir("place");
  const std::string opened = dir.path() + "/inf", moved = dir.path() + "/moved";
  ASSERT_EQ(mkdir(opened.c_str(), 0755), 0);
  WriteWholeFile(opened + "/data", "old\n");
  Place place;
  ASSERT_EQ(ResolvePlace(opened + "/data", &place), 0);
  ASSERT_EQ(rename(opened.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(opened.c_str(), 0755), 0);
  WriteWholeFile(opened + "/data", "planted\n");

  StagedFile staged(place);
  ASSERT_EQ(staged.Open(), 0);
  ASSERT_EQ(staged.Write("new\n"), 0);
  ASSERT_EQ(staged.Commit(), 0);
  EXPECT_EQ(ReadWholeFile(moved + "/data"), "new\n");
  EXPECT_EQ(ReadWholeFile(opened + "/data"), "planted\n");
  EXPECT_FALSE(PathExists(opened + "/data.$$$"));
  EXPECT_FALSE(PathExists(moved + "/data.$$$"));
}

}  // namespace
