// Fuzz target: the companion's PPD editing on PPD text from the scheduler.
// Apart from the defaults of the four size options and the record of them,
// a delete takes out whole lines only, nothing when no size has the name, and
// is done after one pass; a default it changes named a size it took out and
// names none after; the record goes with the last registered size. An add
// that succeeds leaves exactly one marker for the name, and deleting that
// name again gives back the PPD with the name deleted (the PPD itself when it
// had no such name and no registered size), the record aside; adding the same
// size to the result gives the result again. Translation texts (of the main
// lines, and of the per-language translation lines, which are UTF-8) and
// option keywords are checked against plain models of their rules.
// Input: the format name up to a NUL byte, the custom label ID up to the next,
// a width byte, two length bytes, then the PPD text.
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "ppd_edit.h"

namespace {

std::string Quoted(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char byte : bytes) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kDigits[c >> 4];
      out += kDigits[c & 15];
    }
  }
  return out + "\"";
}

bool ReferenceKeyword(const std::string& id) {
  if (id.empty() || id.size() > 40) return false;
  for (char byte : id) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c < 0x21 || c > 0x7E || c == ':' || c == '/') return false;
  }
  return true;
}

bool ReferenceIsUtf8(const std::string& s);

// The character set of the encodings other than ISOLatin1 that the reader
// converts from, as iconv names it; null for one it takes for UTF-8.
const char* ReferenceCharset(const std::string& encoding) {
  static const char* const kPairs[][2] = {{"ISOLatin2", "ISO-8859-2"},
                                          {"ISOLatin5", "ISO-8859-5"},
                                          {"WindowsANSI", "CP1252"},
                                          {"MacStandard", "MACINTOSH"},
                                          {"JIS83-RKSJ", "SHIFT_JISX0213"}};
  for (const auto& pair : kPairs) {
    if (strcasecmp(encoding.c_str(), pair[0]) == 0) return pair[1];
  }
  return nullptr;
}

// `bytes` in `charset` as UTF-8, the way the reader gives them back; "\x01"
// when they are not text of that character set.
std::string DecodedFrom(const std::string& bytes, const char* charset) {
  iconv_t converter = iconv_open("UTF-8", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return "\x01";
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* to = &out[0];
  size_t to_left = out.size();
  const bool ok = iconv(converter, &in, &in_left, &to, &to_left) != static_cast<size_t>(-1);
  iconv_close(converter);
  if (!ok || in_left != 0) return "\x01";
  out.resize(out.size() - to_left);
  return out;
}

// The bytes the PPD should hold for `name`: in a PPD read as ISOLatin1, the
// Latin-1 bytes of a UTF-8 name (one byte, or C2/C3 and a continuation byte),
// "?" for each character beyond Latin-1; the name's own bytes for a name that
// is not UTF-8 or a PPD read as UTF-8. For the reader's other encodings the
// bytes are judged by what they read back as (CheckTranslation).
std::string ReferenceBytes(const std::string& name, const std::string& encoding) {
  if (!encoding.empty() && strcasecmp(encoding.c_str(), "ISOLatin1") != 0) return name;
  if (!ReferenceIsUtf8(name)) return name;
  std::string latin1;
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      latin1 += static_cast<char>(c);
    } else if (c == 0xC2 || c == 0xC3) {
      const unsigned char next = static_cast<unsigned char>(name[i + 1]);
      latin1 += static_cast<char>(((c & 0x1F) << 6) | (next & 0x3F));
      ++i;
    } else {
      latin1 += '?';
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return latin1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A translation text stays inside its line and its field: printable ASCII,
// no ":", "/" or quote, no blank at either end (the reader trims them), hex
// groups of whole bytes; decoded, it is the bytes of the model above.
void CheckTranslation(const std::string& name, const std::string& encoding) {
  const std::string text = EncodeTranslation(name, encoding);
  const std::string where =
      "name " + Quoted(name) + " encoding " + Quoted(encoding) + " text " + Quoted(text);
  FUZZ_CHECK(!text.empty() && text.front() != ' ' && text.back() != ' ', where);
  std::string decoded;
  bool in_hex = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    FUZZ_CHECK(c >= 0x20 && c <= 0x7E && c != ':' && c != '/' && c != '"', where);
    if (c == '<') {
      FUZZ_CHECK(!in_hex, where);
      in_hex = true;
    } else if (c == '>') {
      FUZZ_CHECK(in_hex, where);
      in_hex = false;
    } else if (in_hex) {
      FUZZ_CHECK(i + 1 < text.size() && HexValue(c) >= 0 && HexValue(text[i + 1]) >= 0, where);
      decoded += static_cast<char>(HexValue(c) * 16 + HexValue(text[i + 1]));
      ++i;
    } else {
      decoded += c;
    }
  }
  FUZZ_CHECK(!in_hex, where);
  const char* charset = ReferenceCharset(encoding);
  if (charset != nullptr && ReferenceIsUtf8(name)) {
    // Read back, the bytes give the name, with "?" for what the encoding
    // lacks.
    const std::string shown = NameAsShown(name, encoding);
    FUZZ_CHECK(DecodedFrom(decoded, charset) == shown, where + " decoded " + Quoted(decoded));
    FUZZ_CHECK(shown.size() <= name.size(), where);
    return;
  }
  FUZZ_CHECK(decoded == ReferenceBytes(name, encoding), where + " decoded " + Quoted(decoded));
}

// Whether `s` is UTF-8, by the table of well-formed byte sequences: the
// range of each sequence's second byte depends on its first.
bool ReferenceIsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (cc < low || cc > high) : (cc & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The name as the translation lines hold it: UTF-8, so the name itself when
// it is UTF-8, else its bytes read as Latin-1.
std::string ReferenceUtf8(const std::string& name) {
  if (ReferenceIsUtf8(name)) return name;
  std::string out;
  for (char byte : name) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      out += byte;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lines of `text` that start with `start`, without their line endings.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> lines;
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    if (at != 0 && text[at - 1] != '\n' && text[at - 1] != '\r') continue;
    const size_t end = text.find_first_of("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
  }
  return lines;
}

// Whether `small` is `big` with some of its bytes left out.
bool IsSubsequence(const std::string& small, const std::string& big) {
  size_t at = 0;
  for (char c : big) {
    if (at < small.size() && small[at] == c) ++at;
  }
  return at == small.size();
}

bool HasLineStartingWith(const std::string& text, const std::string& start) {
  for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
    if (at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r') return true;
  }
  return false;
}

// The lines of `text`, each with its line ending (LF, CR LF or CR).
std::vector<std::string> WholeLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      end = text.size();
    } else if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      end += 2;
    } else {
      end += 1;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

const char kRecord[] = "*%svpapertoolcups-defaults";
const char* const kSizeOptions[] = {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"};

std::string TrimmedOfBlanks(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
  return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

std::string WithoutEnding(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// A record line: its mark, then a blank or the end of the line.
bool IsRecordLine(const std::string& whole_line) {
  const std::string line = WithoutEnding(whole_line);
  const size_t n = sizeof kRecord - 1;
  return line.compare(0, n, kRecord) == 0 && (line.size() == n || line[n] == ' ');
}

bool HasRecord(const std::string& text) {
  for (const std::string& line : WholeLines(text)) {
    if (IsRecordLine(line)) return true;
  }
  return false;
}

// The text after a line's first colon, trimmed; "" without one.
std::string ValueOf(const std::string& line) {
  const size_t colon = line.find(':');
  return colon == std::string::npos ? "" : TrimmedOfBlanks(line.substr(colon + 1));
}

// A "*Default<size option>" line: the option and the default's value.
bool DefaultLine(const std::string& whole_line, std::string* option, std::string* value) {
  const std::string line = WithoutEnding(whole_line);
  for (const char* size_option : kSizeOptions) {
    const std::string head = std::string("*Default") + size_option;
    if (line.compare(0, head.size(), head) != 0 || line.size() == head.size() ||
        (line[head.size()] != ':' && line[head.size()] != ' ' && line[head.size()] != '\t')) {
      continue;
    }
    *option = size_option;
    *value = ValueOf(line);
    return true;
  }
  return false;
}

bool DefaultLine(const std::string& whole_line, std::string* value) {
  std::string option;
  return DefaultLine(whole_line, &option, value);
}

// Whether every entry of `text` is one line: none has a quoted value that
// goes on to the next line, so every line that starts with "*" and no "%"
// is an entry of its own.
bool OneLineEntries(const std::string& text) {
  for (const std::string& whole_line : WholeLines(text)) {
    const std::string line = WithoutEnding(whole_line);
    if (line.size() < 2 || line[0] != '*' || line[1] == '%') continue;
    const std::string value = ValueOf(line);
    if (!value.empty() && value[0] == '"' && value.find('"', 1) == std::string::npos) return false;
  }
  return true;
}

// Whether `text`, of one-line entries, has an entry "*<keyword> <choice>..."
// whose choice is none of `registered`: a size of the driver's.
bool HasDriverEntry(const std::string& text, const std::string& keyword,
                    const std::set<std::string>& registered) {
  for (const std::string& whole_line : WholeLines(text)) {
    const std::string line = WithoutEnding(whole_line);
    const std::string head = "*" + keyword;
    if (line.compare(0, head.size(), head) != 0 || line.size() == head.size() ||
        (line[head.size()] != ' ' && line[head.size()] != '\t')) {
      continue;
    }
    const size_t end = line.find_first_of("/:", head.size());
    const std::string choice = TrimmedOfBlanks(
        line.substr(head.size(), end == std::string::npos ? end : end - head.size()));
    if (!choice.empty() && registered.count(choice) == 0) return true;
  }
  return false;
}

// `text` without its record lines, and without its size options' default
// lines too when `defaults`.
std::string Without(const std::string& text, bool defaults) {
  std::string out;
  for (const std::string& line : WholeLines(text)) {
    std::string value;
    if (IsRecordLine(line)) continue;
    if (defaults && DefaultLine(line, &value)) continue;
    out += line;
  }
  return out;
}

std::vector<std::string> DefaultValues(const std::string& text) {
  std::vector<std::string> values;
  for (const std::string& line : WholeLines(text)) {
    std::string value;
    if (DefaultLine(line, &value)) values.push_back(value);
  }
  return values;
}

bool NamedByADefault(const std::string& text, const std::string& id) {
  const std::vector<std::string> values = DefaultValues(text);
  return std::find(values.begin(), values.end(), id) != values.end();
}

std::set<std::string> RegisteredIdSet(const std::string& text) {
  std::set<std::string> ids;
  for (const RegisteredSize& size : RegisteredSizes(text)) ids.insert(size.id);
  return ids;
}

// An edit from `before` to `after` changes a default only where it named a
// registered size that the edit took out, and then to a value that names no
// registered size. (A default line inside another entry's quoted value may
// go with that entry: the lines are compared only when they are as many.)
void CheckDefaultsSetBack(const std::string& before, const std::string& after,
                          const std::string& where) {
  const std::set<std::string> was = RegisteredIdSet(before), is = RegisteredIdSet(after);
  const std::vector<std::string> old_values = DefaultValues(before);
  const std::vector<std::string> new_values = DefaultValues(after);
  if (old_values.size() != new_values.size()) return;
  for (size_t i = 0; i < old_values.size(); ++i) {
    if (old_values[i] == new_values[i]) continue;
    const std::string detail = where + "\ndefault " + Quoted(old_values[i]) + " became " +
                               Quoted(new_values[i]) + "\nafter " + Quoted(after);
    FUZZ_CHECK(was.count(old_values[i]) != 0 && is.count(old_values[i]) == 0, detail);
    FUZZ_CHECK(was.count(new_values[i]) == 0 && is.count(new_values[i]) == 0, detail);
  }
  // And it does change it wherever the driver has a size of that option to
  // go back to.
  if (!OneLineEntries(after)) return;
  for (const std::string& line : WholeLines(after)) {
    std::string option, value;
    if (!DefaultLine(line, &option, &value) || was.count(value) == 0 || is.count(value) != 0) {
      continue;
    }
    FUZZ_CHECK(!HasDriverEntry(after, option, is),
               where + "\ndefault " + Quoted(value) + " left\nafter " + Quoted(after));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t name_end = input.find('\0');
  if (name_end == std::string::npos || name_end == 0 || name_end > 32) return 0;
  const size_t id_end = input.find('\0', name_end + 1);
  if (id_end == std::string::npos || input.size() - id_end - 1 < 3) return 0;
  LabelSize label;
  label.name = input.substr(0, name_end);
  label.id = input.substr(name_end + 1, id_end - name_end - 1);
  const unsigned char* numbers = data + id_end + 1;
  label.width_mm = 1 + numbers[0];
  label.length_mm = 1 + numbers[1] + 256 * (numbers[2] % 4);
  const std::string ppd = input.substr(id_end + 4);
  const std::string& name = label.name;
  // The report is made only when a check fails.
  auto where = [&] {
    return "name " + Quoted(name) + " id " + Quoted(label.id) + "\nppd " + Quoted(ppd);
  };

  const std::string encoding = LanguageEncodingOf(ppd);
  FUZZ_CHECK(encoding.find_first_of("\r\n") == std::string::npos &&
                 ppd.find(encoding) != std::string::npos,
             where());
  CheckTranslation(name, encoding);
  CheckTranslation(name, "");

  // Delete on any text.
  std::string deleted;
  const int taken = DeleteLabelSize(ppd, name, &deleted);
  FUZZ_CHECK(taken >= 0 && static_cast<size_t>(taken) == RegisteredIds(ppd, name).size(), where());
  FUZZ_CHECK(taken > 0 || deleted == ppd, where());
  const std::string bare = Without(ppd, true), bare_deleted = Without(deleted, true);
  FUZZ_CHECK(IsSubsequence(bare_deleted, bare), where() + "\ndeleted " + Quoted(deleted));
  FUZZ_CHECK(taken == 0 || bare_deleted.size() < bare.size(), where());
  FUZZ_CHECK(RegisteredIds(deleted, name).empty(), where());
  CheckDefaultsSetBack(ppd, deleted, where());
  FUZZ_CHECK(taken == 0 || !RegisteredSizes(deleted).empty() || !HasRecord(deleted),
             where() + "\ndeleted " + Quoted(deleted));
  std::string twice;
  FUZZ_CHECK(DeleteLabelSize(deleted, name, &twice) == 0 && twice == deleted, where());

  const bool valid_id = IsValidOptionKeyword(label.id);
  FUZZ_CHECK(valid_id == ReferenceKeyword(label.id), where());
  if (!valid_id) return 0;

  // Add, then delete again.
  const std::string unset = "\x01unset";
  std::string added = unset;
  const CompanionStatus status = AddLabelSize(ppd, label, &added);
  if (status != CompanionStatus::kDone) {
    FUZZ_CHECK(status == CompanionStatus::kNoPageSize || status == CompanionStatus::kIdClash,
               where());
    FUZZ_CHECK(added == unset, where());
    return 0;
  }
  FUZZ_CHECK(RegisteredIds(added, name) == std::vector<std::string>{label.id},
             where() + "\nadded " + Quoted(added));
  const std::string head =
      label.id + "/" + EncodeTranslation(name, LanguageEncodingOf(deleted)) + ": ";
  for (const char* keyword : {"*PageSize ", "*ImageableArea ", "*PaperDimension "}) {
    FUZZ_CHECK(HasLineStartingWith(added, keyword + head), where() + "\nadded " + Quoted(added));
  }
  // Every translation of the size that the add wrote is the name in UTF-8,
  // with an empty value. Lines the PPD already held are the driver's text,
  // whatever they look like (one may stand inside a quoted value).
  const std::string translation = "/" + EncodeTranslation(ReferenceUtf8(name), "UTF-8") + ": \"\"";
  const std::vector<std::string> original_lines = LinesStartingWith(ppd, "*");
  for (const std::string& line : LinesStartingWith(added, "*")) {
    if (std::find(original_lines.begin(), original_lines.end(), line) != original_lines.end()) {
      continue;
    }
    const size_t space = line.find(' ');
    // A keyword ends at a blank or a colon: "*LanguageEncoding:.PageSize ..."
    // is a LanguageEncoding line, not a translation.
    if (space == std::string::npos || line.find(':') < space || space < 11 ||
        line.compare(space - 9, 9, ".PageSize") != 0 ||
        line.compare(space + 1, label.id.size() + 1, label.id + "/") != 0) {
      continue;
    }
    FUZZ_CHECK(line.substr(space + 1 + label.id.size()) == translation,
               where() + "\nadded " + Quoted(added) + "\nline " + Quoted(line));
  }
  std::string restored;
  FUZZ_CHECK(DeleteLabelSize(added, name, &restored) == 1, where() + "\nadded " + Quoted(added));
  CheckDefaultsSetBack(added, restored, where() + "\nadded " + Quoted(added));
  // A default that named the label's ID before the label was added named no
  // size; the label's delete sets it back, so it cannot come back as it was.
  if (!NamedByADefault(ppd, label.id)) {
    FUZZ_CHECK(Without(restored, false) == Without(deleted, false),
               where() + "\nadded " + Quoted(added) + "\nrestored " + Quoted(restored) +
                   "\nwanted " + Quoted(deleted));
    FUZZ_CHECK(taken > 0 || (!RegisteredSizes(ppd).empty() || HasRecord(ppd)
                                 ? Without(restored, false) == Without(ppd, false)
                                 : restored == ppd),
               where() + "\nrestored " + Quoted(restored));
  }
  // Adding the same size again replaces it with the same lines.
  std::string again;
  FUZZ_CHECK(AddLabelSize(added, label, &again) == CompanionStatus::kDone && again == added,
             where() + "\nadded " + Quoted(added) + "\nagain " + Quoted(again));

  // A sync to no sizes takes out every registered one; a sync to the label
  // then writes what its add writes, a second sync changes nothing, and a
  // sync to none gives the first text back.
  std::string none, one, same, back, clash;
  SyncCounts counts;
  FUZZ_CHECK(SyncLabelSizes(ppd, {}, &none, &counts, &clash) == CompanionStatus::kDone &&
                 RegisteredSizes(none).empty() && IsSubsequence(Without(none, true), bare) &&
                 counts.added == 0 && counts.kept == 0,
             where() + "\nnone " + Quoted(none));
  CheckDefaultsSetBack(ppd, none, where() + "\nnone " + Quoted(none));
  FUZZ_CHECK(RegisteredSizes(ppd).empty() ? none == ppd : !HasRecord(none),
             where() + "\nnone " + Quoted(none));
  std::string single;
  if (AddLabelSize(none, label, &single) != CompanionStatus::kDone) return 0;
  FUZZ_CHECK(SyncLabelSizes(none, {label}, &one, &counts, &clash) == CompanionStatus::kDone &&
                 one == single && counts.added == 1 && counts.removed == 0,
             where() + "\none " + Quoted(one) + "\nsingle " + Quoted(single));
  FUZZ_CHECK(SyncLabelSizes(one, {label}, &same, &counts, &clash) == CompanionStatus::kDone &&
                 same == one && counts.added == 0 && counts.removed == 0 && counts.kept == 1,
             where() + "\none " + Quoted(one));
  FUZZ_CHECK(SyncLabelSizes(one, {}, &back, &counts, &clash) == CompanionStatus::kDone &&
                 counts.removed == 1 && !HasRecord(back),
             where() + "\none " + Quoted(one) + "\nback " + Quoted(back));
  CheckDefaultsSetBack(one, back, where() + "\none " + Quoted(one));
  if (!NamedByADefault(none, label.id)) {
    FUZZ_CHECK(HasRecord(none) ? Without(back, false) == Without(none, false) : back == none,
               where() + "\none " + Quoted(one) + "\nback " + Quoted(back));
  }
  return 0;
}
