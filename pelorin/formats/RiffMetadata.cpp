/*
 * Translates between RIFF metadata chunks and an AudioMetadata. Reading takes one chunk per call
 * and gathers the results of successive calls in the same object, so order matters: labels attach
 * only to cues already present, and of smpl and inst the later one decides root note and fine
 * tune. Writing returns the chunks back to back in one byte vector, with cues before their labels
 * and smpl before inst, the order the reading side needs. INFO texts and bext fields are each
 * described by one table that both directions share, so a new row takes effect in both.
 */
#include "pelorin/formats/RiffMetadata.h"

#include "pelorin/formats/Bytes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

namespace pelorin {

using formats::ByteBuilder;
using formats::isId;
using formats::readLe16;
using formats::readLe32;
using formats::readLe64;
using formats::textUpToZero;
using formats::trimTrailing;

namespace {

struct InfoKey {
    // Four identifier characters plus the terminating zero of the string literal.
    char id[5];
    const char* key;
};

// INFO sub-chunks in the order they are written.
constexpr InfoKey infoChunkKeys[] = {
    {"INAM", "title"},     {"IART", "artist"},   {"IPRD", "album"},    {"ICMT", "comment"},
    {"ICRD", "date"},      {"IGNR", "genre"},    {"ITRK", "tracknumber"}, {"ISFT", "software"},
    {"ICOP", "copyright"}, {"IENG", "engineer"},
};

struct BextField {
    const char* key;
    std::size_t offset;
    std::size_t width;
};

// The fields lie end to end: the last one ends at 330 + 8 = 338, where the time reference begins.
constexpr BextField bextFields[] = {
    {"description", 0, 256},        {"originator", 256, 32}, {"originatorReference", 288, 32},
    {"originationDate", 320, 10},   {"originationTime", 330, 8},
};
constexpr std::size_t bextTimeReferenceOffset = 338;
constexpr std::size_t bextVersionOffset = 346;
constexpr std::size_t bextMinimumSize = 346; // up to the version field
constexpr std::size_t bextWrittenSize = 602; // the fixed part, without coding history

constexpr std::size_t smplHeaderSize = 36;
constexpr std::size_t smplLoopSize = 24;
constexpr std::size_t cuePointSize = 24;

// One whole semitone in the units of the smpl pitch fraction.
constexpr double twoTo32 = 4294967296.0;

// Walks the sub-chunks of a LIST body after its type; stops at the first that does not fit.
template <typename Visit>
void forEachSubChunk(const std::uint8_t* data, std::size_t size, Visit visit)
{
    // The first four bytes hold the list type, which the callers have already checked for.
    std::size_t pos = 4;
    while (pos + 8 <= size) {
        const std::uint32_t length = readLe32(data + pos + 4);
        // Subtracting from `size` cannot wrap, because the loop condition holds here, whereas
        // adding a huge `length` to `pos` could.
        if (length > size - pos - 8)
            break;
        visit(data + pos, data + pos + 8, std::size_t(length));
        // Bodies of odd length are followed by a pad byte: a length of 5 advances by 8 + 5 + 1 =
        // 14. If the last pad byte is absent, `pos` lands past the end and the loop stops.
        pos += 8 + std::size_t(length) + (length % 2);
    }
}

// Index of the first cue with each identifier, so large cue lists resolve in one pass.
std::unordered_map<std::uint32_t, std::size_t> firstCueIndex(const std::vector<AudioMetadata::Cue>& cues)
{
    std::unordered_map<std::uint32_t, std::size_t> index;
    index.reserve(cues.size());
    // An identifier already in the map keeps its entry: identifiers 7, 9, 7 give 7 → 0 and 9 → 1.
    for (std::size_t i = 0; i < cues.size(); ++i)
        index.try_emplace(cues[i].identifier, i);
    return index;
}

void readList(const std::uint8_t* data, std::size_t size, AudioMetadata& metadata)
{
    if (isId(data, "INFO")) {
        forEachSubChunk(data, size, [&](const std::uint8_t* id, const std::uint8_t* body, std::size_t length) {
            for (const auto& row : infoChunkKeys)
                if (isId(id, row.id)) {
                    metadata.set(row.key, trimTrailing(textUpToZero(body, length), " "));
                    return;
                }
        });
    } else if (isId(data, "adtl")) {
        // Built from the cues read so far; a label whose identifier is not among them is dropped.
        const auto index = firstCueIndex(metadata.cues);
        forEachSubChunk(data, size, [&](const std::uint8_t* id, const std::uint8_t* body, std::size_t length) {
            // A label body starts with the four-byte cue identifier, so anything shorter has
            // nothing to attach to.
            if (!isId(id, "labl") || length < 4)
                return;
            const auto found = index.find(readLe32(body));
            if (found != index.end())
                metadata.cues[found->second].label = trimTrailing(textUpToZero(body + 4, length - 4), " ");
        });
    }
}

// Takes no size: the caller guarantees bextMinimumSize bytes, and the last read, the eight-byte
// time reference, ends exactly there.
void readBext(const std::uint8_t* data, AudioMetadata& metadata)
{
    for (const auto& field : bextFields) {
        const std::string text = trimTrailing(textUpToZero(data + field.offset, field.width), " ");
        // A blank field leaves whatever the key already held, unlike INFO texts, which are passed
        // on even when empty.
        if (!text.empty())
            metadata.set(field.key, text);
    }
    const std::uint64_t timeReference = readLe64(data + bextTimeReferenceOffset);
    // Zero counts as absent, matching buildBext, which stores 0 when there is no usable time
    // reference.
    if (timeReference != 0)
        metadata.set("timeReference", std::to_string(timeReference));
}

void readSmpl(const std::uint8_t* data, std::size_t size, AudioMetadata& metadata)
{
    // An instrument left by an earlier inst chunk is reused, so its gain, note range and velocity
    // range survive.
    auto& instrument = metadata.instrument ? *metadata.instrument : metadata.instrument.emplace(AudioMetadata::Instrument{});
    // The minimum is taken on unsigned values, so a stored number of 2^31 or more becomes 127 and
    // not a negative note.
    instrument.rootNote = static_cast<std::int32_t>(std::min<std::uint32_t>(readLe32(data + 12), 127));
    // Cents from a fraction of a semitone in units of 2^-32, halves away from zero.
    instrument.fineTune = static_cast<std::int32_t>((std::uint64_t(readLe32(data + 16)) * 100 + (1ull << 31)) >> 32);
    const std::uint32_t count = readLe32(data + 28);
    // The stored count is only an upper limit; the chunk size has the last word. A 60-byte chunk
    // has room for 36 + 24 bytes, so one loop is read even if the count says 5.
    for (std::uint32_t k = 0; k < count && smplHeaderSize + smplLoopSize * (std::size_t(k) + 1) <= size; ++k) {
        const std::uint8_t* record = data + smplHeaderSize + smplLoopSize * k;
        const std::uint32_t type = readLe32(record + 4);
        AudioMetadata::Loop loop;
        loop.identifier = readLe32(record);
        loop.type = type == 1 ? AudioMetadata::alternating : type == 2 ? AudioMetadata::backward : AudioMetadata::forward;
        loop.start = readLe32(record + 8);
        // The stored end is the last frame of the loop, the one in memory is one past it. Widening
        // first keeps 4294967295 + 1 from wrapping to 0.
        loop.end = std::uint64_t(readLe32(record + 12)) + 1;
        loop.playCount = readLe32(record + 20);
        metadata.loops.push_back(loop);
    }
}

void readInst(const std::uint8_t* data, AudioMetadata& metadata)
{
    auto& instrument = metadata.instrument ? *metadata.instrument : metadata.instrument.emplace(AudioMetadata::Instrument{});
    instrument.rootNote = data[0];
    // Tuning and gain are signed bytes: 0xCE reads as -50. The notes and velocities around them
    // are unsigned.
    instrument.fineTune = static_cast<std::int8_t>(data[1]);
    instrument.gain = static_cast<std::int8_t>(data[2]);
    instrument.lowNote = data[3];
    instrument.highNote = data[4];
    instrument.lowVelocity = data[5];
    instrument.highVelocity = data[6];
}

void readCue(const std::uint8_t* data, std::size_t size, AudioMetadata& metadata)
{
    // Covers cues from earlier chunks too, so a repeated identifier moves the existing cue and
    // keeps its label.
    auto index = firstCueIndex(metadata.cues);
    const std::uint32_t count = readLe32(data);
    // The 28 is the four-byte count plus one whole point. With 52 bytes, d = 1 just fits (24 + 28)
    // and d = 2 does not.
    for (std::uint32_t d = 0; d < count && cuePointSize * d + 28 <= size; ++d) {
        const std::uint8_t* point = data + 4 + cuePointSize * d;
        const std::uint32_t identifier = readLe32(point);
        const std::uint32_t offset = readLe32(point + 20);
        // The current size is the index the new cue gets from the push_back below, so the map and
        // the list stay in step.
        const auto [it, added] = index.try_emplace(identifier, metadata.cues.size());
        if (added)
            metadata.cues.push_back({identifier, offset, {}});
        else
            metadata.cues[it->second].position = offset;
    }
}

// The number after "<!>", read as "%u" reads one.
void readClm(const std::uint8_t* data, std::size_t size, AudioMetadata& metadata)
{
    const std::string text = textUpToZero(data, size);
    const auto pos = text.find("<!>");
    if (pos == std::string::npos)
        return;
    if (const auto value = formats::parseUnsignedDecimal(std::string_view(text).substr(pos + 3)))
        if (const auto cycle = static_cast<std::uint32_t>(*value); cycle != 0)
            metadata.wavetableCycle = cycle;
}

// Leading spaces, then digits up to the first other character; no digit or overflow gives 0.
std::uint64_t parseTimeReference(const std::string& text)
{
    std::size_t pos = text.find_first_not_of(' ');
    if (pos == std::string::npos)
        return 0;
    std::uint64_t value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        const unsigned digit = unsigned(text[pos] - '0');
        // Tests before multiplying, so nothing wraps: 18446744073709551615 is still accepted,
        // while a final digit of 6 makes the limit one smaller and returns 0.
        if (value > (UINT64_MAX - digit) / 10)
            return 0;
        value = value * 10 + digit;
    }
    return value;
}

std::vector<std::uint8_t> buildBext(const AudioMetadata& metadata)
{
    std::vector<std::uint8_t> body(bextWrittenSize, 0);
    for (const auto& field : bextFields) {
        const std::string value = metadata.get(field.key);
        // Longer values are cut at the field width and shorter ones keep the zero fill behind
        // them. A value of full width has no terminator, which readBext allows for by bounding the
        // text with the width.
        std::copy_n(value.begin(), std::min(value.size(), field.width), body.begin() + std::ptrdiff_t(field.offset));
    }
    ByteBuilder reference;
    reference.le64(parseTimeReference(metadata.get("timeReference")));
    reference.le16(1); // version
    std::copy(reference.bytes.begin(), reference.bytes.end(), body.begin() + bextTimeReferenceOffset);
    // Time reference and version are copied as one ten-byte run, which is right only while they
    // are adjacent.
    static_assert(bextVersionOffset == bextTimeReferenceOffset + 8);
    return body;
}

std::vector<std::uint8_t> buildSmpl(const AudioMetadata& metadata, double sampleRate)
{
    ByteBuilder b;
    b.le32(0); // manufacturer
    b.le32(0); // product
    // Sample period in nanoseconds: 44100 Hz gives 22676. The cap keeps tiny rates within 32 bits,
    // and a rate that is zero, negative or NaN is written as 0.
    b.le32(sampleRate > 0 ? static_cast<std::uint32_t>(std::llround(std::min(1e9 / sampleRate, 4294967295.0))) : 0);
    const auto* instrument = metadata.instrument ? &*metadata.instrument : nullptr;
    b.le32(instrument ? static_cast<std::uint32_t>(std::clamp(instrument->rootNote, 0, 127)) : 60);
    // The pitch fraction is below one semitone: fine tunes of 100 cents or more saturate.
    std::uint32_t fraction = 0;
    // A fine tune of 50 cents becomes 2147483648, which readSmpl turns back into 50. Negative
    // tunings leave the fraction at 0; the signed value travels in the inst chunk.
    if (instrument && instrument->fineTune > 0)
        fraction = static_cast<std::uint32_t>(
            std::min<long long>(std::llround(instrument->fineTune / 100.0 * twoTo32), 4294967295ll));
    b.le32(fraction);
    b.le32(0); // SMPTE format
    b.le32(0); // SMPTE offset
    b.le32(static_cast<std::uint32_t>(metadata.loops.size()));
    b.le32(0); // sampler data
    for (std::size_t i = 0; i < metadata.loops.size(); ++i) {
        const auto& loop = metadata.loops[i];
        // Loops without an identifier are numbered by their position in the list.
        b.le32(loop.identifier != 0 ? loop.identifier : static_cast<std::uint32_t>(i));
        b.le32(loop.type == AudioMetadata::alternating || loop.type == AudioMetadata::backward ? loop.type : 0);
        b.le32(static_cast<std::uint32_t>(loop.start));
        // Back to an inclusive end; 0 stays 0, since there is no frame before it.
        b.le32(loop.end == 0 ? 0 : static_cast<std::uint32_t>(loop.end - 1));
        b.le32(0); // fraction
        b.le32(loop.playCount);
    }
    // A member of a local object is not moved implicitly on return, so the move avoids copying the
    // buffer.
    return std::move(b.bytes);
}

} // namespace

// The size tests here are the preconditions of the readers, some of which receive no size and
// cannot check again.
void readRiffMetadataChunk(const std::uint8_t* id, const std::uint8_t* data, std::size_t size, AudioMetadata& metadata)
{
    if (isId(id, "LIST") && size >= 4)
        readList(data, size, metadata);
    else if (isId(id, "bext") && size >= bextMinimumSize)
        readBext(data, metadata);
    else if (isId(id, "smpl") && size >= smplHeaderSize)
        readSmpl(data, size, metadata);
    else if (isId(id, "inst") && size >= 7)
        readInst(data, metadata);
    else if (isId(id, "cue ") && size >= 4)
        readCue(data, size, metadata);
    else if (isId(id, "clm ") && size >= 4)
        readClm(data, size, metadata);
}

std::vector<std::uint8_t> buildRiffMetadataChunks(const AudioMetadata& metadata, double sampleRate)
{
    ByteBuilder out;
    // One of these keys is enough for the chunk; buildBext then fills in the time and time
    // reference as well.
    if (metadata.has("description") || metadata.has("originator") || metadata.has("originatorReference")
        || metadata.has("originationDate"))
        out.chunkLe("bext", buildBext(metadata));

    // Collected separately first, so that a LIST is written only when it has at least one entry.
    ByteBuilder info;
    for (const auto& row : infoChunkKeys) {
        if (!metadata.has(row.key))
            continue;
        const std::string value = metadata.get(row.key);
        ByteBuilder text;
        text.text(value);
        text.u8(0);
        info.chunkLe(row.id, text.bytes);
    }
    if (info.size() > 0) {
        ByteBuilder list;
        list.text("INFO");
        list.append(info.bytes);
        out.chunkLe("LIST", list.bytes);
    }

    if (!metadata.loops.empty() || metadata.instrument)
        out.chunkLe("smpl", buildSmpl(metadata, sampleRate));

    if (const auto& instrument = metadata.instrument) {
        ByteBuilder inst;
        // The order must match the byte offsets in readInst. Negative values keep their two's
        // complement bits: the low byte of -50 is 0xCE.
        for (const std::int32_t v : {instrument->rootNote, instrument->fineTune, instrument->gain, instrument->lowNote,
                                     instrument->highNote, instrument->lowVelocity, instrument->highVelocity})
            inst.u8(static_cast<std::uint32_t>(v));
        out.chunkLe("inst", inst.bytes);
    }

    if (!metadata.cues.empty()) {
        ByteBuilder cue;
        cue.le32(static_cast<std::uint32_t>(metadata.cues.size()));
        for (const auto& point : metadata.cues) {
            cue.le32(point.identifier);
            // The position goes into this field and the last one; readCue uses only the last.
            cue.le32(static_cast<std::uint32_t>(point.position));
            cue.text("data");
            cue.le32(0); // chunk start
            cue.le32(0); // block start
            cue.le32(static_cast<std::uint32_t>(point.position));
        }
        out.chunkLe("cue ", cue.bytes);
    }

    ByteBuilder labels;
    // Labels follow the cue chunk because readList can only label cues it already knows.
    for (const auto& point : metadata.cues) {
        if (point.label.empty())
            continue;
        ByteBuilder labl;
        labl.le32(point.identifier);
        labl.text(point.label);
        labl.u8(0);
        labels.chunkLe("labl", labl.bytes);
    }
    if (labels.size() > 0) {
        ByteBuilder list;
        list.text("adtl");
        list.append(labels.bytes);
        out.chunkLe("LIST", list.bytes);
    }

    if (metadata.wavetableCycle) {
        ByteBuilder clm;
        // The reader stops at the first character after the number, so the fixed text behind it
        // does not affect the value.
        clm.text("<!>" + std::to_string(*metadata.wavetableCycle) + " 00000000 wavetable");
        out.chunkLe("clm ", clm.bytes);
    }
    return std::move(out.bytes);
}

} // namespace pelorin
