/*
 * Opens AIFF and AIFC files and converts the 80-bit floating-point sample rate both ways.
 * openAiffReader walks the chunks once, gathering format facts, markers and texts in locals and
 * only noting where the samples start. After the walk it checks the facts, resolves the instrument
 * against the markers, and then creates the reader and fills in its fields. The stream moves into
 * the reader at that point, so the walk must be over by then.
 */
#include "pelorin/formats/aiff/AiffReader.h"

#include "pelorin/formats/AiffMetadata.h"
#include "pelorin/formats/Bytes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace pelorin {

using formats::isId;
using formats::readBe16;
using formats::readBe32;
using formats::readBe64;

namespace {

constexpr std::uint64_t largestMetadataChunk = 16777216; // 16 MiB: larger ones are skipped unread
constexpr int largestChannelCount = 1024;
constexpr double largestSampleRate = 10000000.0;
constexpr int extendedBias = 16446; // 16383 + 63: the mantissa is an integer with its point after bit 63

using AiffResult = Result<std::unique_ptr<AiffReader>>;

} // namespace

double readExtended80(const std::uint8_t* b)
{
    const bool negative = (b[0] & 0x80) != 0;
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    // The leading 1 is stored in the mantissa. For 44100 the exponent is 16398 and the mantissa
    // 44100 * 2^48; 16398 - 16446 = -48 gives 44100 back.
    const std::uint64_t mantissa = readBe64(b + 2);
    if (exponent == 0 && mantissa == 0)
        return 0.0;
    // Infinity is later refused by the largestSampleRate check.
    const double magnitude = exponent == 0x7FFF ? std::numeric_limits<double>::infinity()
                                                : std::ldexp(static_cast<double>(mantissa), exponent - extendedBias);
    return negative ? -magnitude : magnitude;
}

void writeExtended80(double value, std::uint8_t* b)
{
    std::fill(b, b + 10, 0);
    // Zero, infinity and NaN all leave ten zero bytes, which read back as 0.
    if (value == 0 || !std::isfinite(value))
        return;
    int k = 0;
    const double f = std::frexp(std::fabs(value), &k);
    // frexp gives a fraction from 0.5 up to 1, one power of two below the stored form, hence 16382
    // instead of 16383. For 44100, k is 16 and the field 16398.
    const int field = std::clamp(k + 16382, 0, 0x7FFE) | (value < 0 ? 0x8000 : 0);
    // The fraction is below 1, so the product fits 64 bits, and at least 0.5, so the top bit is
    // set.
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(f, 64));
    b[0] = std::uint8_t(field >> 8);
    b[1] = std::uint8_t(field);
    for (int i = 0; i < 8; ++i)
        b[2 + i] = std::uint8_t(mantissa >> (56 - 8 * i));
}

// The sample type is provisional: openAiffReader replaces it once the compression is known.
AiffReader::AiffReader(std::unique_ptr<InputStream> source)
    : PcmFileReader(std::move(source), SampleType::Int16BE)
{
    formatName = "AIFF";
}

AiffResult openAiffReader(std::unique_ptr<InputStream> stream)
{
    std::uint8_t header[12];
    if (!stream || stream->read(header, 12) < 12)
        return AiffResult::failure("AIFF: too short");
    if (!isId(header, "FORM") || !(isId(header + 8, "AIFF") || isId(header + 8, "AIFC")))
        return AiffResult::failure("AIFF: not an AIFF/AIFC file");
    const bool aifc = isId(header + 8, "AIFC");
    std::string compression = "NONE";

    const std::int64_t total = stream->getLength();
    AudioMetadata metadata;
    std::vector<AiffMarker> markers;
    std::optional<std::vector<std::uint8_t>> inst;
    bool commFound = false;
    bool ssndFound = false;
    std::uint32_t channels = 0;
    std::uint32_t frames = 0;
    std::uint32_t sampleBits = 0;
    double rate = 0;
    std::int64_t dataStart = 0;

    // A chunk cut short ends the walk without failing it; whether COMM and SSND were found decides
    // afterwards.
    for (;;) {
        std::uint8_t chunk[8];
        if (stream->read(chunk, 8) < 8)
            break;
        const std::int64_t pos = stream->getPosition();
        const std::uint64_t size = readBe32(chunk + 4);
        if (isId(chunk, "SSND")) {
            std::uint8_t offsets[8];
            if (stream->read(offsets, 8) < 8)
                break;
            // The samples begin after the two 4-byte fields, offset and block size, plus the
            // offset itself. They are not read here, so chunks behind SSND are still found.
            dataStart = pos + 8 + readBe32(offsets);
            ssndFound = true;
        } else if (size <= largestMetadataChunk) {
            const auto body = PcmFileReader::readChunkBody(*stream, size);
            if (!body)
                break;
            const std::uint8_t* p = body->data();
            // 18 bytes hold channels (2), frames (4), sample size (2) and rate (10). AIFC puts its
            // four-character compression code after them.
            if (isId(chunk, "COMM") && body->size() >= 18) {
                channels = readBe16(p);
                frames = readBe32(p + 2);
                sampleBits = readBe16(p + 6);
                rate = readExtended80(p + 8);
                commFound = true;
                if (aifc && body->size() >= 22)
                    compression = formats::textUpToZero(p + 18, 4);
            } else if (isId(chunk, "MARK")) {
                markers = readAiffMarkers(p, body->size());
            } else if (isId(chunk, "INST")) {
                inst = *body;
            } else {
                readAiffTextChunk(chunk, p, body->size(), metadata);
            }
        }
        // Moves on from the chunk's start and size, so it does not matter how much of the body was
        // read.
        if (!PcmFileReader::moveToNextChunk(*stream, pos, size))
            break;
    }

    if (!commFound || !ssndFound)
        return AiffResult::failure("AIFF: missing COMM or SSND chunk");
    // The negated comparison would refuse a NaN rate as well.
    if (channels < 1 || channels > largestChannelCount || !(rate > 0) || rate > largestSampleRate)
        return AiffResult::failure("AIFF: invalid format");

    // Done after the walk because INST may come before the MARK chunk it refers to.
    for (const auto& marker : markers)
        metadata.cues.push_back({marker.identifier, marker.position, marker.name});
    if (inst)
        readAiffInstrument(inst->data(), inst->size(), markers, metadata);

    auto reader = std::make_unique<AiffReader>(std::move(stream));
    int bytes = 0;
    int bits = static_cast<int>(sampleBits);
    if (compression == "NONE" || compression == "twos" || compression == "sowt") {
        if (sampleBits < 1 || sampleBits > 32)
            return AiffResult::failure("AIFF: unsupported sample size");
        // Odd sizes fill whole bytes: 12 bits take 2, 20 bits take 3.
        bytes = (bits + 7) / 8;
        // "sowt" is the little-endian variant; the other two are big-endian.
        reader->sampleType = sampleTypeFor(bytes, compression != "sowt", false);
    } else if (compression == "in24") {
        reader->sampleType = SampleType::Int24BE;
        bytes = 3;
        bits = 24;
    } else if (compression == "in32") {
        reader->sampleType = SampleType::Int32BE;
        bytes = 4;
        bits = 32;
    } else if (compression == "fl32" || compression == "FL32") {
        reader->sampleType = SampleType::Float32BE;
        bytes = 4;
        bits = 32;
        reader->usesFloat = true;
    } else if (compression == "fl64" || compression == "FL64") {
        reader->sampleType = SampleType::Float64BE;
        bytes = 8;
        bits = 64;
        reader->usesFloat = true;
    } else {
        return AiffResult::failure("AIFF: unsupported compression '" + compression + "'");
    }

    // At least 1, as both factors were checked, so the division below is defined.
    reader->blockAlign = static_cast<std::uint32_t>(bytes) * channels;
    reader->dataStart = dataStart;
    reader->sampleRate = rate;
    reader->numChannels = static_cast<std::int32_t>(channels);
    reader->bitsPerSample = bits;
    std::int64_t length = frames;
    // A cut file holds fewer frames than COMM claims: 1000 stereo 16-bit frames with 2000 bytes
    // left become 2000 / 4 = 500. An unknown stream length is negative and leaves the claim as it
    // is.
    if (total >= 0 && dataStart < total)
        length = std::min<std::int64_t>(length, (total - dataStart) / reader->blockAlign);
    reader->lengthInFrames = length;
    reader->metadata = std::move(metadata);
    return AiffResult::success(std::move(reader));
}

} // namespace pelorin
