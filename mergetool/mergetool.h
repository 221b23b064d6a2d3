// solvik-merge-data: brings each model's live data files up to the data the
// installed package ships, keeping everything the administrator made. The
// package's postinst runs it after every install and upgrade; an
// administrator runs it with --dry-run to see what it would do.
//
//   solvik-merge-data [--root <dir>] [--dry-run [--from <dir>]] [<model>...]
//
// For each model (all of the registry's, or those named, in the registry's
// order), under the model's lock (modellock.h), after finishing a change that
// a killed run left (transaction.h):
//   - the shipped data is <root>/<model>/share/defaults;
//   - the base of each file is the shipped copy it was last brought up to,
//     kept in <root>/<model>/share/merge-base; without one, the earlier
//     release it was made from: the shipped data itself or one of
//     <root>/<model>/share/releases/<version>/ (FindMadeFrom, datamerge.h);
//   - each live file in bin/inf is merged (MergeDataFile), the rc file
//     against the merged function file; a live file that is missing is
//     created from the shipped data, mode 0644; a link to a missing file is
//     left as it is;
//   - the files whose bytes change are replaced in one FileTransaction: the
//     model holds wholly its old files or wholly the merged ones;
//   - the shipped data becomes the next merge's base, set aside before the
//     commit and kept after it, so that a run cut short anywhere is
//     finished by the next one against the right base (mergetool.cpp).
//
// Output: on standard output one line for each line where the administrator's
// line was kept against the package's change, each value reset because the
// package no longer offers it, each file made from no known release and each
// link left alone; with --dry-run also every line that would follow the
// package, come or go, and a closing line per model. Nothing asks a question.
// --from <dir> takes the shipped data from another data root (an unpacked
// package), for a dry run only.
//
// Exit status (MergeStatus): 0 every model merged, 1 a model could not be
// merged (a line on standard error says why; its files are as they were, or
// merged, never a mix), 2 a malformed command line.
#ifndef SOLVIK_MERGETOOL_MERGETOOL_H_
#define SOLVIK_MERGETOOL_MERGETOOL_H_

enum MergeStatus {
  kMergeDone = 0,
  kMergeFailed = 1,
  kMergeUsage = 2,
};

// Runs the program; pszDataRoot is the data root compiled in, which --root
// replaces. Returns a MergeStatus.
int RunDataMerge(int argc, char** argv, const char* pszDataRoot);

#endif  // SOLVIK_MERGETOOL_MERGETOOL_H_
