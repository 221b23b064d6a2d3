// svpapertoollpr_<model>: adds, replaces or deletes a custom label format of a
// label printer model. The data root is compiled in.
#include "labeltool.h"

int main(int argc, char** argv) { return RunPaperTool(argc, argv, SOLVIK_DATA_ROOT); }
