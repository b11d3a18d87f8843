#include "pelorin/platform/core/LargeBuffers.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace pelorin::platform {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;

[[maybe_unused]] std::size_t roundedUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
} // namespace

void* allocateZeroedBuffer(std::size_t bytes)
{
    if (bytes == 0 || bytes > (SIZE_MAX >> 1))
        return nullptr;
    if (bytes < kLargeBufferBytes)
        return std::calloc(bytes, 1);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer watches only its own heap: there, overruns of a frame are still caught and its
    // allocation limits still hold.
    return std::calloc(bytes, 1);
#else
    const std::size_t size = roundedUp(bytes);
    // One huge page more, so that an aligned start can be cut out of it.
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    const std::uintptr_t end = start + size + kHugePage;
    if (end > aligned + size)
        ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    // Only advice: without huge pages the buffer is ordinary zeroed memory.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
#endif
}

void releaseZeroedBuffer(void* buffer, std::size_t bytes)
{
#if defined(__SANITIZE_ADDRESS__)
    static_cast<void>(bytes);
    std::free(buffer);
#else
    if (bytes < kLargeBufferBytes)
        std::free(buffer);
    else if (buffer != nullptr)
        ::munmap(buffer, roundedUp(bytes));
#endif
}

} // namespace pelorin::platform
