// solvik-merge-data: merges each model's live data files with the data the
// installed package ships. The data root is compiled in; --root replaces it.
#include "mergetool.h"

int main(int argc, char** argv) { return RunDataMerge(argc, argv, SOLVIK_DATA_ROOT); }
