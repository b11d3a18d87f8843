#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace pelorin {

// Packs bits least significant first, as Vorbis packets are read; `finish` pads a partial last byte
// with zero bits.
class VorbisBitWriter {
public:
    // Up to 32 bits at a time.
    void write(std::uint32_t value, int bits)
    {
        if (bits == 0)
            return;
        const std::uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : (std::uint64_t(1) << bits) - 1;
        accumulator_ |= (std::uint64_t(value) & mask) << bitCount_;
        bitCount_ += bits;
        while (bitCount_ > 7) {
            bytes_.push_back(std::uint8_t(accumulator_));
            accumulator_ >>= 8;
            bitCount_ -= 8;
        }
    }
    void text(const char* s)
    {
        for (; *s != 0; ++s)
            write(std::uint8_t(*s), 8);
    }
    void finish()
    {
        if (bitCount_ > 0)
            bytes_.push_back(std::uint8_t(accumulator_));
        accumulator_ = 0;
        bitCount_ = 0;
    }
    std::size_t bitsWritten() const { return bytes_.size() * 8 + std::size_t(bitCount_); }
    // The finished bytes; the writer starts empty again.
    std::vector<std::uint8_t> take()
    {
        finish();
        return std::exchange(bytes_, {});
    }
    void clear()
    {
        bytes_.clear();
        accumulator_ = 0;
        bitCount_ = 0;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t accumulator_ = 0;
    int bitCount_ = 0;
};

} // namespace pelorin
