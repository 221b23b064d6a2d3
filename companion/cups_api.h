// libcups, loaded only when a scheduler may answer (scheduler_probe.h): a run
// on a server without CUPS, where none ever does, ends without the library
// and the thirty-odd libraries it needs.
//
// The library is the one the build linked against, opened by its SONAME
// (SOLVIK_CUPS_SONAME, read from that library when the build is configured)
// and so found by the system's dynamic loader exactly as if the program were
// linked with it. Nothing the program reads chooses a path: no variable, no
// file. Its functions (cups_functions.def) have the types libcups' headers
// declare and are called as if linked: Cups().httpConnect2(...).
#ifndef SOLVIK_COMPANION_CUPS_API_H_
#define SOLVIK_COMPANION_CUPS_API_H_

#include <cups/cups.h>
#include <cups/ppd.h>

#include <string>

struct CupsApi {
#define SOLVIK_CUPS_FUNCTION(name) decltype(&::name) name = nullptr;
#include "cups_functions.def"
#undef SOLVIK_CUPS_FUNCTION
};

enum class CupsLoad {
  kLoaded,
  kNoLibrary,   // the loader cannot load it
  kNoFunction,  // it lacks a function of the list
};

// Loads the library and looks up every function; *detail gets the loader's
// reason when it fails. The library stays loaded until the process ends.
CupsLoad LoadCups(std::string* detail);

// The functions, once LoadCups has returned kLoaded; before, every member is
// a null pointer.
const CupsApi& Cups();

#endif  // SOLVIK_COMPANION_CUPS_API_H_
