#pragma once

#include <cstddef>

// The numbers that tell the log's threads apart: 0 for the first thread that logs, then 1, 2, ... in the
// order of their first line. A thread id the system hands to a later thread keeps its number, so threads
// that come and go one after another do not grow the table.
namespace lirvo {

// The calling thread's number, entered on its first call.
int logThreadNumber();
// The number the calling thread already has, or -1; reads only a thread-local value, so a signal
// handler may call it.
int knownLogThreadNumber();
// How many thread ids the table holds.
std::size_t logThreadTableSize();

} // namespace lirvo
