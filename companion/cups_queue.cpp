#include "cups_queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <vector>

#include "cups_api.h"
#include "cupsowners.h"
#include "queue_lock.h"
#include "scheduler_probe.h"
#include "textutil.h"

namespace {

// How long a printing queue may take to become idle before its PPD changes:
// an upload restarts the job that is printing, and labels come out twice.
const int kIdleWaitSeconds = 60;
// Tests set the wait through this variable, so that a queue that stays busy
// costs them seconds rather than a minute.
const char kIdleWaitVariable[] = "SVPAPERTOOLCUPS_IDLE_WAIT";
const int kIdleWaitMaxSeconds = 3600;
// How long another run's lock may be held beyond its idle wait: its requests.
const int kLockWaitExtraSeconds = 60;
// How many times a PPD that another client changes while it is edited is
// fetched and edited anew before the run gives up.
const int kEditAttempts = 3;
const int kConnectTimeoutMs = 30000;

// The idle wait: SVPAPERTOOLCUPS_IDLE_WAIT when it is a whole number of
// seconds from 0 to kIdleWaitMaxSeconds, digits only; otherwise, set or not,
// kIdleWaitSeconds.
int IdleWaitSeconds() {
  const char* text = std::getenv(kIdleWaitVariable);
  int64_t seconds = 0;
  if (text == nullptr ||
      ReadDecimal(text, 0, kIdleWaitMaxSeconds, &seconds) != DecimalRead::kInRange) {
    return kIdleWaitSeconds;
  }
  return static_cast<int>(seconds);
}

// The companion runs from the label format tool without a terminal; the
// scheduler either lets it through or refuses.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

std::string ServerDescription() {
  const char* server = Cups().cupsServer();
  if (server[0] == '/') return server;
  return std::string(server) + ":" + std::to_string(Cups().ippPort());
}

// Whether the scheduler's own configuration names `queue` as a printer or a
// class, where it can be read. The files are read with plain reads: a run
// without a scheduler ends here, and C++ streams would cost it more than all
// the rest of its work.
bool ConfiguredInCups(const std::string& queue) {
  const char* root = std::getenv("CUPS_SERVERROOT");
  std::string dir = root != nullptr && root[0] != '\0' ? root : "/etc/cups";
  for (const char* file : {"/printers.conf", "/classes.conf"}) {
    UniqueFd in(open((dir + file).c_str(), O_RDONLY | O_CLOEXEC));
    std::string text;
    // What could be read counts, as far as it goes.
    if (in.get() >= 0) ReadFully(in.get(), &text);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t feed = text.find('\n', at);
      if (feed == std::string::npos) feed = text.size();
      const std::string line = text.substr(at, feed - at);
      at = feed + 1;
      for (const char* tag : {"<Printer ", "<DefaultPrinter ", "<Class ", "<DefaultClass "}) {
        std::size_t n = std::strlen(tag);
        if (line.compare(0, n, tag) != 0 || line.back() != '>') continue;
        std::string name = line.substr(n, line.size() - n - 1);
        // Queue names are not case-sensitive to the scheduler.
        if (strcasecmp(name.c_str(), queue.c_str()) == 0) return true;
      }
    }
  }
  return false;
}

// Tests name a printcap of their own through this variable.
const char kPrintcapVariable[] = "SVPAPERTOOLCUPS_PRINTCAP";

enum class Printcap {
  kNone,       // no printcap to read, one without entries, or one this file alone
               // cannot tell about: nothing to judge a name by
  kListed,     // an entry of the printcap has the name, or it names a remote queue
  kNotListed,  // no entry has it
};

// What LPRng's printcap says of `queue`: a name of an entry's first line
// (names separated by "|", up to the first ":"), as lpd reads them. A line
// that starts with a blank, ":" or "|" continues an entry; "#" starts a
// comment. A printcap that includes others ("include <file>") holds entries
// this file does not show, and "<queue>@<host>" is a queue of another host:
// neither is a name typed wrong.
Printcap LookUpPrintcap(const std::string& queue) {
  if (queue.find('@') != std::string::npos) return Printcap::kListed;
  const char* path = std::getenv(kPrintcapVariable);
  UniqueFd in(open(path != nullptr && path[0] != '\0' ? path : "/etc/printcap",
                   O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  std::string text;
  if (in.get() < 0 || ReadFully(in.get(), &text) != 0) return Printcap::kNone;
  bool continued = false;
  bool entries = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t feed = text.find('\n', at);
    if (feed == std::string::npos) feed = text.size();
    const std::string line = text.substr(at, feed - at);
    at = feed + 1;
    const bool starts_entry =
        !continued && !line.empty() && std::strchr(" \t:|#", line[0]) == nullptr;
    continued = !line.empty() && line.back() == '\\';
    if (!starts_entry) continue;
    if (line.compare(0, 7, "include") == 0 && line.size() > 7 &&
        std::strchr(" \t", line[7]) != nullptr) {
      return Printcap::kNone;
    }
    entries = true;
    std::string names = line.substr(0, line.find(':'));
    while (!names.empty() && std::strchr(" \t\\", names.back()) != nullptr) names.pop_back();
    for (std::size_t from = 0; from <= names.size();) {
      std::size_t bar = names.find('|', from);
      if (bar == std::string::npos) bar = names.size();
      if (names.compare(from, bar - from, queue) == 0 && bar - from == queue.size()) {
        return Printcap::kListed;
      }
      from = bar + 1;
    }
  }
  return entries ? Printcap::kNotListed : Printcap::kNone;
}

// The end of a run that reaches no scheduler: a queue that the scheduler's
// configuration names must not change without it. Any other is no CUPS
// queue, which is nothing to say, unless LPRng's printcap lacks it too: then
// the name is mistyped.
CompanionStatus NoScheduler(const std::string& queue) {
  if (ConfiguredInCups(queue)) return CompanionStatus::kSchedulerDown;
  return LookUpPrintcap(queue) == Printcap::kNotListed ? CompanionStatus::kNotInPrintcap
                                                       : CompanionStatus::kNoScheduler;
}

// A queue the scheduler does not have: an LPRng queue where the printcap
// names it, else a name the change must not go to.
CompanionStatus NotInCups(const std::string& queue) {
  return LookUpPrintcap(queue) == Printcap::kListed ? CompanionStatus::kNotCupsQueue
                                                    : CompanionStatus::kUnknownQueue;
}

// Whether a scheduler was named for libcups (CUPS_SERVER, or a client.conf's
// ServerName): an administrator chose it, so a change must not go on
// without it. The built-in choices (the default socket, localhost) finding
// none only mean no CUPS here.
bool SchedulerNamed() {
  const char* variable = std::getenv("CUPS_SERVER");
  if (variable != nullptr && variable[0] != '\0') return true;
  const std::string server = Cups().cupsServer();
  return server != "localhost" && server != "/run/cups/cups.sock" &&
         server != "/var/run/cups/cups.sock";
}

bool IsRefusal(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
         status == IPP_STATUS_ERROR_NOT_AUTHENTICATED;
}

// One run against one scheduler connection.
class QueueUpdate {
 public:
  QueueUpdate(const QueueRequest& request, StatusSubject* subject, SyncCounts* counts)
      : request_(request), subject_(subject), counts_(counts) {}

  CompanionStatus Run();

 private:
  CompanionStatus Fail(CompanionStatus status, const std::string& detail) {
    subject_->detail = detail;
    return status;
  }
  CompanionStatus SchedulerError(ipp_status_t status) {
    return Fail(IsRefusal(status) ? CompanionStatus::kRefused : CompanionStatus::kSchedulerFailed,
                Cups().cupsLastErrorString());
  }
  CompanionStatus QueryPrinter(int* type, ipp_pstate_t* state);
  CompanionStatus FetchPpd(std::string* ppd);
  CompanionStatus EditPpd(const std::string& original, std::string* edited,
                          std::vector<std::string>* present, std::vector<std::string>* gone);
  CompanionStatus CheckEditedPpd(const std::string& path, const std::vector<std::string>& present,
                                 const std::vector<std::string>& gone);
  CompanionStatus WaitUntilIdle(bool* waited);
  CompanionStatus Upload(const std::string& path);

  CompanionStatus EditOnce(std::string* original, TempFile* edited_file);
  void SayNamesAsShown(const std::string& ppd, const std::vector<const LabelSize*>& written);

  const QueueRequest& request_;
  StatusSubject* subject_;
  SyncCounts* counts_;
  // A sync's sizes, read from standard input at the first edit.
  bool sizes_read_ = false;
  std::vector<LabelSize> sizes_;
  bool names_said_ = false;  // once per run, however often the PPD is edited
  const int idle_wait_seconds_ = IdleWaitSeconds();
  HttpPtr http_;
  char uri_[HTTP_MAX_URI] = "";
};

CompanionStatus QueueUpdate::QueryPrinter(int* type, ipp_pstate_t* state) {
  static const char* const kAttributes[] = {"printer-type", "printer-state"};
  ipp_t* request = Cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      Cups().cupsUser());
  Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                       nullptr, kAttributes);
  // cupsDoRequest frees the request.
  IppPtr response(Cups().cupsDoRequest(http_.get(), request, "/"));
  ipp_status_t status = Cups().cupsLastError();
  if (status == IPP_STATUS_ERROR_NOT_FOUND) return NotInCups(request_.queue);
  if (status > IPP_STATUS_OK_CONFLICTING || !response) return SchedulerError(status);
  ipp_attribute_t* attr = Cups().ippFindAttribute(response.get(), "printer-type", IPP_TAG_ENUM);
  *type = attr ? Cups().ippGetInteger(attr, 0) : 0;
  attr = Cups().ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
  *state = attr ? static_cast<ipp_pstate_t>(Cups().ippGetInteger(attr, 0)) : IPP_PSTATE_IDLE;
  return CompanionStatus::kDone;
}

CompanionStatus QueueUpdate::FetchPpd(std::string* ppd) {
  // A private copy: never a link to the scheduler's live file.
  TempFile fetched;
  if (!fetched.Create("svpapertoolcups-ppd")) {
    return Fail(CompanionStatus::kLocalFailure,
                std::string("cannot make a temporary file: ") + std::strerror(errno));
  }
  // cupsGetFd percent-encodes the resource itself: the name goes as it is.
  std::string resource = "/printers/" + request_.queue + ".ppd";
  http_status_t status = Cups().cupsGetFd(http_.get(), resource.c_str(), fetched.fd());
  if (status == HTTP_STATUS_NOT_FOUND) return CompanionStatus::kNoPpd;
  if (status == HTTP_STATUS_UNAUTHORIZED || status == HTTP_STATUS_FORBIDDEN) {
    return Fail(CompanionStatus::kRefused, Cups().httpStatus(status));
  }
  if (status != HTTP_STATUS_OK)
    return Fail(CompanionStatus::kSchedulerFailed, Cups().httpStatus(status));
  if (!fetched.ReadAll(ppd)) {
    return Fail(CompanionStatus::kLocalFailure,
                "cannot read " + fetched.path() + ": " + std::strerror(errno));
  }
  return CompanionStatus::kDone;
}

// The scheduler takes any upload that starts with "*PPD-Adobe", and a PPD
// that does not parse makes the queue refuse every job: the library's own
// reader must accept the edited file, with the new sizes in it and the
// deleted ones gone, before it is sent.
CompanionStatus QueueUpdate::CheckEditedPpd(const std::string& path,
                                            const std::vector<std::string>& present,
                                            const std::vector<std::string>& gone) {
  PpdPtr ppd(Cups().ppdOpenFile(path.c_str()));
  if (!ppd) {
    int line = 0;
    ppd_status_t status = Cups().ppdLastError(&line);
    return Fail(CompanionStatus::kBadPpd,
                std::string(Cups().ppdErrorString(status)) + " on line " + std::to_string(line));
  }
  ppd_option_t* option = Cups().ppdFindOption(ppd.get(), "PageSize");
  for (const std::string& id : present) {
    if (Cups().ppdPageSize(ppd.get(), id.c_str()) == nullptr || option == nullptr ||
        Cups().ppdFindChoice(option, id.c_str()) == nullptr) {
      return Fail(CompanionStatus::kBadPpd, "size " + id + " is not in it");
    }
  }
  for (const std::string& id : gone) {
    if (Cups().ppdPageSize(ppd.get(), id.c_str()) != nullptr) {
      return Fail(CompanionStatus::kBadPpd, "size " + id + " is still in it");
    }
  }
  return CompanionStatus::kDone;
}

CompanionStatus QueueUpdate::WaitUntilIdle(bool* waited_for) {
  *waited_for = false;
  bool told = false;
  for (int waited = 0;; ++waited) {
    int type = 0;
    ipp_pstate_t state = IPP_PSTATE_IDLE;
    CompanionStatus status = QueryPrinter(&type, &state);
    if (status != CompanionStatus::kDone) return status;
    if (state != IPP_PSTATE_PROCESSING) return CompanionStatus::kDone;
    *waited_for = true;
    if (waited >= idle_wait_seconds_) {
      return Fail(CompanionStatus::kStillBusy, std::to_string(idle_wait_seconds_));
    }
    if (!told) {
      std::fprintf(stderr, "svpapertoolcups: %s is printing; waiting up to %d seconds for it\n",
                   request_.queue.c_str(), idle_wait_seconds_);
      told = true;
    }
    struct timespec second = {1, 0};
    nanosleep(&second, nullptr);
  }
}

CompanionStatus QueueUpdate::Upload(const std::string& path) {
  // As lpadmin -P does: the scheduler takes the PPD at once, maps its media
  // anew and keeps it across restarts.
  ipp_t* request = Cups().ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_);
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      Cups().cupsUser());
  IppPtr response(Cups().cupsDoFileRequest(http_.get(), request, "/admin/", path.c_str()));
  ipp_status_t status = Cups().cupsLastError();
  if (status > IPP_STATUS_OK_CONFLICTING) return SchedulerError(status);
  return CompanionStatus::kDone;
}

// The edited PPD, the sizes it must hold and those it must not.
CompanionStatus QueueUpdate::EditPpd(const std::string& original, std::string* edited,
                                     std::vector<std::string>* present,
                                     std::vector<std::string>* gone) {
  if (request_.sync) {
    if (!sizes_read_) {
      if (!request_.read_sizes(&sizes_)) return CompanionStatus::kUsage;
      sizes_read_ = true;
    }
    const std::vector<LabelSize>& sizes = sizes_;
    std::string clash_id;
    CompanionStatus status =
        SyncLabelSizes(original, sizes, edited, counts_, &clash_id, request_.model);
    if (status == CompanionStatus::kIdClash) return Fail(status, clash_id);
    if (status != CompanionStatus::kDone) return status;
    std::set<std::string> listed, registered;
    for (const LabelSize& size : sizes) {
      present->push_back(size.id);
      listed.insert(size.id);
    }
    for (const RegisteredSize& marked : RegisteredSizes(original)) {
      registered.insert(marked.id);
      if (listed.count(marked.id) == 0 && OwnsSize(marked, request_.model)) {
        gone->push_back(marked.id);
      }
    }
    std::vector<const LabelSize*> written;
    for (const LabelSize& size : sizes) {
      if (registered.count(size.id) == 0) written.push_back(&size);
    }
    SayNamesAsShown(original, written);
    return CompanionStatus::kDone;
  }
  *gone = RegisteredIds(original, request_.size.name, request_.model);
  if (!request_.add) {
    *counts_ =
        SyncCounts{0, DeleteLabelSize(original, request_.size.name, edited, request_.model), 0};
    return CompanionStatus::kDone;
  }
  CompanionStatus status = AddLabelSize(original, request_.size, edited, request_.model);
  if (status == CompanionStatus::kIdClash) return Fail(status, request_.size.id);
  if (status != CompanionStatus::kDone) return status;
  present->push_back(request_.size.id);
  // A size replaced under the same ID stays.
  gone->erase(std::remove(gone->begin(), gone->end(), request_.size.id), gone->end());
  const bool same = *edited == original;
  *counts_ = SyncCounts{same ? 0 : 1, static_cast<long long>(gone->size()), same ? 1 : 0};
  if (!same) SayNamesAsShown(original, {&request_.size});
  return CompanionStatus::kDone;
}

CompanionStatus QueueUpdate::Run() {
  Cups().cupsSetPasswordCB2(NoPassword, nullptr);
  subject_->queue = request_.queue;
  subject_->server = ServerDescription();

  http_.reset(Cups().httpConnect2(Cups().cupsServer(), Cups().ippPort(), nullptr, AF_UNSPEC,
                                  Cups().cupsEncryption(), 1, kConnectTimeoutMs, nullptr));
  if (!http_) {
    const CompanionStatus none = NoScheduler(request_.queue);
    return none != CompanionStatus::kSchedulerDown && SchedulerNamed()
               ? CompanionStatus::kSchedulerSilent
               : none;
  }
  if (Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri_, sizeof uri_, "ipp", nullptr, "localhost",
                              Cups().ippPort(), "/printers/%s",
                              request_.queue.c_str()) < HTTP_URI_STATUS_OK) {
    return NotInCups(request_.queue);  // no CUPS queue has such a name
  }

  int type = 0;
  ipp_pstate_t state = IPP_PSTATE_IDLE;
  CompanionStatus status = QueryPrinter(&type, &state);
  if (status != CompanionStatus::kDone) return status;
  if (type & CUPS_PRINTER_CLASS) return CompanionStatus::kClassQueue;
  if (type & CUPS_PRINTER_REMOTE) return CompanionStatus::kRemoteQueue;

  QueueLock lock;
  std::string lock_detail;
  if (lock.Acquire(idle_wait_seconds_ + kLockWaitExtraSeconds, &lock_detail) !=
      CompanionStatus::kDone) {
    return Fail(CompanionStatus::kLockFailed, lock_detail);
  }

  bool idle_seen = false;
  for (int attempt = 1;;) {
    std::string original;
    TempFile edited_file;
    status = EditOnce(&original, &edited_file);
    // Nothing to change (no file made): the queue is not disturbed, and a
    // printing one not waited for. A check does not wait; the sync would.
    if (status != CompanionStatus::kDone || !edited_file.Made() || request_.check) return status;
    if (!idle_seen) {
      // A printing queue is waited for before its PPD changes; after a wait
      // the PPD is fetched and edited anew, with what an administrator
      // changed meanwhile (lpadmin -o) in it.
      bool waited = false;
      status = WaitUntilIdle(&waited);
      if (status != CompanionStatus::kDone) return status;
      idle_seen = true;
      if (waited) continue;
    }
    // The PPD is uploaded whole, so it must still be the one edited: another
    // client's change since the fetch would otherwise be undone. One that
    // came is edited anew.
    std::string current;
    status = FetchPpd(&current);
    if (status != CompanionStatus::kDone) return status;
    if (current == original) return Upload(edited_file.path());
    if (attempt++ == kEditAttempts) {
      return Fail(CompanionStatus::kPpdChanged, std::to_string(kEditAttempts));
    }
  }
}

// Says of each size that goes into the PPD under a name its
// *LanguageEncoding cannot hold whole how CUPS clients will show it.
void QueueUpdate::SayNamesAsShown(const std::string& ppd,
                                  const std::vector<const LabelSize*>& written) {
  if (names_said_) return;
  names_said_ = true;
  const std::string encoding = LanguageEncodingOf(ppd);
  for (const LabelSize* size : written) {
    const std::string shown = NameAsShown(size->name, encoding);
    if (shown == size->name) continue;
    std::fprintf(stderr,
                 "svpapertoolcups: the PPD of %s is in %s, which lacks characters of \"%s\"; "
                 "CUPS shows that size as \"%s\"\n",
                 request_.queue.c_str(), encoding.empty() ? "ISOLatin1" : encoding.c_str(),
                 size->name.c_str(), shown.c_str());
  }
}

// Fetches the PPD into *original and edits it. With something to change, the
// edited PPD, judged by the library's reader, is in *edited_file; without,
// *edited_file is left unmade.
CompanionStatus QueueUpdate::EditOnce(std::string* original, TempFile* edited_file) {
  CompanionStatus status = FetchPpd(original);
  if (status != CompanionStatus::kDone) return status;

  std::string edited;
  std::vector<std::string> present, gone;
  status = EditPpd(*original, &edited, &present, &gone);
  if (status != CompanionStatus::kDone) return status;
  counts_->reached = true;
  if (edited == *original) return status;

  if (!edited_file->Create("svpapertoolcups-ppd")) {
    return Fail(CompanionStatus::kLocalFailure,
                std::string("cannot make a temporary file: ") + std::strerror(errno));
  }
  if (!edited_file->WriteAndClose(edited)) {
    return Fail(CompanionStatus::kLocalFailure,
                "cannot write " + edited_file->path() + ": " + std::strerror(errno));
  }
  return CheckEditedPpd(edited_file->path(), present, gone);
}

}  // namespace

CompanionStatus UpdateQueue(const QueueRequest& request, StatusSubject* subject,
                            SyncCounts* counts) {
  // Where libcups could only fail to connect, the run ends as it would,
  // without loading it.
  std::string server;
  if (ProbeScheduler(&server) == SchedulerReach::kNone) {
    subject->queue = request.queue;
    subject->server = server;
    return NoScheduler(request.queue);
  }
  if (LoadCups(&subject->detail) != CupsLoad::kLoaded) return CompanionStatus::kLocalFailure;
  return QueueUpdate(request, subject, counts).Run();
}
