// The model registry: every printer model of the package with the tokens that
// find it in a program name, its display name and which tools it has. The rows
// come from models.def, which the build reads too.
#ifndef SOLVIK_CORE_MODELS_H_
#define SOLVIK_CORE_MODELS_H_

#include <cstddef>

struct ModelInfo {
  const char* pszDirectory;      // directory under the data root, e.g. "vx850nvc"
  const char* pszSettingsToken;  // e.g. "vx850"
  const char* pszLabelToken;     // e.g. "850"; empty without a label tool
  const char* pszDisplayName;    // e.g. "VX-850NVC"; may be empty
  bool bHasLabelTool;
  bool bDtTapeExample;  // the usage text shows the DT tape example
};

// The registry's rows, in the order in which the tools try them.
extern const ModelInfo kModelTable[];
extern const size_t kModelCount;

// The model whose settings token occurs first, in table order, in the last
// element of pszProgramName, or, when that holds none, anywhere in it.
// Returns null when none occurs.
const ModelInfo* FindSettingsModel(const char* pszProgramName);

// The model with a label format tool whose label token occurs first, in table
// order, in the last element of pszInvocationName, or, when that holds none,
// anywhere in it. Returns null when none occurs.
const ModelInfo* FindLabelModel(const char* pszInvocationName);

// What both tools print on standard output when their name holds no model:
// "<invocation name> is invalid." and an empty line.
void PrintInvalidProgramName(const char* pszInvocationName);

// The model whose directory is pszDirectory, or null.
const ModelInfo* FindModelByDirectory(const char* pszDirectory);

#endif  // SOLVIK_CORE_MODELS_H_
