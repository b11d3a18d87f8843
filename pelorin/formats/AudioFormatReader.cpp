/*
 * Implements the base of the file readers: a bounded read into float channels, and default float
 * and integer reads that are each made from the other. A caller's read goes to readFloat, which a
 * subclass either overrides or leaves to the conversion over its own readInt. The conversions
 * share readThrough and keep their scratch buffers between calls, so even a read changes the
 * object.
 */
#include "pelorin/formats/AudioFormatReader.h"

#include "pelorin/formats/SampleType.h"

#include <algorithm>

namespace pelorin {

namespace {
// Maps left-justified integers to the range -1 to 1: 2^30 becomes 0.5.
constexpr float intToFloatScale = 4.656613e-10f; // 2^-31
} // namespace

std::uint32_t AudioFormatReader::averageBitRate(std::int64_t bytes, double seconds)
{
    // Written as a negated test so that a NaN duration also gives 0.
    if (!(seconds > 0) || bytes <= 0)
        return 0;
    const double rate = double(bytes) * 8 / seconds;
    // Converting a double outside the 32-bit range would be undefined, hence the cap before the
    // cast.
    return rate >= 4294967295.0 ? 4294967295u : std::uint32_t(rate);
}

template <typename Sample, typename Scratch, typename Read, typename Convert>
std::int64_t AudioFormatReader::readThrough(Sample* const* channels, std::int64_t start, std::int64_t count,
                                            std::vector<Scratch>& scratch, std::vector<Scratch*>& pointers, Read read,
                                            Convert convert)
{
    // A nested call lands here when neither form is overridden, and ends the recursion with 0
    // frames.
    if (busy_ || numChannels <= 0)
        return 0;
    busy_ = true;
    const auto n = static_cast<std::size_t>(numChannels);
    // One block per channel, back to back: channel c starts at c * 4096.
    scratch.resize(n * chunkFrames);
    pointers.assign(n, nullptr);
    for (std::size_t c = 0; c < n; ++c)
        if (channels[c] != nullptr)
            pointers[c] = scratch.data() + c * chunkFrames;
    std::int64_t done = 0;
    while (done < count) {
        // A count of 10000 is read as 4096, 4096 and 1808 frames.
        const std::int64_t chunk = std::min(count - done, chunkFrames);
        const std::int64_t got = read(pointers.data(), start + done, chunk);
        for (std::size_t c = 0; c < n; ++c) {
            if (channels[c] == nullptr)
                continue;
            const Scratch* in = pointers[c];
            Sample* out = channels[c] + done;
            for (std::int64_t j = 0; j < got; ++j)
                out[j] = convert(in[j]);
        }
        done += got;
        // A short chunk is taken as the end of the data; the frames already converted still count.
        if (got < chunk)
            break;
    }
    busy_ = false;
    return done;
}

std::int64_t AudioFormatReader::readFloat(float* const* channels, std::int64_t start, std::int64_t count)
{
    return readThrough(
        channels, start, count, intScratch_, intPointers_,
        [this](std::int32_t* const* c, std::int64_t s, std::int64_t n) { return readInt(c, s, n); },
        [](std::int32_t v) { return static_cast<float>(v) * intToFloatScale; });
}

std::int64_t AudioFormatReader::readInt(std::int32_t* const* channels, std::int64_t start, std::int64_t count)
{
    // Float data and depths outside 1 to 31, including the 0 of lossy formats, are converted at 32
    // bits.
    const int depth = (bitsPerSample >= 1 && bitsPerSample <= 31 && !usesFloat) ? bitsPerSample : 32;
    return readThrough(
        channels, start, count, floatScratch_, floatPointers_,
        [this](float* const* c, std::int64_t s, std::int64_t n) { return readFloat(c, s, n); },
        [depth](float x) { return floatToInt32(x, depth); });
}

std::int64_t AudioFormatReader::read(float* const* destinations, int destinationChannels, std::int64_t start,
                                     std::int64_t count)
{
    const int k = std::max(destinationChannels, 0);
    // File channels beyond those requested stay null, which tells readFloat to skip them.
    readPointers_.assign(static_cast<std::size_t>(std::max(numChannels, 1)), nullptr);
    for (int c = 0; c < std::min(numChannels, k); ++c)
        readPointers_[static_cast<std::size_t>(c)] = destinations[c];

    std::int64_t got = 0;
    // A negative start, or one past a known end, reads nothing and leaves only the silence below.
    // With an unknown length the read is tried anyway.
    if (start >= 0 && (lengthInFrames == 0 || start < lengthInFrames)) {
        std::int64_t n = count;
        if (lengthInFrames > 0)
            n = std::min(n, lengthInFrames - start);
        if (n > 0 && numChannels > 0)
            got = std::max<std::int64_t>(readFloat(readPointers_.data(), start, n), 0);
    }
    for (int c = 0; c < k; ++c) {
        if (destinations[c] == nullptr)
            continue;
        // With 100 frames in the file, a read of 20 from frame 90 gets 10, and values 10 to 19 are
        // zeroed. Channels the file lacks are silent from 0; a mono file is not copied to the
        // second channel.
        const std::int64_t from = c < numChannels ? got : 0;
        if (from < count)
            std::fill(destinations[c] + from, destinations[c] + count, 0.0f);
    }
    return got;
}

} // namespace pelorin
