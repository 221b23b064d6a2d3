// The label format tool svpapertoollpr_<model>: one run, from the model in
// its name to the exit status. The command line it reads is in
// commandline.h.
#ifndef SOLVIK_LABELTOOL_LABELTOOL_H_
#define SOLVIK_LABELTOOL_LABELTOOL_H_

// Runs the tool: takes the model from argv[0], parses the command line and
// carries it out on the data files under pszRoot.
// Returns the exit status: 0; 2 for a refused command line, a name without
// a model, or a file to import that cannot be read or has invalid lines; or
// -1 (seen by the shell as 255) when a data file could not be rewritten or
// the companion tool failed.
int RunPaperTool(int argc, char** argv, const char* pszRoot);

#endif  // SOLVIK_LABELTOOL_LABELTOOL_H_
