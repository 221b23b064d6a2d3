// The label tool's refused command lines, one table for the unit tests of
// the parser and its messages (labeltool/labelformat_test.cpp) and for the
// end-to-end test of the program (labeltool/labeltool_e2e_test.cpp). Every
// row is refused under the name svpapertoollpr_vx810: the parser gives its
// reason and the argument the reason names, RefusalMessage its message, and
// the program prints the usage text, "svpapertoollpr_vx810: <message>" on
// standard error and ends with status 2.
#ifndef SOLVIK_TESTS_LABEL_REFUSALS_H_
#define SOLVIK_TESTS_LABEL_REFUSALS_H_

#include <string>
#include <vector>

#include "commandline.h"

struct LabelRefusalCase {
  std::vector<std::string> args;  // after the program name
  PaperToolRefusal refusal;
  int option;           // the argument the reason names; 0: the command line as a whole
  std::string message;  // RefusalMessage, and what the program says after its name
};

inline std::vector<LabelRefusalCase> LabelRefusalCases() {
  using R = PaperToolRefusal;
  const std::string widths = ": not a label width (12 29 38 50 54 62 102 103)";
  const std::string dt_widths = ": a name holding \"DT\" or \"dt\" takes the widths 90 and 102";
  const std::string not_a_length = ": not a label length (a whole number of millimetres above 0)";
  const std::string too_short = ": too short, leaves no printable length (at least 7 mm)";
  const std::string control = ": a name without control characters";
  return {
      // Options and values that do not pair up.
      {{"-P"},
       R::kOddArgumentCount,
       0,
       "an odd number of arguments (1): every option takes one value"},
      {{"--help", "-P", "lp0"},
       R::kOddArgumentCount,
       0,
       "an odd number of arguments (3): every option takes one value"},
      {{"-P", "lp0", "-d"},
       R::kOddArgumentCount,
       0,
       "an odd number of arguments (3): every option takes one value"},
      // Options that are none of the label tool's, shown as given, a control
      // character as "?".
      {{"--version", "x"}, R::kUnknownOption, 1, "unknown option --version"},
      {{"--help", "x"}, R::kUnknownOption, 1, "unknown option --help"},
      {{"P", "lp0", "-d", "Box"}, R::kUnknownOption, 1, "unknown option P"},
      {{"-P", "lp0", "-x", "Box"}, R::kUnknownOption, 3, "unknown option -x"},
      {{"-P", "lp0", "-x", "A"}, R::kUnknownOption, 3, "unknown option -x"},
      {{"-P", "lp0", "-\x1b", "A"}, R::kUnknownOption, 3, "unknown option -?"},
      {{"-P", "lp0", "-z\n", "A"}, R::kUnknownOption, 3, "unknown option -z?"},
      // A command line without a command or a queue.
      {{"-P", "lp0"}, R::kNothingToDo, 0, "-n or -d is needed"},
      {{"-d", "Box"}, R::kNoPrinter, 0, "-P is needed"},
      // Values that are empty or longer than the option's field.
      {{"-P", "", "-d", "Box"}, R::kEmptyValue, 1, "-P: empty value"},
      {{"-P", std::string(1024, 'p'), "-d", "Box"},
       R::kValueTooLong,
       1,
       "-P: 1024 bytes, at most 1023"},
      {{"-P", "lp0", "-d", ""}, R::kEmptyValue, 3, "-d: empty value"},
      {{"-P", "lp0", "-d", std::string(33, 'n')}, R::kValueTooLong, 3, "-d: 33 bytes, at most 32"},
      {{"-P", "lp0", "-n", std::string(33, 'n'), "-w", "29", "-h", "70"},
       R::kValueTooLong,
       3,
       "-n: 33 bytes, at most 32"},
      {{"-P", "lp0", "-n", "123456789012345678901234567890123"},
       R::kValueTooLong,
       3,
       "-n: 33 bytes, at most 32"},
      {{"-P", "lp0", "-n", "", "-w", "29", "-h", "70"}, R::kEmptyValue, 3, "-n: empty value"},
      {{"-P", "lp0", "-n", "Box", "-w", "", "-h", "70"}, R::kEmptyValue, 5, "-w: empty value"},
      {{"-P", "lp0", "-n", "Box", "-w", std::string(33, '1'), "-h", "70"},
       R::kValueTooLong,
       5,
       "-w: 33 bytes, at most 32"},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "1" + std::string(32, '0')},
       R::kValueTooLong,
       7,
       "-h: 33 bytes, at most 32"},
      // An add without its size, an add with a delete.
      {{"-P", "lp0", "-n", "Box", "-w", "29"}, R::kAddWithoutSize, 0, "-n needs -w and -h"},
      {{"-P", "lp0", "-n", "Box", "-h", "70"}, R::kAddWithoutSize, 0, "-n needs -w and -h"},
      {{"-P", "lp0", "-n", "A", "-w", "29"}, R::kAddWithoutSize, 0, "-n needs -w and -h"},
      {{"-P", "lp0", "-n", "New", "-w", "29"}, R::kAddWithoutSize, 0, "-n needs -w and -h"},
      {{"-P", "lp0", "-n", "A", "-d", "B"}, R::kAddAndDelete, 0, "-n and -d exclude each other"},
      {{"-P", "lp0", "-n", "A", "-d", "B", "-w", "29", "-h", "70"},
       R::kAddAndDelete,
       0,
       "-n and -d exclude each other"},
      // Widths outside the table that the name chooses, the option shown as given.
      {{"-P", "lp0", "-d", "Box", "-w", "5"}, R::kNotAWidth, 5, "-w 5" + widths},
      {{"-P", "lp0", "-n", "Box", "-w", "0", "-h", "70"}, R::kNotAWidth, 5, "-w 0" + widths},
      {{"-P", "lp0", "-n", "New", "-w", "0", "-h", "70"}, R::kNotAWidth, 5, "-w 0" + widths},
      {{"-P", "lp0", "-n", "Box", "-w", "-12", "-h", "70"}, R::kNotAWidth, 5, "-w -12" + widths},
      {{"-P", "lp0", "-n", "New", "-w", "-12", "-h", "70"}, R::kNotAWidth, 5, "-w -12" + widths},
      {{"-P", "lp0", "-n", "Box", "-w", "abc", "-h", "70"}, R::kNotAWidth, 5, "-w abc" + widths},
      {{"-P", "lp0", "-n", "New", "-width", "abc", "-h", "70"},
       R::kNotAWidth,
       5,
       "-width abc" + widths},
      {{"-P", "lp0", "-n", "Box", "-w", "90", "-h", "70"}, R::kNotAWidth, 5, "-w 90" + widths},
      {{"-P", "lp0", "-n", "New", "-w", "90", "-h", "70"}, R::kNotAWidth, 5, "-w 90" + widths},
      {{"-P", "lp0", "-n", "Foo", "-w", "63", "-h", "29"}, R::kNotAWidth, 5, "-w 63" + widths},
      {{"-P", "lp0", "-n", "Foo", "-width", "63mm", "-h", "29"},
       R::kNotAWidth,
       5,
       "-width 63mm" + widths},
      {{"-P", "lp0", "-w", "90", "-n", "DT-label", "-h", "70"}, R::kNotAWidth, 3, "-w 90" + widths},
      {{"-P", "lp0", "-w", "90", "-n", "DT-label", "-h", "120"},
       R::kNotAWidth,
       3,
       "-w 90" + widths},
      {{"-P", "lp0", "-n", "Width 62", "-w", "62", "-h", "70"},
       R::kNotADtWidth,
       5,
       "-w 62" + dt_widths},
      {{"-P", "lp0", "-n", "DT62", "-w", "62", "-h", "29"},
       R::kNotADtWidth,
       5,
       "-w 62" + dt_widths},
      // Lengths that are no length, leave nothing printable, or overflow.
      {{"-P", "lp0", "-d", "Box", "-h", "0"}, R::kNotALength, 5, "-h 0" + not_a_length},
      {{"-P", "lp0", "-d", "Box", "-h", "5"}, R::kLengthTooShort, 5, "-h 5" + too_short},
      {{"-P", "lp0", "-h", "0\n"}, R::kNotALength, 3, "-h 0?" + not_a_length},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "0"}, R::kNotALength, 7, "-h 0" + not_a_length},
      {{"-P", "lp0", "-n", "New", "-w", "29", "-h", "0"}, R::kNotALength, 7, "-h 0" + not_a_length},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "-3"},
       R::kNotALength,
       7,
       "-h -3" + not_a_length},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "1"},
       R::kLengthTooShort,
       7,
       "-h 1" + too_short},
      {{"-P", "lp0", "-n", "New", "-w", "29", "-h", "1"},
       R::kLengthTooShort,
       7,
       "-h 1" + too_short},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "6"},
       R::kLengthTooShort,
       7,
       "-h 6" + too_short},
      {{"-P", "lp0", "-n", "New", "-w", "29", "-h", "6"},
       R::kLengthTooShort,
       7,
       "-h 6" + too_short},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", " 6mm"},
       R::kLengthTooShort,
       7,
       "-h  6mm" + too_short},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", " +6mm"},
       R::kLengthTooShort,
       7,
       "-h  +6mm" + too_short},
      {{"-P", "lp0", "-n", "DT-label", "-w", "90", "-h", "6"},
       R::kLengthTooShort,
       7,
       "-h 6" + too_short},
      {{"-P", "lp0", "-n", "DT-label", "-w", "90", "-height", "5mm"},
       R::kLengthTooShort,
       7,
       "-height 5mm" + too_short},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "182096573"},
       R::kLengthTooLong,
       7,
       "-h 182096573: too long, at most 182096572"},
      {{"-P", "lp0", "-n", "New", "-w", "29", "-h", "182096573"},
       R::kLengthTooLong,
       7,
       "-h 182096573: too long, at most 182096572"},
      {{"-P", "lp0", "-n", "Box", "-w", "29", "-h", "99999999999999999999"},
       R::kLengthTooLong,
       7,
       "-h 99999999999999999999: too long, at most 182096572"},
      {{"-P", "lp0", "-n", "New", "-w", "29", "-h", "99999999999999999999"},
       R::kLengthTooLong,
       7,
       "-h 99999999999999999999: too long, at most 182096572"},
      // Names to add with control characters.
      {{"-P", "lp0", "-n", "a\tb", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      {{"-P", "lp0", "-n", "a\nb", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      {{"-P", "lp0", "-n", "ab\r", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      {{"-P", "lp0", "-n", "a\x7f", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      {{"-P", "lp0", "-n", "\x1b[m", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      {{"-P", "lp0", "-n", "a\nb"}, R::kControlCharacter, 3, "-n" + control},
      {{"-P", "lp0", "-n", "New\nLine", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      {{"-P", "lp0", "-n", "Tab\there", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      {{"-P", "lp0", "-n", "Del\x7f", "-w", "29", "-h", "70"},
       R::kControlCharacter,
       3,
       "-n" + control},
      // The first refused pair decides; the pairs after it are not read.
      {{"-P", "lp0", "-x", "1", "-w", "63"}, R::kUnknownOption, 3, "unknown option -x"},
  };
}

#endif  // SOLVIK_TESTS_LABEL_REFUSALS_H_
