#pragma once

#include <cstdint>

namespace pelorin::platform {

// Asks for real-time (FIFO) scheduling of the calling thread; false when the system refuses.
bool raiseToRealtimePriority();

// Sleeps until the monotonic clock (nanoseconds, as monotonicNanoseconds) reaches `deadline`. Takes no lock
// and allocates nothing.
void sleepUntilMonotonic(std::int64_t deadline);

} // namespace pelorin::platform
