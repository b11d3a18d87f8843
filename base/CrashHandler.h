#pragma once

// The traces a dying process leaves: a FATAL line in the log for an exception no code caught, and for a
// fatal signal a FATAL line naming the code address plus a dump beside the log file.
namespace lirvo {

// Installs onTerminate and the fatal-signal handler; call after initLog (the dump goes beside the log).
void installCrashHandlers();

// The terminate handler: logs "FATAL: unhandled C++ exception: <what>" ("unknown" for an exception
// outside the standard family) and aborts.
[[noreturn]] void onTerminate();

} // namespace lirvo
