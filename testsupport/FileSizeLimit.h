#pragma once

#include <csignal>

#include <sys/resource.h>

namespace lirvo::testing {

// Lowers this process's file-size limit while it lives, with SIGXFSZ ignored, so that a write past the
// limit fails (EFBIG) in place of ending the process: a save that cannot be written whole. It is used in
// the test's own process rather than in a forked child, which, forked from a process with threads, could
// wait for ever on an allocator lock another thread held at the fork. The limit binds every thread while
// it lives, so the test keeps it around the one write.
class LoweredFileSizeLimit {
public:
    explicit LoweredFileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0)
            return;
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
        if (!active_)
            std::signal(SIGXFSZ, previousHandler_);
    }
    ~LoweredFileSizeLimit()
    {
        if (!active_)
            return;
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    LoweredFileSizeLimit(const LoweredFileSizeLimit&) = delete;
    LoweredFileSizeLimit& operator=(const LoweredFileSizeLimit&) = delete;

    bool active() const { return active_; }

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = SIG_DFL;
    bool active_ = false;
};

} // namespace lirvo::testing
