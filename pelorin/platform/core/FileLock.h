#pragma once

#include <string>

namespace pelorin::platform {

// An exclusive lock on the file at `path` (created owner-only when absent, never through a link), held
// until the object goes, for a short read-modify-write that several processes take in turn. Waits at most
// `waitMs` for another holder to let go: a holder that is stopped (a debugger, SIGSTOP) must not hold
// every later process with it, so after that the caller goes on without the lock (`isHeld` false).
class FileLock {
public:
    FileLock(const std::string& path, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isHeld() const { return held_; }

private:
    int descriptor_ = -1;
    bool held_ = false;
};

} // namespace pelorin::platform
