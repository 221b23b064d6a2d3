#include "models.h"

#include "datapaths.h"

#include <cstdio>
#include <cstring>

const ModelInfo kModelTable[] = {
#define SOLVIK_MODEL(directory, settings, label, display, label_tool, dt_example) \
  {#directory, settings, label, display, (label_tool) != 0, (dt_example) != 0},
#include "models.def"
#undef SOLVIK_MODEL
};

const size_t kModelCount = sizeof kModelTable / sizeof kModelTable[0];

namespace {

// The first model, in table order, whose token `pszToken` gives occurs in
// pszText.
const ModelInfo* FindToken(const char* pszText, const char* ModelInfo::*pszToken, bool bLabelTool) {
  for (const ModelInfo& model : kModelTable) {
    if (bLabelTool && !model.bHasLabelTool) continue;
    if (strstr(pszText, model.*pszToken) != nullptr) return &model;
  }
  return nullptr;
}

// The program's own name decides; the directories it lies in only when the
// name holds no model (a shared binary started from a model's directory).
const ModelInfo* FindModel(const char* pszPath, const char* ModelInfo::*pszToken, bool bLabelTool) {
  if (pszPath == nullptr) return nullptr;
  const ModelInfo* pModel = FindToken(BaseName(pszPath), pszToken, bLabelTool);
  return pModel != nullptr ? pModel : FindToken(pszPath, pszToken, bLabelTool);
}

}  // namespace

const ModelInfo* FindSettingsModel(const char* pszProgramName) {
  return FindModel(pszProgramName, &ModelInfo::pszSettingsToken, false);
}

const ModelInfo* FindLabelModel(const char* pszInvocationName) {
  return FindModel(pszInvocationName, &ModelInfo::pszLabelToken, true);
}

const ModelInfo* FindModelByDirectory(const char* pszDirectory) {
  for (const ModelInfo& model : kModelTable) {
    if (strcmp(model.pszDirectory, pszDirectory) == 0) return &model;
  }
  return nullptr;
}

void PrintInvalidProgramName(const char* pszInvocationName) {
  printf("%s is invalid.\n\n", pszInvocationName);
}
