/*
 * Converts separate channels to interleaved samples and appends them to a stream. chooseSampleType
 * must run before any samples are written, because it fixes the stored type and the frame size
 * that writeFrames uses to size its buffer. The remaining helpers serve the finish: pad the data,
 * patch earlier bytes, then return to the end and flush.
 */
#include "pelorin/formats/PcmFileWriter.h"

#include <algorithm>
#include <type_traits>

namespace pelorin {

namespace {
// Large blocks are converted in parts so the buffer stays small.
constexpr std::int64_t framesPerPart = 16384;
} // namespace

PcmFileWriter::PcmFileWriter(std::unique_ptr<OutputStream> target, const AudioWriterOptions& options)
    : AudioFormatWriter(options), stream(std::move(target))
{
}

void PcmFileWriter::chooseSampleType(bool bigEndian, bool unsigned8)
{
    int bytes = 0;
    if (usesFloat) {
        const bool doublePrecision = bitsPerSample == 64;
        sampleType = doublePrecision ? (bigEndian ? SampleType::Float64BE : SampleType::Float64LE)
                                     : (bigEndian ? SampleType::Float32BE : SampleType::Float32LE);
        bitsPerSample = doublePrecision ? 64 : 32;
        bytes = doublePrecision ? 8 : 4;
    } else {
        // The depth may be narrower than its container: if 12 bits is kept here, it takes (12 + 7)
        // / 8 = 2 bytes per sample.
        bitsPerSample = limitedIntegerDepth(bitsPerSample);
        bytes = (bitsPerSample + 7) / 8;
        sampleType = sampleTypeFor(bytes, bigEndian, unsigned8);
    }
    // A negative channel count is clamped to 0 before the unsigned cast, which would otherwise
    // turn it into a huge frame size.
    bytesPerFrame = static_cast<std::uint32_t>(std::max(numChannels, 0)) * static_cast<std::uint32_t>(bytes);
}

template <typename Sample, typename Convert>
bool PcmFileWriter::writeFrames(const Sample* const* channels, std::int64_t count, Convert convert)
{
    if (!stream || numChannels <= 0)
        return false;
    auto& pointers = [this]() -> std::vector<const Sample*>& {
        if constexpr (std::is_same_v<Sample, float>)
            return floatPointers_;
        else
            return intPointers_;
    }();
    const auto n = static_cast<std::size_t>(numChannels);
    pointers.resize(n);
    bool ok = true;
    // A count of zero or less writes nothing and returns true; the first failed write stops the
    // loop.
    for (std::int64_t done = 0; done < count && ok;) {
        const std::int64_t part = std::min(count - done, framesPerPart);
        for (std::size_t c = 0; c < n; ++c)
            pointers[c] = channels[c] + done;
        const std::size_t bytes = static_cast<std::size_t>(part) * bytesPerFrame;
        buffer_.resize(bytes);
        convert(sampleType, pointers.data(), part, numChannels, buffer_.data());
        dataBytes += bytes;
        ok = stream->write(buffer_.data(), static_cast<std::int64_t>(bytes));
        done += part;
    }
    return ok;
}

bool PcmFileWriter::writeFloat(const float* const* channels, std::int64_t count)
{
    // Samples that fill their container convert in one pass, exactly as the base would at that depth;
    // a narrower depth (12 bits in 16) goes through the base's rounding at the writer's depth.
    if (usesFloat || bitsPerSample == 8 * bytesPerSample(sampleType))
        return writeFrames(channels, count, floatToPcm);
    return AudioFormatWriter::writeFloat(channels, count);
}

bool PcmFileWriter::writeInt(const std::int32_t* const* channels, std::int64_t count)
{
    // Float files take integers through the base class, while integer files convert them directly
    // at any depth.
    if (usesFloat)
        return AudioFormatWriter::writeInt(channels, count);
    return writeFrames(channels, count, intToPcm);
}

bool PcmFileWriter::writePadByte()
{
    // The pad byte is not added to dataBytes, so a size taken from that counter covers samples
    // only.
    const std::uint8_t zero = 0;
    return dataBytes % 2 == 0 || stream->write(&zero, 1);
}

bool PcmFileWriter::writeAt(std::int64_t position, const void* bytes, std::int64_t count)
{
    // This leaves the stream just after the patched bytes, so returnToEndAndFlush has to follow
    // the last patch.
    return stream->setPosition(position) && stream->write(bytes, count);
}

bool PcmFileWriter::returnToEndAndFlush(std::int64_t end, bool ok)
{
    // Both calls run even when ok is already false or the seek fails, so buffered data is still
    // flushed.
    const bool back = stream->setPosition(end);
    const bool flushed = stream->flush();
    return ok && back && flushed;
}

} // namespace pelorin
