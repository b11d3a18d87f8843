#pragma once

#include <chrono>
#include <string>

namespace pelorin::platform {

// An exclusive lock on the regular file at `path` (created owner-only when absent), held until the object
// goes, for a short read-modify-write that several processes take in turn. A link or another file that
// is not a regular one (a FIFO, a socket, a device) planted at the path is replaced by a regular file,
// never followed or opened: the lock must not be switched off by what another program put there. Waits
// at most `waitMs` for another holder to let go: a holder that is stopped (a debugger, SIGSTOP) must not
// hold every later process with it, so after that the lock is not held and `failure` says why; so it
// does when the path cannot hold a lock (a folder, a folder that is missing).
class FileLock {
public:
    FileLock(const std::string& path, int waitMs);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool isHeld() const { return held_; }
    // Why the lock is not held; empty while it is.
    const std::string& failure() const { return failure_; }

private:
    // Puts a fresh regular file, already locked, at the path in place of what is not one there.
    bool replaceIrregular(const std::string& path, std::chrono::steady_clock::time_point deadline);
    // Whether the descriptor's file is the one at the path now (a holder may have replaced it).
    bool isAtPath(const std::string& path) const;
    void closeDescriptor();

    int descriptor_ = -1;
    bool held_ = false;
    std::string failure_;
};

} // namespace pelorin::platform
