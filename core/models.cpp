#include "models.h"

#include <cstdio>
#include <cstring>

const ModelInfo kModelTable[] = {
#define SOLVIK_MODEL(directory, settings, label, display, label_tool, dt_example) \
  {#directory, settings, label, display, (label_tool) != 0, (dt_example) != 0},
#include "models.def"
#undef SOLVIK_MODEL
};

const size_t kModelCount = sizeof kModelTable / sizeof kModelTable[0];

const ModelInfo* FindSettingsModel(const char* pszProgramName) {
  if (pszProgramName == nullptr) return nullptr;
  for (const ModelInfo& model : kModelTable) {
    if (strstr(pszProgramName, model.pszSettingsToken) != nullptr) return &model;
  }
  return nullptr;
}

const ModelInfo* FindLabelModel(const char* pszInvocationName) {
  if (pszInvocationName == nullptr) return nullptr;
  for (const ModelInfo& model : kModelTable) {
    if (model.bHasLabelTool && strstr(pszInvocationName, model.pszLabelToken) != nullptr) {
      return &model;
    }
  }
  return nullptr;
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
