#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

// A source of raw bytes with a known length and a movable position.
class InputStream {
public:
    virtual ~InputStream() = default;

    virtual std::int64_t getLength() = 0;
    virtual bool isAtEnd() = 0;
    // Copies up to `count` bytes into `destination`; returns how many were copied (0 at the end).
    virtual std::size_t read(void* destination, std::size_t count) = 0;
    virtual std::int64_t getPosition() = 0;
    virtual bool setPosition(std::int64_t position) = 0;
    // Advances by reading and discarding; stops quietly at the end.
    virtual void skip(std::int64_t count);

protected:
    InputStream() = default;
    InputStream(const InputStream&) = default;
    InputStream& operator=(const InputStream&) = default;
};

} // namespace pelorin
