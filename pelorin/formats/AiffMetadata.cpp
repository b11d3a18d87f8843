/*
 * Converts between the metadata chunks of an AIFF file and AudioMetadata. Loops in an INST chunk
 * name their ends by marker identifier and hold no frame positions, so readAiffMarkers has to run
 * first and its result goes into readAiffInstrument, which resolves the references. Building runs
 * the other way: cues and loop edges become numbered markers, and the INST chunk then quotes those
 * numbers. One table pairs text chunks with tag keys for both directions.
 */
#include "pelorin/formats/AiffMetadata.h"

#include "pelorin/formats/Bytes.h"

#include <algorithm>

namespace pelorin {

using formats::ByteBuilder;
using formats::isId;
using formats::readBe16;
using formats::readBe32;
using formats::trimTrailing;

namespace {

// `id` has room for four characters and the terminating zero of the literal.
struct TextChunk {
    char id[5];
    const char* key;
};

// The order here is also the order in which the built text chunks follow each other.
constexpr TextChunk textChunks[] = {{"NAME", "title"}, {"AUTH", "artist"}, {"(c) ", "copyright"}, {"ANNO", "comment"}};

// Six one-byte fields, a two-byte gain and two loops of six bytes: 6 + 2 + 2 * 6 = 20.
constexpr std::size_t instSize = 20;
constexpr std::size_t longestMarkerName = 255; // a one-byte length

enum PlayMode : std::uint16_t { noLoop = 0, forwardLoop = 1, forwardBackwardLoop = 2 };

// `p` points at six bytes: play mode, begin marker and end marker, two bytes each. Appends one
// loop, or nothing when the loop is off or cannot be resolved.
void readLoop(const std::uint8_t* p, const std::vector<AiffMarker>& markers, std::uint32_t identifier,
              AudioMetadata& metadata)
{
    const std::uint16_t mode = readBe16(p);
    if (mode == noLoop || markers.empty())
        return;
    // The first marker wins when identifiers repeat. The result points into `markers`, so it holds
    // only while that vector is unchanged.
    const auto positionOf = [&](std::uint16_t id) -> const AiffMarker* {
        const auto it = std::find_if(markers.begin(), markers.end(), [id](const AiffMarker& m) { return m.identifier == id; });
        return it == markers.end() ? nullptr : &*it;
    };
    const AiffMarker* begin = positionOf(readBe16(p + 2));
    const AiffMarker* end = positionOf(readBe16(p + 4));
    // Empty and reversed loops are dropped too: begin 500 with end 500 adds nothing.
    if (begin == nullptr || end == nullptr || end->position <= begin->position)
        return;
    AudioMetadata::Loop loop;
    loop.start = begin->position;
    loop.end = end->position;
    // Nonzero modes other than 2 count as forward.
    loop.type = mode == forwardBackwardLoop ? AudioMetadata::alternating : AudioMetadata::forward;
    loop.identifier = identifier;
    metadata.loops.push_back(loop);
}

} // namespace

std::vector<AiffMarker> readAiffMarkers(const std::uint8_t* data, std::size_t size)
{
    std::vector<AiffMarker> markers;
    if (size < 2)
        return markers;
    const std::uint16_t count = readBe16(data);
    std::size_t pos = 2;
    // Seven bytes are the fixed part of a marker: identifier 2, position 4, name length 1. `pos`
    // is at most `size` here, so the unsigned subtraction cannot wrap.
    for (std::uint16_t i = 0; i < count && size - pos >= 7; ++i) {
        AiffMarker marker;
        marker.identifier = readBe16(data + pos);
        marker.position = readBe32(data + pos + 2);
        const std::size_t length = data[pos + 6];
        pos += 7;
        // A name that claims more bytes than remain is cut to those present, and its marker is
        // still kept.
        const std::size_t present = std::min(length, size - pos);
        marker.name.assign(reinterpret_cast<const char*>(data + pos), present);
        markers.push_back(std::move(marker));
        // The name with its length byte takes an even number of bytes.
        pos += length + (length % 2 == 0 ? 1 : 0);
        // A cut name, or a missing pad byte after the last one, leaves `pos` beyond the end; going
        // on would make `size - pos` wrap to a huge value.
        if (pos > size)
            break;
    }
    return markers;
}

void readAiffInstrument(const std::uint8_t* data, std::size_t size, const std::vector<AiffMarker>& markers,
                        AudioMetadata& metadata)
{
    if (size < instSize)
        return;
    auto& instrument = metadata.instrument.emplace(AudioMetadata::Instrument{});
    // These bytes are signed: a stored 0xCE in the fine tune reads as -50, not 206.
    instrument.rootNote = static_cast<std::int8_t>(data[0]);
    instrument.fineTune = static_cast<std::int8_t>(data[1]);
    instrument.lowNote = static_cast<std::int8_t>(data[2]);
    instrument.highNote = static_cast<std::int8_t>(data[3]);
    instrument.lowVelocity = static_cast<std::int8_t>(data[4]);
    instrument.highVelocity = static_cast<std::int8_t>(data[5]);
    instrument.gain = static_cast<std::int16_t>(readBe16(data + 6));
    // The sustain loop takes bytes 8 to 13 and the release loop bytes 14 to 19, which the size
    // check above covers.
    readLoop(data + 8, markers, 0, metadata);
    readLoop(data + 14, markers, 1, metadata);
}

void readAiffTextChunk(const std::uint8_t* id, const std::uint8_t* data, std::size_t size, AudioMetadata& metadata)
{
    for (const auto& chunk : textChunks)
        if (isId(id, chunk.id)) {
            // A repeated chunk replaces the earlier value. The explicit length 2 keeps the zero
            // byte in the trim set; without it the literal would end at that byte.
            metadata.set(chunk.key,
                         trimTrailing(std::string(reinterpret_cast<const char*>(data), size), std::string_view("\0 ", 2)));
            return;
        }
}

std::vector<std::uint8_t> buildAiffMetadataChunks(const AudioMetadata& metadata)
{
    std::vector<AiffMarker> markers;
    // Identifiers count from 1, which leaves 0 for the edges of an unused loop.
    for (const auto& cue : metadata.cues)
        markers.push_back({static_cast<std::uint16_t>(markers.size() + 1), static_cast<std::uint32_t>(cue.position), cue.label});
    // Marker identifiers of the sustain and release loops: begin and end of each.
    std::uint16_t loopMarkers[2][2] = {{0, 0}, {0, 0}};
    const char* loopNames[2][2] = {{"loop start", "loop end"}, {"release start", "release end"}};
    // Only the first two loops fit an INST chunk. With three cues and one loop, the cues get 1 to
    // 3, the loop edges 4 and 5, and the second loop stays at 0, 0.
    for (std::size_t l = 0; l < std::min<std::size_t>(metadata.loops.size(), 2); ++l) {
        const auto& loop = metadata.loops[l];
        const std::uint64_t positions[2] = {loop.start, loop.end};
        for (int edge = 0; edge < 2; ++edge) {
            loopMarkers[l][edge] = static_cast<std::uint16_t>(markers.size() + 1);
            markers.push_back({loopMarkers[l][edge], static_cast<std::uint32_t>(positions[edge]), loopNames[l][edge]});
        }
    }

    ByteBuilder out;
    if (!markers.empty()) {
        ByteBuilder mark;
        mark.be16(static_cast<std::uint32_t>(markers.size()));
        for (const auto& marker : markers) {
            const std::size_t length = std::min(marker.name.size(), longestMarkerName);
            mark.be16(marker.identifier);
            mark.be32(marker.position);
            mark.u8(static_cast<std::uint32_t>(length));
            mark.text(std::string_view(marker.name).substr(0, length));
            // The length byte counts towards the even size: a name of 4 takes 1 + 4 bytes and
            // needs one pad byte, a name of 5 needs none. readAiffMarkers skips by the same rule.
            if (length % 2 == 0)
                mark.u8(0);
        }
        out.chunkBe("MARK", mark.bytes);
    }

    // Loops can only be stored in an INST chunk, so they force one with default instrument values
    // when no instrument is set.
    if (metadata.instrument || !metadata.loops.empty()) {
        const AudioMetadata::Instrument instrument = metadata.instrument.value_or(AudioMetadata::Instrument{});
        ByteBuilder inst;
        for (const std::int32_t v : {instrument.rootNote, instrument.fineTune, instrument.lowNote, instrument.highNote,
                                     instrument.lowVelocity, instrument.highVelocity})
            inst.u8(static_cast<std::uint32_t>(v));
        inst.be16(static_cast<std::uint32_t>(instrument.gain));
        for (std::size_t l = 0; l < 2; ++l) {
            if (l < metadata.loops.size())
                inst.be16(metadata.loops[l].type == AudioMetadata::alternating ? forwardBackwardLoop : forwardLoop);
            else
                inst.be16(noLoop);
            inst.be16(loopMarkers[l][0]);
            inst.be16(loopMarkers[l][1]);
        }
        out.chunkBe("INST", inst.bytes);
    }

    for (const auto& chunk : textChunks) {
        if (!metadata.has(chunk.key))
            continue;
        ByteBuilder text;
        text.text(metadata.get(chunk.key));
        out.chunkBe(chunk.id, text.bytes);
    }
    // A member of a local object is not moved implicitly on return; without std::move the bytes
    // would be copied.
    return std::move(out.bytes);
}

} // namespace pelorin
