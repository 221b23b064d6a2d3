// The custom label formats that a model's data files hold, with their sizes:
// what --export prints, what --sync registers in the CUPS queue and what an
// import compares a file with.
//
// A format is an entry of the function file, the first of each name and of
// each ID as the settings tool takes them, in the file's order. Its width is
// the one its ID records; its length is the one whose low 12 bits the ID
// records and whose length dots its paperinf line holds (LengthFromDots).
#ifndef SOLVIK_LABELTOOL_STOREDLABELS_H_
#define SOLVIK_LABELTOOL_STOREDLABELS_H_

#include <cstdint>
#include <vector>

#include "customtape.h"
#include "labelid.h"
#include "linereader.h"

struct StoredLabel {
  char szId[kLabelIdLength + 1];
  char szName[kLabelNameMax + 1];
  int64_t lWidth;   // mm
  int64_t lLength;  // mm
};

struct StoredLabels {
  std::vector<StoredLabel> labels;
  // Entries whose paperinf line is missing or does not agree with the ID: a
  // change cut short by hand, or an edit. They are left out of `labels`.
  int64_t nUnsized = 0;
  // Those entries, in the file's order, width and length 0: what an import
  // replaces or prunes as well.
  std::vector<StoredLabel> unsized;

  // The function file's entries as read, indexed by name and by ID, and where
  // each one went: labels[n] for n >= 0, unsized[-1 - n] otherwise.
  CustomTapeList entries;
  std::vector<int32_t> places;
};

// The format named pszName, or the one with ID pszId; null when there is none.
const StoredLabel* FindStoredLabelByName(const StoredLabels& stored, const char* pszName);
const StoredLabel* FindStoredLabelById(const StoredLabels& stored, const char* pszId);

// Reads the formats from the function file and the paperinf file at the given
// paths. Returns 0, or -1 with errno when a file cannot be opened or read.
int ReadStoredLabels(const char* pszFunction, const char* pszPaperinf, StoredLabels* pStored);
// ReadStoredLabels on the two files open for reading.
int ReadStoredLabelsFrom(LineInput& function, LineInput& paperinf, StoredLabels* pStored);

// ReadStoredLabels for model pszModel under pszRoot. A run that holds the
// model's lock (and has finished an interrupted change) reads the files
// themselves; one that does not reads what a committed change makes of them
// (transaction.h), and reads again when a change was committed meanwhile.
int ReadModelLabels(const char* pszRoot, const char* pszModel, bool bHoldsLock,
                    StoredLabels* pStored);

#endif  // SOLVIK_LABELTOOL_STOREDLABELS_H_
