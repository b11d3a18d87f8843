#include "pelorin/platform/core/SystemRandom.h"

#include <cerrno>
#include <cstdint>

#include <sys/random.h>

namespace pelorin::platform {

bool fillSystemRandom(void* dest, std::size_t count)
{
    auto* bytes = static_cast<std::uint8_t*>(dest);
    std::size_t filled = 0;
    while (filled < count) {
        // Large requests may come back short, and a signal may interrupt a wait for the entropy pool.
        const ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return false; // never documented, but it would spin forever
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace pelorin::platform
