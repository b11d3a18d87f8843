/*
 * Walks chunks and reads interleaved sample frames from a stream. The static helpers load a chunk
 * body or step to the next chunk, while readFloat and readInt share one loop that seeks, reads
 * whole frames into a reused buffer and converts them into separate channels. That loop relies on
 * dataStart, blockAlign and numChannels being set beforehand.
 */
#include "pelorin/formats/PcmFileReader.h"

#include <algorithm>

namespace pelorin {

namespace {

constexpr std::int64_t smallFrameSteps = 8192;   // frames per step for frames under 128 bytes
constexpr std::int64_t largeFrameLimit = 128;
constexpr std::int64_t stepBytes = 1048576;      // otherwise steps of at most 1 MiB
constexpr std::uint64_t chunkReadStep = 1048576; // chunk bodies arrive in steps of this size

template <typename Sample>
void advance(std::vector<Sample*>& pointers, Sample* const* channels, std::size_t n, std::int64_t by)
{
    pointers.resize(n);
    // Null channel entries stay null rather than becoming an offset from null.
    for (std::size_t c = 0; c < n; ++c)
        pointers[c] = channels[c] != nullptr ? channels[c] + by : nullptr;
}

} // namespace

PcmFileReader::PcmFileReader(std::unique_ptr<InputStream> source, SampleType type)
    : sampleType(type), stream_(std::move(source))
{
}

std::optional<std::vector<std::uint8_t>> PcmFileReader::readChunkBody(InputStream& stream, std::uint64_t size)
{
    const std::int64_t length = stream.getLength();
    if (length >= 0) {
        const std::int64_t left = length - stream.getPosition();
        if (left < 0 || size > static_cast<std::uint64_t>(left))
            return std::nullopt;
    }
    // A negative stream length skips the check above, so only the stepwise growth limits how much
    // is allocated before a short read ends the loop.
    std::vector<std::uint8_t> body;
    while (body.size() < size) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size - body.size(), chunkReadStep));
        const std::size_t at = body.size();
        body.resize(at + step);
        if (stream.read(body.data() + at, static_cast<std::int64_t>(step)) != static_cast<std::int64_t>(step))
            return std::nullopt;
    }
    return body;
}

bool PcmFileReader::moveToNextChunk(InputStream& stream, std::int64_t bodyStart, std::uint64_t size)
{
    // A 5-byte body at offset 20 ends at 25, and its pad byte puts the next chunk at 26.
    const std::uint64_t next = static_cast<std::uint64_t>(bodyStart) + size + (size % 2);
    if (next > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    const std::int64_t total = stream.getLength();
    if (total >= 0 && static_cast<std::int64_t>(next) >= total)
        return false;
    return stream.setPosition(static_cast<std::int64_t>(next));
}

template <typename Sample, typename Convert>
std::int64_t PcmFileReader::readFrames(Sample* const* channels, std::int64_t start, std::int64_t count, Convert convert)
{
    // The limit on start below keeps start * align within half the 64-bit range, leaving the other
    // half for dataStart and the frames read.
    const std::int64_t align = blockAlign;
    // A start no file can reach would overflow the byte offset.
    if (align == 0 || numChannels <= 0 || start < 0 || start > (INT64_MAX / 2) / align)
        return 0;
    // 4-byte frames go 8192 at a time (32 KiB), 200-byte frames 5242 at a time; a frame larger
    // than 1 MiB is read alone.
    const std::int64_t step = align < largeFrameLimit ? smallFrameSteps : align <= stepBytes ? stepBytes / align : 1;
    buffer_.resize(static_cast<std::size_t>(step * align));
    auto& pointers = [this]() -> std::vector<Sample*>& {
        if constexpr (std::is_same_v<Sample, float>)
            return floatPointers_;
        else
            return intPointers_;
    }();
    const auto n = static_cast<std::size_t>(numChannels);
    std::int64_t done = 0;
    while (done < count) {
        if (!stream_->setPosition(dataStart + (start + done) * align))
            break;
        const std::int64_t wanted = std::min(count - done, step);
        // The division drops an incomplete last frame: 10 bytes of 4-byte frames count as 2.
        const std::int64_t got = stream_->read(buffer_.data(), wanted * align) / align;
        advance(pointers, channels, n, done);
        convert(sampleType, buffer_.data(), got, numChannels, pointers.data());
        done += got;
        // A short step ends the loop, so the result is the number of frames actually delivered.
        if (got < wanted)
            break;
    }
    return done;
}

std::int64_t PcmFileReader::readFloat(float* const* channels, std::int64_t start, std::int64_t count)
{
    return readFrames(channels, start, count, pcmToFloat);
}

std::int64_t PcmFileReader::readInt(std::int32_t* const* channels, std::int64_t start, std::int64_t count)
{
    return readFrames(channels, start, count, pcmToInt);
}

} // namespace pelorin
