/*
 * Writes bytes to a file through the C runtime and mirrors the file position in a counter. If the
 * constructor cannot open the path, the handle stays null and write, setPosition and flush all
 * return false.
 */
#include "pelorin/formats/FileOutputStream.h"

namespace pelorin::formats {

namespace {
constexpr std::size_t bufferSize = 65536;
static_assert(sizeof(long) >= 8, "file positions need a 64-bit long");
} // namespace

FileOutputStream::FileOutputStream(const std::string& path)
{
    file_ = std::fopen(path.c_str(), "wb");
    // setvbuf must come before any other operation on the stream.
    if (file_ != nullptr)
        std::setvbuf(file_, nullptr, _IOFBF, bufferSize);
}

FileOutputStream::~FileOutputStream()
{
    if (file_ != nullptr)
        std::fclose(file_);
}

bool FileOutputStream::write(const void* source, std::int64_t count)
{
    if (file_ == nullptr || count < 0)
        return false;
    if (count == 0)
        return true;
    const auto written = std::fwrite(source, 1, static_cast<std::size_t>(count), file_);
    // A short write still moves the position by the bytes accepted, then returns false.
    position_ += static_cast<std::int64_t>(written);
    return static_cast<std::int64_t>(written) == count;
}

bool FileOutputStream::setPosition(std::int64_t position)
{
    if (file_ == nullptr || position < 0 || std::fseek(file_, static_cast<long>(position), SEEK_SET) != 0)
        return false;
    position_ = position;
    return true;
}

bool FileOutputStream::flush()
{
    return file_ != nullptr && std::fflush(file_) == 0;
}

} // namespace pelorin::formats
