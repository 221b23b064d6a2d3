#include "datamerge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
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

// A line of a file, or a run of custom label lines: those are only ever kept
// together, in their order, so a run costs one entry however long it is.
struct Line {
  std::string_view text;  // without its line feed; a run's, with the feeds between its lines
  std::string id;
  uint32_t nLines = 1;   // the lines it stands for
  bool bFeed = false;    // its last line is ended by a line feed
  bool bCustom = false;  // a custom label line of the live file: no identity
};

// A deque grows without copying its lines, and without the slack of a
// vector that doubles.
using LineList = std::deque<Line>;

// Which line holds each identity: an open-addressing table of line indices,
// the identities being the lines' own, so that an identity costs a slot or
// two here rather than a node and a copy of its key. The first line added
// under an identity keeps it.
class IdTable {
 public:
  // The line of `lines` whose identity is `id`, or kNone.
  size_t Find(const LineList& lines, std::string_view id) const {
    if (slots_.empty()) return kNone;
    for (size_t s = Hash(id) % slots_.size();; s = Next(s)) {
      if (slots_[s] == 0) return kNone;
      if (lines[slots_[s] - 1].id == id) return slots_[s] - 1;
    }
  }
  // Adds line nIndex of `lines` under its identity, unless a line holds it
  // already. Returns the line that holds it.
  size_t Add(const LineList& lines, size_t nIndex) {
    if (2 * (nCount_ + 1) > slots_.size()) Resize(lines, 4 * (nCount_ + 1));
    const std::string_view id = lines[nIndex].id;
    size_t s = Hash(id) % slots_.size();
    for (; slots_[s] != 0; s = Next(s)) {
      if (lines[slots_[s] - 1].id == id) return slots_[s] - 1;
    }
    slots_[s] = nIndex + 1;
    ++nCount_;
    return nIndex;
  }
  // Makes room for nCount identities in all, which then fill half the
  // table: a lookup rarely looks at more than a slot or two.
  void Reserve(const LineList& lines, size_t nCount) {
    if (2 * nCount > slots_.size()) Resize(lines, 2 * nCount);
  }

 private:
  static size_t Hash(std::string_view id) { return std::hash<std::string_view>()(id); }
  size_t Next(size_t s) const { return s + 1 == slots_.size() ? 0 : s + 1; }
  // Gives the table nSlots slots and puts each line back.
  void Resize(const LineList& lines, size_t nSlots) {
    std::vector<size_t> old(nSlots, 0);
    old.swap(slots_);
    for (const size_t nSlot : old) {
      if (nSlot == 0) continue;
      size_t s = Hash(lines[nSlot - 1].id) % slots_.size();
      while (slots_[s] != 0) s = Next(s);
      slots_[s] = nSlot;
    }
  }

  std::vector<size_t> slots_;  // a line's index + 1; 0 for an empty slot
  size_t nCount_ = 0;
};

// A file's lines, and where each identity stands.
struct Lines {
  LineList lines;
  IdTable byId;

  size_t size() const { return lines.size(); }
  size_t IndexOf(std::string_view id) const { return byId.Find(lines, id); }
  const Line* Find(std::string_view id) const {
    const size_t i = IndexOf(id);
    return i == kNone ? nullptr : &lines[i];
  }
  // The lines are complete: index them (the identities do not change again).
  void Index() {
    byId = IdTable();
    byId.Reserve(
        lines, static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [](const Line& line) { return !line.bCustom; })));
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].bCustom) byId.Add(lines, i);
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

// The line of `text` that starts at *pPos, without its line feed; *pPos moves
// past it, and *pFeed says whether a line feed ended it.
std::string_view NextLine(const std::string& text, size_t* pPos, bool* pFeed) {
  const size_t nFeed = text.find('\n', *pPos);
  const size_t nEnd = nFeed == std::string::npos ? text.size() : nFeed;
  const std::string_view line(text.data() + *pPos, nEnd - *pPos);
  *pFeed = nFeed != std::string::npos;
  *pPos = *pFeed ? nFeed + 1 : nEnd;
  return line;
}

// Whether `text` is a custom label line: one of a live file (bLive) that
// holds the custom label mark, in a file that holds custom labels.
bool IsCustomLine(DataFile file, std::string_view text, bool bLive) {
  return bLive && IsLabelFile(file) && AsCString(text).find(kLabelMark) != std::string_view::npos;
}

// Splits `text` into lines, which view it. With bLive, the custom label lines
// of the files that hold them are marked and take no identity: they are the
// administrator's and only ever kept, and consecutive ones make one run. The
// shipped data holds none.
Lines Split(DataFile file, const std::string& text, bool bLive) {
  Lines out;
  std::string section;
  // The first line of each identity so far, and the occurrences of those
  // that repeat. The lines that take an identity are counted first, so that
  // the table is made once, at the size they need.
  IdTable seen;
  std::unordered_map<size_t, size_t> repeats;
  size_t nIdentified = 0;
  for (size_t nPos = 0; nPos < text.size();) {
    bool bFeed = false;
    if (!IsCustomLine(file, NextLine(text, &nPos, &bFeed), bLive)) ++nIdentified;
  }
  seen.Reserve(out.lines, nIdentified);
  for (size_t nPos = 0; nPos < text.size();) {
    bool bFeed = false;
    const std::string_view lineText = NextLine(text, &nPos, &bFeed);
    const size_t nEnd = static_cast<size_t>(lineText.data() - text.data()) + lineText.size();
    const bool bCustom = IsCustomLine(file, lineText, bLive);
    if (bCustom && !out.lines.empty() && out.lines.back().bCustom &&
        out.lines.back().nLines < UINT32_MAX) {
      Line& run = out.lines.back();
      run.text = std::string_view(run.text.data(),
                                  nEnd - static_cast<size_t>(run.text.data() - text.data()));
      run.bFeed = bFeed;
      ++run.nLines;
      continue;
    }
    Line& line = out.lines.emplace_back();
    line.text = lineText;
    line.bFeed = bFeed;
    line.bCustom = bCustom;
    if (!bCustom) {
      line.id = IdentityOf(file, lineText, &section);
      // A repeated identity counts its occurrences: "\x01" and the count.
      const size_t nFirst = seen.Add(out.lines, out.lines.size() - 1);
      if (nFirst != out.lines.size() - 1) {
        size_t& nCount = repeats.emplace(nFirst, 1).first->second;
        line.id += "\x01" + std::to_string(++nCount);
      }
    }
  }
  // Without a repeat every identity is its line's first, which `seen` holds
  // already; a repeat's counted identity is not in it.
  if (repeats.empty()) {
    out.byId = std::move(seen);
  } else {
    out.Index();
  }
  return out;
}

// Appends `piece` to a merged file's pieces; one that follows the last piece
// in memory lengthens it.
void AppendPiece(std::vector<std::string_view>* pPieces, std::string_view piece) {
  if (piece.empty()) return;
  if (!pPieces->empty()) {
    std::string_view& last = pPieces->back();
    if (last.data() + last.size() == piece.data()) {
      last = std::string_view(last.data(), last.size() + piece.size());
      return;
    }
  }
  pPieces->push_back(piece);
}

// Appends a line and a line feed: the one that ends it in its file, where it
// has one.
void AppendLine(std::vector<std::string_view>* pPieces, const Line& line) {
  static const char kFeed = '\n';
  if (line.bFeed) {
    AppendPiece(pPieces, std::string_view(line.text.data(), line.text.size() + 1));
  } else {
    AppendPiece(pPieces, line.text);
    AppendPiece(pPieces, std::string_view(&kFeed, 1));
  }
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
// into *pRecord offers, as the settings tool reads it. A line that sets
// nothing the tool checks is taken as offered.
bool IsRcValueOffered(std::string_view text, SettingsRecord* pRecord) {
  RcInfo& rcInfo = pRecord->rcInfo;
  char szLine[kLineBufferSize];
  const std::string_view seen = AsCString(text).substr(0, kLineBufferSize - 1);
  memcpy(szLine, seen.data(), seen.size());
  szLine[seen.size()] = '\0';
  RemoveBlanks(szLine);
  if (szLine[0] == '\0' || szLine[0] == '#' || szLine[0] == '[') return true;
  char szValue[kLineBufferSize];
  const int nIndex = FindParamByKey(szLine, szValue);
  switch (GetParamType(nIndex, &rcInfo)) {
    case kTypeNumerical: {
      ParamDef& row = rcInfo.pParam[nIndex];
      const int16_t nKept = row.nValue;
      const bool bInRange = SetNumericalParam(nIndex, szValue, &rcInfo, 1) == kSettingOk;
      row.nValue = nKept;
      return bInRange;
    }
    case kTypeList:
      if (SelectParamItem(nIndex, szValue, &rcInfo, 1) == kSettingOk) return true;
      // The rc file names a custom label by its ID.
      return nIndex == kMediaSize && FindCustomTapeById(&pRecord->customTapes, szValue) >= 0;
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

// One merge of a file: its three texts as lines, and what the merge decides
// for each line, filled in phase by phase.
struct FileMerge {
  Lines l;  // the live file
  Lines n;  // the new shipped file
  Lines b;  // the base, or what stands in for it
  // What each identity becomes, decided on the shipped file's lines for the
  // identities it holds and on the live file's for the others.
  std::vector<Source> shippedSource;
  std::vector<Source> liveSource;
  std::vector<bool> packageAdded;  // a shipped line neither the base nor the live file holds
  std::vector<PendingNote> pending;

  // The shipped line with the identity of live line i, or kNone.
  size_t ShippedOf(size_t i) const { return l.lines[i].bCustom ? kNone : n.IndexOf(l.lines[i].id); }
  // What line k of the live file (bFromLive) or of the shipped file becomes.
  Source SourceOf(bool bFromLive, size_t k) const {
    if (!bFromLive) return shippedSource[k];
    const size_t j = ShippedOf(k);
    return j == kNone ? liveSource[k] : shippedSource[j];
  }
};

// Splits the three texts into *pMerge, every line taking its own text until
// the merge decides otherwise.
void SplitFiles(DataFile file, const std::string* pBase, const std::string& live,
                const std::string& shipped, FileMerge* pMerge) {
  FileMerge& m = *pMerge;
  m.l = Split(file, live, true);
  m.n = Split(file, shipped, false);
  if (pBase != nullptr) {
    m.b = Split(file, *pBase, false);
  } else {
    // No known base: as if the package had shipped what it ships now, so
    // that every line that differs is the administrator's. In the rc file a
    // setting the live file lacks is a new one, and comes with its default.
    for (const Line& line : m.n.lines) {
      if (file != DataFile::kRc || m.l.Find(line.id) != nullptr) m.b.lines.push_back(line);
    }
    m.b.Index();
  }
  m.shippedSource.assign(m.n.size(), Source::kShipped);
  m.liveSource.assign(m.l.size(), Source::kLive);
  m.packageAdded.assign(m.n.size(), false);
}

// The three-way rules for each identity the shipped file holds.
void DecideShippedLines(FileMerge* pMerge) {
  FileMerge& m = *pMerge;
  for (size_t j = 0; j < m.n.size(); ++j) {
    const Line& shippedLine = m.n.lines[j];
    const size_t i = m.l.IndexOf(shippedLine.id);
    const Line* pBaseLine = m.b.Find(shippedLine.id);
    if (i == kNone) {
      if (pBaseLine == nullptr) {
        m.packageAdded[j] = true;
        m.pending.push_back({MergeNoteKind::kAdded, j, kNone});
      } else {
        m.shippedSource[j] = Source::kDropped;
        if (pBaseLine->text != shippedLine.text) {
          m.pending.push_back({MergeNoteKind::kStaysRemoved, j, kNone});
        }
      }
      continue;
    }
    const std::string_view liveText = m.l.lines[i].text;
    if (pBaseLine != nullptr && liveText == pBaseLine->text) {
      if (liveText != shippedLine.text) m.pending.push_back({MergeNoteKind::kFollowed, j, i});
      continue;
    }
    m.shippedSource[j] = Source::kLive;
    const bool bShippedChanged = pBaseLine == nullptr || pBaseLine->text != shippedLine.text;
    if (bShippedChanged && liveText != shippedLine.text) {
      m.pending.push_back({MergeNoteKind::kKept, j, i});
    }
  }
}

// The three-way rules for each identity of the live file that the shipped
// file no longer holds.
void DecideLiveLines(FileMerge* pMerge) {
  FileMerge& m = *pMerge;
  for (size_t i = 0; i < m.l.size(); ++i) {
    const Line& liveLine = m.l.lines[i];
    if (liveLine.bCustom || m.n.Find(liveLine.id) != nullptr) continue;
    const Line* pBaseLine = m.b.Find(liveLine.id);
    if (pBaseLine == nullptr) continue;  // the administrator's own line
    if (pBaseLine->text == liveLine.text) {
      m.liveSource[i] = Source::kDropped;
      m.pending.push_back({MergeNoteKind::kRemoved, kNone, i});
    } else {
      m.pending.push_back({MergeNoteKind::kKeptUnshipped, kNone, i});
    }
  }
}

// An rc value of the administrator's that the merged function file no
// longer offers goes back to the new default.
void ResetUnofferedRcValues(const std::string& mergedFunction, FileMerge* pMerge) {
  FileMerge& m = *pMerge;
  // A record of the merge's own: the settings module's stays as it was.
  SettingsRecord record;
  LoadFuncText(mergedFunction, &record.rcInfo, &record.customTapes);
  for (size_t j = 0; j < m.n.size(); ++j) {
    if (m.shippedSource[j] != Source::kLive) continue;
    const size_t i = m.l.IndexOf(m.n.lines[j].id);
    if (m.l.lines[i].text == m.n.lines[j].text || IsRcValueOffered(m.l.lines[i].text, &record)) {
      continue;
    }
    m.shippedSource[j] = Source::kShipped;
    m.pending.erase(std::remove_if(m.pending.begin(), m.pending.end(),
                                   [j](const PendingNote& p) { return p.nShipped == j; }),
                    m.pending.end());
    m.pending.push_back({MergeNoteKind::kReset, j, i});
  }
}

// Whether the live file's lines are the spine of the merged file's order:
// only where the administrator reordered lines and the package did not.
// Otherwise the shipped file's are.
bool IsLiveSpine(const FileMerge& m) {
  const std::vector<std::string_view> baseOrder = Common(m.b, m.l, m.n);
  return Common(m.l, m.b, m.n) != baseOrder && Common(m.n, m.b, m.l) == baseOrder;
}

// The other file's lines that the spine lacks, in their order, each with its
// slot: the spine line it goes before. The slots never go back, so the lines
// are found one by one as the merged file is laid out.
class OtherLines {
 public:
  OtherLines(const FileMerge& merge, bool bLiveSpine)
      : merge_(merge),
        bLiveSpine_(bLiveSpine),
        spine_(bLiveSpine ? merge.l : merge.n),
        other_(bLiveSpine ? merge.n : merge.l) {}

  // Returns the slot of the next line that goes in, its index in *pK; kNone
  // when no line is left.
  size_t Next(size_t* pK) {
    for (; nOther_ < other_.size(); ++nOther_) {
      const Line& line = other_.lines[nOther_];
      const size_t nInSpine = line.bCustom ? kNone : spine_.IndexOf(line.id);
      if (nInSpine != kNone) {
        if (merge_.SourceOf(bLiveSpine_, nInSpine) != Source::kDropped) {
          nAnchor_ = nInSpine;
          bAnchorInSlot_ = false;
        }
        continue;
      }
      if (merge_.SourceOf(!bLiveSpine_, nOther_) == Source::kDropped) continue;
      size_t nSlot = 0;
      if (bAnchorInSlot_) {
        nSlot = nAnchor_;
      } else {
        nSlot = nAnchor_ == kNone ? 0 : nAnchor_ + 1;
        // What the package added at the same place comes first.
        while (!bLiveSpine_ && nSlot < merge_.n.size() && merge_.packageAdded[nSlot]) ++nSlot;
      }
      // The lines of one file keep their order, custom label lines above all.
      nSlot = std::max(nSlot, nLastSlot_);
      nLastSlot_ = nSlot;
      nAnchor_ = nSlot;
      bAnchorInSlot_ = true;
      *pK = nOther_++;
      return nSlot;
    }
    return kNone;
  }

 private:
  const FileMerge& merge_;
  const bool bLiveSpine_;
  const Lines& spine_;
  const Lines& other_;
  size_t nOther_ = 0;  // the next line of other_ to look at
  size_t nLastSlot_ = 0;
  bool bAnchorInSlot_ = false;
  size_t nAnchor_ = kNone;  // spine index, or slot when bAnchorInSlot_
};

// Where each line of the shipped and the live file went: its line in the
// merged file, from 1, or 0 when it is not there.
struct Layout {
  std::vector<size_t> lineOfShipped;
  std::vector<size_t> lineOfLive;
};

// Lays the merged file out as pieces: one file's lines are the spine, and the
// other file's lines that the spine lacks go after the line that came before
// them there.
Layout LayOut(const FileMerge& m, std::vector<std::string_view>* pPieces) {
  const bool bLiveSpine = IsLiveSpine(m);
  const size_t nSpine = bLiveSpine ? m.l.size() : m.n.size();
  OtherLines other(m, bLiveSpine);
  Layout layout;
  layout.lineOfShipped.assign(m.n.size(), 0);
  layout.lineOfLive.assign(m.l.size(), 0);
  size_t nLines = 0;
  size_t nLastLive = kNone;  // the live line that came last, whoever's text it took
  auto emit = [&](bool bFromLive, size_t k) {
    const size_t i = bFromLive ? k : m.l.IndexOf(m.n.lines[k].id);
    const size_t j = bFromLive ? m.ShippedOf(k) : k;
    if (i != kNone) layout.lineOfLive[i] = nLines + 1;
    if (j != kNone) layout.lineOfShipped[j] = nLines + 1;
    const Line& line = m.SourceOf(bFromLive, k) == Source::kLive ? m.l.lines[i] : m.n.lines[j];
    nLines += line.nLines;
    AppendLine(pPieces, line);
    nLastLive = i;
  };
  size_t nPlaced = 0;
  size_t nSlot = other.Next(&nPlaced);
  for (size_t s = 0; s <= nSpine; ++s) {
    for (; nSlot == s; nSlot = other.Next(&nPlaced)) emit(!bLiveSpine, nPlaced);
    if (s < nSpine && m.SourceOf(bLiveSpine, s) != Source::kDropped) emit(bLiveSpine, s);
  }
  // The live file's last line without a line feed stays so while it stays
  // last, with its own text or the package's.
  if (nLastLive != kNone && nLastLive + 1 == m.l.size() && !m.l.lines[nLastLive].bFeed) {
    pPieces->back().remove_suffix(1);
    if (pPieces->back().empty()) pPieces->pop_back();
  }
  return layout;
}

// The notes of the merge, with the line numbers of the merged file as laid
// out: notes on lines that are gone first, then in the order of the merged
// file.
std::vector<MergeNote> NotesOf(const FileMerge& m, const Layout& layout) {
  // The live file's line numbers, where a note needs them: a run of custom
  // label lines counts them all.
  std::vector<size_t> liveLineNumbers;
  if (std::any_of(m.pending.begin(), m.pending.end(),
                  [](const PendingNote& p) { return p.nLive != kNone; })) {
    size_t nNumber = 1;
    for (const Line& line : m.l.lines) {
      liveLineNumbers.push_back(nNumber);
      nNumber += line.nLines;
    }
  }
  std::vector<MergeNote> notes;
  for (const PendingNote& p : m.pending) {
    MergeNote note;
    note.kind = p.kind;
    note.nShippedLine = p.nShipped == kNone ? 0 : p.nShipped + 1;
    note.nLiveLine = p.nLive == kNone ? 0 : liveLineNumbers[p.nLive];
    note.nLine = p.nShipped != kNone ? layout.lineOfShipped[p.nShipped]
                 : p.nLive != kNone  ? layout.lineOfLive[p.nLive]
                                     : 0;
    if (p.kind == MergeNoteKind::kRemoved) note.nLine = 0;
    if (p.nLive != kNone) note.live = std::string(m.l.lines[p.nLive].text);
    if (p.nShipped != kNone) note.shipped = std::string(m.n.lines[p.nShipped].text);
    notes.push_back(std::move(note));
  }
  std::stable_sort(notes.begin(), notes.end(),
                   [](const MergeNote& x, const MergeNote& y) { return x.nLine < y.nLine; });
  return notes;
}

}  // namespace

MergedPieces MergeDataFileInPieces(DataFile file, const std::string* pBase, const std::string& live,
                                   const std::string& shipped, const std::string* pMergedFunction) {
  FileMerge m;
  SplitFiles(file, pBase, live, shipped, &m);
  DecideShippedLines(&m);
  DecideLiveLines(&m);
  if (file == DataFile::kRc && pMergedFunction != nullptr) {
    ResetUnofferedRcValues(*pMergedFunction, &m);
  }
  MergedPieces merged;
  const Layout layout = LayOut(m, &merged.pieces);
  merged.notes = NotesOf(m, layout);
  return merged;
}

std::string TextOf(const MergedPieces& merged) {
  size_t nSize = 0;
  for (const std::string_view piece : merged.pieces) nSize += piece.size();
  std::string text;
  text.reserve(nSize);
  for (const std::string_view piece : merged.pieces) text.append(piece.data(), piece.size());
  return text;
}

MergedFile MergeDataFile(DataFile file, const std::string* pBase, const std::string& live,
                         const std::string& shipped, const std::string* pMergedFunction) {
  MergedPieces pieces = MergeDataFileInPieces(file, pBase, live, shipped, pMergedFunction);
  MergedFile merged;
  merged.text = TextOf(pieces);
  merged.notes = std::move(pieces.notes);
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
