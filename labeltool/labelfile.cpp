#include "labelfile.h"

#include <cinttypes>

int WriteLabelFile(FILE* out, const std::vector<StoredLabel>& labels) {
  for (const StoredLabel& label : labels) {
    if (fprintf(out, "%s\t%" PRId64 "\t%" PRId64 "\t%s\n", label.szName, label.lWidth,
                label.lLength, label.szId) < 0) {
      return -1;
    }
  }
  return fflush(out) == 0 ? 0 : -1;
}
