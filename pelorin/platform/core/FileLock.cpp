#include "pelorin/platform/core/FileLock.h"

#include "pelorin/platform/core/FileSystem.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pelorin::platform {

namespace {

constexpr mode_t kOwnerOnlyFileMode = 0600;
// How often a waiter asks again; the holders this serves keep the lock for a millisecond or so.
constexpr auto kRetryPause = std::chrono::milliseconds(2);
// Rounds taken without regard to the wait: one that loses a replacement to another process must still
// get to ask the winner's lock.
constexpr int kFreeRounds = 3;

using Clock = std::chrono::steady_clock;

std::string failed(const std::string& path, int errorNumber) { return path + ": " + errorText(errorNumber); }

bool exchange(const std::string& a, const std::string& b, unsigned flags)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), flags) == 0;
}

} // namespace

FileLock::FileLock(const std::string& path, int waitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (int round = 0;; ++round) {
        if (round >= kFreeRounds) {
            if (Clock::now() >= deadline) {
                failure_ = "what is at " + path + " keeps changing";
                return;
            }
            std::this_thread::sleep_for(kRetryPause);
        }
        struct stat seen {};
        if (::lstat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
            if (S_ISDIR(seen.st_mode)) {
                failure_ = path + " is a folder";
                return;
            }
            if (replaceIrregular(path, deadline)) {
                if (isAtPath(path)) {
                    held_ = true;
                    return;
                }
                closeDescriptor();
            }
            if (!failure_.empty())
                return;
            continue; // another process put its lock file there first
        }
        do
            descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, kOwnerOnlyFileMode);
        while (descriptor_ < 0 && errno == EINTR);
        if (descriptor_ < 0) {
            // Something that is no regular file came since the look: the next round replaces it.
            if (errno == ELOOP || errno == ENXIO || errno == EISDIR)
                continue;
            failure_ = failed(path, errno);
            return;
        }
        struct stat opened {};
        if (::fstat(descriptor_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            closeDescriptor();
            continue;
        }
        for (;;) {
            if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0)
                break;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                failure_ = failed(path, errno);
                closeDescriptor();
                return;
            }
            if (Clock::now() >= deadline) {
                failure_ = "another program holds " + path;
                closeDescriptor();
                return;
            }
            std::this_thread::sleep_for(kRetryPause);
        }
        // The holder before may have replaced the file it held: then this lock guards nothing.
        if (isAtPath(path)) {
            held_ = true;
            return;
        }
        closeDescriptor();
    }
}

FileLock::~FileLock()
{
    // Closing the descriptor lets the lock go.
    closeDescriptor();
}

// Replacements are taken in turn under a lock on the folder: two processes that met the same link and
// each swapped a file of their own in would otherwise each put back what the other had placed, and leave
// two files taken for the lock. The fresh file is locked before it takes the place, by an exchange, so that
// what stood there is known afterwards: a regular file (another process's lock file, made since the look)
// goes back, and the next round waits on it as on any other.
bool FileLock::replaceIrregular(const std::string& path, std::chrono::steady_clock::time_point deadline)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int folderDescriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderDescriptor < 0) {
        failure_ = failed(path, errno);
        return false;
    }
    const auto release = [&] { ::close(folderDescriptor); };
    while (::flock(folderDescriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            failure_ = failed(folder, errno);
            release();
            return false;
        }
        if (Clock::now() >= deadline) {
            failure_ = "another program holds " + folder;
            release();
            return false;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) == 0 && S_ISREG(seen.st_mode)) {
        release(); // replaced by another process since the look
        return false;
    }
    std::string name = path + ".XXXXXX";
    const int fresh = ::mkostemp(name.data(), O_CLOEXEC);
    if (fresh < 0) {
        failure_ = failed(path, errno);
        release();
        return false;
    }
    const auto discard = [&] {
        ::unlink(name.c_str());
        ::close(fresh);
        release();
    };
    if (::flock(fresh, LOCK_EX | LOCK_NB) != 0) {
        failure_ = failed(path, errno);
        discard();
        return false;
    }
    if (!exchange(name, path, RENAME_EXCHANGE)) {
        const int error = errno;
        if (error == ENOENT) {
            // Removed meanwhile: the fresh file takes the empty place unless another came first.
            if (exchange(name, path, RENAME_NOREPLACE)) {
                descriptor_ = fresh;
                release();
                return true;
            }
            discard();
            return false;
        }
        discard();
        failure_ = "cannot replace " + path + ": " + errorText(error);
        return false;
    }
    // `name` holds what stood at the path.
    struct stat old {};
    if (::lstat(name.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) {
        (void)(S_ISDIR(old.st_mode) ? ::rmdir(name.c_str()) : ::unlink(name.c_str())); // a link, never its target
        descriptor_ = fresh;
        release();
        return true;
    }
    if (exchange(name, path, RENAME_EXCHANGE))
        ::unlink(name.c_str()); // the fresh file
    else if (::rename(name.c_str(), path.c_str()) != 0)
        failure_ = "cannot restore " + path + ": " + errorText(errno);
    ::close(fresh);
    release();
    return false;
}

bool FileLock::isAtPath(const std::string& path) const
{
    struct stat held {};
    struct stat there {};
    return ::fstat(descriptor_, &held) == 0 && ::lstat(path.c_str(), &there) == 0 && S_ISREG(there.st_mode)
        && held.st_dev == there.st_dev && held.st_ino == there.st_ino;
}

void FileLock::closeDescriptor()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
}

} // namespace pelorin::platform
