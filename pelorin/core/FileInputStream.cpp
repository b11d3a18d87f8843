/*
 * Serves reads from a window held in memory and goes to the file only when the wanted position
 * lies outside it. Setting a position changes just a number; the next read compares it with the
 * window's range, then with the place where the file stands, and seeks if those two differ. A
 * stream that failed to open keeps a null handle, so reads give 0 and positions are refused.
 */
#include "pelorin/core/FileInputStream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace pelorin {

namespace {

// Seeks with the full 64-bit range: `long` is 64 bits on the systems we build for.
static_assert(sizeof(long) >= 8, "file positions need a 64-bit long");

bool seekTo(std::FILE* file, std::int64_t position)
{
    return std::fseek(file, static_cast<long>(position), SEEK_SET) == 0;
}

} // namespace

FileInputStream::FileInputStream(const File& file) : FileInputStream(file.getPath()) {}

// The path is opened as it stands ("~" is the File's business); 'e' keeps the descriptor out of
// programs we start.
FileInputStream::FileInputStream(const std::string& path) : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "rbe"))
{
    if (file_ == nullptr)
        return;
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::path(path), error);
    // A size that cannot be read counts as 0: the stream is open, but reads return nothing.
    length_ = error ? 0 : static_cast<std::int64_t>(size);
    buffer_.resize(windowSize);
}

FileInputStream::~FileInputStream()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

bool FileInputStream::setPosition(std::int64_t position)
{
    if (file_ == nullptr || position < 0 || position > length_)
        return false;
    position_ = position;
    return true;
}

std::int64_t FileInputStream::read(void* destination, std::int64_t count)
{
    if (count <= 0 || file_ == nullptr)
        return 0;
    auto* out = static_cast<std::uint8_t*>(destination);
    std::int64_t total = 0;
    for (;;) {
        if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferCount_) {
            const std::int64_t n = std::min(bufferStart_ + bufferCount_ - position_, count - total);
            std::memcpy(out + total, buffer_.data() + (position_ - bufferStart_), static_cast<std::size_t>(n));
            position_ += n;
            total += n;
            if (total == count)
                return total;
            continue;
        }
        if (position_ >= length_)
            return total;
        if (filePosition_ != position_ && !seekTo(file_, position_)) {
            // -1 equals no valid position, so the next read that needs the file has to seek again.
            filePosition_ = -1;
            return total;
        }
        filePosition_ = position_;
        // Never past the length taken at opening, even when the file has grown since.
        const std::int64_t left = length_ - position_;
        // Tests what is still missing, not the whole request: 70000 bytes with 10 left in the
        // window copies those 10, then reads 69990 straight into the destination.
        if (count - total >= windowSize) {
            const auto wanted = static_cast<std::size_t>(std::min(count - total, left));
            const auto got = static_cast<std::int64_t>(std::fread(out + total, 1, wanted, file_));
            position_ += got;
            filePosition_ = got == static_cast<std::int64_t>(wanted) ? position_ : -1;
            bufferCount_ = 0;
            return total + got;
        }
        // With length 100000, reading 10 bytes at 65530 takes 6 from the first window, refills
        // with the remaining 34464 and takes 4 more.
        bufferStart_ = position_;
        const auto wanted = static_cast<std::size_t>(std::min(windowSize, left));
        bufferCount_ = static_cast<std::int64_t>(std::fread(buffer_.data(), 1, wanted, file_));
        filePosition_ = bufferCount_ == static_cast<std::int64_t>(wanted) ? position_ + bufferCount_ : -1;
        // Without this exit a failing read would loop forever; a short refill is still served.
        if (bufferCount_ == 0)
            return total;
    }
}

} // namespace pelorin
