/*
 * Turns one block of integer samples into a complete FLAC frame. encodeFrame hashes the samples,
 * has analyseSubframe choose a coding per channel (for stereo also for mid and side), picks the
 * cheapest pairing, then writes header, subframes and footer. Bits gather in an accumulator and
 * move on to bytes_, which starts empty for each frame because both checksums run from its first
 * byte. The frame number, the sample count, the size extremes and the MD5 carry over between
 * frames, so blocks must be encoded in stream order.
 */
#include "pelorin/formats/flac/FlacFrameEncoder.h"

#include "pelorin/formats/Crc.h"

#include <algorithm>

namespace pelorin {

namespace {

// Sizes without a code of their own get 6 or 7, which tell writeHeader to add n - 1 in 8 or 16
// bits: 4096 gives 12, 100 gives 6, 5000 gives 7.
std::uint32_t blockSizeCode(std::uint32_t n)
{
    switch (n) {
    case 192: return 1;
    case 576: return 2;
    case 1152: return 3;
    case 2304: return 4;
    case 4608: return 5;
    case 256: return 8;
    case 512: return 9;
    case 1024: return 10;
    case 2048: return 11;
    case 4096: return 12;
    case 8192: return 13;
    case 16384: return 14;
    case 32768: return 15;
    default: return n <= 256 ? 6 : 7;
    }
}

// Codes 12 to 14 make writeHeader add the rate itself: in kHz (8 bits), Hz (16 bits) or tens of Hz
// (16 bits). So 37000 gives 12, 11025 gives 13 and 88210 gives 14, stored as 8821. 0 leaves the
// rate to STREAMINFO.
std::uint32_t sampleRateCode(std::uint32_t rate)
{
    switch (rate) {
    case 88200: return 1;
    case 176400: return 2;
    case 192000: return 3;
    case 8000: return 4;
    case 16000: return 5;
    case 22050: return 6;
    case 24000: return 7;
    case 32000: return 8;
    case 44100: return 9;
    case 48000: return 10;
    case 96000: return 11;
    default: break;
    }
    if (rate % 1000 == 0 && rate < 256000)
        return 12;
    if (rate <= 65535)
        return 13;
    if (rate % 10 == 0 && rate <= 655350)
        return 14;
    return 0;
}

// 0 refers the decoder to the depth in STREAMINFO.
std::uint32_t sampleSizeCode(int bits)
{
    switch (bits) {
    case 8: return 1;
    case 12: return 2;
    case 16: return 4;
    case 20: return 5;
    case 24: return 6;
    case 32: return 7;
    default: return 0;
    }
}

enum Assignment : std::uint32_t { leftSide = 8, rightSide = 9, midSide = 10 };

} // namespace

// The two extra choices hold mid and side, at indexes 2 and 3 for stereo. The sample buffers get
// their size here, so a block must not exceed settings.blockSize.
FlacFrameEncoder::FlacFrameEncoder(const FlacEncoderSettings& settings, std::uint32_t sampleRate, int numChannels, int bitsPerSample)
    : settings_(settings), sampleRate_(sampleRate), numChannels_(numChannels), bitsPerSample_(bitsPerSample),
      channels_(std::size_t(numChannels), std::vector<std::int64_t>(settings.blockSize)),
      choices_(std::size_t(numChannels) + 2)
{
    if (numChannels == 2 && settings_.stereoDecorrelation) {
        mid_.resize(settings.blockSize);
        side_.resize(settings.blockSize);
    }
}

// Appends the low `bits` bits of value, 0 to 32 of them, highest first. The mask cuts off sign
// bits, so negative values can be passed as they are. Fewer than 32 bits are pending between
// calls, so at most 63 are during one.
void FlacFrameEncoder::put(std::uint32_t value, int bits)
{
    if (bits == 0)
        return;
    const std::uint64_t mask = bits == 32 ? 0xFFFFFFFFu : (std::uint64_t(1) << bits) - 1;
    accumulator_ = (accumulator_ << bits) | (value & mask);
    pending_ += bits;
    // Bits leave in whole 32-bit words, one append for four bytes; flushBytes empties the rest where a checksum
    // needs them.
    if (pending_ >= 32) {
        pending_ -= 32;
        // Bits that have already left remain above pending_ in the accumulator; the narrowing
        // casts discard them.
        const auto word = std::uint32_t(accumulator_ >> pending_);
        const std::uint8_t out[4] = {std::uint8_t(word >> 24), std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word)};
        bytes_.insert(bytes_.end(), out, out + 4);
    }
}

void FlacFrameEncoder::flushBytes()
{
    while (pending_ >= 8) {
        pending_ -= 8;
        bytes_.push_back(std::uint8_t(accumulator_ >> pending_));
    }
}

// A side channel of 32-bit samples needs 33 bits, one more than put takes: the top bit goes first,
// then the low 32.
void FlacFrameEncoder::putWide(std::uint64_t value, int bits)
{
    if (bits > 32) {
        put(std::uint32_t(value >> 32), bits - 32);
        put(std::uint32_t(value), 32);
    } else {
        put(std::uint32_t(value), bits);
    }
}

void FlacFrameEncoder::alignToByte()
{
    if (pending_ % 8 != 0)
        put(0, 8 - pending_ % 8);
}

namespace {

// The samples interleaved as little-endian bytes of the stream's width, the form the signature covers. The
// width is a template argument so that the loop over bytes unrolls.
template <int Bytes>
void interleaveForMd5(const std::vector<std::vector<std::int64_t>>& channels, std::uint32_t n, std::uint8_t* out)
{
    for (std::uint32_t i = 0; i < n; ++i)
        for (const auto& channel : channels) {
            const auto v = std::uint64_t(channel[i]);
            for (int b = 0; b < Bytes; ++b)
                *out++ = std::uint8_t(v >> (8 * b));
        }
}

} // namespace

void FlacFrameEncoder::updateMd5(std::uint32_t n)
{
    // Rounded up to whole bytes: 12-bit samples take 2 and 20-bit samples 3, the spare high bits
    // being copies of the sign.
    const int bytesPerSample = (bitsPerSample_ + 7) / 8;
    md5Bytes_.resize(std::size_t(n) * std::size_t(numChannels_) * std::size_t(bytesPerSample));
    switch (bytesPerSample) {
    case 1: interleaveForMd5<1>(channels_, n, md5Bytes_.data()); break;
    case 2: interleaveForMd5<2>(channels_, n, md5Bytes_.data()); break;
    case 3: interleaveForMd5<3>(channels_, n, md5Bytes_.data()); break;
    default: interleaveForMd5<4>(channels_, n, md5Bytes_.data()); break;
    }
    md5.update(md5Bytes_.data(), md5Bytes_.size());
}

void FlacFrameEncoder::writeHeader(std::uint32_t n, std::uint32_t assignment)
{
    // The sync code, with the last bit 0 for a fixed block size: the coded number below therefore
    // counts frames, not samples.
    put(0xFFF8, 16);
    const std::uint32_t blockCode = blockSizeCode(n);
    const std::uint32_t rateCode = sampleRateCode(sampleRate_);
    put(blockCode, 4);
    put(rateCode, 4);
    put(assignment, 4);
    put(sampleSizeCode(bitsPerSample_), 3);
    put(0, 1);
    const std::uint64_t number = frameNumber;
    if (number < 0x80) {
        put(std::uint32_t(number), 8);
    } else {
        // Coded as in UTF-8, extended to 7 bytes: frame 300 needs one continuation byte and
        // becomes 0xC4 0xAC (300 >> 6 is 4, the low six bits are 44).
        int continuation = number < 0x800 ? 1 : number < 0x10000 ? 2 : number < 0x200000 ? 3 : number < 0x4000000 ? 4 : number <= 0x7FFFFFFF ? 5 : 6;
        static constexpr std::uint32_t markers[7] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
        put(markers[continuation] | std::uint32_t(number >> (6 * continuation)), 8);
        for (int i = continuation - 1; i >= 0; --i)
            put(0x80 | std::uint32_t((number >> (6 * i)) & 0x3F), 8);
    }
    if (blockCode == 6)
        put(n - 1, 8);
    else if (blockCode == 7)
        put(n - 1, 16);
    if (rateCode == 12)
        put(sampleRate_ / 1000, 8);
    else if (rateCode == 13)
        put(sampleRate_, 16);
    else if (rateCode == 14)
        put(sampleRate_ / 10, 16);
    // The CRC-8 is taken over bytes_, so every header bit must have left the accumulator; the
    // fields add up to whole bytes.
    flushBytes();
    put(crc8(bytes_.data(), bytes_.size()), 8);
}

void FlacFrameEncoder::writeResidual(const FlacRicePartitioning& partitioning, const std::int64_t* residual,
                                     std::uint32_t n, int order)
{
    put(partitioning.rice2 ? 1 : 0, 2);
    put(partitioning.partitionOrder, 4);
    const int parameterBits = partitioning.rice2 ? 5 : 4;
    const std::uint32_t partitionSize = n >> partitioning.partitionOrder;
    // The warm-up samples have no residual, so the first partition is shorter by `order`: with n =
    // 4096, partition order 3 and order 2 it holds 510 values, the others 512.
    std::uint32_t i = std::uint32_t(order);
    for (std::size_t j = 0; j < partitioning.parameters.size(); ++j) {
        const int k = partitioning.parameters[j];
        put(std::uint32_t(k), parameterBits);
        const std::uint32_t end = std::uint32_t(j + 1) * partitionSize;
        for (; i < end; ++i) {
            const auto r = std::uint32_t(residual[i]);
            // Folds the sign into the lowest bit so that small magnitudes stay small: 0, -1, 1, -2
            // become 0, 1, 2, 3.
            const std::uint32_t u = (r << 1) ^ (0u - (r >> 31));
            std::uint32_t quotient = u >> k;
            const std::uint32_t low = k == 0 ? 0 : u & ((1u << k) - 1);
            // Zeros, stop bit and low bits go out in one put when they fit 32 bits: u = 13 with k
            // = 2 has quotient 3 and low bits 01, written as 000101. The sum is 64-bit because the
            // quotient alone can nearly fill 32.
            if (std::uint64_t(quotient) + 1 + std::uint64_t(k) <= 32) {
                put((1u << k) | low, int(quotient) + 1 + k);
                continue;
            }
            // Longer runs of zeros go out 32 at a time: a quotient of 70 takes two full words,
            // then six zeros and the stop bit.
            for (; quotient >= 32; quotient -= 32)
                put(0, 32);
            put(1, int(quotient) + 1);
            put(low, k);
        }
    }
}

void FlacFrameEncoder::writeSubframe(const FlacSubframeChoice& choice, std::uint32_t n, int bits)
{
    // Samples are written without their wasted low bits, which the decoder restores by shifting
    // left.
    const int w = bits - choice.wastedBits;
    // Indexed by the choice's type; the last two entries have the order added, so fixed order 2 is
    // 10 and linear prediction of order 8 is 39.
    static constexpr std::uint32_t typeBase[4] = {0, 1, 8, 31};
    const std::uint32_t type = choice.type >= FlacSubframeChoice::fixed ? typeBase[choice.type] + std::uint32_t(choice.order)
                                                                         : typeBase[choice.type];
    put(0, 1);
    put(type, 6);
    if (choice.wastedBits == 0) {
        put(0, 1);
    } else {
        put(1, 1);
        // The count in unary, less one: three wasted bits give 001.
        put(0, choice.wastedBits - 1);
        put(1, 1);
    }
    const std::int64_t* x = choice.samples.data();
    switch (choice.type) {
    case FlacSubframeChoice::constant:
        putWide(std::uint64_t(x[0]), w);
        return;
    case FlacSubframeChoice::verbatim:
        for (std::uint32_t i = 0; i < n; ++i)
            putWide(std::uint64_t(x[i]), w);
        return;
    case FlacSubframeChoice::fixed:
        for (int i = 0; i < choice.order; ++i)
            putWide(std::uint64_t(x[i]), w);
        break;
    default:
        for (int i = 0; i < choice.order; ++i)
            putWide(std::uint64_t(x[i]), w);
        // Stored less one, and the decoder rejects 16, so precision runs from 1 to 15. The shift
        // field is signed and must not be negative, which leaves 0 to 15.
        put(std::uint32_t(choice.precision - 1), 4);
        put(std::uint32_t(choice.shift), 5);
        for (int j = 0; j < choice.order; ++j)
            put(std::uint32_t(choice.coefficients[j]), choice.precision);
        break;
    }
    writeResidual(choice.partitioning, choice.residual.data(), n, choice.order);
}

bool FlacFrameEncoder::encodeFrame(std::uint32_t n, OutputStream& stream)
{
    updateMd5(n);
    const int bits = bitsPerSample_;
    // Independent channels are coded as their number less one.
    std::uint32_t assignment = std::uint32_t(numChannels_ - 1);
    if (numChannels_ == 2 && settings_.stereoDecorrelation) {
        const std::int64_t* left = channels_[0].data();
        const std::int64_t* right = channels_[1].data();
        for (std::uint32_t i = 0; i < n; ++i) {
            // The bit lost in halving equals the lowest bit of side, so nothing is lost: 5 and 2
            // give mid 3 and side 3, from which right is 3 - 1 = 2 and left 2 + 3 = 5.
            mid_[i] = (left[i] + right[i]) >> 1;
            side_[i] = left[i] - right[i];
        }
        analyseSubframe(settings_, left, n, bits, choices_[0]);
        analyseSubframe(settings_, right, n, bits, choices_[1]);
        analyseSubframe(settings_, mid_.data(), n, bits, choices_[2]);
        // A difference of two samples can need one bit more than either.
        analyseSubframe(settings_, side_.data(), n, bits + 1, choices_[3]);
        const std::uint64_t l = choices_[0].totalBits, r = choices_[1].totalBits;
        const std::uint64_t m = choices_[2].totalBits, s = choices_[3].totalBits;
        // In the order of the assignments below. On a tie min_element takes the first, so
        // independent channels win over an equally cheap pairing.
        const std::uint64_t costs[4] = {l + r, l + s, r + s, m + s};
        static constexpr std::uint32_t assignments[4] = {1, leftSide, rightSide, midSide};
        const auto smallest = std::size_t(std::min_element(costs, costs + 4) - costs);
        assignment = assignments[smallest];
    } else {
        for (int c = 0; c < numChannels_; ++c)
            analyseSubframe(settings_, channels_[std::size_t(c)].data(), n, bits, choices_[std::size_t(c)]);
    }

    bytes_.clear();
    accumulator_ = 0;
    pending_ = 0;
    writeHeader(n, assignment);
    switch (assignment) {
    case leftSide:
        writeSubframe(choices_[0], n, bits);
        writeSubframe(choices_[3], n, bits + 1);
        break;
    case rightSide:
        // Here side comes first: the decoder gives the extra bit to channel 0 for this assignment
        // and to channel 1 for the other two.
        writeSubframe(choices_[3], n, bits + 1);
        writeSubframe(choices_[1], n, bits);
        break;
    case midSide:
        writeSubframe(choices_[2], n, bits);
        writeSubframe(choices_[3], n, bits + 1);
        break;
    default:
        for (int c = 0; c < numChannels_; ++c)
            writeSubframe(choices_[std::size_t(c)], n, bits);
        break;
    }
    alignToByte();
    flushBytes();
    // The footer covers everything from the sync code through the padding, hence the alignment and
    // flush before it; the flush after it moves out the CRC itself.
    put(crc16(bytes_.data(), bytes_.size()), 16);
    flushBytes();
    const auto size = std::uint32_t(bytes_.size());
    minFrameSize = std::min(minFrameSize, size);
    maxFrameSize = std::max(maxFrameSize, size);
    ++frameNumber;
    samplesEncoded += n;
    return stream.write(bytes_.data(), std::int64_t(bytes_.size()));
}

} // namespace pelorin
