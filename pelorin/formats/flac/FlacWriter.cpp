/*
 * Writes integer samples to an output stream as a FLAC file. The constructor settles the sample
 * width, writes the signature and metadata with an empty STREAMINFO, and creates the encoder last,
 * so a missing encoder or a set failure flag makes later calls return false. writeInt fills the
 * encoder's channel buffers and encodes a frame whenever a block is complete; finalize encodes the
 * remainder and goes back to fill in STREAMINFO. The stream must therefore be seekable and start
 * at position 0.
 */
#include "pelorin/formats/flac/FlacWriter.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/RiffMetadata.h"
#include "pelorin/formats/VorbisComments.h"

#include <algorithm>

namespace pelorin {

namespace {

enum BlockType : std::uint32_t { streamInfoBlock = 0, applicationBlock = 2, vorbisCommentBlock = 4 };

constexpr int defaultLevel = 5;
constexpr std::uint32_t largestBlockBody = 0xFFFFFF; // the 24-bit length of a metadata block
constexpr double largestSampleRate = 1048576;        // STREAMINFO's rate has 20 bits
constexpr int largestChannels = 8;

// Callers check the length against largestBlockBody first. It goes out as the high byte and then
// the low 16 bits: 0x012345 becomes 01 23 45.
void blockHeader(formats::ByteBuilder& out, bool last, std::uint32_t type, std::uint32_t length)
{
    out.u8((last ? 0x80u : 0u) | type);
    out.u8(length >> 16);
    out.be16(length);
}

// The RIFF chunks of a built block, each with its pad byte (cut at the end of the block).
std::vector<std::vector<std::uint8_t>> splitChunks(const std::vector<std::uint8_t>& block)
{
    std::vector<std::vector<std::uint8_t>> chunks;
    std::size_t at = 0;
    while (at + 8 <= block.size()) {
        const std::uint64_t size = formats::readLe32(block.data() + at + 4);
        // A chunk spans its 8-byte header, its data and a pad byte after an odd size, so size 5
        // takes 14 bytes. Each step moves on by at least 8, which ends the loop.
        const std::size_t end = std::size_t(std::min<std::uint64_t>(block.size(), at + 8 + size + (size % 2)));
        chunks.emplace_back(block.begin() + std::ptrdiff_t(at), block.begin() + std::ptrdiff_t(end));
        at = end;
    }
    return chunks;
}

} // namespace

FlacEncoderSettings flacSettingsForLevel(int qualityIndex)
{
    const int level = qualityIndex < 0 ? defaultLevel : std::min(qualityIndex, 8);
    const FlacCompressionLevel& row = flacCompressionLevels[std::size_t(level)];
    FlacEncoderSettings settings;
    settings.blockSize = row.blockSize;
    settings.maxLpcOrder = row.maxLpcOrder;
    settings.maxPartitionOrder = row.maxPartitionOrder;
    settings.stereoDecorrelation = row.stereoDecorrelation;
    settings.exhaustive = row.exhaustive;
    settings.maxFixedOrder = level == 0 ? 2 : 4;
    return settings;
}

bool FlacWriter::acceptsOptions(const AudioWriterOptions& options)
{
    return options.numChannels >= 1 && options.numChannels <= largestChannels && options.sampleRate > 0
        && options.sampleRate < largestSampleRate;
}

FlacWriter::FlacWriter(std::unique_ptr<OutputStream> stream, const AudioWriterOptions& options)
    : AudioFormatWriter(options), stream_(std::move(stream)), settings_(flacSettingsForLevel(options.qualityIndex))
{
    // FLAC stores integers only, so a float request becomes 24 bits; a negative width selects 32.
    bitsPerSample = usesFloat ? 24 : std::clamp(options.bitsPerSample < 0 ? 32 : options.bitsPerSample, 4, 32);
    usesFloat = false;
    if (!stream_ || !acceptsOptions(options)) {
        failed = true;
        return;
    }
    // A side channel would need 33 bits.
    if (bitsPerSample == 32)
        settings_.stereoDecorrelation = false;

    formats::ByteBuilder header;
    header.text("fLaC");
    blockHeader(header, false, streamInfoBlock, 34);
    // Placeholder for finalize; it begins at streamInfoPosition, after 4 signature and 4 header
    // bytes.
    header.zeros(34);

    AudioMetadata riffOnly;
    riffOnly.loops = metadata.loops;
    riffOnly.cues = metadata.cues;
    riffOnly.instrument = metadata.instrument;
    const auto chunks = splitChunks(buildRiffMetadataChunks(riffOnly, sampleRate));
    const auto comments = buildVorbisComments(metadata, vendor);
    // A body that its 24-bit length cannot describe would corrupt the stream: refuse it.
    if (comments.size() > largestBlockBody) {
        failed = true;
        return;
    }
    // Exactly one block may carry the last flag: this one if there are no chunks, otherwise the
    // final chunk's.
    blockHeader(header, chunks.empty(), vorbisCommentBlock, std::uint32_t(comments.size()));
    header.append(comments);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // The 4 extra bytes are the application id written before the chunk.
        const std::size_t length = chunks[i].size() + 4;
        if (length > largestBlockBody) {
            failed = true;
            return;
        }
        blockHeader(header, i + 1 == chunks.size(), applicationBlock, std::uint32_t(length));
        header.text("riff");
        header.append(chunks[i]);
    }
    if (!stream_->write(header.bytes.data(), std::int64_t(header.size()))) {
        failed = true;
        return;
    }
    encoder_.emplace(settings_, std::uint32_t(sampleRate), numChannels, bitsPerSample);
}

// Must run here, while the members and the finalize override still exist; a virtual call from the
// base destructor would not reach it.
FlacWriter::~FlacWriter() { finish(); }

bool FlacWriter::writeInt(const std::int32_t* const* channels, std::int64_t count)
{
    if (failed || !encoder_)
        return false;
    // Input is left-justified in 32 bits: at 16 bits, 0x12340000 is stored as 0x1234.
    const int shift = 32 - bitsPerSample;
    const std::uint32_t blockSize = settings_.blockSize;
    std::int64_t done = 0;
    while (done < count) {
        // Takes what fits in the current block. With 4000 of 4096 buffered, a call with 5000
        // samples goes in as 96, 4096 and 808.
        const auto m = std::uint32_t(std::min<std::int64_t>(count - done, blockSize - buffered_));
        for (int c = 0; c < numChannels; ++c) {
            const std::int32_t* in = channels[c] + done;
            std::int64_t* out = encoder_->channel(c) + buffered_;
            for (std::uint32_t i = 0; i < m; ++i)
                out[i] = in[i] >> shift;
        }
        buffered_ += m;
        done += m;
        if (buffered_ == blockSize) {
            // Reset before encoding, so that finalize does not submit the same block again after a
            // failure.
            buffered_ = 0;
            if (!encoder_->encodeFrame(blockSize, *stream_))
                return false;
        }
    }
    return true;
}

bool FlacWriter::finalize()
{
    if (failed || !stream_ || !encoder_)
        return false;
    if (buffered_ > 0) {
        const std::uint32_t n = buffered_;
        buffered_ = 0;
        if (!encoder_->encodeFrame(n, *stream_))
            return false;
    }
    // The total counts what was encoded, whichever entry (float or integer writes) delivered it.
    const auto digest = encoder_->md5.finish();
    formats::ByteBuilder info;
    // Minimum and maximum block size are equal because the format leaves a shorter last block out
    // of the minimum.
    info.be16(settings_.blockSize);
    info.be16(settings_.blockSize);
    const std::uint32_t minFrame = encoder_->minFrameSize == 0xFFFFFFFF ? 0 : encoder_->minFrameSize;
    info.u8(minFrame >> 16);
    info.be16(minFrame);
    info.u8(encoder_->maxFrameSize >> 16);
    info.be16(encoder_->maxFrameSize);
    // Packs 20 bits of rate, 3 of channels - 1, 5 of width - 1 and 36 of sample count; 44100 Hz,
    // stereo, 16 bits with a count below 2^32 gives 0x0AC442F0 as the upper word. The mask keeps a
    // larger count out of the width field.
    const std::uint64_t packed = std::uint64_t(std::uint32_t(sampleRate)) << 44 | std::uint64_t(numChannels - 1) << 41
                               | std::uint64_t(bitsPerSample - 1) << 36 | (encoder_->samplesEncoded & 0xFFFFFFFFF);
    info.be32(std::uint32_t(packed >> 32));
    info.be32(std::uint32_t(packed));
    info.bytes.insert(info.bytes.end(), digest.begin(), digest.end());
    // Remembered so that the stream is left at its end, not inside the header, after the patch.
    const std::int64_t end = stream_->getPosition();
    if (!stream_->setPosition(streamInfoPosition) || !stream_->write(info.bytes.data(), std::int64_t(info.size()))
        || !stream_->setPosition(end))
        return false;
    return stream_->flush();
}

} // namespace pelorin
