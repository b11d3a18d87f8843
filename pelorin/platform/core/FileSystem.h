#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin::platform {

struct PathStatus {
    bool isFolder = false;
    bool isSymbolicLink = false; // only meaningful when the status was taken without following links
    std::uint64_t size = 0;
    bool isRegular = false;       // a plain file: not a folder, device, FIFO or socket
    std::int64_t lastWriteMs = 0; // milliseconds since 1970-01-01 UTC
    std::int64_t lastWriteNs = 0; // the same instant in nanoseconds, for telling quick rewrites apart
    // Together they name the real file or folder, whatever path reached it.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// The status of what is at `path`, or none when nothing is there (or it cannot be asked).
std::optional<PathStatus> statusOf(const std::string& path, bool followLinks);

// The whole content of a regular file of at most `maxBytes` bytes. Never blocks on a FIFO or a device:
// those, folders, larger files and files that cannot be opened or read give none.
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes);
// The same, but once the first `headBytes` (the whole file when it is shorter) are in, `acceptHead` judges
// them: a head it refuses ends the read there and is what is returned, with `headRefused` set.
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes, std::size_t headBytes,
                                           const std::function<bool(std::string_view head)>& acceptHead,
                                           bool& headRefused);

// 0 on success, else the system's error number. `ownerOnly` keeps everyone else out (0700).
int makeFolder(const std::string& path, bool ownerOnly = false);
bool removeFolder(const std::string& path);
// Removes a file or a symbolic link itself.
bool removeNonFolder(const std::string& path);
// Whether `path` is a regular file this process may run.
bool isExecutableFile(const std::string& path);
// 0 when this process may create and remove names in the folder at `path`, else the system's error
// number (EACCES, EROFS, ENOENT, ENOTDIR …).
int folderWriteError(const std::string& path);
// Keeps everyone but the owner out of what is at `path` (0700 for a folder, 0600 for a file).
bool makeOwnerOnly(const std::string& path, bool folder);
// This process's own id.
std::int64_t currentProcessId();
std::string errorText(int errorNumber);
bool errorIsAlreadyExists(int errorNumber);

// Copies the bytes of a regular file over `destination` (created or emptied).
bool copyFileContents(const std::string& source, const std::string& destination);

// Creates `path` for writing only when nothing is there yet, never through a symbolic link.
// Returns the descriptor, or -1 with `alreadyExists` telling a name clash from other errors. `ownerOnly`
// creates it readable and writable by its owner alone (0600).
int createExclusive(const std::string& path, bool& alreadyExists, bool ownerOnly = false);
// Writes everything, retrying short writes and interruptions.
bool writeAll(int descriptor, const void* data, std::size_t count);
// Pushes the file's data to the device, then closes it; false when either step fails.
bool syncAndClose(int descriptor);
void closeQuietly(int descriptor);
enum class ProcessLock { taken, heldElsewhere, unavailable };
// Takes an exclusive lock on the file at `path` (created owner-only when absent, never through a link)
// and keeps it until the process ends. `unavailable`: the file cannot be opened or locked at all.
ProcessLock lockForProcessLifetime(const std::string& path);

enum class AppendResult { written, missingFolder, tooLarge, failed };
// Appends the bytes with one write on a descriptor opened for appending (created when absent), then
// closes it, checking the close. With a limit above 0, a file already larger than it is left alone
// (tooLarge), so that the caller can cut it first.
AppendResult appendToFile(const std::string& path, const void* data, std::size_t count, std::uint64_t limit = 0);
bool renameReplacing(const std::string& from, const std::string& to);
// What a write to `path` replaces: when `path` is a symbolic link, the path at the end of its chain of
// links (each relative target read from its own link's folder), whether or not a file is there yet, in its
// folder as the kernel resolves it (links and ".." resolved, never as text); else `path` itself. None, with
// errno telling why, when the chain loops (ELOOP), its path outgrows PATH_MAX (ENAMETOOLONG), the last
// folder is missing or a link cannot be read.
std::optional<std::string> pathBehindLinks(const std::string& path);
// Gives the file open at `descriptor` the owner and group of the regular file at `replaced`, where this
// process may, and its permission bits (without its group, the group's bits are dropped), yet writable by
// its owner so that it can still be opened to be filled. Answers the bits it is to end with; none when
// nothing regular is there.
std::optional<std::uint32_t> keepModeOf(int descriptor, const std::string& replaced);
// Sets the permission bits of the regular file at `path`, never through a link.
bool setModeOf(const std::string& path, std::uint32_t mode);
// Makes a completed rename in `folder` durable.
bool syncFolder(const std::string& folder);

// Calls `entry` with each name in the folder (never "." or ".."), in the system's order, until it
// answers false. False when the folder could not be opened.
bool forEachFolderEntry(const std::string& folder, const std::function<bool(std::string_view)>& entry);

// The path with every symbolic link resolved, or none when it does not exist.
std::optional<std::string> resolvedPath(const std::string& path);
std::string currentFolder();
std::string executablePath();
// The file of the executable or shared library that holds `address`.
std::string modulePathContaining(const void* address);
// The home folder from the user database, for when $HOME is unset.
std::string homeFromUserDatabase();

} // namespace pelorin::platform
