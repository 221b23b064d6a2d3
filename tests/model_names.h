// The program names the model tests run through both tools' lookups, and the
// model each tool takes from them. core/models_test.cpp holds the table to the
// registry (core/models.def): every model it names is a row there, and every
// row there is found by its commands' names.
#ifndef SOLVIK_TESTS_MODEL_NAMES_H_
#define SOLVIK_TESTS_MODEL_NAMES_H_

#include <string>
#include <vector>

struct ProgramNameCase {
  const char* name;
  const char* settings_model;  // FindSettingsModel's directory, null for none
  const char* label_model;     // FindLabelModel's directory, null for none
};

extern const std::vector<ProgramNameCase> kProgramNameCases;

// A model's directory as the checks show it, "(none)" for null, so that a
// missing model and an unexpected one compare as strings.
std::string ModelOrNone(const char* directory);

#endif  // SOLVIK_TESTS_MODEL_NAMES_H_
