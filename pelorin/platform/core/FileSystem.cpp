#include "pelorin/platform/core/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin::platform {

namespace {

// Files are created readable and writable by everyone the umask allows, as the runtime's fopen does.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewFolderMode = 0777;
constexpr mode_t kOwnerOnlyFileMode = 0600;
constexpr mode_t kOwnerOnlyFolderMode = 0700;
// A copy moves this much per read; large enough for few system calls, small enough for the stack.
constexpr std::size_t kCopyChunk = 64 * 1024;
// The user database entry's text needs a buffer; this is glibc's usual suggestion when it has none.
constexpr std::size_t kUserBufferFallback = 16 * 1024;

int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::optional<PathStatus> statusOf(const std::string& path, bool followLinks)
{
    if (path.empty())
        return std::nullopt;
    struct stat info {};
    const int rc = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (rc != 0)
        return std::nullopt;
    PathStatus status;
    status.isFolder = S_ISDIR(info.st_mode);
    status.isSymbolicLink = S_ISLNK(info.st_mode);
    status.size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
    status.isRegular = S_ISREG(info.st_mode);
    status.lastWriteMs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    status.lastWriteNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    status.device = static_cast<std::uint64_t>(info.st_dev);
    status.inode = static_cast<std::uint64_t>(info.st_ino);
    return status;
}

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes)
{
    bool headRefused = false;
    return readRegularFile(path, maxBytes, 0, {}, headRefused);
}

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes, std::size_t headBytes,
                                           const std::function<bool(std::string_view head)>& acceptHead,
                                           bool& headRefused)
{
    headRefused = false;
    if (path.empty())
        return std::nullopt;
    // Non-blocking, so that opening a FIFO returns at once; the type is then checked on what was opened.
    const int fd = openRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0
        || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    bool headJudged = !acceptHead;
    // The head first, alone, so that a refused one costs no more than its own bytes.
    std::string content;
    content.resize(headJudged ? size : std::min(size, headBytes));
    std::size_t filled = 0;
    while (true) {
        if (!headJudged && filled == content.size()) {
            headJudged = true;
            if (!acceptHead(content)) {
                ::close(fd);
                headRefused = true;
                return content;
            }
            content.resize(size);
        }
        if (filled == content.size()) {
            // The file may have grown since fstat: read on, within the limit.
            if (content.size() >= maxBytes)
                break;
            content.resize(std::min<std::uint64_t>(maxBytes, content.size() + kCopyChunk));
        }
        const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    content.resize(filled);
    return content;
}

int makeFolder(const std::string& path, bool ownerOnly)
{
    return ::mkdir(path.c_str(), ownerOnly ? kOwnerOnlyFolderMode : kNewFolderMode) == 0 ? 0 : errno;
}

bool removeFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool removeNonFolder(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

int folderWriteError(const std::string& path)
{
    return ::access(path.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool makeOwnerOnly(const std::string& path, bool folder) { return ::chmod(path.c_str(), folder ? 0700 : 0600) == 0; }

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

std::string errorText(int errorNumber)
{
    char buffer[256] = {};
    // The GNU form returns a pointer that may or may not be the buffer.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

bool errorIsAlreadyExists(int errorNumber) { return errorNumber == EEXIST; }

bool copyFileContents(const std::string& source, const std::string& destination)
{
    const int in = openRetrying(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = openRetrying(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kNewFileMode);
    if (out < 0) {
        closeQuietly(in);
        return false;
    }
    std::vector<char> chunk(kCopyChunk);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out, chunk.data(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    closeQuietly(in);
    if (::close(out) != 0)
        ok = false;
    return ok;
}

int createExclusive(const std::string& path, bool& alreadyExists, bool ownerOnly)
{
    const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                ownerOnly ? kOwnerOnlyFileMode : kNewFileMode);
    alreadyExists = fd < 0 && errno == EEXIST;
    return fd;
}

ProcessLock lockForProcessLifetime(const std::string& path)
{
    const int fd = openRetrying(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
    if (fd < 0)
        return ProcessLock::unavailable;
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? ProcessLock::heldElsewhere : ProcessLock::unavailable;
    }
    // The descriptor stays open on purpose: the lock goes with it when the process ends, however it ends.
    return ProcessLock::taken;
}

bool writeAll(int descriptor, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t written = ::write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

AppendResult appendToFile(const std::string& path, const void* data, std::size_t count, std::uint64_t limit)
{
    int descriptor = -1;
    do {
        descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return errno == ENOENT ? AppendResult::missingFolder : AppendResult::failed;
    if (limit > 0) {
        // The end offset is the size. fstat would also mark the file's times as seen, which makes the
        // kernel stamp and journal the inode again on every following write (several times the cost).
        // A descriptor that cannot seek (a pipe) has no size to keep below the limit.
        const off_t size = ::lseek(descriptor, 0, SEEK_END);
        if (size > 0 && static_cast<std::uint64_t>(size) > limit) {
            ::close(descriptor);
            return AppendResult::tooLarge;
        }
    }
    bool ok = writeAll(descriptor, data, count);
    if (::close(descriptor) != 0)
        ok = false;
    return ok ? AppendResult::written : AppendResult::failed;
}

bool syncAndClose(int descriptor)
{
    const bool synced = ::fsync(descriptor) == 0;
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    const bool closed = ::close(descriptor) == 0;
    return synced && closed;
}

void closeQuietly(int descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
}

bool renameReplacing(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// The folder part of `path` as the kernel reaches it (every link and ".." resolved on disk), with the
// name joined back on; none, with errno telling why, when that folder cannot be reached or named.
std::optional<std::string> inResolvedFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EISDIR; // a link naming a folder: no file can take its place
        return std::nullopt;
    }
    const std::string folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/")
                                                                                            : path.substr(0, slash);
    char* resolved = ::realpath(folder.c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    if (result.back() != '/')
        result += '/';
    result += name;
    if (result.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return std::nullopt;
    }
    return result;
}

} // namespace

std::optional<std::string> pathBehindLinks(const std::string& path)
{
    constexpr int kMaxLinks = 40; // the kernel's own bound on links followed in one lookup
    std::string current = path;
    for (int followed = 0; followed <= kMaxLinks; ++followed) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            // Nothing there (or nothing that can be asked) is no link: the write itself tells what is wrong.
            if (followed == 0)
                return current;
            // The temporary file must stand in the folder the rename reaches: resolved on disk, since
            // "linked/.." read as text names another folder than the kernel's.
            return inResolvedFolder(current);
        }
        std::string target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1, '\0');
        for (;;) {
            const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
            if (length < 0)
                return std::nullopt;
            if (static_cast<std::size_t>(length) < target.size()) {
                target.resize(static_cast<std::size_t>(length));
                break;
            }
            target.resize(target.size() * 2); // the link was changed since lstat
        }
        if (target.empty()) {
            errno = ENOENT;
            return std::nullopt;
        }
        if (target.front() != '/') {
            // Read from the link's own folder as the kernel reaches it, so that the text stays a path the
            // kernel follows the same way, however many links deep.
            const std::optional<std::string> link = inResolvedFolder(current);
            if (!link)
                return std::nullopt;
            target = link->substr(0, link->rfind('/') + 1) + target;
        }
        if (target.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        current = std::move(target);
    }
    errno = ELOOP;
    return std::nullopt;
}

std::optional<std::uint32_t> keepModeOf(int descriptor, const std::string& replaced)
{
    struct stat old {};
    struct stat made {};
    if (::lstat(replaced.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || ::fstat(descriptor, &made) != 0)
        return std::nullopt;
    mode_t mode = old.st_mode & 0777; // never set-id bits on a file written anew
    if (old.st_uid != made.st_uid || old.st_gid != made.st_gid) {
        // Only a privileged process can give the file away; the group is kept when this user is in it.
        if (::fchown(descriptor, old.st_uid, old.st_gid) != 0 && old.st_gid != made.st_gid
            && ::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0)
            mode &= ~static_cast<mode_t>(070); // the group it would go to is not the one that was let in
    }
    // A failure (a file system without modes) leaves the default, as before.
    ::fchmod(descriptor, mode | S_IWUSR);
    return static_cast<std::uint32_t>(mode);
}

bool setModeOf(const std::string& path, std::uint32_t mode)
{
    const int fd = openRetrying(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool set = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
    ::close(fd);
    return set;
}

bool syncFolder(const std::string& folder)
{
    const int fd = openRetrying(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool forEachFolderEntry(const std::string& folder, const std::function<bool(std::string_view)>& entry)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return false;
    for (;;) {
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (item == nullptr)
            break; // the end, or an error that ends the scan
        const std::string_view name(item->d_name);
        if (name == "." || name == "..")
            continue;
        if (!entry(name))
            break;
    }
    ::closedir(dir);
    return true;
}

std::optional<std::string> resolvedPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string currentFolder()
{
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr)
        return {};
    std::string result(cwd);
    std::free(cwd);
    return result;
}

std::string executablePath()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

std::string modulePathContaining(const void* address)
{
    Dl_info info {};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return executablePath();
    // The main program's entry comes back as it was started (maybe relative); ask the kernel instead.
    const std::optional<std::string> resolved = resolvedPath(info.dli_fname);
    const std::string exe = executablePath();
    if (resolved && *resolved == resolvedPath(exe).value_or(exe))
        return exe;
    return resolved.value_or(info.dli_fname);
}

std::string homeFromUserDatabase()
{
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : kUserBufferFallback);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
        || found->pw_dir == nullptr)
        return {};
    return found->pw_dir;
}

} // namespace pelorin::platform
