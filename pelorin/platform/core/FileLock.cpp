#include "pelorin/platform/core/FileLock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace pelorin::platform {

namespace {

constexpr mode_t kOwnerOnlyFileMode = 0600;
// How often a waiter asks again; the holders this serves keep the lock for a millisecond or so.
constexpr auto kRetryPause = std::chrono::milliseconds(2);

} // namespace

FileLock::FileLock(const std::string& path, int waitMs)
{
    do
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
    while (descriptor_ < 0 && errno == EINTR);
    if (descriptor_ < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(kRetryPause);
    }
}

FileLock::~FileLock()
{
    // Closing the descriptor lets the lock go.
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

} // namespace pelorin::platform
