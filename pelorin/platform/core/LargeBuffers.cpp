#include "pelorin/platform/core/LargeBuffers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>

namespace pelorin::platform {

namespace {
constexpr std::size_t kHugePage = std::size_t(2) << 20;

[[maybe_unused]] std::size_t roundedUp(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

#if !defined(__SANITIZE_ADDRESS__)
// A few buffers given back are kept for the next of the same size: video makes and drops a frame-sized
// picture per frame, and each fresh mapping costs the system a fault, a huge-page allocation (often with
// compaction) and, when unmapped, a flush on every core, several times the cost of clearing it here.
class KeptBuffers {
public:
    void* take(std::size_t bytes, bool cleared)
    {
        const std::size_t size = roundedUp(bytes);
        void* found = nullptr;
        {
            const std::lock_guard guard(lock_);
            for (int i = 0; i < count_; ++i)
                if (kept_[i].size == size) {
                    found = kept_[i].buffer;
                    held_ -= size;
                    kept_[i] = kept_[--count_];
                    break;
                }
        }
        if (found && cleared)
            std::memset(found, 0, bytes);
        return found;
    }
    bool keep(void* buffer, std::size_t bytes)
    {
        const std::size_t size = roundedUp(bytes);
        const std::lock_guard guard(lock_);
        if (count_ == kMostBuffers || held_ + size > kMostBytes)
            return false;
        kept_[count_++] = {buffer, size};
        held_ += size;
        return true;
    }

private:
    static constexpr int kMostBuffers = 4;
    static constexpr std::size_t kMostBytes = std::size_t(96) << 20;
    struct Kept {
        void* buffer;
        std::size_t size;
    };
    std::mutex lock_;
    Kept kept_[kMostBuffers] = {};
    int count_ = 0;
    std::size_t held_ = 0;
};

KeptBuffers& keptBuffers()
{
    // Never destroyed: buffers may be given back while the program ends.
    static auto* kept = new KeptBuffers();
    return *kept;
}
#endif

void* allocate(std::size_t asked, bool cleared)
{
    if (asked == 0 || asked > (SIZE_MAX >> 1))
        return nullptr;
    const std::size_t bytes = asked + kBufferPadding;
    if (bytes < kLargeBufferBytes)
        return cleared ? std::calloc(bytes, 1) : std::malloc(bytes);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer watches only its own heap: there, overruns of a frame are still caught and its
    // allocation limits still hold.
    return cleared ? std::calloc(bytes, 1) : std::malloc(bytes);
#else
    if (void* kept = keptBuffers().take(bytes, cleared))
        return kept;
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

} // namespace

void* allocateZeroedBuffer(std::size_t bytes) { return allocate(bytes, true); }

void* allocateBuffer(std::size_t bytes) { return allocate(bytes, false); }

void releaseZeroedBuffer(void* buffer, std::size_t asked)
{
#if defined(__SANITIZE_ADDRESS__)
    static_cast<void>(asked);
    std::free(buffer);
#else
    const std::size_t bytes = asked + kBufferPadding;
    if (bytes < kLargeBufferBytes)
        std::free(buffer);
    else if (buffer != nullptr && !keptBuffers().keep(buffer, bytes))
        ::munmap(buffer, roundedUp(bytes));
#endif
}

} // namespace pelorin::platform
