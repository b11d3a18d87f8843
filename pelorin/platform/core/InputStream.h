#pragma once

#include <cstdint>

namespace pelorin {

// A source of bytes with a movable position: files, memory and the decoders' inputs all read through
// this one interface. Positions are 64-bit so files past 4 GiB work.
class InputStream {
public:
    virtual ~InputStream() = default;

    // Copies up to `count` bytes from the current position and advances it; 0 at the end or on failure.
    virtual std::int64_t read(void* destination, std::int64_t count) = 0;
    virtual bool setPosition(std::int64_t position) = 0;
    virtual std::int64_t getPosition() = 0;
    // -1 when unknown: readers then never end a chunk walk at the length.
    virtual std::int64_t getLength() = 0;

protected:
    InputStream() = default;
    InputStream(const InputStream&) = default;
    InputStream& operator=(const InputStream&) = default;
};

// Reads exactly `count` bytes, going on after short reads; false when the stream ends or fails first.
inline bool readExactly(InputStream& stream, void* destination, std::int64_t count)
{
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::int64_t done = 0; done < count;) {
        const auto n = stream.read(out + done, count - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace pelorin
