// What the PPD editing tests share.
#ifndef SOLVIK_COMPANION_PPD_TEST_SUPPORT_H_
#define SOLVIK_COMPANION_PPD_TEST_SUPPORT_H_

#include <cstddef>
#include <set>
#include <sstream>
#include <string>

// `ppd` with every default of the four size options set to `value`, as
// lpadmin -o PageSize=<value> sets them.
inline std::string WithDefaults(std::string ppd, const std::string& value) {
  for (const char* keyword : {"PageSize", "PageRegion", "ImageableArea", "PaperDimension"}) {
    const std::string head = std::string("\n*Default") + keyword + ": ";
    for (std::size_t at = ppd.find(head); at != std::string::npos; at = ppd.find(head, at + 1)) {
      const std::size_t start = at + head.size();
      ppd.replace(start, ppd.find_first_of("\r\n", start) - start, value);
    }
  }
  return ppd;
}

// The failure lines of a cupstestppd report (the file's name is on a line of
// its own).
inline std::set<std::string> FailureLines(const std::string& report) {
  std::set<std::string> lines;
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("**FAIL**") != std::string::npos) lines.insert(line);
  }
  return lines;
}

#endif  // SOLVIK_COMPANION_PPD_TEST_SUPPORT_H_
