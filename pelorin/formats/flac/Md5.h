#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelorin {

// The MD5 digest, fed in pieces. The FLAC writer stores the digest of the samples it encoded.
class Md5 {
public:
    Md5() { reset(); }

    void reset();
    void update(const void* bytes, std::size_t count);
    // The 16-byte digest; the object is reset and can start the next digest at once.
    std::array<std::uint8_t, 16> finish();

private:
    void compress(const std::uint8_t* block);

    std::uint32_t state_[4] = {};
    std::uint64_t total_ = 0;
    std::uint8_t buffer_[64] = {};
    std::size_t fill_ = 0;
};

} // namespace pelorin
