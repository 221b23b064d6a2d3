#include "runprogram.h"

#include "entrytrust.h"
#include "owners.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Passes a program's standard error on to this process's, a line at a time.
class LineForwarder {
 public:
  explicit LineForwarder(ForwardedLines* pForwarded) : pForwarded_(pForwarded) {}

  // Takes the next bytes the program wrote: every line they complete goes on,
  // unless the run has passed it on before.
  void Take(const char* pData, size_t nSize) {
    const char* const pEnd = pData + nSize;
    while (pData < pEnd) {
      const char* pFeed =
          static_cast<const char*>(memchr(pData, '\n', static_cast<size_t>(pEnd - pData)));
      const char* pStop = pFeed == nullptr ? pEnd : pFeed + 1;
      line_.append(pData, static_cast<size_t>(pStop - pData));
      pData = pStop;
      if (pFeed != nullptr) {
        if (bPassing_ || pForwarded_->Admit(line_)) Write(line_);
        line_.clear();
        bPassing_ = false;
      } else if (line_.size() >= kLongestForwardedLine) {
        // Too long to hold: it goes on in pieces, and is never left out.
        Write(line_);
        line_.clear();
        bPassing_ = true;
      }
    }
  }

  // The program is done: a last line without a line feed goes on as it is.
  void Finish() {
    if (!line_.empty()) Write(line_);
    line_.clear();
  }

 private:
  // Standard error that takes nothing, full or closed, loses the lines, as it
  // would lose the program's own writes; the program's status still counts.
  void Write(const std::string& text) {
    if (!bBroken_ && WriteFully(STDERR_FILENO, text.data(), text.size()) != 0) bBroken_ = true;
  }

  ForwardedLines* pForwarded_;
  std::string line_;       // the line begun and not yet ended
  bool bPassing_ = false;  // in a line too long to hold, passing it on as it comes
  bool bBroken_ = false;   // a write to standard error failed
};

// Ignores SIGPIPE while it exists: a standard error whose reader is gone
// fails the write (EPIPE) instead of ending this process between the
// program's start and its end.
class IgnoredPipeSignal {
 public:
  IgnoredPipeSignal() {
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    bSaved_ = sigaction(SIGPIPE, &ignore, &saved_) == 0;
  }
  ~IgnoredPipeSignal() {
    if (bSaved_) sigaction(SIGPIPE, &saved_, nullptr);
  }
  IgnoredPipeSignal(const IgnoredPipeSignal&) = delete;
  IgnoredPipeSignal& operator=(const IgnoredPipeSignal&) = delete;

 private:
  struct sigaction saved_;
  bool bSaved_ = false;
};

// Owns a set of posix_spawn file actions.
class SpawnFileActions {
 public:
  SpawnFileActions() { bValid_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnFileActions() {
    if (bValid_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;

  // Makes descriptor nFd the program's descriptor nTarget. Returns 0, or an
  // error number.
  int Redirect(int nFd, int nTarget) {
    if (!bValid_) return ENOMEM;
    return posix_spawn_file_actions_adddup2(&actions_, nFd, nTarget);
  }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool bValid_ = false;
};

// The descriptors a program is started with: each one set (not -1) replaces
// this process's.
struct StartFds {
  int nInput = -1;
  int nOutput = -1;
  int nError = -1;
};

// Starts the program with `fds`. Returns 0, or an error number.
int StartProgram(const char* pszPath, const char* const* ppszArgv, const StartFds& fds,
                 pid_t* pPid) {
  // posix_spawn reports a program that cannot be executed through its result,
  // so a missing or non-executable companion counts as a failure to start.
  SpawnFileActions actions;
  const int pairs[][2] = {
      {fds.nInput, STDIN_FILENO}, {fds.nOutput, STDOUT_FILENO}, {fds.nError, STDERR_FILENO}};
  for (const auto& pair : pairs) {
    if (pair[0] < 0) continue;
    const int nError = actions.Redirect(pair[0], pair[1]);
    if (nError != 0) return nError;
  }
  // dup2 clears close-on-exec on the copy, so the program keeps its
  // descriptors while the originals close in it.
  return posix_spawn(pPid, pszPath, actions.get(), nullptr, const_cast<char* const*>(ppszArgv),
                     environ);
}

// An unnamed temporary file, closed on exec.
int OpenTemporaryFile(UniqueFile* pFile) {
  pFile->Reset(tmpfile());
  if (pFile->get() == nullptr) return -1;
  return fcntl(fileno(pFile->get()), F_SETFD, FD_CLOEXEC) == 0 ? 0 : -1;
}

// Reads the program's standard error from nReadFd to its end, passing it on.
void ForwardUntilEnd(int nReadFd, ForwardedLines* pForwarded) {
  IgnoredPipeSignal ignored;
  LineForwarder forwarder(pForwarded);
  char buffer[4096];
  ssize_t n;
  while ((n = RetryOnInterrupt(read, nReadFd, static_cast<void*>(buffer), sizeof buffer)) > 0) {
    forwarder.Take(buffer, static_cast<size_t>(n));
  }
  forwarder.Finish();
}

}  // namespace

int RunProgramAndWait(const char* pszPath, const char* const* ppszArgv,
                      ForwardedLines* pForwarded) {
  const int nStatus = RunProgramForStatus(pszPath, ppszArgv, pForwarded, ProgramIo{});
  return nStatus == 0 ? 0 : -1;
}

int RunProgramForStatus(const char* pszPath, const char* const* ppszArgv,
                        ForwardedLines* pForwarded, const ProgramIo& io) {
  // Nothing buffered for standard output may be written twice or after the
  // child's own output.
  fflush(stdout);
  StartFds fds;
  UniqueFile input, output;
  // The unnamed files that hold the program's input and output are its
  // start's: a failure of theirs is one to run it.
  const auto fail = [pszPath]() {
    NoteFileFailure(pszPath, FileOperation::kRun);
    return -1;
  };
  if (io.pInput != nullptr) {
    if (OpenTemporaryFile(&input) != 0) return fail();
    fds.nInput = fileno(input.get());
    if (WriteFully(fds.nInput, io.pInput->data(), io.pInput->size()) != 0 ||
        lseek(fds.nInput, 0, SEEK_SET) != 0) {
      return fail();
    }
  }
  if (io.pOutput != nullptr) {
    if (OpenTemporaryFile(&output) != 0) return fail();
    fds.nOutput = fileno(output.get());
  }
  // Without a standard error of its own this process has nowhere to pass
  // lines on to, and a pipe end could land on descriptor 2; a pipe that
  // cannot be made leaves the lines as they are rather than fail the run.
  UniqueFd readEnd, writeEnd;
  if (pForwarded != nullptr && fcntl(STDERR_FILENO, F_GETFD) != -1) {
    int nEnds[2];
    if (pipe2(nEnds, O_CLOEXEC) == 0) {
      readEnd.Reset(nEnds[0]);
      writeEnd.Reset(nEnds[1]);
    }
  }
  fds.nError = writeEnd.get();
  pid_t nPid;
  const int nError = StartProgram(pszPath, ppszArgv, fds, &nPid);
  if (nError != 0) {
    errno = nError;
    return fail();
  }
  // The program holds the only write end now: the pipe ends when it does.
  writeEnd.Reset();
  if (readEnd.get() >= 0) {
    ForwardUntilEnd(readEnd.get(), pForwarded);
    readEnd.Reset();
  }
  int nStatus = 0;
  const pid_t nWaited = RetryOnInterrupt(waitpid, nPid, &nStatus, 0);
  if (nWaited < 0) return fail();
  if (io.pOutput != nullptr) {
    io.pOutput->clear();
    if (lseek(fds.nOutput, 0, SEEK_SET) != 0 || ReadFully(fds.nOutput, io.pOutput) != 0) {
      return fail();
    }
  }
  if (!WIFEXITED(nStatus)) return kProgramKilled;
  return WEXITSTATUS(nStatus);
}
