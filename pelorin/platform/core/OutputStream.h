#pragma once

#include <cstdint>

namespace pelorin {

// A destination for bytes with a movable position: files, memory and the encoders' outputs all write
// through this one interface.
class OutputStream {
public:
    virtual ~OutputStream() = default;

    // Writes `count` bytes at the position; true when every byte was taken.
    virtual bool write(const void* source, std::int64_t count) = 0;
    virtual bool setPosition(std::int64_t position) = 0;
    virtual std::int64_t getPosition() = 0;
    // Pushes buffered bytes to their destination; false when that failed.
    virtual bool flush() = 0;

protected:
    OutputStream() = default;
    OutputStream(const OutputStream&) = default;
    OutputStream& operator=(const OutputStream&) = default;
};

} // namespace pelorin
