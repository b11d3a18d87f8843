/*
 * Writes a WAV header with empty sizes, then patches the sizes when the recording ends. The
 * constructor lays out the header in one buffer and leaves a JUNK chunk as reserved space.
 * finalize() fills in 32-bit sizes, or turns the file into RF64 by overwriting that space with a
 * ds64 chunk. Samples are appended in between by the base class, which also counts them in
 * dataBytes.
 */
#include "pelorin/formats/wav/WavWriter.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/RiffMetadata.h"

#include <cmath>

namespace pelorin {

using formats::ByteBuilder;

namespace {

constexpr std::uint32_t reserveSize = 28; // room for the ds64 body: three 64-bit sizes and a table length
constexpr std::uint64_t largestRiffSize = 4294967295u;
constexpr std::uint32_t largest16 = 65535;

// The standard speaker sets by channel count; 0 for counts without one.
std::uint32_t channelMaskFor(int channels)
{
    switch (channels) {
    case 3: return 0x7;
    case 4: return 0x33;
    case 5: return 0x37;
    case 6: return 0x3F;
    case 7: return 0x13F;
    case 8: return 0x63F;
    default: return 0;
    }
}

// The rest of the sub-format GUID after its two-byte format code.
constexpr std::uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

} // namespace

std::string WavWriter::refusal(const AudioWriterOptions& options)
{
    const std::int64_t bytes = options.usesFloat ? (options.bitsPerSample == 64 ? 8 : 4)
                                                 : (limitedIntegerDepth(options.bitsPerSample) + 7) / 8;
    // Block align must fit 16 bits and the rate 32: 16384 channels of 4 bytes make 65536 and are
    // refused. The negated comparisons also refuse a NaN rate.
    if (options.numChannels < 1 || !(options.sampleRate > 0) || options.numChannels > std::int64_t(largest16)
        || options.numChannels * bytes > std::int64_t(largest16) || !(options.sampleRate < 4294967296.0))
        return "WAV: cannot write header";
    return {};
}

WavWriter::WavWriter(std::unique_ptr<OutputStream> target, const AudioWriterOptions& options)
    : PcmFileWriter(std::move(target), options)
{
    // The header fields below depend on the sample type, so it is chosen first.
    chooseSampleType(false, true);
    if (!stream || !refusal(options).empty()) {
        failed = true;
        return;
    }
    // Only the extensible form has room for a speaker mask and a valid depth apart from the
    // container size.
    const bool extensible = numChannels > 2;
    const std::uint32_t code = usesFloat ? 3 : 1;
    const std::uint32_t rate = static_cast<std::uint32_t>(sampleRate);

    ByteBuilder h;
    h.text("RIFF");
    // The RIFF and data sizes stay 0 until finalize(); openWavReader() recognises an unfinished
    // recording by both being 0.
    h.le32(0);
    h.text("WAVE");
    h.text("JUNK");
    h.le32(reserveSize);
    h.zeros(reserveSize);
    h.text("fmt ");
    h.le32(extensible ? 40 : 16);
    h.le16(extensible ? 0xFFFE : code);
    h.le16(static_cast<std::uint32_t>(numChannels));
    h.le32(rate);
    h.le32(static_cast<std::uint32_t>(std::uint64_t(rate) * bytesPerFrame));
    h.le16(bytesPerFrame);
    h.le16(8 * static_cast<std::uint32_t>(bytesPerSample(sampleType)));
    if (extensible) {
        h.le16(22);
        h.le16(static_cast<std::uint32_t>(bitsPerSample));
        h.le32(channelMaskFor(numChannels));
        h.le16(code);
        h.bytes.insert(h.bytes.end(), std::begin(guidTail), std::end(guidTail));
    }
    h.append(buildRiffMetadataChunks(metadata, sampleRate));
    h.text("data");
    // Metadata chunks before this point vary in length, so the place of the data size has to be
    // remembered.
    dataSizeOffset = static_cast<std::int64_t>(h.size());
    h.le32(0);
    if (!stream->write(h.bytes.data(), static_cast<std::int64_t>(h.size())))
        failed = true;
}

// Finishing has to happen here, because finalize() can no longer run for this class once the base
// destructor is reached.
WavWriter::~WavWriter() { finish(); }

bool WavWriter::finalize()
{
    if (failed || !stream)
        return false;
    // The pad byte goes first so that the end position, and with it the RIFF size, includes it;
    // dataBytes does not.
    bool ok = writePadByte();
    const std::int64_t end = stream->getPosition();
    const std::uint64_t riffSize = static_cast<std::uint64_t>(end - 8);
    std::uint32_t storedDataSize = 0;
    // RF64 is needed as soon as either size exceeds 32 bits. The RIFF size gets there first when
    // headers and metadata push a slightly smaller data chunk over the limit.
    if (riffSize > largestRiffSize || dataBytes >= (std::uint64_t(1) << 32)) {
        ByteBuilder top;
        top.text("RF64");
        top.le32(0xFFFFFFFF);
        // The write stands before "&& ok" so that each patch is attempted even after an earlier
        // one failed.
        ok = writeAt(0, top.bytes.data(), 8) && ok;
        ByteBuilder ds64;
        ds64.text("ds64");
        ds64.le32(reserveSize);
        ds64.le64(riffSize);
        ds64.le64(dataBytes);
        ds64.le64(bytesPerFrame == 0 ? 0 : dataBytes / bytesPerFrame);
        ds64.le32(0);
        // The ds64 chunk takes 8 + 28 = 36 bytes, the same as the JUNK chunk it replaces, so
        // nothing after it moves.
        ok = writeAt(ds64Offset, ds64.bytes.data(), static_cast<std::int64_t>(ds64.size())) && ok;
        storedDataSize = 0xFFFFFFFF;
    } else {
        ByteBuilder size;
        size.le32(static_cast<std::uint32_t>(riffSize));
        ok = writeAt(4, size.bytes.data(), 4) && ok;
        storedDataSize = static_cast<std::uint32_t>(dataBytes);
    }
    ByteBuilder data;
    data.le32(storedDataSize);
    ok = writeAt(dataSizeOffset, data.bytes.data(), 4) && ok;
    return returnToEndAndFlush(end, ok);
}

} // namespace pelorin
