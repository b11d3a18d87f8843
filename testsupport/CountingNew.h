#pragma once

#include <cstddef>

namespace lirvo::testing {

// The number of calls to any global operator new so far, on every thread. The replacement operators
// live in CountingNew.cpp; a test binary that links it counts every allocation.
std::size_t allocationCount();
// The bytes those calls asked for, freed or not.
std::size_t allocatedBytes();

} // namespace lirvo::testing
