#include "pelorin/formats/flac/FlacFrameDecoder.h"

#include "pelorin/formats/Crc.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pelorin {

namespace {

// Zero bytes supplied past the end stop being counted here, so the counter cannot overflow; by then
// every completeness check has long failed.
constexpr std::int64_t overrunLimit = 0xFFFFFF;

// Reads a frame most significant bit first. Past the end it supplies zero bits and counts them, so a read
// beyond the data is detected afterwards by one comparison instead of a check in every step.
class BitReader {
public:
    BitReader(const std::uint8_t* begin, const std::uint8_t* end) : position_(begin), end_(end) {}

    bool overran() const { return valid_ < overrun_; }
    // Whole bytes read so far; only meaningful while not overrun. The zero bytes supplied past the end never
    // moved the position, so only the real bits left in the cache are given back.
    std::size_t bytesConsumed(const std::uint8_t* begin) const
    {
        return std::size_t(position_ - begin) - std::size_t((valid_ - overrun_) / 8);
    }

    // k ≤ 57.
    std::uint64_t readUnsigned(int k)
    {
        if (k == 0)
            return 0;
        if (valid_ < k)
            refill();
        const std::uint64_t value = cache_ >> (64 - k);
        cache_ <<= k;
        valid_ -= k;
        return value;
    }

    std::int64_t readSignedSmall(int k)
    {
        if (k == 0)
            return 0;
        const std::uint64_t u = readUnsigned(k);
        return std::int64_t(u << (64 - k)) >> (64 - k);
    }

    // k ≤ 64, in two halves above 32 bits.
    std::int64_t readSigned(int k)
    {
        if (k <= 32)
            return readSignedSmall(k);
        const std::uint64_t high = readUnsigned(k - 32);
        const std::uint64_t u = high << 32 | readUnsigned(32);
        return std::int64_t(u << (64 - k)) >> (64 - k);
    }

    std::uint32_t readUnary()
    {
        std::uint32_t count = 0;
        for (;;) {
            if (valid_ > 0) {
                const int zeros = std::countl_zero(cache_);
                if (zeros < valid_) {
                    cache_ = (cache_ << zeros) << 1;
                    valid_ -= zeros + 1;
                    return count + std::uint32_t(zeros);
                }
                count += std::uint32_t(valid_);
                cache_ = 0;
                valid_ = 0;
            }
            // Only zero bits remain: a cut frame must not keep this loop going.
            if (overrun_ > 0)
                return count;
            refill();
        }
    }

    // One Rice-coded value before folding back to signed: unary quotient, then `parameter` low bits.
    std::uint32_t readRice(int parameter)
    {
        if (valid_ < 32)
            refill();
        if (cache_ != 0) {
            const int zeros = std::countl_zero(cache_);
            if (zeros + 1 + parameter <= valid_) {
                std::uint64_t rest = (cache_ << zeros) << 1;
                std::uint32_t low = 0;
                if (parameter > 0) {
                    low = std::uint32_t(rest >> (64 - parameter));
                    rest <<= parameter;
                }
                cache_ = rest;
                valid_ -= zeros + 1 + parameter;
                return (std::uint32_t(zeros) << parameter) | low;
            }
        }
        const std::uint32_t quotient = readUnary();
        const auto low = std::uint32_t(readUnsigned(parameter));
        return parameter < 32 ? (quotient << parameter) | low : low;
    }

    void alignToByte()
    {
        const int drop = valid_ % 8;
        cache_ <<= drop;
        valid_ -= drop;
    }

private:
    // Tops the cache up to at least 57 valid bits.
    void refill()
    {
        if (end_ - position_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, position_, 8);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            const int bytes = (64 - valid_) >> 3;
            const int bits = bytes * 8;
            // Bits of a partial byte below the valid ones are real data already: the OR leaves them as they are.
            cache_ |= (word >> (64 - bits)) << (64 - bits - valid_);
            position_ += bytes;
            valid_ += bits;
            return;
        }
        while (valid_ <= 56) {
            if (position_ < end_) {
                cache_ |= std::uint64_t(*position_++) << (56 - valid_);
            } else if (overrun_ <= overrunLimit) {
                overrun_ += 8;
            }
            valid_ += 8;
        }
    }

    const std::uint8_t* position_;
    const std::uint8_t* end_;
    std::uint64_t cache_ = 0;
    int valid_ = 0;
    std::int64_t overrun_ = 0;
};

bool decodeResidual(BitReader& in, std::uint32_t n, std::uint32_t order, std::int64_t* x)
{
    const auto method = in.readUnsigned(2);
    if (method > 1)
        return false;
    const int parameterBits = method == 0 ? 4 : 5;
    const std::uint32_t escape = method == 0 ? 15 : 31;
    const auto partitionOrder = std::uint32_t(in.readUnsigned(4));
    const std::uint32_t partitionSize = n >> partitionOrder;
    if (partitionSize < order || (n & ((1u << partitionOrder) - 1)) != 0)
        return false;
    std::int64_t* out = x + order;
    for (std::uint32_t j = 0; j < (1u << partitionOrder); ++j) {
        const std::uint32_t count = j == 0 ? partitionSize - order : partitionSize;
        const auto parameter = std::uint32_t(in.readUnsigned(parameterBits));
        if (parameter == escape) {
            const auto width = int(in.readUnsigned(5));
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = in.readSignedSmall(width);
        } else {
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t u = in.readRice(int(parameter));
                out[i] = std::int32_t((u >> 1) ^ (0u - (u & 1)));
            }
        }
        out += count;
        if (in.overran())
            return false;
    }
    return true;
}

// Prediction sums wrap in unsigned arithmetic: hostile coefficients and warm-ups must not overflow a signed
// type, and valid streams never come near the wrap.
void restoreFixed(std::int64_t* x, std::uint32_t n, std::uint32_t order)
{
    auto* u = reinterpret_cast<std::uint64_t*>(x);
    switch (order) {
    case 1:
        for (std::uint32_t i = 1; i < n; ++i)
            u[i] += u[i - 1];
        break;
    case 2:
        for (std::uint32_t i = 2; i < n; ++i)
            u[i] += 2 * u[i - 1] - u[i - 2];
        break;
    case 3:
        for (std::uint32_t i = 3; i < n; ++i)
            u[i] += 3 * u[i - 1] - 3 * u[i - 2] + u[i - 3];
        break;
    case 4:
        for (std::uint32_t i = 4; i < n; ++i)
            u[i] += 4 * u[i - 1] - 6 * u[i - 2] + 4 * u[i - 3] - u[i - 4];
        break;
    default:
        break;
    }
}

template <std::uint32_t Order>
void restoreLpcFixedOrder(std::uint64_t* u, std::uint32_t n, const std::int32_t* c, int shift)
{
    std::uint64_t coefficient[Order];
    for (std::uint32_t j = 0; j < Order; ++j)
        coefficient[j] = std::uint64_t(std::int64_t(c[j]));
    for (std::uint32_t i = Order; i < n; ++i) {
        std::uint64_t sum = 0;
        for (std::uint32_t j = 0; j < Order; ++j)
            sum += coefficient[j] * u[i - 1 - j];
        u[i] += std::uint64_t(std::int64_t(sum) >> shift);
    }
}

void restoreLpc(std::int64_t* x, std::uint32_t n, std::uint32_t order, const std::int32_t* c, int shift)
{
    auto* u = reinterpret_cast<std::uint64_t*>(x);
    switch (order) {
    case 1: return restoreLpcFixedOrder<1>(u, n, c, shift);
    case 2: return restoreLpcFixedOrder<2>(u, n, c, shift);
    case 3: return restoreLpcFixedOrder<3>(u, n, c, shift);
    case 4: return restoreLpcFixedOrder<4>(u, n, c, shift);
    case 5: return restoreLpcFixedOrder<5>(u, n, c, shift);
    case 6: return restoreLpcFixedOrder<6>(u, n, c, shift);
    case 7: return restoreLpcFixedOrder<7>(u, n, c, shift);
    case 8: return restoreLpcFixedOrder<8>(u, n, c, shift);
    case 10: return restoreLpcFixedOrder<10>(u, n, c, shift);
    case 12: return restoreLpcFixedOrder<12>(u, n, c, shift);
    case 16: return restoreLpcFixedOrder<16>(u, n, c, shift);
    case 32: return restoreLpcFixedOrder<32>(u, n, c, shift);
    default: break;
    }
    for (std::uint32_t i = order; i < n; ++i) {
        std::uint64_t sum = 0;
        for (std::uint32_t j = 0; j < order; ++j)
            sum += std::uint64_t(std::int64_t(c[j])) * u[i - 1 - j];
        u[i] += std::uint64_t(std::int64_t(sum) >> shift);
    }
}

bool decodeSubframe(BitReader& in, std::uint32_t n, int width, std::int64_t* x)
{
    if (in.readUnsigned(1) != 0)
        return false;
    const auto type = std::uint32_t(in.readUnsigned(6));
    int wasted = 0;
    if (in.readUnsigned(1) != 0) {
        const std::uint32_t k = in.readUnary() + 1;
        if (k >= std::uint32_t(width))
            return false;
        wasted = int(k);
    }
    const int w = width - wasted;
    if (type == 0) {
        const std::int64_t value = in.readSigned(w);
        std::fill(x, x + n, value);
    } else if (type == 1) {
        for (std::uint32_t i = 0; i < n; ++i)
            x[i] = in.readSigned(w);
    } else if (type >= 8 && type <= 12) {
        const std::uint32_t order = type - 8;
        if (order > n)
            return false;
        for (std::uint32_t i = 0; i < order; ++i)
            x[i] = in.readSigned(w);
        if (!decodeResidual(in, n, order, x))
            return false;
        restoreFixed(x, n, order);
    } else if (type >= 32) {
        const std::uint32_t order = type - 31;
        if (order > n)
            return false;
        for (std::uint32_t i = 0; i < order; ++i)
            x[i] = in.readSigned(w);
        const int precision = int(in.readUnsigned(4)) + 1;
        if (precision == 16)
            return false;
        const auto shift = int(in.readSignedSmall(5));
        if (shift < 0)
            return false;
        std::int32_t coefficients[32];
        for (std::uint32_t j = 0; j < order; ++j)
            coefficients[j] = std::int32_t(in.readSignedSmall(precision));
        if (in.overran() || !decodeResidual(in, n, order, x))
            return false;
        restoreLpc(x, n, order, coefficients, shift);
    } else {
        return false;
    }
    if (wasted > 0)
        for (std::uint32_t i = 0; i < n; ++i)
            x[i] = std::int64_t(std::uint64_t(x[i]) << wasted);
    return !in.overran();
}

// The frame or sample number: 1 to 7 bytes, a lead byte giving the count, as UTF-8 extended to 36 bits.
// Returns the bytes used, or 0 when the coding is invalid or the bytes run out.
std::size_t readCodedNumber(const std::uint8_t* p, std::size_t available, std::uint64_t& number)
{
    const std::uint8_t lead = p[0];
    std::size_t extra;
    if ((lead & 0x80) == 0) {
        number = lead;
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        number = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        number = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        number = lead & 0x07;
    } else if ((lead & 0xFC) == 0xF8) {
        extra = 4;
        number = lead & 0x03;
    } else if ((lead & 0xFE) == 0xFC) {
        extra = 5;
        number = lead & 0x01;
    } else if (lead == 0xFE) {
        extra = 6;
        number = 0;
    } else {
        return 0;
    }
    if (extra + 1 > available)
        return 0;
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        number = number << 6 | (p[i] & 0x3F);
    }
    return extra + 1;
}

} // namespace

bool FlacFrameDecoder::parseHeader(const std::uint8_t* b, std::size_t available, const FlacStreamInfo& info, FlacFrameHeader& h)
{
    if (available < 6 || b[0] != 0xFF || (b[1] & 0xFE) != 0xF8)
        return false;
    h.variableBlocking = (b[1] & 1) != 0;
    const std::uint32_t blockCode = b[2] >> 4;
    const std::uint32_t rateCode = b[2] & 0x0F;
    const std::uint32_t assignment = b[3] >> 4;
    const std::uint32_t sizeCode = (b[3] >> 1) & 7;
    if ((b[3] & 1) != 0 || blockCode == 0 || rateCode == 15 || assignment > 10 || sizeCode == 3)
        return false;
    const std::size_t numberLength = readCodedNumber(b + 4, available - 4, h.codedNumber);
    if (numberLength == 0 || available < 7 + numberLength)
        return false;
    std::size_t at = 4 + numberLength;
    const auto need = [&](std::size_t bytes) { return at + bytes < available; };
    if (blockCode == 1) {
        h.blockSize = 192;
    } else if (blockCode <= 5) {
        h.blockSize = 576u << (blockCode - 2);
    } else if (blockCode == 6) {
        if (!need(1))
            return false;
        h.blockSize = b[at] + 1u;
        at += 1;
    } else if (blockCode == 7) {
        if (!need(2))
            return false;
        h.blockSize = (std::uint32_t(b[at]) << 8 | b[at + 1]) + 1u;
        at += 2;
    } else {
        h.blockSize = 256u << (blockCode - 8);
    }
    // The rate of a frame is never used: the stream's is that of STREAMINFO.
    if (rateCode == 12)
        at += 1;
    else if (rateCode == 13 || rateCode == 14)
        at += 2;
    if (at >= available || crc8(b, at) != b[at])
        return false;
    h.headerLength = std::uint32_t(at + 1);
    static constexpr std::uint32_t depths[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h.bitsPerSample = sizeCode == 0 ? info.bitsPerSample : depths[sizeCode];
    h.channelAssignment = assignment;
    h.channels = assignment <= 7 ? assignment + 1 : 2;
    return h.bitsPerSample != 0 && h.channels == info.channels;
}

FlacFrameDecoder::Outcome FlacFrameDecoder::decodeFrame(const std::uint8_t* bytes, std::size_t available)
{
    if (available < 6)
        return needMoreBytes;
    FlacFrameHeader& h = header_;
    if (!parseHeader(bytes, available, info_, h))
        return invalid;
    const std::uint32_t n = h.blockSize;
    BitReader in(bytes + h.headerLength, bytes + available);
    for (std::uint32_t c = 0; c < h.channels; ++c) {
        if (work_[c].size() < n)
            work_[c].resize(n);
        const bool side = (h.channelAssignment == 9 && c == 0) || ((h.channelAssignment == 8 || h.channelAssignment == 10) && c == 1);
        const int width = int(h.bitsPerSample) + (side ? 1 : 0);
        if (!decodeSubframe(in, n, width, work_[c].data()))
            return in.overran() ? needMoreBytes : invalid;
    }
    in.alignToByte();
    const auto footer = std::uint16_t(in.readUnsigned(16));
    if (in.overran())
        return needMoreBytes;
    h.frameLength = std::uint32_t(h.headerLength + in.bytesConsumed(bytes + h.headerLength));
    for (std::uint32_t c = 0; c < h.channels; ++c)
        if (output_[c].size() < n)
            output_[c].resize(n);
    const int shift = leftJustified_ ? 32 - int(h.bitsPerSample) : 0;
    const auto low32 = [shift](std::uint64_t v) { return std::int32_t(std::uint32_t(v) << shift); };
    const auto* w0 = reinterpret_cast<const std::uint64_t*>(work_[0].data());
    const auto* w1 = h.channels > 1 ? reinterpret_cast<const std::uint64_t*>(work_[1].data()) : nullptr;
    std::int32_t* out0 = output_[0].data();
    std::int32_t* out1 = h.channels > 1 ? output_[1].data() : nullptr;
    switch (h.channelAssignment) {
    case 8:
        for (std::uint32_t i = 0; i < n; ++i) {
            out0[i] = low32(w0[i]);
            out1[i] = low32(w0[i] - w1[i]);
        }
        break;
    case 9:
        for (std::uint32_t i = 0; i < n; ++i) {
            out0[i] = low32(w0[i] + w1[i]);
            out1[i] = low32(w1[i]);
        }
        break;
    case 10:
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t mid = (w0[i] << 1) | (w1[i] & 1);
            out0[i] = low32(std::uint64_t(std::int64_t(mid + w1[i]) >> 1));
            out1[i] = low32(std::uint64_t(std::int64_t(mid - w1[i]) >> 1));
        }
        break;
    default:
        for (std::uint32_t c = 0; c < h.channels; ++c) {
            const std::int64_t* w = work_[c].data();
            std::int32_t* out = output_[c].data();
            for (std::uint32_t i = 0; i < n; ++i)
                out[i] = low32(std::uint64_t(w[i]));
        }
        break;
    }
    // The footer guards the whole frame: a damaged body must not play as noise.
    if (crc16(bytes, h.frameLength - 2) != footer)
        return damaged;
    return decoded;
}

} // namespace pelorin
