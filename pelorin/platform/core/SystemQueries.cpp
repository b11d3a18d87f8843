/*
 * Asks the processor and the Linux kernel for facts about the machine, afresh on each call, with
 * no state kept between calls. Processor details come from cpuid, on x86 alone; elsewhere the
 * identity keeps its defaults of empty strings and no AVX2. A query that fails gives a fallback
 * value, not an error.
 */
#include "pelorin/platform/core/SystemQueries.h"

#include <cstring>
#include <sched.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace pelorin::platform {

namespace {

std::string upToZero(const char* bytes, std::size_t count)
{
    // The bound matters: twelve vendor characters fill their buffer and leave no terminating zero.
    return std::string(bytes, strnlen(bytes, count));
}

#if defined(__x86_64__) || defined(__i386__)
// Bits of the processor's feature leaves and of XCR0 that AVX2 code depends on.
constexpr unsigned kOsxsaveBit = 1u << 27; // leaf 1 ECX
constexpr unsigned kAvxBit = 1u << 28;     // leaf 1 ECX
constexpr unsigned kAvx2Bit = 1u << 5;     // leaf 7 EBX
constexpr unsigned kXmmYmmState = 0x6;     // XCR0: SSE and AVX register state saved by the kernel

unsigned long long readXcr0()
{
    unsigned eax = 0, edx = 0;
    // ECX 0 selects XCR0, whose halves arrive in EDX and EAX. The instruction faults unless the
    // kernel has set OSXSAVE, so the caller tests that bit first.
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}
#endif

} // namespace

CpuIdentity cpuIdentity()
{
    CpuIdentity identity;
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &c, &d) == 0)
        return identity;
    const unsigned maxLeaf = a;
    char vendor[12];
    // Leaf 0 spells the vendor in the order EBX, EDX, ECX, not in register order.
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    identity.vendor = upToZero(vendor, sizeof vendor);

    // __get_cpuid checks that the processor offers each leaf, which a bare cpuid would not.
    char brand[48] = {};
    bool haveBrand = true;
    for (unsigned i = 0; i < 3 && haveBrand; ++i) {
        unsigned regs[4] = {};
        haveBrand = __get_cpuid(0x80000002u + i, &regs[0], &regs[1], &regs[2], &regs[3]) != 0;
        std::memcpy(brand + 16 * i, regs, sizeof regs);
    }
    if (haveBrand)
        identity.brand = upToZero(brand, sizeof brand);

    if (maxLeaf >= 7 && __get_cpuid(1, &a, &b, &c, &d) != 0) {
        const bool avx = (c & kOsxsaveBit) != 0 && (c & kAvxBit) != 0;
        unsigned b7 = 0;
        // Unlike __get_cpuid, __cpuid_count does not check that the leaf exists, hence the maxLeaf
        // test above.
        __cpuid_count(7, 0, a, b7, c, d);
        identity.avx2 = avx && (b7 & kAvx2Bit) != 0 && (readXcr0() & kXmmYmmState) == kXmmYmmState;
    }
#endif
    return identity;
}

int usableCoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return CPU_COUNT(&set) > 0 ? CPU_COUNT(&set) : 1;
}

std::uint64_t totalMemoryBytes()
{
    struct sysinfo info {};
    if (::sysinfo(&info) != 0)
        return 0;
    // The kernel counts memory in units of mem_unit bytes; widening first keeps the product from
    // overflowing where unsigned long has 32 bits.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::string kernelRelease()
{
    struct utsname name {};
    return ::uname(&name) == 0 ? std::string(name.release) : std::string();
}

std::string machineArchitecture()
{
    struct utsname name {};
    return ::uname(&name) == 0 ? std::string(name.machine) : std::string();
}

} // namespace pelorin::platform
