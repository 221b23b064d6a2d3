#include "datamerge.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "labelid.h"
#include "svfiletool.h"

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The part of a line that the tools' string functions see: up to its first
// NUL byte.
std::string_view AsCString(std::string_view text) { return text.substr(0, text.find('\0')); }

struct Line {
  std::string_view text;  // without its line feed
  bool bFeed = false;     // ended by a line feed
  bool bCustom = false;   // a custom label line of the live file: no identity
  std::string id;
};

// A file's lines, and where each identity stands.
struct Lines {
  std::vector<Line> lines;
  std::unordered_map<std::string_view, size_t> byId;

  size_t size() const { return lines.size(); }
  size_t IndexOf(std::string_view id) const {
    const auto it = byId.find(id);
    return it == byId.end() ? kNone : it->second;
  }
  const Line* Find(std::string_view id) const {
    const size_t i = IndexOf(id);
    return i == kNone ? nullptr : &lines[i];
  }
  // The lines are complete: index them (the identities do not move again).
  void Index() {
    byId.clear();
    byId.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].bCustom) byId.emplace(lines[i].id, i);
    }
  }
};

bool IsLabelFile(DataFile file) { return file != DataFile::kRc; }

// The identity of a line (datamerge.h); `section` is the function file's
// section so far, which a section line changes.
std::string IdentityOf(DataFile file, std::string_view text, std::string* pSection) {
  const std::string_view seen = AsCString(text);
  if (file == DataFile::kPaperinf || file == DataFile::kImagingArea) {
    const size_t nColon = seen.find(':');
    if (seen.empty() || seen[0] == '#' || nColon == std::string_view::npos) {
      return "t" + std::string(text);
    }
    return "k" + std::string(seen.substr(0, nColon));
  }
  // As the settings module reads these files: blanks do not count.
  std::string bare;
  for (char c : seen) {
    if (c != ' ' && c != '\t') bare += c;
  }
  if (bare.empty() || bare[0] == '#') return "t" + std::string(text);
  if (bare[0] == '[') {
    // The rc file's one section line names the printer, which may be any.
    if (file == DataFile::kRc) return "h";
    *pSection = bare;
    return "s" + bare;
  }
  const size_t nEqual = bare.find('=');
  if (nEqual == std::string::npos) return "t" + std::string(text);
  if (file == DataFile::kRc) return "k" + bare.substr(0, nEqual);
  return "k" + *pSection + "\n" + bare.substr(0, nEqual);
}

// Splits `text` into lines. With bLive, the custom label lines of the files
// that hold them are marked and take no identity: they are the
// administrator's and only ever kept. The shipped data holds none.
Lines Split(DataFile file, const std::string& text, bool bLive) {
  Lines out;
  std::string section;
  std::unordered_map<std::string, size_t> seen;
  size_t nPos = 0;
  while (nPos < text.size()) {
    const size_t nFeed = text.find('\n', nPos);
    const size_t nEnd = nFeed == std::string::npos ? text.size() : nFeed;
    Line line;
    line.text = std::string_view(text.data() + nPos, nEnd - nPos);
    line.bFeed = nFeed != std::string::npos;
    line.bCustom = bLive && IsLabelFile(file) &&
                   AsCString(line.text).find(kLabelMark) != std::string_view::npos;
    if (!line.bCustom) {
      line.id = IdentityOf(file, line.text, &section);
      // A repeated identity counts its occurrences: "\x01" and the count.
      const size_t nCount = ++seen[line.id];
      if (nCount > 1) line.id += "\x01" + std::to_string(nCount);
    }
    nPos = line.bFeed ? nFeed + 1 : nEnd;
    out.lines.push_back(std::move(line));
  }
  out.Index();
  return out;
}

// The identities of `x` that `y` and `z` hold too, in the order of `x`.
std::vector<std::string_view> Common(const Lines& x, const Lines& y, const Lines& z) {
  std::vector<std::string_view> ids;
  for (const Line& line : x.lines) {
    if (!line.bCustom && y.Find(line.id) != nullptr && z.Find(line.id) != nullptr) {
      ids.push_back(line.id);
    }
  }
  return ids;
}

// Whether the rc line `text` holds a value that the function file loaded
// into the settings module's record offers, as the settings tool reads it.
// A line that sets nothing the tool checks is taken as offered.
bool IsRcValueOffered(std::string_view text) {
  char szLine[kLineBufferSize];
  const std::string_view seen = AsCString(text).substr(0, kLineBufferSize - 1);
  memcpy(szLine, seen.data(), seen.size());
  szLine[seen.size()] = '\0';
  RemoveBlanks(szLine);
  if (szLine[0] == '\0' || szLine[0] == '#' || szLine[0] == '[') return true;
  char szValue[kLineBufferSize];
  const int nIndex = FindParamByKey(szLine, szValue);
  switch (GetParamType(nIndex, &g_RcInfo)) {
    case kTypeNumerical: {
      ParamDef& row = g_RcInfo.pParam[nIndex];
      const int16_t nKept = row.nValue;
      const bool bInRange = SetNumericalParam(nIndex, szValue, &g_RcInfo, 1) == kSettingOk;
      row.nValue = nKept;
      return bInRange;
    }
    case kTypeList:
      if (SelectParamItem(nIndex, szValue, &g_RcInfo, 1) == kSettingOk) return true;
      // The rc file names a custom label by its ID.
      return nIndex == kMediaSize && FindCustomTapeById(&g_CustomTapeList, szValue) >= 0;
    default:
      return true;
  }
}

enum class Source { kDropped, kLive, kShipped };

// A note whose line numbers are known once the merged file is laid out.
struct PendingNote {
  MergeNoteKind kind;
  size_t nShipped;  // index in the shipped file, or kNone
  size_t nLive;     // index in the live file, or kNone
};

}  // namespace

MergedFile MergeDataFile(DataFile file, const std::string* pBase, const std::string& live,
                         const std::string& shipped, const std::string* pMergedFunction) {
  const Lines l = Split(file, live, true);
  const Lines n = Split(file, shipped, false);
  Lines b;
  if (pBase != nullptr) {
    b = Split(file, *pBase, false);
  } else {
    // No known base: as if the package had shipped what it ships now, so
    // that every line that differs is the administrator's. In the rc file a
    // setting the live file lacks is a new one, and comes with its default.
    for (const Line& line : n.lines) {
      if (file != DataFile::kRc || l.Find(line.id) != nullptr) b.lines.push_back(line);
    }
    b.Index();
  }

  // What each identity becomes, decided on the shipped file's lines for the
  // identities it holds and on the live file's for the others.
  std::vector<Source> shippedSource(n.size(), Source::kShipped);
  std::vector<Source> liveSource(l.size(), Source::kLive);
  std::vector<bool> packageAdded(n.size(), false);
  std::vector<PendingNote> pending;
  for (size_t j = 0; j < n.size(); ++j) {
    const Line& shippedLine = n.lines[j];
    const size_t i = l.IndexOf(shippedLine.id);
    const Line* pBaseLine = b.Find(shippedLine.id);
    if (i == kNone) {
      if (pBaseLine == nullptr) {
        packageAdded[j] = true;
        pending.push_back({MergeNoteKind::kAdded, j, kNone});
      } else {
        shippedSource[j] = Source::kDropped;
        if (pBaseLine->text != shippedLine.text) {
          pending.push_back({MergeNoteKind::kStaysRemoved, j, kNone});
        }
      }
      continue;
    }
    const std::string_view liveText = l.lines[i].text;
    if (pBaseLine != nullptr && liveText == pBaseLine->text) {
      if (liveText != shippedLine.text) pending.push_back({MergeNoteKind::kFollowed, j, i});
      continue;
    }
    shippedSource[j] = Source::kLive;
    const bool bShippedChanged = pBaseLine == nullptr || pBaseLine->text != shippedLine.text;
    if (bShippedChanged && liveText != shippedLine.text) {
      pending.push_back({MergeNoteKind::kKept, j, i});
    }
  }
  for (size_t i = 0; i < l.size(); ++i) {
    const Line& liveLine = l.lines[i];
    if (liveLine.bCustom || n.Find(liveLine.id) != nullptr) continue;
    const Line* pBaseLine = b.Find(liveLine.id);
    if (pBaseLine == nullptr) continue;  // the administrator's own line
    if (pBaseLine->text == liveLine.text) {
      liveSource[i] = Source::kDropped;
      pending.push_back({MergeNoteKind::kRemoved, kNone, i});
    } else {
      pending.push_back({MergeNoteKind::kKeptUnshipped, kNone, i});
    }
  }

  // An rc value of the administrator's that the merged function file no
  // longer offers goes back to the new default.
  if (file == DataFile::kRc && pMergedFunction != nullptr) {
    ResetSettings();
    LoadFuncText(*pMergedFunction, &g_RcInfo, &g_CustomTapeList);
    for (size_t j = 0; j < n.size(); ++j) {
      if (shippedSource[j] != Source::kLive) continue;
      const size_t i = l.IndexOf(n.lines[j].id);
      if (l.lines[i].text == n.lines[j].text || IsRcValueOffered(l.lines[i].text)) continue;
      shippedSource[j] = Source::kShipped;
      pending.erase(std::remove_if(pending.begin(), pending.end(),
                                   [j](const PendingNote& p) { return p.nShipped == j; }),
                    pending.end());
      pending.push_back({MergeNoteKind::kReset, j, i});
    }
  }

  // The order: one file's lines are the spine, and the other file's lines
  // that the spine lacks go after the line that came before them there.
  const std::vector<std::string_view> baseOrder = Common(b, l, n);
  const bool bLiveSpine = Common(l, b, n) != baseOrder && Common(n, b, l) == baseOrder;
  const Lines& spine = bLiveSpine ? l : n;
  const Lines& other = bLiveSpine ? n : l;
  auto sourceOf = [&](bool bFromLive, size_t k) {
    if (!bFromLive) return shippedSource[k];
    const size_t j = l.lines[k].bCustom ? kNone : n.IndexOf(l.lines[k].id);
    return j == kNone ? liveSource[k] : shippedSource[j];
  };
  // slots[s]: the other file's lines that go before spine line s.
  std::vector<std::vector<size_t>> slots(spine.size() + 1);
  size_t nLastSlot = 0;
  bool bAnchorInSlot = false;
  size_t nAnchor = kNone;  // spine index, or slot when bAnchorInSlot
  for (size_t k = 0; k < other.size(); ++k) {
    const Line& line = other.lines[k];
    const size_t nInSpine = line.bCustom ? kNone : spine.IndexOf(line.id);
    if (nInSpine != kNone) {
      if (sourceOf(bLiveSpine, nInSpine) != Source::kDropped) {
        nAnchor = nInSpine;
        bAnchorInSlot = false;
      }
      continue;
    }
    if (sourceOf(!bLiveSpine, k) == Source::kDropped) continue;
    size_t nSlot = 0;
    if (bAnchorInSlot) {
      nSlot = nAnchor;
    } else {
      nSlot = nAnchor == kNone ? 0 : nAnchor + 1;
      // What the package added at the same place comes first.
      while (!bLiveSpine && nSlot < n.size() && packageAdded[nSlot]) ++nSlot;
    }
    // The lines of one file keep their order, custom label lines above all.
    nSlot = std::max(nSlot, nLastSlot);
    slots[nSlot].push_back(k);
    nLastSlot = nSlot;
    nAnchor = nSlot;
    bAnchorInSlot = true;
  }

  MergedFile merged;
  merged.text.reserve(live.size() + shipped.size() / 4);
  std::vector<size_t> lineOfShipped(n.size(), 0), lineOfLive(l.size(), 0);
  size_t nLines = 0;
  size_t nLastLive = kNone;  // the live line that came last, whoever's text it took
  auto emit = [&](bool bFromLive, size_t k) {
    const size_t i = bFromLive ? k : l.IndexOf(n.lines[k].id);
    const size_t j = bFromLive ? (l.lines[k].bCustom ? kNone : n.IndexOf(l.lines[k].id)) : k;
    const Source source = sourceOf(bFromLive, k);
    ++nLines;
    if (i != kNone) lineOfLive[i] = nLines;
    if (j != kNone) lineOfShipped[j] = nLines;
    const bool bLiveText = source == Source::kLive;
    const std::string_view text = bLiveText ? l.lines[i].text : n.lines[j].text;
    merged.text.append(text.data(), text.size());
    merged.text += '\n';
    nLastLive = i;
  };
  for (size_t s = 0; s <= spine.size(); ++s) {
    for (size_t k : slots[s]) emit(!bLiveSpine, k);
    if (s < spine.size() && sourceOf(bLiveSpine, s) != Source::kDropped) emit(bLiveSpine, s);
  }
  // The live file's last line without a line feed stays so while it stays
  // last, with its own text or the package's.
  if (nLastLive != kNone && nLastLive + 1 == l.size() && !l.lines[nLastLive].bFeed) {
    merged.text.pop_back();
  }

  for (const PendingNote& p : pending) {
    MergeNote note;
    note.kind = p.kind;
    note.nShippedLine = p.nShipped == kNone ? 0 : p.nShipped + 1;
    note.nLiveLine = p.nLive == kNone ? 0 : p.nLive + 1;
    note.nLine = p.nShipped != kNone ? lineOfShipped[p.nShipped]
                 : p.nLive != kNone  ? lineOfLive[p.nLive]
                                     : 0;
    if (p.kind == MergeNoteKind::kRemoved) note.nLine = 0;
    if (p.nLive != kNone) note.live = std::string(l.lines[p.nLive].text);
    if (p.nShipped != kNone) note.shipped = std::string(n.lines[p.nShipped].text);
    merged.notes.push_back(std::move(note));
  }
  // Notes on lines that are gone first, then in the order of the merged file.
  std::stable_sort(merged.notes.begin(), merged.notes.end(),
                   [](const MergeNote& x, const MergeNote& y) { return x.nLine < y.nLine; });
  return merged;
}

int FindMadeFrom(DataFile file, const std::string& live,
                 const std::vector<const std::string*>& releases) {
  const Lines l = Split(file, live, true);
  int nBest = -1;
  size_t nBestDiffering = 0;
  for (size_t r = 0; r < releases.size(); ++r) {
    const Lines release = Split(file, *releases[r], false);
    size_t k = 0, nDiffering = 0;
    bool bSame = true;
    for (const Line& line : l.lines) {
      if (line.bCustom) continue;
      if (k == release.size() || release.lines[k].id != line.id) {
        bSame = false;
        break;
      }
      if (release.lines[k].text != line.text) ++nDiffering;
      ++k;
    }
    if (!bSame || k != release.size()) continue;
    if (nBest < 0 || nDiffering < nBestDiffering) {
      nBest = static_cast<int>(r);
      nBestDiffering = nDiffering;
    }
  }
  return nBest;
}
