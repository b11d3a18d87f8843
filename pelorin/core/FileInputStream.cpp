#include "pelorin/core/FileInputStream.h"

#include <algorithm>

namespace pelorin {

FileInputStream::FileInputStream(const File& file) : file_(file), handle_(file_.openStdio("rb"))
{
    if (handle_ == nullptr)
        return;
    if (std::fseek(handle_, 0, SEEK_END) == 0) {
        const long end = std::ftell(handle_);
        length_ = end > 0 ? end : 0;
    }
    std::fseek(handle_, 0, SEEK_SET);
}

FileInputStream::~FileInputStream()
{
    if (handle_ != nullptr)
        std::fclose(handle_);
}

std::int64_t FileInputStream::getLength() { return length_; }

bool FileInputStream::isAtEnd() { return position_ >= length_; }

std::size_t FileInputStream::read(void* destination, std::size_t count)
{
    if (count == 0 || handle_ == nullptr)
        return 0;
    const std::size_t got = std::fread(destination, 1, count, handle_);
    position_ += static_cast<std::int64_t>(got);
    return got;
}

std::int64_t FileInputStream::getPosition() { return position_; }

bool FileInputStream::setPosition(std::int64_t position)
{
    if (handle_ == nullptr)
        return false;
    const std::int64_t clamped = std::clamp<std::int64_t>(position, 0, length_);
    if (std::fseek(handle_, static_cast<long>(clamped), SEEK_SET) != 0)
        return false;
    position_ = clamped;
    return true;
}

} // namespace pelorin
