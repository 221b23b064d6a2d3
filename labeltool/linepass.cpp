#include "linepass.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <string_view>

int WriteAll(const void* pData, int64_t nSize, StagedFile& out) {
  if (nSize <= 0) return 0;
  return out.Write(pData, static_cast<size_t>(nSize));
}

namespace {

// The output of a pass, which remembers whether it ends inside a line (after
// a last line without a line feed): text added after it then needs a line
// feed first.
class PassOutput {
 public:
  explicit PassOutput(StagedFile& staged) : staged_(staged) {}

  // Writes lines as they are.
  int Copy(const char* pBegin, const char* pEnd) {
    if (pEnd == pBegin) return 0;
    bOpenLine_ = pEnd[-1] != '\n';
    return WriteAll(pBegin, pEnd - pBegin, staged_);
  }
  // Writes a text the pass supplies itself (replacement, inserted text,
  // trailer) with its string length; with `bOwnLine`, on a line of its own.
  int Add(const char* pszText, bool bOwnLine) {
    if (pszText == nullptr || pszText[0] == '\0') return 0;
    if (bOwnLine && bOpenLine_ && WriteAll("\n", 1, staged_) != 0) return -1;
    size_t nLength = strlen(pszText);
    bOpenLine_ = pszText[nLength - 1] != '\n';
    return WriteAll(pszText, static_cast<int64_t>(nLength), staged_);
  }

 private:
  StagedFile& staged_;
  bool bOpenLine_ = false;
};

// Whether the line [pBegin, pEnd), found to hold the rule's text at pAt,
// holds it as a string: a NUL byte before the text ends the line's text.
bool TextBeforeNul(const char* pBegin, const char* pAt) {
  return memchr(pBegin, '\0', static_cast<size_t>(pAt - pBegin)) == nullptr;
}

}  // namespace

namespace {

// A rule ready to be searched for: its text and where it was last found.
struct ActiveRule {
  const LineRule* pRule;
  size_t nLength;
  const char* pHit;  // next occurrence at or after the search position, or null
  bool bSearched;    // pHit is known for the current block
};

bool IsTested(const LineRule& rule) {
  if (rule.pszMatch == nullptr || rule.pszMatch[0] == '\0') return false;
  // A line feed can only stand at the end of a line, so a text with one
  // before its end is in no line.
  const char* pFeed = strchr(rule.pszMatch, '\n');
  return pFeed == nullptr || pFeed[1] == '\0';
}

// Where the line [pBegin, pEnd) holds the rule's text as a string, or null.
const char* FindInLine(const char* pBegin, const char* pEnd, const char* pText, size_t nLength) {
  const char* pHit =
      static_cast<const char*>(memmem(pBegin, static_cast<size_t>(pEnd - pBegin), pText, nLength));
  return pHit != nullptr && TextBeforeNul(pBegin, pHit) ? pHit : nullptr;
}

// What a pass does with one line: the rule that decides and the bytes of the
// line it matched.
struct LineDecision {
  const LineRule* pRule = nullptr;
  const char* pMatch = nullptr;
  size_t nMatch = 0;
};

// The ID rule of the line [pBegin, pEnd): the one for the 25 bytes at its
// first "SvL", when they lie within the line.
LineDecision DecideById(const char* pBegin, const char* pEnd, const LabelIdRules& idRules) {
  LineDecision decision;
  const char* pMark = FindInLine(pBegin, pEnd, kLabelMark, sizeof kLabelMark - 1);
  if (pMark == nullptr || static_cast<size_t>(pEnd - pMark) < kLabelIdLength) return decision;
  decision.pRule = idRules.Find(pMark);
  decision.pMatch = pMark;
  decision.nMatch = kLabelIdLength;
  return decision;
}

}  // namespace

void LabelIdRules::Add(const char* pszId, LineAction action, const char* pszText) {
  Key key;
  memcpy(key.data(), pszId, kLabelIdLength);
  const auto inserted = rules_.emplace(key, Entry{pszText != nullptr ? pszText : "", LineRule{}});
  if (!inserted.second) return;
  Entry& entry = inserted.first->second;
  entry.rule = LineRule{nullptr, action, pszText != nullptr ? entry.text.c_str() : nullptr};
}

const LineRule* LabelIdRules::Find(const char* pId) const {
  Key key;
  memcpy(key.data(), pId, kLabelIdLength);
  const auto found = rules_.find(key);
  return found == rules_.end() ? nullptr : &found->second.rule;
}

size_t LabelIdRules::KeyHash::operator()(const Key& key) const {
  return std::hash<std::string_view>()(std::string_view(key.data(), key.size()));
}

int RunLinePass(LineInput& input, StagedFile& staged, const LinePass& pass, bool* pbChanged) {
  *pbChanged = false;
  // The two rules, and for the ID rules their mark "SvL", which only finds
  // the lines that may hold an ID.
  static const LineRule kMarkRule{kLabelMark, LineAction::kCopy, nullptr};
  const LabelIdRules* pIdRules =
      pass.pIdRules != nullptr && !pass.pIdRules->empty() ? pass.pIdRules : nullptr;
  ActiveRule rules[3];
  size_t nRules = 0;
  if (pIdRules != nullptr)
    rules[nRules++] = ActiveRule{&kMarkRule, strlen(kLabelMark), nullptr, false};
  const size_t nFirstTextRule = nRules;
  for (const LineRule& rule : pass.rules) {
    if (IsTested(rule)) rules[nRules++] = ActiveRule{&rule, strlen(rule.pszMatch), nullptr, false};
  }
  PassOutput out(staged);
  std::string longLine;
  const char* pBlock = nullptr;
  int64_t n;
  // Lines are copied in runs straight from the read buffer; the block is
  // searched for the rules' texts as a whole, and only a line that holds one
  // is looked at by itself.
  while ((n = ReadLineBlock(input, longLine, &pBlock)) > 0) {
    const char* const pEnd = pBlock + n;
    const char* pRun = pBlock;  // start of the lines not yet written
    for (size_t r = 0; r < nRules; ++r) rules[r].bSearched = false;
    for (const char* pFrom = pBlock; pFrom < pEnd;) {
      const char* pHit = nullptr;
      for (size_t r = 0; r < nRules; ++r) {
        ActiveRule& rule = rules[r];
        if (!rule.bSearched || (rule.pHit != nullptr && rule.pHit < pFrom)) {
          rule.pHit = static_cast<const char*>(
              memmem(pFrom, static_cast<size_t>(pEnd - pFrom), rule.pRule->pszMatch, rule.nLength));
          rule.bSearched = true;
        }
        if (rule.pHit != nullptr && (pHit == nullptr || rule.pHit < pHit)) pHit = rule.pHit;
      }
      if (pHit == nullptr) break;
      LineSpan line = LineAround(pFrom, pHit, pEnd);
      pFrom = line.pEnd;
      LineDecision decision;
      if (pIdRules != nullptr) decision = DecideById(line.pBegin, line.pEnd, *pIdRules);
      for (size_t r = nFirstTextRule; r < nRules && decision.pRule == nullptr; ++r) {
        decision.pMatch =
            FindInLine(line.pBegin, line.pEnd, rules[r].pRule->pszMatch, rules[r].nLength);
        if (decision.pMatch != nullptr) {
          decision.pRule = rules[r].pRule;
          decision.nMatch = rules[r].nLength;
        }
      }
      const LineRule* pRule = decision.pRule;
      if (pRule == nullptr || pRule->action == LineAction::kCopy) continue;
      if (out.Copy(pRun, line.pBegin) != 0) return -1;
      pRun = line.pEnd;
      *pbChanged = true;
      switch (pRule->action) {
        case LineAction::kCopy:
          break;
        case LineAction::kDrop:
          break;
        case LineAction::kReplace:
          if (out.Add(pRule->pszText, false) != 0) return -1;
          break;
        case LineAction::kCopyAndInsert:
          if (out.Copy(line.pBegin, line.pEnd) != 0 || out.Add(pRule->pszText, true) != 0) {
            return -1;
          }
          break;
        case LineAction::kReplaceMatch:
          if (out.Copy(line.pBegin, decision.pMatch) != 0 || out.Add(pRule->pszText, false) != 0 ||
              out.Copy(decision.pMatch + decision.nMatch, line.pEnd) != 0) {
            return -1;
          }
          break;
      }
    }
    if (out.Copy(pRun, pEnd) != 0) return -1;
  }
  if (n < 0) return -1;  // a read error: the copy would be short
  if (pass.pszTrailer != nullptr && pass.pszTrailer[0] != '\0') *pbChanged = true;
  return out.Add(pass.pszTrailer, true);
}
