// Owners of what the companion opens: descriptors, temporary files and the
// library's connection, message and PPD records. Each releases its resource
// when it goes out of scope; a descriptor whose close matters is closed with
// Close(), which reports the failure. Only libcups makes the records, so
// their owners release them through the loaded library (cups_api.h).
#ifndef SOLVIK_COMPANION_CUPSOWNERS_H_
#define SOLVIK_COMPANION_CUPSOWNERS_H_

#include "cups_api.h"
#include "owners.h"

#include <memory>
#include <string>

struct HttpCloser {
  void operator()(http_t* http) const { Cups().httpClose(http); }
};
struct IppDeleter {
  void operator()(ipp_t* ipp) const { Cups().ippDelete(ipp); }
};
struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { Cups().ppdClose(ppd); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Makes the file; false (errno set) on failure.
  bool Create(const char* prefix);
  const std::string& path() const { return path_; }
  // Whether Create made the file.
  bool Made() const { return !path_.empty(); }
  int fd() const { return fd_.get(); }
  // Writes all of `bytes` from the start of the file and closes it; false
  // (errno set) when any write or the close fails.
  bool WriteAndClose(const std::string& bytes);
  // The whole file from its start; false (errno set) on a read error.
  bool ReadAll(std::string* bytes) const;

 private:
  std::string path_;
  UniqueFd fd_;
};

#endif  // SOLVIK_COMPANION_CUPSOWNERS_H_
