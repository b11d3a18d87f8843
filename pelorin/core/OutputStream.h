#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

// A destination for raw bytes with a movable position.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Writes `count` bytes at the position; true when every byte was taken.
    virtual bool write(const void* source, std::size_t count) = 0;
    // Pushes buffered bytes to their destination. Streams that can fail here say so through their
    // own status (see FileOutputStream::failed).
    virtual void flush() = 0;
    virtual std::int64_t getPosition() = 0;
    virtual bool setPosition(std::int64_t position) = 0;

protected:
    OutputStream() = default;
    OutputStream(const OutputStream&) = default;
    OutputStream& operator=(const OutputStream&) = default;
};

} // namespace pelorin
