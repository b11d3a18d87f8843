#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pelorin::platform {

// SIGTERM and SIGINT: the first calls `onFirst` on a thread of its own (never inside the signal
// handler), so the program can quit in order; a second ends the process at once with 128 + the signal
// number. Installed once per process; later calls replace the function.
void installQuitSignals(std::function<void()> onFirst);

// A write past the user's file size limit (ulimit -f) then fails with EFBIG, which a save can report,
// instead of ending the process. Child processes started by spawnProcess get the default action back.
void ignoreFileSizeLimitSignal();
// The user's file size limit in bytes, when one is set: past it a write fails with EFBIG whatever the disk holds.
std::optional<std::uint64_t> fileSizeLimit();

// Ends the process now: no exit handlers, no destructors, no flushing of buffered streams.
[[noreturn]] void exitImmediately(int exitCode);

// Bytes the caller may still write on the volume holding `path`; none when the system cannot say.
std::optional<std::uint64_t> freeBytesAvailable(const std::string& path);

// Points descriptor 2 at `path` (created or truncated) and makes stderr unbuffered. Returns a duplicate of
// the descriptor 2 had before, for messages the terminal should still show; -1 when nothing changed.
int redirectStandardError(const std::string& path);

// Writes all bytes to the descriptor, retrying short writes; false on failure.
bool writeToDescriptor(int descriptor, const std::string& text);

} // namespace pelorin::platform
