// svpapertoolcups_double: a test double of the CUPS-side companion of the
// label format tool, for tests that must not need a CUPS scheduler. It
// installs as <root>/<model>/bin/lpd/svpapertoolcups, accepts exactly the
// argument lists the label format tool sends (companionargs.h) and reports
// success without doing anything, also for a name it does not know, so that
// the delete sent before every add never blocks the add. Any other argument
// list is refused with one line on standard error, status 2.
#include <cstdio>

#include "companionargs.h"

int main(int argc, char** argv) {
  if (ParseCompanionArgs(argc, argv).command != CompanionCommand::kInvalid) return 0;
  fprintf(stderr, "svpapertoolcups: %s\n", kCompanionUsage);
  return 2;
}
