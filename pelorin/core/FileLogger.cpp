/*
 * Appends time-stamped lines to a log file and keeps its size near a limit by cutting away the
 * oldest part. Construction trims first and then writes the session header. Each message is
 * appended under a shared lock; when the append reports the file as too large, the same message is
 * written again after a trim under the exclusive lock.
 */
#include "pelorin/core/FileLogger.h"

#include "pelorin/core/Time.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

namespace pelorin {

namespace {
// The line that opens every session of the log.
constexpr std::string_view kSessionRule = "\n**********************************************************\n";

// The local time a line starts with. It changes once a second, so each thread keeps the last one rather
// than converting and formatting the time for every line.
const std::string& lineStamp()
{
    // No real time has this value, so a thread's first call always formats.
    thread_local std::int64_t second = std::numeric_limits<std::int64_t>::min();
    thread_local std::string stamp;
    const Time now = Time::now();
    if (now.wholeSeconds() != second) {
        stamp = now.formatted("%Y-%m-%d %H:%M:%S");
        second = now.wholeSeconds();
    }
    return stamp;
}
} // namespace

FileLogger::FileLogger(const File& file, std::string_view welcomeText, std::int64_t maxSizeBytes)
    : file_(file), maxSize_(maxSizeBytes)
{
    const std::unique_lock lock(lock_);
    trimLocked();
    std::string block(kSessionRule);
    block += Time::now().toISO8601(false, true);
    block += '\n';
    if (!welcomeText.empty()) {
        block += welcomeText;
        block += '\n';
    }
    started_ = file_.appendBytes(block.data(), block.size());
}

void FileLogger::logMessage(std::string_view message)
{
    const std::string& stamp = lineStamp();
    std::string line;
    line.reserve(stamp.size() + 3 + message.size());
    line += stamp;
    line += "  ";
    line += message;
    line += '\n';
    const auto limit = maxSize_ > 0 ? static_cast<std::uint64_t>(maxSize_) : 0;
    bool tooLarge = false;
    {
        // Writers share the lock with each other but not with a cut, which would lose a line
        // appended between its read and its replacement.
        const std::shared_lock lock(lock_);
        file_.appendBytesBelow(line.data(), line.size(), limit, tooLarge);
    }
    if (tooLarge) {
        // Cut alone, then write: other writers wait for the cut.
        const std::unique_lock lock(lock_);
        // If another thread has cut the file in the meantime, this finds it small enough and
        // returns at once.
        trimLocked();
        file_.appendBytes(line.data(), line.size());
    }
}

void FileLogger::trimIfTooLarge()
{
    const std::unique_lock lock(lock_);
    trimLocked();
}

// The caller must hold lock_ exclusively. A limit of 0 or less turns trimming off.
void FileLogger::trimLocked()
{
    if (maxSize_ <= 0)
        return;
    const std::uint64_t size = file_.getSize();
    if (size <= static_cast<std::uint64_t>(maxSize_))
        return;
    const auto bytes = file_.readBytes();
    if (!bytes)
        return;
    const auto length = static_cast<std::int64_t>(bytes->size());
    const std::int64_t half = maxSize_ / 2;
    // With a limit of 1000 and 1200 bytes, the search starts at 700; a newline at 730 keeps bytes
    // 730 to 1199, so no partial line is left at the front.
    const std::int64_t start = std::max<std::int64_t>(length - half, 0);
    const std::int64_t searchEnd = std::min(start + std::min(half, length), length);
    const auto first = bytes->begin() + start;
    const auto newline = std::find(first, bytes->begin() + searchEnd, std::uint8_t {'\n'});
    if (newline == bytes->begin() + searchEnd) {
        // No line break in the tail means no whole line to keep, so the log is emptied.
        file_.replaceContents(nullptr, 0);
        return;
    }
    const auto keptStart = static_cast<std::size_t>(newline - bytes->begin());
    file_.replaceContents(bytes->data() + keptStart, bytes->size() - keptStart);
}

} // namespace pelorin
