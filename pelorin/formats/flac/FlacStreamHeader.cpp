/*
 * Walks the metadata blocks at the front of a FLAC stream, stepping over a leading ID3v2 tag, and
 * gathers them into one FlacStreamHeader. Each block's type decides whether its body is read and
 * parsed or passed over by its length. Tags, cues and loops from comment and APPLICATION blocks
 * build up in the same metadata object, so block order affects the result. The walk ends after the
 * block flagged as last, leaving the stream at the first audio frame, which FlacReader takes as
 * the base for its positions.
 */
#include "pelorin/formats/flac/FlacStreamHeader.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/PcmFileReader.h"
#include "pelorin/formats/RiffMetadata.h"
#include "pelorin/formats/VorbisComments.h"
#include "pelorin/formats/mp3/Id3Tags.h"

#include <algorithm>
#include <cstring>

namespace pelorin {

using formats::isId;
using formats::readBe16;
using formats::readBe32;
using formats::readBe64;
using formats::readLe32;

namespace {

enum BlockType : std::uint8_t { streamInfoBlock = 0, applicationBlock = 2, seekTableBlock = 3, vorbisCommentBlock = 4, invalidBlock = 127 };

constexpr std::size_t streamInfoSize = 34;
constexpr std::size_t seekPointSize = 18;
constexpr std::uint64_t placeholderPoint = 0xFFFFFFFFFFFFFFFF;

using HeaderResult = Result<FlacStreamHeader>;

bool readExactly(InputStream& stream, std::uint8_t* destination, std::int64_t count)
{
    return stream.read(destination, count) == count;
}

// A "riff" APPLICATION block carries one RIFF metadata chunk; its contents join what earlier blocks gave.
void mergeRiffBlock(const std::vector<std::uint8_t>& body, AudioMetadata& metadata)
{
    // Twelve bytes come before the chunk's data: the application id, the chunk's own id and its
    // size.
    if (body.size() < 12 || !isId(body.data(), "riff"))
        return;
    // The embedded chunk keeps RIFF's little-endian size, unlike the big-endian fields of FLAC
    // itself.
    const std::uint32_t size = readLe32(body.data() + 8);
    // The sum is widened first: in 32 bits a size of 0xFFFFFFF8 plus 12 would wrap to 4 and pass.
    if (std::uint64_t(size) + 12 > body.size())
        return;
    const std::uint8_t* id = body.data() + 4;
    AudioMetadata chunk;
    // Cue labels come in a later block than their cues: give the list chunk the cues gathered so far.
    const bool labels = isId(id, "LIST");
    if (labels)
        chunk.cues = metadata.cues;
    readRiffMetadataChunk(id, body.data() + 12, size, chunk);
    for (const auto& [key, value] : chunk.tags())
        metadata.set(key, value);
    if (!chunk.loops.empty())
        metadata.loops = std::move(chunk.loops);
    // A list chunk started from a copy of the gathered cues, so its result replaces them;
    // appending would turn three cues into six.
    if (labels)
        metadata.cues = std::move(chunk.cues);
    else
        metadata.cues.insert(metadata.cues.end(), chunk.cues.begin(), chunk.cues.end());
    if (chunk.instrument)
        metadata.instrument = chunk.instrument;
    if (chunk.wavetableCycle)
        metadata.wavetableCycle = chunk.wavetableCycle;
}

} // namespace

// Reads 34 bytes from b without a check, so the caller must have verified the size.
FlacStreamInfo parseFlacStreamInfo(const std::uint8_t* b)
{
    FlacStreamInfo info;
    info.minBlockSize = readBe16(b);
    info.maxBlockSize = readBe16(b + 2);
    // The frame sizes are 24-bit fields. Reading four bytes from offset 3 and masking off the top
    // one leaves bytes 4 to 6.
    info.minFrameSize = readBe32(b + 3) & 0xFFFFFF;
    info.maxFrameSize = readBe32(b + 6) & 0xFFFFFF;
    // Eight bytes hold four fields, from the top: 20 bits of rate, 3 of channels less one, 5 of
    // bit depth less one, 36 of total samples. Stereo at 16 bits is stored as 1 and 15.
    const std::uint64_t packed = readBe64(b + 10);
    info.sampleRate = std::uint32_t(packed >> 44);
    info.channels = std::uint32_t((packed >> 41) & 7) + 1;
    info.bitsPerSample = std::uint32_t((packed >> 36) & 31) + 1;
    // Zero means the total is unknown; openFlacReader then counts the samples by decoding.
    info.totalSamples = packed & 0xFFFFFFFFF;
    std::memcpy(info.md5.data(), b + 18, 16);
    return info;
}

HeaderResult parseFlacStream(InputStream& stream)
{
    // The tag size is added to this position, so a FLAC stream need not begin at position zero.
    const std::int64_t start = stream.getPosition();
    std::uint8_t marker[10];
    if (!readExactly(stream, marker, 4))
        return HeaderResult::failure("FLAC: too short");
    // Six more bytes complete the ten-byte tag header from which the size is computed; the marker
    // is then read again after the tag.
    if (marker[0] == 'I' && marker[1] == 'D' && marker[2] == '3') {
        if (!readExactly(stream, marker + 4, 6))
            return HeaderResult::failure("FLAC: bad ID3 tag");
        if (!stream.setPosition(start + id3v2TagSize(marker)) || !readExactly(stream, marker, 4))
            return HeaderResult::failure("FLAC: truncated after ID3");
    }
    if (!isId(marker, "fLaC"))
        return HeaderResult::failure("FLAC: missing fLaC marker");

    FlacStreamHeader header;
    bool haveStreamInfo = false;
    for (;;) {
        std::uint8_t blockHeader[4];
        if (!readExactly(stream, blockHeader, 4))
            return HeaderResult::failure("FLAC: truncated metadata");
        const bool last = (blockHeader[0] & 0x80) != 0;
        const int type = blockHeader[0] & 0x7F;
        // The low 24 bits are the body length, at most 16,777,215 bytes; the mask drops the flag
        // and type byte.
        const std::uint32_t length = readBe32(blockHeader) & 0xFFFFFF;
        if (type == invalidBlock)
            return HeaderResult::failure("FLAC: invalid metadata block");
        // Other types, such as padding and pictures, are passed over without loading their bodies.
        if (type != streamInfoBlock && type != applicationBlock && type != seekTableBlock && type != vorbisCommentBlock) {
            if (!stream.setPosition(stream.getPosition() + length))
                return HeaderResult::failure("FLAC: truncated metadata block");
        } else {
            auto body = PcmFileReader::readChunkBody(stream, length);
            if (!body)
                return HeaderResult::failure("FLAC: truncated metadata block");
            if (type == streamInfoBlock) {
                if (body->size() < streamInfoSize)
                    return HeaderResult::failure("FLAC: bad STREAMINFO");
                header.streamInfo = parseFlacStreamInfo(body->data());
                haveStreamInfo = true;
            } else if (type == vorbisCommentBlock) {
                // A list cut short keeps the comments read before the cut.
                readVorbisComments(body->data(), body->size(), header.metadata);
            } else if (type == seekTableBlock) {
                // An incomplete entry at the end is ignored: a 40-byte body yields two points.
                for (std::size_t at = 0; at + seekPointSize <= body->size(); at += seekPointSize) {
                    const std::uint8_t* p = body->data() + at;
                    const FlacSeekPoint point{readBe64(p), readBe64(p + 8), readBe16(p + 16)};
                    // Placeholders mark no real sample. The offsets kept count from the first
                    // frame, so they can be stored before its position is known.
                    if (point.sampleNumber != placeholderPoint)
                        header.seekPoints.push_back(point);
                }
            } else {
                mergeRiffBlock(*body, header.metadata);
            }
        }
        // Tested only after the body is handled, because the last block carries content too.
        if (!last)
            continue;
        if (!haveStreamInfo)
            return HeaderResult::failure("FLAC: missing STREAMINFO");
        const FlacStreamInfo& info = header.streamInfo;
        if (info.channels == 0 || info.sampleRate == 0 || info.bitsPerSample < 4 || info.bitsPerSample > 32)
            return HeaderResult::failure("FLAC: unsupported stream parameters");
        header.firstFramePosition = stream.getPosition();
        return HeaderResult::success(std::move(header));
    }
}

} // namespace pelorin
