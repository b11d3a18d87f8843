#pragma once

#include <cstdint>
#include <string>

namespace pelorin::platform {

struct CpuIdentity {
    std::string vendor; // the 12 characters of leaf 0, up to the first zero byte
    std::string brand;  // the 48 bytes of the brand leaves, up to the first zero byte; empty when not offered
    bool avx2 = false;  // offered by the processor and its register state enabled by the kernel
};

CpuIdentity cpuIdentity();
// Total physical memory in bytes; 0 when the kernel cannot say.
std::uint64_t totalMemoryBytes();
// How many cores the calling thread may run on (its threads to come inherit the same); at least 1.
int usableCoreCount();
std::string kernelRelease();
std::string machineArchitecture();

} // namespace pelorin::platform
