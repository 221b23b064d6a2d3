#include "usage.h"

#include <cstdio>
#include <cstring>

namespace {

struct DisplayRow {
  const char* pszModelPart;
  const char* pszDisplayName;
};

// Tried in this order; the first part found in the model name decides.
constexpr DisplayRow kDisplayNames[] = {
    {"vx410", "VX-410"}, {"vx430n", "VX-430N"},    {"vx850", "VX-850NVC"},
    {"vx810", "VX-810"}, {"vx830", "VX-830NVC"},
};

constexpr char kRule[] = "===========================\n";

}  // namespace

const char* PrinterDisplayName(const char* pszModel) {
  for (const DisplayRow& row : kDisplayNames) {
    if (strstr(pszModel, row.pszModelPart) != nullptr) return row.pszDisplayName;
  }
  return "";
}

void PrintPaperToolUsage(LabelFormatRequest request) {
  const char* pszModel = request.szModel;
  const char* pszDisplay = PrinterDisplayName(pszModel);
  fputs(kRule, stdout);
  printf(" LPRng Paper Size Tool (%s)\t%s\n", "v 0.1", "svpapertoollpr 2024-2026");
  printf(" Usage: svpapertoollpr_xxxx -P VX-xxxx Printer Name [-n add a Lable Format Name (<=%d "
         "bytes) -w Media Width(unit:mm) -h Media Height(unit:mm)]/[-d delete Lable Format "
         "Name]\n",
         static_cast<int>(kMaxNameLength));
  fputs(" **Label width is  12mm,29mm,38mm,50mm,54mm,62mm,102mm,103mm and dtxxx is 90mm ,102mm\n",
        stdout);
  fputs(" For example:\n", stdout);
  // Only the model that takes DT tape shows the DT tape example.
  if (strstr(pszModel, "vx850") != nullptr) {
    fputs(" 1. Add a new Label Format with \"New Label Format\" name and 90mm width and 120mm "
          "length:\n",
          stdout);
    printf("\t\"svpapertoollpr_%s -P %s -n New(\"DT\" contain name means DT tape  "
           "ex.DT90mmx120mm)\\ Label\\ Format -w 90 -h 120\" [enter]\n\n",
           pszModel, pszDisplay);
  } else {
    fputs(" 1. Add a new Label Format with \"New Label Format\" name and 29mm width and 70mm "
          "length:\n",
          stdout);
    printf("\t\"svpapertoollpr_%s -P %s -n New\\ Label\\ Format -w 29 -h 70\" [enter]\n\n",
           pszModel, pszDisplay);
  }
  fputs(" 2. Remove the Label Format with \"New Label Format\" name:\n", stdout);
  printf("\t\"svpapertoollpr_%s -P %s -d New\\ Label\\ Format\" [enter]\n\n", pszModel,
         pszDisplay);
  fputs(kRule, stdout);
}
