// Whether libcups could reach a scheduler at all, found out without loading
// it: the check that lets the companion end at once on a print server without
// CUPS, where it has nothing to register.
//
// libcups names its scheduler from CUPS_SERVER, else from the ServerName of a
// client.conf (~/.cups/client.conf over the one in its ServerRoot,
// CUPS_SERVERROOT or /etc/cups), else its domain socket when that exists,
// else localhost at IPP_PORT or 631, which it reaches over ::1 and 127.0.0.1.
// The probe does not make that choice: it only sees whether libcups would be
// left with the last, built-in answer, and whether anything takes a
// connection there. Any sign of a configured, present or listening scheduler,
// and anything it cannot tell, leaves the run to libcups, which decides as
// before. What it reads chooses only whether libcups is loaded, never which
// library.
#ifndef SOLVIK_COMPANION_SCHEDULER_PROBE_H_
#define SOLVIK_COMPANION_SCHEDULER_PROBE_H_

#include <string>

enum class SchedulerReach {
  kNone,   // libcups would name localhost:631, and nothing there takes a connection
  kMaybe,  // load libcups and let it connect
};

// For kNone, *server is what libcups would call the scheduler in messages,
// "localhost:631".
SchedulerReach ProbeScheduler(std::string* server);

#endif  // SOLVIK_COMPANION_SCHEDULER_PROBE_H_
