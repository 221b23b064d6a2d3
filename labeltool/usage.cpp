/*
 * Prints the label format tool's usage and help texts to standard output, filled in from the
 * request's model directory name and the model registry. The usage text looks the model up twice:
 * through PrinterDisplayName for the name after -P, and directly for the flag that picks the first
 * example. The help text needs no look-up and closes no rule of its own, so it reads as a
 * continuation when printed after the usage text. Nothing is kept between calls.
 */
#include "usage.h"

#include <cstdio>

#include "labelgeometry.h"
#include "models.h"

namespace {

constexpr char kRule[] = "===========================\n";

}  // namespace

const char* PrinterDisplayName(const char* pszModel) {
  const ModelInfo* pModel = FindModelByDirectory(pszModel);
  // The empty string stands in for a missing registry entry, so callers can hand the result to a
  // %s without a null check.
  return pModel != nullptr ? pModel->pszDisplayName : "";
}

void PrintPaperToolUsage(const LabelFormatRequest& request) {
  const char* pszModel = request.szModel;
  // May be null for an unknown model: the choice of example below tests it first and then falls to
  // the 29 x 70 one.
  const ModelInfo* pModel = FindModelByDirectory(pszModel);
  const char* pszDisplay = PrinterDisplayName(pszModel);
  fputs(kRule, stdout);
  printf(" LPRng Paper Size Tool (%s)\t%s\n", "v 0.1", "svpapertoollpr 2024-2026");
  // %d takes an int, hence the cast of kLabelNameMax whatever its own type.
  printf(
      " Usage: svpapertoollpr_xxxx -P VX-xxxx Printer Name [-n add a Lable Format Name (<=%d "
      "bytes) -w Media Width(unit:mm) -h Media Height(unit:mm)]/[-d delete Lable Format "
      "Name]\n",
      static_cast<int>(kLabelNameMax));
  // The widths come from the tape tables, in the published line's spacing.
  printf(" **Label width is  %s and dtxxx is %s\n",
         TapeWidthList(kStandardTapeWidths, kStandardTapeWidthCount, "mm", ",", ",").c_str(),
         TapeWidthList(kDtTapeWidths, kDtTapeWidthCount, "mm", " ,", " ,").c_str());
  fputs(" For example:\n", stdout);
  // Only the model that takes DT tape shows the DT tape example.
  if (pModel != nullptr && pModel->bDtTapeExample) {
    fputs(
        " 1. Add a new Label Format with \"New Label Format\" name and 90mm width and 120mm "
        "length:\n",
        stdout);
    printf(
        "\t\"svpapertoollpr_%s -P %s -n New(\"DT\" contain name means DT tape  "
        "ex.DT90mmx120mm)\\ Label\\ Format -w 90 -h 120\" [enter]\n\n",
        pszModel, pszDisplay);
  } else {
    fputs(
        " 1. Add a new Label Format with \"New Label Format\" name and 29mm width and 70mm "
        "length:\n",
        stdout);
    printf("\t\"svpapertoollpr_%s -P %s -n New\\ Label\\ Format -w 29 -h 70\" [enter]\n\n",
           pszModel, pszDisplay);
  }
  fputs(" 2. Remove the Label Format with \"New Label Format\" name:\n", stdout);
  // Outside the branch, so every model gets this example; for an unknown one the place after -P
  // stays blank.
  printf("\t\"svpapertoollpr_%s -P %s -d New\\ Label\\ Format\" [enter]\n\n", pszModel, pszDisplay);
  fputs(kRule, stdout);
}

void PrintPaperToolHelp(const LabelFormatRequest& request) {
  const char* pszModel = request.szModel;
  fputs(" Label format files and the CUPS queue:\n", stdout);
  // Only the model name is filled in; <queue> is printed literally, for the reader to replace.
  printf("  svpapertoollpr_%s -P <queue> --sync\n", pszModel);
  fputs(
      "      make the queue's CUPS PPD hold exactly the model's label formats (after\n"
      "      re-creating the queue, upgrading its driver or restoring a backup)\n",
      stdout);
  printf("  svpapertoollpr_%s -P <queue> --export\n", pszModel);
  fputs("      print the model's label formats, one a line\n", stdout);
  printf("  svpapertoollpr_%s -P <queue> --import <file> [--dry-run] [--prune] [--json]\n",
         pszModel);
  fputs(
      "      make every format of <file> (- for standard input) exist with its width\n"
      "      and length; --dry-run: only print what would change; --prune: also\n"
      "      delete the formats that <file> does not hold; --json: print each\n"
      "      change, the queue's counts and the summary as JSON lines\n"
      " A line of a label format file: name<TAB>width<TAB>length<TAB>ID, in mm, and\n"
      " a line feed, the last line's too; the ID may be left out; a line without a\n"
      " tab must be blank or a comment (start it with #).\n"
      " Options, file format, exit statuses and examples: see svpapertoollpr(8).\n",
      stdout);
}
