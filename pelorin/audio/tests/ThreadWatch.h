#pragma once

// A replaced operator new and pthread_mutex_lock that count the calls made on a thread while it is
// watched. Link into a test of its own: the replacements are process-wide.

namespace lirvo::testing {

// Clears the counts and watches the calling thread.
void startWatchingThisThread();
void stopWatchingThisThread();
int watchedAllocations();
int watchedLocks();
// False under the thread sanitiser, which has its own pthread_mutex_lock.
bool countsLocks();

} // namespace lirvo::testing
