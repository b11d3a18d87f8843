/*
 * Turns a RIFF, RF64 or BW64 stream into a reader positioned by header values. openWavReader()
 * walks the chunks once, collecting format, data range, 64-bit sizes and metadata, and judges them
 * only after the walk, so fmt may follow data. It then moves the stream into a WavReader and fills
 * in its fields; the sample reading itself comes from PcmFileReader.
 */
#include "pelorin/formats/wav/WavReader.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/RiffMetadata.h"

#include <algorithm>
#include <string>

namespace pelorin {

using formats::isId;
using formats::readLe16;
using formats::readLe32;
using formats::readLe64;

namespace {

constexpr std::uint64_t largestMetadataChunk = 67108864; // 64 MiB: larger ones are skipped unread
// In RF64 and BW64 this data size means that the real one is in the ds64 chunk; in plain RIFF it
// is an ordinary size.
constexpr std::uint32_t sizeFromDs64 = 0xFFFFFFFF;
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;
constexpr int largestChannelCount = 1024;
constexpr int largestSampleBytes = 8;

using WavResult = Result<std::unique_ptr<WavReader>>;

struct FmtFields {
    std::uint32_t code = 0;
    std::uint32_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t blockAlign = 0;
    std::uint32_t bits = 0;
};

// The body must have at least 16 bytes, which the caller checks. In the extensible form the real
// code is the first two bytes of the sub-format GUID at offset 24. Valid bits replace only the
// reported depth: a 24-bit container with 20 valid bits reports 20, and 0 leaves the container
// size.
FmtFields parseFmt(const std::vector<std::uint8_t>& body)
{
    FmtFields f;
    const std::uint8_t* p = body.data();
    f.code = readLe16(p);
    f.channels = readLe16(p + 2);
    f.sampleRate = readLe32(p + 4);
    f.blockAlign = readLe16(p + 12);
    f.bits = readLe16(p + 14);
    if (f.code == formatExtensible && body.size() >= 40) {
        f.code = readLe16(p + 24);
        if (const std::uint16_t valid = readLe16(p + 18); valid != 0)
            f.bits = valid;
    }
    return f;
}

} // namespace

// The sample type passed here is provisional; openWavReader() sets the real one from the fmt
// chunk.
WavReader::WavReader(std::unique_ptr<InputStream> source)
    : PcmFileReader(std::move(source), SampleType::Int16LE)
{
    formatName = "WAV";
}

WavResult openWavReader(std::unique_ptr<InputStream> stream)
{
    std::uint8_t header[12];
    if (!stream || stream->read(header, 12) < 12)
        return WavResult::failure("WAV: too short");
    const bool is64 = isId(header, "RF64") || isId(header, "BW64");
    if (!(isId(header, "RIFF") || is64) || !isId(header + 8, "WAVE"))
        return WavResult::failure("WAV: not a RIFF/WAVE file");
    const std::uint32_t riffSize = readLe32(header + 4);

    AudioMetadata metadata;
    const std::int64_t total = stream->getLength();
    std::uint64_t ds64DataSize = 0;
    std::uint64_t ds64Frames = 0;
    std::optional<FmtFields> fmt;
    bool dataFound = false;
    std::int64_t dataStart = 0;
    std::uint64_t dataSize = 0;

    // The walk goes on after the data chunk to pick up later fmt and metadata chunks. A short
    // read, an unreadable body or a failed move ends it without an error, and what was found so
    // far is used.
    for (;;) {
        std::uint8_t chunk[8];
        if (stream->read(chunk, 8) < 8)
            break;
        const std::int64_t pos = stream->getPosition();
        std::uint64_t size = readLe32(chunk + 4);
        if (isId(chunk, "data")) {
            dataStart = pos;
            if (size == sizeFromDs64 && is64)
                size = ds64DataSize;
            // An unfinished recording has both sizes still 0: its samples run to the end of the file.
            if (size == 0 && riffSize == 0 && total > pos)
                size = static_cast<std::uint64_t>(total - pos);
            // A size beyond the end of the stream is cut to what is there: 4000 claimed with 2001
            // present becomes 2001. A negative total skips the cut. The difference is raised to 0
            // before the cast, since a negative one would turn into a huge unsigned size.
            if (total >= 0 && size > static_cast<std::uint64_t>(std::max<std::int64_t>(total - pos, 0)))
                size = static_cast<std::uint64_t>(std::max<std::int64_t>(total - pos, 0));
            dataSize = size;
            dataFound = true;
        } else if (size <= largestMetadataChunk) {
            const auto body = PcmFileReader::readChunkBody(*stream, size);
            if (!body)
                break;
            if (isId(chunk, "ds64") && body->size() >= 24) {
                ds64DataSize = readLe64(body->data() + 8);
                ds64Frames = readLe64(body->data() + 16);
            } else if (isId(chunk, "fmt ") && body->size() >= 16) {
                fmt = parseFmt(*body);
            } else {
                readRiffMetadataChunk(chunk, body->data(), body->size(), metadata);
            }
        }
        // The move is based on the chunk's start and size, not on how much was read, so data and
        // oversized chunks are passed over unread.
        if (!PcmFileReader::moveToNextChunk(*stream, pos, size))
            break;
    }

    if (!fmt)
        return WavResult::failure("WAV: missing fmt chunk");
    if (!dataFound)
        return WavResult::failure("WAV: missing data chunk");
    if (fmt->channels == 0 || fmt->blockAlign == 0 || fmt->sampleRate == 0 || fmt->channels > largestChannelCount)
        return WavResult::failure("WAV: invalid format");
    // The container width comes from the block align, not from the bits field, which may hold a
    // smaller valid depth. The zero checks above protect this division.
    const std::uint32_t bytes = fmt->blockAlign / fmt->channels;
    if (fmt->blockAlign % fmt->channels != 0 || bytes > largestSampleBytes)
        return WavResult::failure("WAV: invalid block alignment");

    // From here the reader owns the stream, so the failures below destroy both.
    auto reader = std::make_unique<WavReader>(std::move(stream));
    if (fmt->code == formatPcm) {
        if (bytes < 1 || bytes > 4)
            return WavResult::failure("WAV: unsupported PCM size");
        reader->sampleType = sampleTypeFor(static_cast<int>(bytes), false, bytes == 1);
    } else if (fmt->code == formatFloat) {
        if (bytes != 4 && bytes != 8)
            return WavResult::failure("WAV: unsupported float size");
        reader->sampleType = bytes == 4 ? SampleType::Float32LE : SampleType::Float64LE;
        reader->usesFloat = true;
    } else {
        return WavResult::failure("WAV: compressed format tag " + std::to_string(fmt->code) + " is not supported");
    }

    // Integer division drops a partial last frame: 2001 bytes of 4-byte frames give 500.
    const std::uint64_t frames = dataSize / fmt->blockAlign;
    // The ds64 frame count may shorten the length but never extend it past the data present.
    const std::uint64_t length = (is64 && ds64Frames != 0 && ds64Frames <= frames) ? ds64Frames : frames;
    reader->dataStart = dataStart;
    reader->blockAlign = fmt->blockAlign;
    reader->sampleRate = fmt->sampleRate;
    reader->numChannels = static_cast<std::int32_t>(fmt->channels);
    reader->bitsPerSample = static_cast<std::int32_t>(fmt->bits);
    reader->lengthInFrames = static_cast<std::int64_t>(length);
    // The product is formed in 64 bits and capped, because a high rate with many channels exceeds
    // the 32-bit field.
    reader->bitRate = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t(fmt->sampleRate) * fmt->blockAlign * 8, 4294967295u));
    reader->metadata = std::move(metadata);
    return WavResult::success(std::move(reader));
}

} // namespace pelorin
