#include "labelformat.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/time.h>

#include "linefile.h"
#include "runprogram.h"

namespace {

struct ModelRow {
  const char* pszToken;
  const char* pszModel;
};

// Tried in this order; the first token found decides.
constexpr ModelRow kModels[] = {
    {"210", "vx210"}, {"230", "vx230"},    {"270", "vx270ts"}, {"410", "vx410"},
    {"430", "vx430n"}, {"850", "vx850nvc"}, {"810", "vx810"},   {"830", "vx830nvc"},
};

struct WidthRow {
  int64_t lWidth;
  const char* pszTapeCode;
};

constexpr WidthRow kStandardWidths[] = {
    {12, "_12X1_____"}, {29, "_29X1_____"}, {38, "_38X1_____"},  {50, "_50X1_____"},
    {54, "_54X1_____"}, {62, "_62X1_____"}, {102, "_102X1____"}, {103, "_103X1____"},
};

constexpr WidthRow kDtWidths[] = {
    {90, "_DT90X1___"},
    {102, "_DT102____"},
};

// Millimetres per inch as every size in the data files was computed with it;
// printer dots are 1/300 inch, points 1/72 inch.
constexpr double kMillimetresPerInch = 25.43859649;

constexpr char kCustomTapeSection[] = "[CustomTape]";
constexpr char kRcMediaReset[] = "MediaSize=29x90\n";

// Formats a path into the request's szPath. A path that does not fit is
// treated like a file that cannot be opened. Returns 0, or -1 with errno
// ENAMETOOLONG.
int BuildPath(LabelFormatRequest& request, const char* pszFormat, ...)
    __attribute__((format(printf, 2, 3)));
int BuildPath(LabelFormatRequest& request, const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  int n = vsnprintf(request.szPath, sizeof request.szPath, pszFormat, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= sizeof request.szPath) {
    request.szPath[0] = '\0';
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

int BuildFuncPath(LabelFormatRequest& r, const char* pszRoot) {
  return BuildPath(r, "%s/%s/bin/inf/sv%sfunc", pszRoot, r.szModel, r.szModel);
}
int BuildPaperinfPath(LabelFormatRequest& r, const char* pszRoot) {
  return BuildPath(r, "%s/%s/bin/inf/paperinf%s", pszRoot, r.szModel, r.szModel);
}
int BuildRcPath(LabelFormatRequest& r, const char* pszRoot) {
  return BuildPath(r, "%s/%s/bin/inf/sv%src", pszRoot, r.szModel, r.szModel);
}
int BuildImagingAreaPath(LabelFormatRequest& r, const char* pszRoot) {
  return BuildPath(r, "%s/%s/bin/inf/ImagingArea", pszRoot, r.szModel);
}

// Runs the companion tool of the request's model with `ppszArgs` (argv[1]
// onwards, null-terminated, at most 12). Returns 0 when it exited with status
// 0, -2 when it could not be started or failed.
int RunCompanion(LabelFormatRequest& request, const char* pszRoot, const char* const* ppszArgs) {
  if (BuildPath(request, "%s/%s/bin/lpd/svpapertoolcups", pszRoot, request.szModel) != 0) {
    return -2;
  }
  const char* argv[14];
  size_t n = 0;
  argv[n++] = request.szPath;
  for (; *ppszArgs != nullptr && n < 13; ++ppszArgs) argv[n++] = *ppszArgs;
  argv[n] = nullptr;
  return RunProgramAndWait(request.szPath, argv) == 0 ? 0 : -2;
}

bool IsHexDigit(char c) { return isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

const char* FindModelName(const char* pszInvocationName) {
  if (pszInvocationName == nullptr) return nullptr;
  for (const ModelRow& row : kModels) {
    if (strstr(pszInvocationName, row.pszToken) != nullptr) return row.pszModel;
  }
  return nullptr;
}

bool IsDtTapeName(const char* pszName) {
  return strstr(pszName, "DT") != nullptr || strstr(pszName, "dt") != nullptr;
}

const char* FindTapeCode(const char* pszName, int64_t lWidth) {
  if (IsDtTapeName(pszName)) {
    for (const WidthRow& row : kDtWidths) {
      if (row.lWidth == lWidth) return row.pszTapeCode;
    }
    return nullptr;
  }
  for (const WidthRow& row : kStandardWidths) {
    if (row.lWidth == lWidth) return row.pszTapeCode;
  }
  return nullptr;
}

int32_t WidthDots(int64_t lWidth) {
  // The widths with their own printable area; all others follow the formula
  // with a 3 mm margin.
  if (lWidth == 54) return 590;
  if (lWidth == 103) return 1200;
  if (lWidth == 102) return 1164;
  if (lWidth == 90) return 1026;
  return static_cast<int32_t>(static_cast<double>(lWidth - 3) / kMillimetresPerInch * 300);
}

bool LengthDotsFit(int64_t lHeight) {
  if (lHeight < INT64_MIN + 6) return false;
  double dots = static_cast<double>(lHeight - 6) / kMillimetresPerInch * 300;
  return dots < 2147483648.0 && dots > -2147483649.0;
}

int32_t LengthDots(int64_t lHeight) {
  return static_cast<int32_t>(static_cast<double>(lHeight - 6) / kMillimetresPerInch * 300);
}

ImagingArea ComputeImagingArea(int64_t lWidth, int64_t lHeight) {
  ImagingArea area;
  if (lWidth == 54) {
    area.dLeft = 5.76;
  } else if (lWidth == 103) {
    area.dLeft = 2.88;
  } else {
    area.dLeft = 4.32;
  }
  area.dBottom = 8.4;
  area.dRight = static_cast<double>(lWidth) / kMillimetresPerInch * 72 - area.dLeft;
  area.dTop = static_cast<double>(lHeight) / kMillimetresPerInch * 72 - 8.4;
  return area;
}

CreationTime CurrentCreationTime() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return CreationTime{static_cast<int64_t>(tv.tv_sec), static_cast<int64_t>(tv.tv_usec)};
}

int FormatCustomLabelId(char* pszId, const LabelFormatRequest& request, CreationTime time) {
  // The name length and width stay within their two digits for every request
  // the command line accepts (at most 32 bytes, at most 103 mm); the length
  // and the time keep their low bits only.
  return snprintf(pszId, kIdFormatBufferSize, "%s%s%02X%02X%03X%01X%04X", "SvL",
                  request.szTapeCode, static_cast<unsigned>(strlen(request.szName)),
                  static_cast<unsigned>(request.lWidth),
                  static_cast<unsigned>(request.lHeight & 0xFFF),
                  static_cast<unsigned>(time.lSeconds & 0xF),
                  static_cast<unsigned>(time.lMicroseconds & 0xFFFF));
}

namespace {

int CheckedLength(int n, size_t nSize) {
  return n < 0 || static_cast<size_t>(n) >= nSize ? -1 : n;
}

}  // namespace

int FormatCustomLabelEntry(char* pszOut, size_t nSize, const char* pszId, const char* pszName) {
  return CheckedLength(snprintf(pszOut, nSize, "%s/%s\n", pszId, pszName), nSize);
}

int FormatPaperinfLine(char* pszOut, size_t nSize, const char* pszId,
                       const LabelFormatRequest& request) {
  return CheckedLength(snprintf(pszOut, nSize, "%s/%s:\t%d\t%d\n", pszId, request.szName,
                                static_cast<int>(WidthDots(request.lWidth)),
                                static_cast<int>(LengthDots(request.lHeight))),
                       nSize);
}

int FormatImagingAreaLine(char* pszOut, size_t nSize, const char* pszId,
                          const LabelFormatRequest& request) {
  ImagingArea area = ComputeImagingArea(request.lWidth, request.lHeight);
  return CheckedLength(snprintf(pszOut, nSize, "%s:\t%.2f\t%.2f\t%.2f\t%.2f\n", pszId, area.dLeft,
                                area.dBottom, area.dRight, area.dTop),
                       nSize);
}

namespace {

// Whether the line [pBegin, pEnd) is the custom label token of the format
// named pszName (name_length bytes); if so its ID goes to pszId. The line is
// taken as a string, so a NUL byte ends it, and only its first "SvL" counts.
bool LineNamesFormat(const char* pBegin, const char* pEnd, const char* pszName,
                     size_t name_length, char* pszId) {
  const void* nul = memchr(pBegin, '\0', static_cast<size_t>(pEnd - pBegin));
  const char* text_end = nul != nullptr ? static_cast<const char*>(nul) : pEnd;
  const char* token = static_cast<const char*>(
      memmem(pBegin, static_cast<size_t>(text_end - pBegin), "SvL", 3));
  if (token == nullptr) return false;
  const size_t rest = static_cast<size_t>(text_end - token);
  if (rest < 15 || !IsHexDigit(token[13]) || !IsHexDigit(token[14])) return false;
  const size_t length = static_cast<size_t>(HexValue(token[13]) * 16 + HexValue(token[14]));
  // A name reaching past the end of the line cannot be a whole name.
  if (26 + length > rest) return false;
  if (length != name_length || memcmp(token + 26, pszName, length) != 0) return false;
  memcpy(pszId, token, kCustomLabelIdLength);
  pszId[kCustomLabelIdLength] = '\0';
  return true;
}

}  // namespace

int FindCustomLabelId(const char* pszPath, const char* pszName, char* pszId) {
  LineInput input;
  if (input.Open(pszPath) != 0) return 0;
  const size_t name_length = strlen(pszName);
  std::string long_line;
  const char* block = nullptr;
  int64_t n;
  while ((n = ReadLineBlock(input, long_line, &block)) > 0) {
    // A line can only name the format if the name occurs in it: one search
    // over the block passes over all the lines without it.
    const char* const end = block + n;
    for (const char* from = block; from < end;) {
      const char* hit = static_cast<const char*>(
          memmem(from, static_cast<size_t>(end - from), pszName, name_length));
      if (hit == nullptr) break;
      LineSpan line = LineAround(from, hit, end);
      if (LineNamesFormat(line.pBegin, line.pEnd, pszName, name_length, pszId)) return 1;
      from = line.pEnd;
    }
  }
  return n < 0 ? -1 : 0;
}

int AddLabelFormat(LabelFormatRequest request, const char* pszRoot, CreationTime time) {
  char szId[kIdFormatBufferSize];
  FormatCustomLabelId(szId, request, time);

  // All three lines are made before anything is changed.
  char szEntry[256], szPaperinf[256], szImagingArea[256];
  if (FormatCustomLabelEntry(szEntry, sizeof szEntry, szId, request.szName) < 0 ||
      FormatPaperinfLine(szPaperinf, sizeof szPaperinf, szId, request) < 0 ||
      FormatImagingAreaLine(szImagingArea, sizeof szImagingArea, szId, request) < 0) {
    errno = EOVERFLOW;
    return -1;
  }

  char szWidth[32], szHeight[32];
  snprintf(szWidth, sizeof szWidth, "%" PRId64, request.lWidth);
  snprintf(szHeight, sizeof szHeight, "%" PRId64, request.lHeight);
  const char* args[] = {"-P",      request.szPrinter, "-n",  request.szName, "-w",
                        szWidth,   "-h",              szHeight, "-specid",   szId,
                        "-show",   "1",               nullptr};
  if (RunCompanion(request, pszRoot, args) != 0) return -2;

  const LineRule insert_entry{kCustomTapeSection, LineAction::kCopyAndInsert, szEntry};
  const LineRule copy_all{};
  if (BuildFuncPath(request, pszRoot) != 0 ||
      RewriteLineFile(request.szPath, insert_entry, nullptr) != 0) {
    return -1;
  }
  if (BuildPaperinfPath(request, pszRoot) != 0 ||
      RewriteLineFile(request.szPath, copy_all, szPaperinf) != 0) {
    return -1;
  }
  if (BuildImagingAreaPath(request, pszRoot) != 0 ||
      RewriteLineFile(request.szPath, copy_all, szImagingArea) != 0) {
    return -1;
  }
  return 0;
}

int AddLabelFormat(LabelFormatRequest request, const char* pszRoot) {
  return AddLabelFormat(request, pszRoot, CurrentCreationTime());
}

int DeleteLabelFormat(LabelFormatRequest request, const char* pszRoot) {
  const char* args[] = {"-P", request.szPrinter, "-d", request.szName, "-show", "1", nullptr};
  if (RunCompanion(request, pszRoot, args) != 0) return -2;

  // A path that does not fit counts as a file that cannot be opened: for the
  // two files searched by name that means "no such format".
  char szId[kIdBufferSize];
  int found = BuildFuncPath(request, pszRoot) != 0
                  ? 0
                  : FindCustomLabelId(request.szPath, request.szName, szId);
  if (found <= 0) return found < 0 ? -1 : 1;
  // The rules point at szId, so they follow the ID found next.
  const LineRule drop_id{szId, LineAction::kDrop, nullptr};
  if (RewriteLineFile(request.szPath, drop_id, nullptr) != 0) return -1;

  // The ID found in paperinf serves for the remaining files; it normally is
  // the same as the function file's.
  found = BuildPaperinfPath(request, pszRoot) != 0
              ? 0
              : FindCustomLabelId(request.szPath, request.szName, szId);
  if (found <= 0) return found < 0 ? -1 : 1;
  if (RewriteLineFile(request.szPath, drop_id, nullptr) != 0) return -1;

  // Settings that used the format fall back to the default media size.
  const LineRule reset_media{szId, LineAction::kReplace, kRcMediaReset};
  if (BuildRcPath(request, pszRoot) != 0 ||
      RewriteLineFile(request.szPath, reset_media, nullptr) != 0) {
    return -1;
  }
  if (BuildImagingAreaPath(request, pszRoot) != 0 ||
      RewriteLineFile(request.szPath, drop_id, nullptr) != 0) {
    return -1;
  }
  return 0;
}
