#include "pelorin/formats/flac/FlacFrameDecoder.h"

#include "pelorin/formats/Crc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace pelorin {

namespace {

// Zero bytes supplied past the end stop being counted here, so the counter cannot overflow; by then
// every completeness check has long failed.
constexpr std::int64_t overrunLimit = 0xFFFFFF;

// Runs step(i) for each i below n, in blocks of eight that the compiler turns into vector code (at -O2 it
// vectorizes only loops whose count it knows), then the rest.
template <typename Step>
void eachSample(std::uint32_t n, Step step)
{
    std::uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::uint32_t k = i; k < i + 8; ++k)
            step(k);
    for (; i < n; ++i)
        step(i);
}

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

    // k ≤ 56.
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

    // `count` Rice-coded residuals with `parameter` low bits, folded back to signed. The cache lives in locals
    // here: stores to `out` may alias the members and would otherwise force them back to memory each value.
    template <typename Sample>
    [[gnu::always_inline]] void readRiceSigned(Sample* out, std::uint32_t count, int parameter)
    {
        std::uint64_t cache = cache_;
        int valid = valid_;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (valid < 32) {
                cache_ = cache;
                valid_ = valid;
                refill();
                cache = cache_;
                valid = valid_;
            }
            std::uint32_t u;
            // Bits past the valid ones are zero: an empty cache counts 64 and takes the slow path.
            const int zeros = std::countl_zero(cache);
            const int used = zeros + 1 + parameter;
            if (used <= valid) {
                // Shifted down with the low bits, the stop bit adds one quotient too many, which the quotient
                // minus one takes back. `used` is below 64, as `valid` always is.
                u = ((std::uint32_t(zeros) - 1) << parameter) + std::uint32_t((cache << zeros) >> (63 - parameter));
                cache <<= used;
                valid -= used;
            } else {
                cache_ = cache;
                valid_ = valid;
                u = readRice(parameter);
                cache = cache_;
                valid = valid_;
            }
            out[i] = Sample(std::int32_t((u >> 1) ^ (0u - (u & 1))));
        }
        cache_ = cache;
        valid_ = valid;
    }

    void alignToByte()
    {
        const int drop = valid_ % 8;
        cache_ <<= drop;
        valid_ -= drop;
    }

private:
    // Tops the cache up to 56 to 63 valid bits: never 64, so a shift by all the valid bits stays defined.
    void refill()
    {
        if (end_ - position_ >= 8) {
            std::uint64_t word;
            std::memcpy(&word, position_, 8);
            if constexpr (std::endian::native == std::endian::little)
                word = __builtin_bswap64(word);
            const int bytes = (63 - valid_) >> 3;
            const int bits = bytes * 8;
            // Bits of a partial byte below the valid ones are real data already: the OR leaves them as they are.
            cache_ |= (word >> (64 - bits)) << (64 - bits - valid_);
            position_ += bytes;
            valid_ += bits;
            return;
        }
        while (valid_ <= 55) {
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

template <typename Sample>
[[gnu::always_inline]] inline bool decodeResidualWith(BitReader& in, std::uint32_t n, std::uint32_t order, Sample* x)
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
    Sample* out = x + order;
    for (std::uint32_t j = 0; j < (1u << partitionOrder); ++j) {
        const std::uint32_t count = j == 0 ? partitionSize - order : partitionSize;
        const auto parameter = std::uint32_t(in.readUnsigned(parameterBits));
        if (parameter == escape) {
            const auto width = int(in.readUnsigned(5));
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = Sample(in.readSignedSmall(width));
        } else {
            in.readRiceSigned(out, count, int(parameter));
        }
        out += count;
        if (in.overran())
            return false;
    }
    return true;
}

bool decodeResidual(BitReader& in, std::uint32_t n, std::uint32_t order, std::int64_t* x)
{
    return decodeResidualWith(in, n, order, x);
}

bool decodeResidualPlain(BitReader& in, std::uint32_t n, std::uint32_t order, std::int32_t* x)
{
    return decodeResidualWith(in, n, order, x);
}

#if defined(__x86_64__)
// Each Rice value waits on a count of leading zeros: lzcnt gives it in one cycle where the baseline's bsr takes
// several, which made decoding a tenth slower.
__attribute__((target("lzcnt"))) bool decodeResidualLzcnt(BitReader& in, std::uint32_t n, std::uint32_t order, std::int32_t* x)
{
    return decodeResidualWith(in, n, order, x);
}

// Asked of the processor itself: not every compiler's __builtin_cpu_supports knows lzcnt.
bool processorHasLzcnt()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0 && (c & bit_LZCNT) != 0;
}
#endif

bool decodeResidual(BitReader& in, std::uint32_t n, std::uint32_t order, std::int32_t* x)
{
#if defined(__x86_64__)
    static const bool hasLzcnt = processorHasLzcnt();
    if (hasLzcnt)
        return decodeResidualLzcnt(in, n, order, x);
#endif
    return decodeResidualPlain(in, n, order, x);
}

// Fixed predictors wrap in unsigned arithmetic, so their low 32 bits equal those of any wider sum. The last
// samples stay in locals: each one then waits on a few adds, not on the store of the one before.
template <typename Word>
void restoreFixed(Word* x, std::uint32_t n, std::uint32_t order)
{
    if (order == 0 || n <= order)
        return;
    Word a = x[0], b = order > 1 ? x[1] : 0, c = order > 2 ? x[2] : 0, d = order > 3 ? x[3] : 0;
    switch (order) {
    case 1:
        for (std::uint32_t i = 1; i < n; ++i)
            x[i] = a += x[i];
        break;
    case 2:
        for (std::uint32_t i = 2; i < n; ++i) {
            const Word v = x[i] + 2 * b - a;
            x[i] = v;
            a = b;
            b = v;
        }
        break;
    case 3:
        for (std::uint32_t i = 3; i < n; ++i) {
            const Word v = x[i] + 3 * c - 3 * b + a;
            x[i] = v;
            a = b;
            b = c;
            c = v;
        }
        break;
    case 4:
        for (std::uint32_t i = 4; i < n; ++i) {
            const Word v = x[i] + 4 * d - 6 * c + 4 * b - a;
            x[i] = v;
            a = b;
            b = c;
            c = d;
            d = v;
        }
        break;
    default:
        break;
    }
}

// Linear prediction on samples stored as the unsigned Word, summed in Sum: unsigned types wrap, so hostile
// coefficients and warm-ups cannot overflow; int64_t over 32-bit samples cannot overflow at all (32 products
// of a 15-bit coefficient and a 32-bit sample stay below 2^51). The newest sample's product is added last,
// and the history stays in locals, so each sample waits on one multiply and add, not on a store.
template <std::uint32_t Order, typename Word, typename Sum>
void restoreLpcOrder(Word* x, std::uint32_t n, const std::int32_t* c, int shift)
{
    using Signed = std::make_signed_t<Word>;
    Sum coefficient[Order];
    Sum history[Order]; // oldest first
    for (std::uint32_t j = 0; j < Order; ++j) {
        coefficient[j] = Sum(c[Order - 1 - j]);
        history[j] = Sum(Signed(x[j]));
    }
    // Unrolled in full, the history moves become register renames rather than a copy per sample.
    for (std::uint32_t i = Order; i < n; ++i) {
        Sum sum = 0;
#pragma GCC unroll 16
        for (std::uint32_t j = 0; j < Order; ++j)
            sum += coefficient[j] * history[j];
        const Word value = x[i] + Word(std::make_signed_t<Sum>(sum) >> shift);
        x[i] = value;
#pragma GCC unroll 16
        for (std::uint32_t j = 0; j + 1 < Order; ++j)
            history[j] = history[j + 1];
        history[Order - 1] = Sum(Signed(value));
    }
}

template <typename Word, typename Sum>
void restoreLpcAnyOrder(Word* x, std::uint32_t n, std::uint32_t order, const std::int32_t* c, int shift)
{
    using Signed = std::make_signed_t<Word>;
    for (std::uint32_t i = order; i < n; ++i) {
        Sum sum = 0;
        for (std::uint32_t j = 0; j < order; ++j)
            sum += Sum(c[j]) * Sum(Signed(x[i - 1 - j]));
        x[i] += Word(std::make_signed_t<Sum>(sum) >> shift);
    }
}

// Orders up to 12 (all that flac's levels choose) get their own loop; higher ones come from a few encoders.
constexpr std::uint32_t maxUnrolledOrder = 12;

template <typename Word, typename Sum>
void restoreLpcWith(Word* x, std::uint32_t n, std::uint32_t order, const std::int32_t* c, int shift)
{
    using Restore = void (*)(Word*, std::uint32_t, const std::int32_t*, int);
    static constexpr auto unrolled = []<std::uint32_t... orders>(std::integer_sequence<std::uint32_t, orders...>) {
        return std::array<Restore, sizeof...(orders)>{&restoreLpcOrder<orders + 1, Word, Sum>...};
    }(std::make_integer_sequence<std::uint32_t, maxUnrolledOrder>{});
    if (order >= 1 && order <= maxUnrolledOrder)
        unrolled[order - 1](x, n, c, shift);
    else
        restoreLpcAnyOrder<Word, Sum>(x, n, order, c, shift);
}

// The samples of a valid subframe fit its width w, so |sum| <= sum of |c| * 2^(w-1): below 2^31 a 32-bit sum
// is exact. A hostile stream whose samples outgrow w only wraps.
bool sumFitsIn32Bits(const std::int32_t* c, std::uint32_t order, int w)
{
    std::uint64_t total = 0;
    for (std::uint32_t j = 0; j < order; ++j)
        total += std::uint64_t(c[j] < 0 ? -std::int64_t(c[j]) : std::int64_t(c[j]));
    return (total << (w - 1)) <= std::uint64_t(INT32_MAX);
}

void restoreLpc(std::int32_t* x, std::uint32_t n, std::uint32_t order, const std::int32_t* c, int shift, int w)
{
    auto* u = reinterpret_cast<std::uint32_t*>(x);
    if (sumFitsIn32Bits(c, order, w))
        restoreLpcWith<std::uint32_t, std::uint32_t>(u, n, order, c, shift);
    else
        restoreLpcWith<std::uint32_t, std::int64_t>(u, n, order, c, shift);
}

void restoreLpc(std::int64_t* x, std::uint32_t n, std::uint32_t order, const std::int32_t* c, int shift, int)
{
    restoreLpcWith<std::uint64_t, std::uint64_t>(reinterpret_cast<std::uint64_t*>(x), n, order, c, shift);
}

// Sample is std::int32_t wherever the subframe's width is at most 32 bits, std::int64_t for a 33-bit side channel.
template <typename Sample>
bool decodeSubframe(BitReader& in, std::uint32_t n, int width, Sample* x)
{
    using Word = std::make_unsigned_t<Sample>;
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
        const auto value = Sample(in.readSigned(w));
        std::fill(x, x + n, value);
    } else if (type == 1) {
        for (std::uint32_t i = 0; i < n; ++i)
            x[i] = Sample(in.readSigned(w));
    } else if (type >= 8 && type <= 12) {
        const std::uint32_t order = type - 8;
        if (order > n)
            return false;
        for (std::uint32_t i = 0; i < order; ++i)
            x[i] = Sample(in.readSigned(w));
        if (!decodeResidual(in, n, order, x))
            return false;
        restoreFixed(reinterpret_cast<Word*>(x), n, order);
    } else if (type >= 32) {
        const std::uint32_t order = type - 31;
        if (order > n)
            return false;
        for (std::uint32_t i = 0; i < order; ++i)
            x[i] = Sample(in.readSigned(w));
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
        restoreLpc(x, n, order, coefficients, shift, w);
    } else {
        return false;
    }
    if (wasted > 0)
        eachSample(n, [=](std::uint32_t i) { x[i] = Sample(Word(x[i]) << wasted); });
    return !in.overran();
}

// The stereo joins stay out of line: inlined, the compiler forgets that the two channels never overlap and
// leaves their loops scalar.
[[gnu::noinline]] void joinLeftSide(std::uint32_t* __restrict left, std::uint32_t* __restrict side, std::uint32_t n, int shift)
{
    eachSample(n, [=](std::uint32_t i) {
        const std::uint32_t l = left[i];
        side[i] = (l - side[i]) << shift;
        left[i] = l << shift;
    });
}

[[gnu::noinline]] void joinSideRight(std::uint32_t* __restrict side, std::uint32_t* __restrict right, std::uint32_t n, int shift)
{
    eachSample(n, [=](std::uint32_t i) {
        const std::uint32_t r = right[i];
        side[i] = (side[i] + r) << shift;
        right[i] = r << shift;
    });
}

[[gnu::noinline]] void joinMidSide(std::uint32_t* __restrict mid, std::uint32_t* __restrict side, std::uint32_t n, int shift)
{
    eachSample(n, [=](std::uint32_t i) {
        const std::uint32_t s = side[i];
        const std::uint32_t right = mid[i] - std::uint32_t(std::int32_t(s) >> 1);
        mid[i] = (right + s) << shift;
        side[i] = right << shift;
    });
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
    // Only a side channel of 32-bit samples needs 33 bits; every other subframe decodes straight into the output.
    const bool wide = h.bitsPerSample == 32 && h.channelAssignment > 7;
    BitReader in(bytes + h.headerLength, bytes + available);
    for (std::uint32_t c = 0; c < h.channels; ++c) {
        if (output_[c].size() < n)
            output_[c].resize(n);
        const bool side = (h.channelAssignment == 9 && c == 0) || ((h.channelAssignment == 8 || h.channelAssignment == 10) && c == 1);
        const int width = int(h.bitsPerSample) + (side ? 1 : 0);
        bool ok;
        if (wide) {
            if (work_[c].size() < n)
                work_[c].resize(n);
            ok = decodeSubframe(in, n, width, work_[c].data());
        } else {
            ok = decodeSubframe(in, n, width, output_[c].data());
        }
        if (!ok)
            return in.overran() ? needMoreBytes : invalid;
    }
    in.alignToByte();
    const auto footer = std::uint16_t(in.readUnsigned(16));
    if (in.overran())
        return needMoreBytes;
    h.frameLength = std::uint32_t(h.headerLength + in.bytesConsumed(bytes + h.headerLength));
    const int shift = leftJustified_ ? 32 - int(h.bitsPerSample) : 0;
    if (wide)
        joinWideChannels(shift);
    else
        joinChannels(shift);
    // The footer guards the whole frame: a damaged body must not play as noise.
    if (crc16(bytes, h.frameLength - 2) != footer)
        return damaged;
    return decoded;
}

// Undoes stereo decorrelation in place and shifts to the output's scale. In 32-bit wrapping arithmetic the
// results are exact: right = mid - side / 2 (rounded down) and left = right + side are the halved mid/side
// sums, and a valid stream's channels fit 32 bits.
void FlacFrameDecoder::joinChannels(int shift)
{
    const std::uint32_t n = header_.blockSize;
    auto* a = reinterpret_cast<std::uint32_t*>(output_[0].data());
    auto* b = header_.channels > 1 ? reinterpret_cast<std::uint32_t*>(output_[1].data()) : nullptr;
    switch (header_.channelAssignment) {
    case 8:
        joinLeftSide(a, b, n, shift);
        break;
    case 9:
        joinSideRight(a, b, n, shift);
        break;
    case 10:
        joinMidSide(a, b, n, shift);
        break;
    default:
        if (shift != 0)
            for (std::uint32_t c = 0; c < header_.channels; ++c) {
                auto* x = reinterpret_cast<std::uint32_t*>(output_[c].data());
                eachSample(n, [=](std::uint32_t i) { x[i] <<= shift; });
            }
        break;
    }
}

// As joinChannels, from 64-bit work buffers holding a 33-bit side channel.
void FlacFrameDecoder::joinWideChannels(int shift)
{
    const std::uint32_t n = header_.blockSize;
    const auto low32 = [shift](std::uint64_t v) { return std::int32_t(std::uint32_t(v) << shift); };
    const auto* w0 = reinterpret_cast<const std::uint64_t*>(work_[0].data());
    const auto* w1 = reinterpret_cast<const std::uint64_t*>(work_[1].data());
    std::int32_t* out0 = output_[0].data();
    std::int32_t* out1 = output_[1].data();
    switch (header_.channelAssignment) {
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
    default:
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t mid = (w0[i] << 1) | (w1[i] & 1);
            out0[i] = low32(std::uint64_t(std::int64_t(mid + w1[i]) >> 1));
            out1[i] = low32(std::uint64_t(std::int64_t(mid - w1[i]) >> 1));
        }
        break;
    }
}

} // namespace pelorin
