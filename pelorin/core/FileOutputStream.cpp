/*
 * Passes bytes to a stdio handle that a constructor opens and close() releases. While the handle
 * is null, because opening failed or the stream was closed, write, flush, setPosition and close
 * return false. Failures gather in failed_, and position_ is counted here rather than asked of the
 * runtime.
 */
#include "pelorin/core/FileOutputStream.h"

namespace pelorin {

namespace {
constexpr std::size_t kBufferSize = 65536;
static_assert(sizeof(long) >= 8, "file positions need a 64-bit long");
} // namespace

FileOutputStream::FileOutputStream(const File& file, int mode) : file_(file)
{
    // A failure here shows as a failed open just below.
    file_.getParent().createFolders();
    handle_ = file_.openStdio(mode == append ? "ab" : "wb");
    if (handle_ == nullptr)
        return;
    // Must come before any other operation on the stream, so it precedes the seek.
    std::setvbuf(handle_, nullptr, _IOFBF, kBufferSize);
    // An append stream may report 0 until its first write; after this seek a 500-byte file starts
    // at 500.
    if (mode == append && std::fseek(handle_, 0, SEEK_END) == 0) {
        const long end = std::ftell(handle_);
        position_ = end > 0 ? end : 0;
    }
}

FileOutputStream::FileOutputStream(const std::string& path)
    : file_(path), handle_(path.empty() ? nullptr : std::fopen(path.c_str(), "wbe"))
{
    if (handle_ != nullptr)
        std::setvbuf(handle_, nullptr, _IOFBF, kBufferSize);
}

FileOutputStream::~FileOutputStream() { close(); }

bool FileOutputStream::write(const void* source, std::int64_t count)
{
    if (handle_ == nullptr || count < 0)
        return false;
    if (count == 0)
        return true;
    const std::size_t taken = std::fwrite(source, 1, static_cast<std::size_t>(count), handle_);
    // Counts a short write too: 60 of 100 bytes taken moves the position by 60.
    position_ += static_cast<std::int64_t>(taken);
    if (taken < static_cast<std::size_t>(count)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool FileOutputStream::flush()
{
    if (handle_ == nullptr)
        return false;
    if (std::fflush(handle_) != 0)
        failed_ = true;
    return !failed_;
}

std::int64_t FileOutputStream::getPosition() { return position_; }

bool FileOutputStream::setPosition(std::int64_t position)
{
    if (handle_ == nullptr || position < 0)
        return false;
    if (std::fseek(handle_, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    position_ = position;
    return true;
}

bool FileOutputStream::close()
{
    if (handle_ == nullptr)
        return false;
    flush();
    if (std::fclose(handle_) != 0)
        failed_ = true;
    // fclose ends the handle even when it fails, so the destructor's later close must find null.
    handle_ = nullptr;
    return !failed_;
}

} // namespace pelorin
