#pragma once

#include <string>

// The system side of crash handling: fatal signals caught on an alternate stack, a FATAL line appended
// to the log and a minimal ELF core written beside it, then the signal's default action. Everything the
// handler needs is prepared here, at install; the handler itself makes async-signal-safe calls only
// (no allocation, no locks, no stdio), so a crash inside malloc or under a held lock still leaves both.
namespace lirvo::crash {

struct Setup {
    std::string logPath;    // the file the FATAL lines are appended to; empty: standard error
    std::string dumpFolder; // where "Lirvo-crash-%Y%m%d-%H%M%S.dmp" is written
    int utcOffsetSeconds = 0; // local time in the handler, which may not ask the time-zone rules
};

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT and SIGTRAP, with an alternate
// stack for the calling thread and for every thread started afterwards through pelorin::startThread (so
// that any of their stacks overflowing is caught too). May be called again to move the paths.
void installSignalHandlers(const Setup& setup);

} // namespace lirvo::crash
