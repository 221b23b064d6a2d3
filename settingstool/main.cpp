// svconflpr_<model>: lists and changes the printer settings of one model.
#include "settingstool.h"

int main(int argc, char** argv) { return RunSettingsTool(argc, argv, SOLVIK_DATA_ROOT); }
