// svpapertoolcups_double: a test double of the CUPS-side companion of the
// label format tool, for tests that must not need a CUPS scheduler. It
// installs as <root>/<model>/bin/lpd/svpapertoolcups and accepts exactly
// the two argument lists the label format tool sends
//   -P <printer> -n <name> -w <width> -h <length> -specid <id> -show 1
//   -P <printer> -d <name> -show 1
// and reports success without doing anything, also for a name it does not
// know, so that the delete sent before every add never blocks the add. Any
// other argument list is refused with one line on standard error, status 2.
#include <cstdio>
#include <cstring>

namespace {

// Whether argv[1 ..] has exactly the options of `options` at the even
// positions (a value of any text after each) followed by "-show" "1".
bool Matches(int argc, char** argv, const char* const* options, int count) {
  if (argc != 1 + 2 * count + 2) return false;
  for (int i = 0; i < count; ++i) {
    if (strcmp(argv[1 + 2 * i], options[i]) != 0) return false;
  }
  return strcmp(argv[argc - 2], "-show") == 0 && strcmp(argv[argc - 1], "1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const kAdd[] = {"-P", "-n", "-w", "-h", "-specid"};
  static const char* const kDelete[] = {"-P", "-d"};
  if (Matches(argc, argv, kAdd, 5) || Matches(argc, argv, kDelete, 2)) return 0;
  fputs("svpapertoolcups: expected -P printer -n name -w width -h length -specid id -show 1"
        " or -P printer -d name -show 1\n",
        stderr);
  return 2;
}
