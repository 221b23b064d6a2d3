#include "ppd_edit.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <iconv.h>
#include <map>
#include <set>
#include <strings.h>

#include "labelgeometry.h"
#include "textutil.h"

namespace {

const char kMarkerPrefix[] = "*%svpapertoolcups ";
// The record of the defaults that the PPD's size options had before a
// registered size could become one (see ppd_edit.h). Its prefix is not the
// marker's, so that no version of the marker reader takes it for a size.
const char kDefaultsPrefix[] = "*%svpapertoolcups-defaults";
const char* const kSizeKeywords[] = {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"};

// One line of the PPD: where its text starts, how long it is without its
// line ending, and where the next line starts. PPD files end lines with LF,
// CR LF or CR alone; all three are kept as they are.
struct Line {
  std::size_t begin;
  std::size_t length;
  std::size_t next;
  bool terminated;
};

std::vector<Line> SplitLines(const std::string& text) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) {
      lines.push_back({begin, text.size() - begin, text.size(), false});
      break;
    }
    std::size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({begin, end - begin, next, true});
    begin = next;
  }
  return lines;
}

// The line ending of the file's first line; LF for a file without one.
std::string LineEndingOf(const std::string& text) {
  std::size_t end = text.find_first_of("\r\n");
  if (end == std::string::npos) return "\n";
  if (text[end] == '\r') return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
  return "\n";
}

// One PPD statement: "*Keyword Option/Text: Value", whose quoted value may
// run over several lines and be followed by "*End".
struct Statement {
  std::string keyword;
  std::string option;  // without its translation text
  std::string value;   // the value's text on the first line
  std::size_t first_line;
  std::size_t last_line;
  bool unclosed = false;  // a quoted value whose closing quote never comes
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::vector<Statement> ParseStatements(const std::string& text, const std::vector<Line>& lines) {
  std::vector<Statement> statements;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string t = text.substr(lines[i].begin, lines[i].length);
    if (t.size() < 2 || t[0] != '*' || t[1] == '%') continue;
    Statement s;
    s.first_line = s.last_line = i;
    std::size_t p = 1;
    while (p < t.size() && !IsBlank(t[p]) && t[p] != ':') s.keyword += t[p++];
    while (p < t.size() && IsBlank(t[p])) ++p;
    while (p < t.size() && t[p] != '/' && t[p] != ':') s.option += t[p++];
    s.option = Trimmed(s.option);
    std::size_t colon = t.find(':', p);
    if (colon != std::string::npos) {
      s.value = Trimmed(t.substr(colon + 1));
      // A quoted value without its closing quote goes on to the line that
      // holds it; "*End" may follow.
      if (!s.value.empty() && s.value[0] == '"' && s.value.find('"', 1) == std::string::npos) {
        std::size_t j = i + 1;
        while (j < lines.size() &&
               text.find('"', lines[j].begin) >= lines[j].begin + lines[j].length) {
          ++j;
        }
        s.unclosed = j >= lines.size();
        s.last_line = std::min(j, lines.size() - 1);
        if (s.last_line + 1 < lines.size() &&
            text.compare(lines[s.last_line + 1].begin, lines[s.last_line + 1].length, "*End") ==
                0) {
          ++s.last_line;
        }
      }
    }
    i = s.last_line;
    statements.push_back(s);
  }
  return statements;
}

bool IsSizeKeyword(const std::string& keyword) {
  for (const char* k : kSizeKeywords) {
    if (keyword == k) return true;
  }
  return false;
}

const char kPageSizeSuffix[] = ".PageSize";

// "*de.PageSize": a size's translation, in any language.
bool IsPageSizeTranslation(const std::string& keyword) {
  const std::size_t suffix = sizeof kPageSizeSuffix - 1;
  return keyword.size() > suffix &&
         keyword.compare(keyword.size() - suffix, suffix, kPageSizeSuffix) == 0;
}

// The languages whose translation of every PageSize choice the library looks
// for: the blank-separated codes of the first *cupsLanguages, as it lists
// them, each once. "en" is left out as the library leaves it out: the main
// text is the English one. A code that could not make a keyword with
// ".PageSize" (40 characters at most) is left out too, lest the added line
// become something else.
std::vector<std::string> LanguagesOf(const std::vector<Statement>& statements) {
  std::vector<std::string> languages;
  const Statement* list = nullptr;
  for (const Statement& s : statements) {
    if (s.keyword == "cupsLanguages") {
      list = &s;
      break;
    }
  }
  if (!list) return languages;
  std::string value = list->value;
  if (!value.empty() && value[0] == '"') {
    std::size_t close = value.find('"', 1);
    value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  std::size_t at = 0;
  while (at < value.size()) {
    if (IsBlank(value[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < value.size() && !IsBlank(value[end])) ++end;
    std::string code = value.substr(at, end - at);
    at = end;
    bool usable = code.size() + sizeof kPageSizeSuffix - 1 <= 40;
    for (char c : code) {
      usable = usable && (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-');
    }
    if (usable && code != "en" &&
        std::find(languages.begin(), languages.end(), code) == languages.end()) {
      languages.push_back(code);
    }
  }
  return languages;
}

// The marker's ID, name bytes and model (empty in a marker an earlier
// version wrote, which names none), or false for any other line.
bool ParseMarker(const std::string& line, std::string* id, std::string* name, std::string* model) {
  const std::size_t prefix = sizeof kMarkerPrefix - 1;
  if (line.compare(0, prefix, kMarkerPrefix) != 0) return false;
  std::size_t space = line.find(' ', prefix);
  if (space == std::string::npos || space == prefix) return false;
  *id = line.substr(prefix, space - prefix);
  std::string hex = line.substr(space + 1);
  model->clear();
  const std::size_t model_at = hex.find(' ');
  if (model_at != std::string::npos) {
    *model = hex.substr(model_at + 1);
    hex.resize(model_at);
    if (!IsModelToken(*model)) return false;
  }
  return !hex.empty() && DecodeHex(hex.data(), hex.size(), name);
}

// Decodes `s` as UTF-8 into code points; false when it is not UTF-8.
bool DecodeUtf8(const std::string& s, std::vector<unsigned>* code_points) {
  static const unsigned kMinimum[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t extra;
    unsigned cp;
    if (c < 0x80) {
      extra = 0, cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    code_points->push_back(cp);
    i += extra + 1;
  }
  return true;
}

bool IsAscii(const std::string& s) {
  for (char byte : s) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c >= 0x80) return false;
  }
  return true;
}

// The character set in which the library's reader reads a PPD's texts, by
// its *LanguageEncoding, as iconv names it: ISOLatin1 for a PPD without one,
// and "" for UTF-8, which the reader takes for an encoding it does not know.
const char* CharsetOf(const std::string& encoding) {
  static const struct {
    const char* encoding;
    const char* charset;
  } kCharsets[] = {
      {"ISOLatin1", "ISO-8859-1"}, {"ISOLatin2", "ISO-8859-2"},  {"ISOLatin5", "ISO-8859-5"},
      {"WindowsANSI", "CP1252"},   {"MacStandard", "MACINTOSH"}, {"JIS83-RKSJ", "SHIFT_JISX0213"},
  };
  if (encoding.empty()) return "ISO-8859-1";
  for (const auto& row : kCharsets) {
    if (strcasecmp(encoding.c_str(), row.encoding) == 0) return row.charset;
  }
  return "";
}

// Converts the UTF-8 of one character into `charset`; false when the
// character set has no such character.
bool ConvertCharacter(iconv_t converter, const std::string& utf8, std::string* out) {
  char buffer[16];
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = buffer;
  std::size_t to_left = sizeof buffer;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1) ||
      in_left != 0 ||
      iconv(converter, nullptr, nullptr, &to, &to_left) == static_cast<std::size_t>(-1)) {
    return false;
  }
  out->append(buffer, static_cast<std::size_t>(to - buffer));
  return true;
}

// The bytes that the PPD holds for `name`, so that the reader, which turns
// the PPD's encoding into UTF-8, gives back `name`. A character that the
// PPD's encoding lacks is written as "?", never as bytes that the reader
// would take for other characters; *shown gets what the reader gives back,
// in UTF-8. A name that is not UTF-8 goes in as its bytes.
std::string BytesInEncoding(const std::string& name, const std::string& encoding,
                            std::string* shown) {
  *shown = name;
  if (IsAscii(name)) return name;
  const char* charset = CharsetOf(encoding);
  std::vector<unsigned> code_points;
  if (charset[0] == '\0' || !DecodeUtf8(name, &code_points)) return name;
  iconv_t converter = iconv_open(charset, "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return name;
  std::string bytes;
  shown->clear();
  for (std::size_t i = 0; i < name.size();) {
    // One character: its lead byte and the continuation bytes after it.
    std::size_t end = i + 1;
    while (end < name.size() && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) ++end;
    const std::string character = name.substr(i, end - i);
    if (ConvertCharacter(converter, character, &bytes)) {
      *shown += character;
    } else {
      bytes += '?';
      *shown += '?';
    }
    i = end;
  }
  iconv_close(converter);
  return bytes;
}

// `name` as UTF-8, which every translation line must be whatever the PPD's
// *LanguageEncoding: the name itself, or, for a name that is not UTF-8, its
// bytes read as Latin-1, which is how the reader shows the main text of a
// PPD without *LanguageEncoding or in ISOLatin1.
std::string Utf8Of(const std::string& name) {
  std::vector<unsigned> code_points;
  if (DecodeUtf8(name, &code_points)) return name;
  std::string utf8;
  for (char byte : name) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      utf8 += byte;
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// Where new lines go: before line `before` (lines.size() for the end), in
// the order in which they were planned.
struct Insertion {
  std::size_t before;
  std::string line;  // without its line ending
};

// The line position right after `s`. A file whose last line has no line
// ending gets new lines before that statement instead, so that no line
// ending has to be added to the driver's own text; so does a statement whose
// quoted value never closes, which would swallow every line after it.
std::size_t After(const Statement& s, const std::vector<Line>& lines) {
  if (s.unclosed) return s.first_line;
  if (s.last_line + 1 == lines.size() && !lines.back().terminated) return s.first_line;
  return s.last_line + 1;
}

std::string Assemble(const std::string& text, const std::vector<Line>& lines,
                     std::vector<Insertion> insertions, const std::string& eol) {
  std::stable_sort(insertions.begin(), insertions.end(),
                   [](const Insertion& a, const Insertion& b) { return a.before < b.before; });
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    while (next < insertions.size() && insertions[next].before == i) {
      out += insertions[next++].line;
      // A bare CR right before a line feed would make one CR LF ending of the
      // two, taking the driver's empty line into the added one.
      const bool feed_follows = (next == insertions.size() || insertions[next].before != i) &&
                                i < lines.size() && text[lines[i].begin] == '\n';
      out += eol == "\r" && feed_follows ? "\r\n" : eol;
    }
    if (i < lines.size()) out.append(text, lines[i].begin, lines[i].next - lines[i].begin);
  }
  return out;
}

// `ppd` without the marker lines that `marked` picks and without every size
// entry and size translation whose option is one of `ids`, in *out.
template <typename Picks>
void DropSizes(const std::string& ppd, Picks marked, const std::set<std::string>& ids,
               std::string* out) {
  std::vector<Line> lines = SplitLines(ppd);
  std::vector<bool> drop(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    RegisteredSize size;
    if (ParseMarker(ppd.substr(lines[i].begin, lines[i].length), &size.id, &size.name,
                    &size.model) &&
        marked(size)) {
      drop[i] = true;
    }
  }
  if (!ids.empty()) {
    for (const Statement& s : ParseStatements(ppd, lines)) {
      if (!IsSizeKeyword(s.keyword) && !IsPageSizeTranslation(s.keyword)) continue;
      if (ids.count(s.option) == 0) continue;
      for (std::size_t i = s.first_line; i <= s.last_line; ++i) drop[i] = true;
    }
  }
  out->clear();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!drop[i]) out->append(ppd, lines[i].begin, lines[i].next - lines[i].begin);
  }
}

std::string LowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool IsValidOptionKeyword(const std::string& id) {
  if (id.empty() || id.size() > 40) return false;
  for (char byte : id) {
    const unsigned char c = static_cast<unsigned char>(byte);
    if (c < 0x21 || c > 0x7E || c == ':' || c == '/') return false;
  }
  return true;
}

std::string NameAsShown(const std::string& name, const std::string& language_encoding) {
  std::string shown;
  BytesInEncoding(name, language_encoding, &shown);
  return shown;
}

std::string EncodeTranslation(const std::string& name, const std::string& language_encoding) {
  std::string shown;
  std::string bytes = BytesInEncoding(name, language_encoding, &shown);
  std::string out;
  bool in_hex = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    bool edge = i == 0 || i + 1 == bytes.size();
    bool literal = c >= 0x20 && c <= 0x7E && c != ':' && c != '<' && c != '>' && c != '/' &&
                   c != '"' && !(c == ' ' && edge);
    if (literal && in_hex) {
      out += '>';
      in_hex = false;
    } else if (!literal && !in_hex) {
      out += '<';
      in_hex = true;
    }
    if (literal) {
      out += static_cast<char>(c);
    } else {
      AppendHex(&out, &bytes[i], 1);
    }
  }
  if (in_hex) out += '>';
  return out;
}

std::string LanguageEncodingOf(const std::string& ppd) {
  std::vector<Line> lines = SplitLines(ppd);
  for (const Statement& s : ParseStatements(ppd, lines)) {
    if (s.keyword == "LanguageEncoding") return s.value;
  }
  return "";
}

std::vector<RegisteredSize> RegisteredSizes(const std::string& ppd) {
  std::vector<RegisteredSize> sizes;
  for (const Line& line : SplitLines(ppd)) {
    RegisteredSize size;
    if (ParseMarker(ppd.substr(line.begin, line.length), &size.id, &size.name, &size.model)) {
      sizes.push_back(size);
    }
  }
  return sizes;
}

bool IsModelToken(const std::string& model) {
  if (model.empty() || model.size() > 32) return false;
  for (char c : model) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

bool OwnsSize(const RegisteredSize& size, const std::string& model) {
  return model.empty() || size.model.empty() || size.model == model;
}

std::vector<std::string> RegisteredIds(const std::string& ppd, const std::string& name,
                                       const std::string& model) {
  std::vector<std::string> ids;
  for (const RegisteredSize& size : RegisteredSizes(ppd)) {
    if (size.name == name && OwnsSize(size, model)) ids.push_back(size.id);
  }
  return ids;
}

namespace {

// `ppd` without any size that `model` registered under `name`, in *out, its
// defaults as they are; returns how many sizes were taken out.
int DropNamedSizes(const std::string& ppd, const std::string& name, const std::string& model,
                   std::string* out) {
  std::vector<std::string> ids = RegisteredIds(ppd, name, model);
  const std::set<std::string> taken(ids.begin(), ids.end());
  DropSizes(
      ppd,
      [&](const RegisteredSize& marked) { return marked.name == name && OwnsSize(marked, model); },
      taken, out);
  return static_cast<int>(ids.size());
}

// The defaults line of a size option: "*DefaultPageSize: <value>" and the
// like, on one line; the option's keyword ("PageSize") in *keyword.
bool IsSizeDefault(const Statement& s, std::string* keyword) {
  const std::string prefix = "Default";
  if (s.first_line != s.last_line || s.keyword.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  *keyword = s.keyword.substr(prefix.size());
  return IsSizeKeyword(*keyword);
}

// The values of a defaults record line, by keyword; false for any other line.
// A field that is not "<keyword>=<value>" of a size option is passed over.
bool ParseDefaultsRecord(const std::string& line, std::map<std::string, std::string>* values) {
  const std::size_t prefix = sizeof kDefaultsPrefix - 1;
  if (line.compare(0, prefix, kDefaultsPrefix) != 0 ||
      (line.size() > prefix && line[prefix] != ' ')) {
    return false;
  }
  std::size_t at = prefix;
  while (at < line.size()) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    const std::string field = line.substr(at, end - at);
    at = end;
    const std::size_t equals = field.find('=');
    if (equals == std::string::npos) continue;
    const std::string keyword = field.substr(0, equals), value = field.substr(equals + 1);
    if (IsSizeKeyword(keyword) && IsValidOptionKeyword(value)) values->emplace(keyword, value);
  }
  return true;
}

// A PPD's text without its record lines, and what the first of them
// recorded. The edits work on this text, so that where they put new lines
// never depends on where an earlier edit left the record.
struct Unrecorded {
  std::string text;
  std::map<std::string, std::string> recorded;
};

Unrecorded TakeOutRecord(const std::string& ppd) {
  Unrecorded bare;
  bool found = false;
  for (const Line& line : SplitLines(ppd)) {
    std::map<std::string, std::string> values;
    // Most lines are told apart by their first bytes, without a copy.
    const std::size_t prefix = sizeof kDefaultsPrefix - 1;
    if (ppd.compare(line.begin, std::min(line.length, prefix), kDefaultsPrefix, prefix) != 0 ||
        !ParseDefaultsRecord(ppd.substr(line.begin, line.length), &values)) {
      bare.text.append(ppd, line.begin, line.next - line.begin);
      continue;
    }
    // A second record line, which only a hand could have written, goes.
    if (!found) bare.recorded = values;
    found = true;
  }
  return bare;
}

// `edited`, an edit of `bare`, which is `original` without its record, that
// took out or added registered sizes, with the size options' defaults kept
// sound:
//   - a default that names a size the edit took out goes back to what the
//     record says the option's default was, when that still names an entry
//     of the option's own; else to the driver's first PageSize; else to the
//     option's first entry of the driver's;
//   - the record then holds, for each size option, its default when that
//     names an entry of the driver's, else what the record held. It stands
//     right before the first marker while any size is registered, and goes
//     with the last one, so that a PPD without registered sizes is the
//     driver's.
// An edit that changed nothing gives back `original` as it is: a queue in
// step is not disturbed.
std::string SettleDefaults(const std::string& original, const Unrecorded& bare,
                           const std::string& edited) {
  if (edited == bare.text) return original;
  std::set<std::string> before, after;
  for (const RegisteredSize& size : RegisteredSizes(original)) before.insert(size.id);
  for (const RegisteredSize& size : RegisteredSizes(edited)) after.insert(size.id);
  // What the record says of a size option, "" when it says nothing.
  auto recorded = [&](const std::string& keyword) {
    const auto found = bare.recorded.find(keyword);
    return found == bare.recorded.end() ? std::string() : found->second;
  };

  const std::vector<Line> lines = SplitLines(edited);
  const std::vector<Statement> statements = ParseStatements(edited, lines);

  // Whether `value` names an entry of the size option `keyword` that the
  // driver brought.
  auto names_entry = [&](const std::string& keyword, const std::string& value) {
    if (value.empty() || after.count(value) != 0) return false;
    for (const Statement& s : statements) {
      if (s.keyword == keyword && s.option == value) return true;
    }
    return false;
  };
  auto first_entry = [&](const std::string& keyword) {
    for (const Statement& s : statements) {
      if (s.keyword == keyword && !s.option.empty() && after.count(s.option) == 0) return s.option;
    }
    return std::string();
  };
  const std::string first_size = first_entry("PageSize");

  std::map<std::size_t, std::string> rewritten;  // line, its new text
  std::map<std::string, std::string> current;    // keyword, its first default
  for (const Statement& s : statements) {
    std::string keyword;
    if (!IsSizeDefault(s, &keyword)) continue;
    std::string value = s.value;
    if (before.count(value) != 0 && after.count(value) == 0) {
      std::string target;
      for (const std::string& candidate : {recorded(keyword), first_size}) {
        if (names_entry(keyword, candidate)) {
          target = candidate;
          break;
        }
      }
      if (target.empty()) target = first_entry(keyword);
      if (!target.empty()) {
        const std::string text =
            edited.substr(lines[s.first_line].begin, lines[s.first_line].length);
        rewritten[s.first_line] = text.substr(0, text.find(':') + 1) + " " + target;
        value = target;
      }
    }
    current.emplace(keyword, value);
  }

  std::string record;
  for (const char* keyword : kSizeKeywords) {
    auto now = current.find(keyword);
    std::string value = recorded(keyword);
    if (now != current.end() && IsValidOptionKeyword(now->second) &&
        before.count(now->second) == 0 && names_entry(keyword, now->second)) {
      value = now->second;
    }
    if (!value.empty()) record += std::string(" ") + keyword + "=" + value;
  }
  std::size_t record_at = lines.size();
  if (!after.empty() && !record.empty()) {
    for (std::size_t i = 0; i < lines.size() && record_at == lines.size(); ++i) {
      RegisteredSize size;
      if (ParseMarker(edited.substr(lines[i].begin, lines[i].length), &size.id, &size.name,
                      &size.model)) {
        record_at = i;
      }
    }
  }

  const std::string eol = LineEndingOf(original);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == record_at) out += kDefaultsPrefix + record + eol;
    auto line = rewritten.find(i);
    if (line == rewritten.end()) {
      out.append(edited, lines[i].begin, lines[i].next - lines[i].begin);
    } else {
      out += line->second;
      out.append(edited, lines[i].begin + lines[i].length,
                 lines[i].next - lines[i].begin - lines[i].length);
    }
  }
  return out;
}

// The OpenUI/CloseUI group of an option and the last entries of a kind.
struct Group {
  const Statement* open = nullptr;
  const Statement* close = nullptr;
  const Statement* last_entry = nullptr;  // inside the group, or anywhere without one
};

Group GroupOf(const std::vector<Statement>& statements, const std::string& keyword) {
  Group g;
  const Statement* last_anywhere = nullptr;
  const Statement* last_inside = nullptr;
  for (const Statement& s : statements) {
    if (!g.open && s.keyword == "OpenUI" && s.option == "*" + keyword) {
      g.open = &s;
    } else if (g.open && !g.close && s.keyword == "CloseUI" && s.value == "*" + keyword) {
      g.close = &s;
    } else if (s.keyword == keyword) {
      last_anywhere = &s;
      if (g.open && !g.close) last_inside = &s;
    }
  }
  if (g.open && !g.close) g.open = nullptr;  // an unclosed group is no group
  g.last_entry = g.open ? last_inside : last_anywhere;
  return g;
}

const Statement* LastOf(const std::vector<Statement>& statements, const std::string& keyword) {
  const Statement* last = nullptr;
  for (const Statement& s : statements) {
    if (s.keyword == keyword) last = &s;
  }
  return last;
}

// The first size of `sizes` whose ID the PPD has already, or that an
// earlier size of `sizes` has; null for none. A driver's translation of a
// size counts as its size: a delete takes out the translations of a
// registered ID in every language. Keywords are not case-sensitive to the
// reader.
const LabelSize* FindIdClash(const std::vector<Statement>& statements,
                             const std::vector<LabelSize>& sizes) {
  std::set<std::string> taken;
  for (const Statement& s : statements) {
    if (IsSizeKeyword(s.keyword) || IsPageSizeTranslation(s.keyword)) {
      taken.insert(LowerCase(s.option));
    }
  }
  for (const LabelSize& size : sizes) {
    if (!taken.insert(LowerCase(size.id)).second) return &size;
  }
  return nullptr;
}

// Where the lines of each kind go, as line positions for Assemble.
struct SizePlaces {
  std::size_t page_size = 0;
  bool page_region_wanted = false;  // the PPD has a PageRegion option
  std::size_t page_region = 0;
  std::size_t area = 0;
  std::size_t dimension = 0;
  std::vector<std::pair<std::string, std::size_t>> translations;  // keyword, where
};

// The places of the four entries, or false for a PPD without any PageSize
// option to add to.
bool PlaceEntries(const std::vector<Line>& lines, const std::vector<Statement>& statements,
                  SizePlaces* places) {
  const Group page_size = GroupOf(statements, "PageSize");
  if (!page_size.open && !page_size.last_entry) return false;
  const Group page_region = GroupOf(statements, "PageRegion");
  // Inside a group: after its last entry, or right before its CloseUI.
  auto in_group = [&](const Group& grp) {
    if (grp.last_entry) return After(*grp.last_entry, lines);
    return grp.close->first_line;
  };
  // The size's other two entries go after the last entry of their kind, or,
  // in a PPD without any, after the page size options.
  std::size_t after_options =
      page_size.close ? After(*page_size.close, lines) : After(*page_size.last_entry, lines);
  if (page_region.close) after_options = std::max(after_options, After(*page_region.close, lines));
  const Statement* last_area = LastOf(statements, "ImageableArea");
  const Statement* last_dimension = LastOf(statements, "PaperDimension");

  places->page_size = in_group(page_size);
  places->page_region_wanted = page_region.open || page_region.last_entry;
  if (places->page_region_wanted) places->page_region = in_group(page_region);
  places->area = last_area ? After(*last_area, lines) : after_options;
  places->dimension = last_dimension ? After(*last_dimension, lines) : after_options;
  return true;
}

// One translation per language that the PPD lists, the name in every one:
// after that language's last size translation, else after its last
// translation line of any kind, else at the end of the file (before a last
// line without a line ending, or before a quoted value that never closes).
std::vector<std::pair<std::string, std::size_t>> PlaceTranslations(
    const std::vector<Line>& lines, const std::vector<Statement>& statements) {
  std::size_t end = lines.size();
  if (!lines.empty() && !lines.back().terminated) end = lines.size() - 1;
  for (const Statement& s : statements) {
    if (s.unclosed || s.last_line >= end) end = std::min(end, s.first_line);
  }
  std::vector<std::pair<std::string, std::size_t>> translations;
  for (const std::string& language : LanguagesOf(statements)) {
    const std::string keyword = language + kPageSizeSuffix;
    const Statement* last_size = LastOf(statements, keyword);
    const Statement* last_any = nullptr;
    for (const Statement& s : statements) {
      if (s.keyword.compare(0, language.size() + 1, language + ".") == 0) last_any = &s;
    }
    const Statement* after = last_size ? last_size : last_any;
    translations.emplace_back(keyword, after ? After(*after, lines) : end);
  }
  return translations;
}

// The marker and the four entries of `size`, each at its place.
void AppendEntryLines(const LabelSize& size, const SizePlaces& places, const std::string& model,
                      const std::string& encoding, std::vector<Insertion>* insertions) {
  const PaperSize paper = ComputePaperSize(size.width_mm, size.length_mm);
  const ImagingArea area = ComputeImagingArea(size.width_mm, size.length_mm);
  std::string head = size.id + "/" + EncodeTranslation(size.name, encoding);
  std::string code = StringPrintf("\"<</PageSize[%.2f %.2f]/ImagingBBox null>>setpagedevice\"",
                                  paper.dWidth, paper.dLength);
  insertions->push_back({places.page_size, kMarkerPrefix + size.id + " " + HexOf(size.name) +
                                               (IsModelToken(model) ? " " + model : "")});
  insertions->push_back({places.page_size, "*PageSize " + head + ": " + code});
  if (places.page_region_wanted) {
    insertions->push_back({places.page_region, "*PageRegion " + head + ": " + code});
  }
  insertions->push_back({places.area, "*ImageableArea " + head + ": " +
                                          StringPrintf("\"%.2f %.2f %.2f %.2f\"", area.dLeft,
                                                       area.dBottom, area.dRight, area.dTop)});
  insertions->push_back(
      {places.dimension, "*PaperDimension " + head + ": " +
                             StringPrintf("\"%.2f %.2f\"", paper.dWidth, paper.dLength)});
}

// Each language's translations of `sizes` together, as adds one by one
// place them.
void AppendTranslationLines(const std::vector<LabelSize>& sizes, const SizePlaces& places,
                            std::vector<Insertion>* insertions) {
  for (const auto& language : places.translations) {
    for (const LabelSize& size : sizes) {
      const std::string translation = size.id + "/" + EncodeTranslation(Utf8Of(size.name), "UTF-8");
      insertions->push_back({language.second, "*" + language.first + " " + translation + ": \"\""});
    }
  }
}

// `text` with every size of `sizes` registered, none of which it holds under
// its name yet, in *out. kDone, kNoPageSize or kIdClash (*clash_id names the
// size); *out is set only on kDone. The lines of each kind go where one
// size's would, in the order of `sizes`.
CompanionStatus InsertSizes(const std::string& text, const std::vector<LabelSize>& sizes,
                            const std::string& model, const std::string& eol, std::string* out,
                            std::string* clash_id) {
  const std::vector<Line> lines = SplitLines(text);
  const std::vector<Statement> statements = ParseStatements(text, lines);
  if (const LabelSize* clash = FindIdClash(statements, sizes)) {
    *clash_id = clash->id;
    return CompanionStatus::kIdClash;
  }
  SizePlaces places;
  if (!PlaceEntries(lines, statements, &places)) return CompanionStatus::kNoPageSize;
  places.translations = PlaceTranslations(lines, statements);

  const std::string encoding = LanguageEncodingOf(text);
  std::vector<Insertion> insertions;
  for (const LabelSize& size : sizes) AppendEntryLines(size, places, model, encoding, &insertions);
  AppendTranslationLines(sizes, places, &insertions);
  *out = Assemble(text, lines, insertions, eol);
  return CompanionStatus::kDone;
}

// The lines of `text` (line endings kept), sorted: two texts that differ
// only in the order of their lines give the same.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

int DeleteLabelSize(const std::string& ppd, const std::string& name, std::string* out,
                    const std::string& model) {
  const Unrecorded bare = TakeOutRecord(ppd);
  std::string text;
  const int taken = DropNamedSizes(bare.text, name, model, &text);
  *out = SettleDefaults(ppd, bare, text);
  return taken;
}

CompanionStatus AddLabelSize(const std::string& ppd, const LabelSize& size, std::string* out,
                             const std::string& model) {
  const Unrecorded bare = TakeOutRecord(ppd);
  std::string text, added, clash_id;
  DropNamedSizes(bare.text, size.name, model, &text);
  CompanionStatus status = InsertSizes(text, {size}, model, LineEndingOf(ppd), &added, &clash_id);
  if (status != CompanionStatus::kDone) return status;
  *out = SettleDefaults(ppd, bare, added);
  // A size registered as it is already stays where it stands: an add that
  // would only move its lines changes no byte.
  if (SortedLines(*out) == SortedLines(ppd)) *out = ppd;
  return status;
}

CompanionStatus SyncLabelSizes(const std::string& ppd, const std::vector<LabelSize>& sizes,
                               std::string* out, SyncCounts* counts, std::string* clash_id,
                               const std::string& model) {
  *counts = SyncCounts{};
  std::map<std::string, const LabelSize*> wanted;
  for (const LabelSize& size : sizes) wanted.emplace(size.id, &size);
  // A registered size of this model stays when the list holds its ID under
  // its name, and no marker registers that ID under another; another
  // model's stay as they are. One a marker without a model registers (an
  // earlier version's) is this model's: listed, it is registered again
  // under the model's marker.
  std::set<std::string> kept, dropped;
  for (const RegisteredSize& marked : RegisteredSizes(ppd)) {
    if (!OwnsSize(marked, model)) continue;
    auto it = wanted.find(marked.id);
    const bool listed = it != wanted.end() && it->second->name == marked.name &&
                        (marked.model == model || !IsModelToken(model));
    (listed ? kept : dropped).insert(marked.id);
  }
  for (const std::string& id : dropped) kept.erase(id);
  std::vector<LabelSize> added;
  for (const LabelSize& size : sizes) {
    if (!kept.count(size.id)) added.push_back(size);
  }
  const Unrecorded bare = TakeOutRecord(ppd);
  std::string text;
  DropSizes(
      bare.text, [&](const RegisteredSize& marked) { return dropped.count(marked.id) != 0; },
      dropped, &text);
  if (!added.empty()) {
    std::string inserted;
    CompanionStatus status =
        InsertSizes(text, added, model, LineEndingOf(ppd), &inserted, clash_id);
    if (status != CompanionStatus::kDone) return status;
    text = inserted;
  }
  *out = SettleDefaults(ppd, bare, text);
  counts->added = static_cast<long long>(added.size());
  counts->kept = static_cast<long long>(kept.size());
  // A size registered again under a new ID counts once as added and once as
  // removed.
  counts->removed = static_cast<long long>(dropped.size());
  return CompanionStatus::kDone;
}
