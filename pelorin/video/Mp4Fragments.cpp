/*
 * Works out how long a fragmented MP4 or QuickTime movie runs from its box headers and tables,
 * without decoding a sample. The stream and byte entry points walk the top-level boxes and hand
 * moov to parseMoov and moof to parseMoof, which fill one State that result turns into seconds.
 * moov has to come before the fragments, because parseMoof looks up the tracks and their default
 * durations that parseMoov stored. A walk that stops at a malformed or cut-off box keeps what it
 * has gathered until then.
 */
#include "pelorin/video/Mp4Fragments.h"

#include "pelorin/core/FileInputStream.h"

#include <algorithm>
#include <map>
#include <vector>

namespace pelorin::video_detail {
namespace {

// Packs the characters in the order u32 reads them from a box, so the two compare directly: "moov"
// gives 0x6D6F6F76. The casts through uint8_t keep a char above 127 from sign-extending over the
// other bytes.
constexpr std::uint32_t fourCc(const char (&t)[5])
{
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

// Fields that do not lie wholly inside the payload read as 0.
std::uint64_t readBig(const std::uint8_t* p, std::size_t length, std::size_t offset, int bytes)
{
    // Comparing the offset first keeps the subtraction from wrapping around when the offset lies
    // past the end.
    if (offset > length || length - offset < std::size_t(bytes))
        return 0;
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[offset + std::size_t(i)];
    return v;
}
std::uint32_t u32(const std::uint8_t* p, std::size_t n, std::size_t offset)
{
    return std::uint32_t(readBig(p, n, offset, 4));
}
int version(const std::uint8_t* p, std::size_t n) { return n > 0 ? p[0] : 0; }
// A field at `v0` in version 0 boxes and `v1` in version 1 boxes.
std::uint32_t versioned32(const std::uint8_t* p, std::size_t n, std::size_t v0, std::size_t v1)
{
    return u32(p, n, version(p, n) == 1 ? v1 : v0);
}
// A time that is 32 bits wide in version 0 and 64 bits in version 1, at offset 4.
std::uint64_t versionedTime(const std::uint8_t* p, std::size_t n)
{
    return version(p, n) == 1 ? readBig(p, n, 4, 8) : readBig(p, n, 4, 4);
}

struct Track {
    std::uint32_t timescale = 0;
    bool isVideo = false;
    std::uint32_t defaultSampleDuration = 0;
    // The furthest sample end seen in the fragments, in ticks of this track's timescale.
    std::uint64_t end = 0;
};

struct State {
    std::map<std::uint32_t, Track> tracks;
    std::uint32_t movieTimescale = 0;
    // The whole length that mehd states, in ticks of movieTimescale; 0 when there is none.
    std::uint64_t fragmentDuration = 0;
    bool sawFragment = false;
};

void parseTrak(State& state, const std::uint8_t* data, std::size_t length)
{
    std::uint32_t id = 0;
    Track track;
    forEachBox(data, length, [&](const Box& box, const std::uint8_t* p, std::size_t n) {
        // The id follows four bytes of version and flags and two times: 4 + 2 * 4 = 12 with 32-bit
        // times, 4 + 2 * 8 = 20 with 64-bit ones. The timescales in mdhd and mvhd lie at the same
        // offsets.
        if (box.type == fourCc("tkhd"))
            id = versioned32(p, n, 12, 20);
        else if (box.type == fourCc("mdia"))
            forEachBox(p, n, [&](const Box& inner, const std::uint8_t* q, std::size_t m) {
                // Only direct children of mdia are visited, so the second hdlr that QuickTime
                // files keep inside minf cannot replace the media type.
                if (inner.type == fourCc("hdlr"))
                    track.isVideo = u32(q, m, 8) == fourCc("vide");
                else if (inner.type == fourCc("mdhd"))
                    track.timescale = versioned32(q, m, 12, 20);
            });
    });
    // Stored after the walk, so tkhd and mdia may come in either order. 0 is no valid track id; it
    // also results from a missing or too short tkhd.
    if (id != 0)
        state.tracks[id] = track;
}

void parseMoov(State& state, const std::uint8_t* data, std::size_t length)
{
    forEachBox(data, length, [&](const Box& box, const std::uint8_t* p, std::size_t n) {
        if (box.type == fourCc("mvhd"))
            state.movieTimescale = versioned32(p, n, 12, 20);
        else if (box.type == fourCc("trak"))
            parseTrak(state, p, n);
        else if (box.type == fourCc("mvex"))
            forEachBox(p, n, [&](const Box& inner, const std::uint8_t* q, std::size_t m) {
                if (inner.type == fourCc("trex"))
                    state.tracks[u32(q, m, 4)].defaultSampleDuration = u32(q, m, 12);
                else if (inner.type == fourCc("mehd"))
                    state.fragmentDuration = versionedTime(q, m);
            });
    });
}

// The ticks one trun adds: the sample count times the default duration, or the sum of the samples'
// own durations where flag 0x100 says that they are listed.
std::uint64_t trunDuration(const std::uint8_t* p, std::size_t n, std::uint32_t defaultDuration)
{
    const auto flags = std::uint32_t(readBig(p, n, 2, 2));
    const std::uint64_t count = u32(p, n, 4);
    if ((flags & 0x100) == 0)
        return count * defaultDuration;
    if (n < 8 || count == 0)
        return 0;
    // Optional fields shift the table and widen its records, and the duration comes first in each
    // record. Flags 0x305 put the table at 8 + 4 + 4 = 16 with records of 4 + 4 = 8 bytes; a
    // 32-byte payload then holds two records, and a count of 3 still adds only two.
    std::size_t offset = 8 + ((flags & 0x01) ? 4 : 0) + ((flags & 0x04) ? 4 : 0);
    const std::size_t record = 4 + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0) + ((flags & 0x800) ? 4 : 0);
    std::uint64_t sum = 0;
    // A count larger than the records present ends at the payload's end.
    for (std::uint64_t i = 0; i < count && offset <= n && n - offset >= record; ++i, offset += record)
        sum += u32(p, n, offset);
    return sum;
}

// Moves a track's end forward by the samples of each traf. The trun boxes use the default duration
// that tfhd sets, so tfhd has to come first in the traf, as the format prescribes.
void parseMoof(State& state, const std::uint8_t* data, std::size_t length)
{
    state.sawFragment = true;
    forEachBox(data, length, [&](const Box& box, const std::uint8_t* p, std::size_t n) {
        if (box.type != fourCc("traf"))
            return;
        Track* track = nullptr;
        std::uint32_t defaultDuration = 0;
        std::uint64_t base = 0;
        bool sawBase = false;
        std::uint64_t sum = 0;
        forEachBox(p, n, [&](const Box& inner, const std::uint8_t* q, std::size_t m) {
            if (inner.type == fourCc("tfhd")) {
                // Looked up with find, so a fragment of an unknown track adds no entry to the map
                // and its durations are dropped.
                const auto it = state.tracks.find(u32(q, m, 4));
                track = it == state.tracks.end() ? nullptr : &it->second;
                const auto flags = std::uint32_t(readBig(q, m, 3, 1));
                // The fragment's own default overrides the one from trex. It lies behind the
                // optional 8-byte data offset and 4-byte description index: at 20 when both are
                // there, at 8 when neither is.
                if (flags & 0x08)
                    defaultDuration = u32(q, m, 8 + ((flags & 0x01) ? 8 : 0) + ((flags & 0x02) ? 4 : 0));
                else
                    defaultDuration = track ? track->defaultSampleDuration : 0;
            } else if (inner.type == fourCc("tfdt")) {
                base = versionedTime(q, m);
                sawBase = true;
            } else if (inner.type == fourCc("trun")) {
                sum += trunDuration(q, m, defaultDuration);
            }
        });
        // Without a tfdt the fragment continues where the track's last one ended. With base 60060
        // and 30 samples of 1001 ticks the end becomes 90090, which is 3.003 s at a timescale of
        // 30000. The maximum keeps a fragment that starts earlier from shortening the track.
        if (track)
            track->end = std::max(track->end, (sawBase ? base : track->end) + sum);
    });
}

double result(const State& state)
{
    if (state.fragmentDuration == 0 && !state.sawFragment)
        return 0.0;
    // A length stated in mehd wins over the summed fragments. Otherwise the video track with the
    // lowest id that has both a timescale and samples decides; sound tracks are not consulted, so
    // a fragmented sound-only file without mehd gives 0.
    if (state.fragmentDuration != 0 && state.movieTimescale != 0)
        return double(state.fragmentDuration) / double(state.movieTimescale);
    for (const auto& [id, track] : state.tracks)
        if (track.isVideo && track.timescale != 0 && track.end != 0)
            return double(track.end) / double(track.timescale);
    return 0.0;
}

// Box headers as the top-level walks read them: false ends the walk.
bool boxHeader(const std::uint8_t* header, std::size_t available, std::uint64_t remaining, Box& box)
{
    if (available < 8)
        return false;
    box.type = u32(header, available, 4);
    box.size = u32(header, available, 0);
    box.headerSize = 8;
    // Size 1 means that the real size follows as 64 bits, and size 0 that the box reaches to the
    // end of the range.
    if (box.size == 1) {
        if (available < 16)
            return false;
        box.size = readBig(header, available, 8, 8);
        box.headerSize = 16;
    } else if (box.size == 0) {
        box.size = remaining;
    }
    // The lower bound keeps the payload length from wrapping below zero and makes each step
    // advance by at least 8 bytes, so the walks end.
    return box.size <= remaining && box.size >= box.headerSize;
}

// The largest box, header included, that the stream walk loads: 64 MiB. A larger moov or moof is
// stepped over unread, so a corrupt size does not lead to a huge allocation.
constexpr std::uint64_t kMaxPayloadRead = 0x4000000;

} // namespace

void forEachBox(const std::uint8_t* data, std::size_t length,
                const std::function<void(const Box&, const std::uint8_t*, std::size_t)>& visit)
{
    std::size_t position = 0;
    while (length - position >= 8) {
        Box box;
        if (!boxHeader(data + position, length - position, length - position, box))
            return;
        visit(box, data + position + box.headerSize, std::size_t(box.size - box.headerSize));
        position += std::size_t(box.size);
    }
}

double fragmentedMp4DurationOfStream(InputStream& stream)
{
    State state;
    const std::int64_t length = stream.getLength();
    if (length <= 0)
        return 0.0;
    std::vector<std::uint8_t> payload;
    std::uint64_t position = 0;
    const auto end = std::uint64_t(length);
    while (end - position >= 8) {
        std::uint8_t header[16];
        if (!stream.setPosition(std::int64_t(position)))
            break;
        // Near the end of the stream fewer than 16 bytes may arrive, which is enough for a short
        // header. A negative result counts as nothing read and ends the walk.
        const auto got = std::size_t(std::max<std::int64_t>(stream.read(header, sizeof header), 0));
        Box box;
        if (!boxHeader(header, got, end - position, box))
            break;
        const bool wanted = box.type == fourCc("moov") || box.type == fourCc("moof");
        if (wanted && box.size <= kMaxPayloadRead) {
            const auto count = std::size_t(box.size - box.headerSize);
            payload.resize(count);
            stream.setPosition(std::int64_t(position + box.headerSize));
            if (stream.read(payload.data(), std::int64_t(count)) != std::int64_t(count))
                break;
            if (box.type == fourCc("moov"))
                parseMoov(state, payload.data(), count);
            else
                parseMoof(state, payload.data(), count);
        }
        // Counted from the box's start, not from where reading stopped: the 16 header bytes may
        // already reach into the payload, and skipped boxes such as mdat are never read through.
        position += box.size;
    }
    return result(state);
}

double fragmentedMp4DurationOfFile(const File& file)
{
    FileInputStream stream(file);
    if (!stream.openedOk())
        return 0.0;
    return fragmentedMp4DurationOfStream(stream);
}

// Parses in place without copying payloads, so the size limit of the stream walk does not apply
// here.
double fragmentedMp4DurationOfBytes(std::string_view bytes)
{
    State state;
    forEachBox(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
               [&](const Box& box, const std::uint8_t* p, std::size_t n) {
                   if (box.type == fourCc("moov"))
                       parseMoov(state, p, n);
                   else if (box.type == fourCc("moof"))
                       parseMoof(state, p, n);
               });
    return result(state);
}

} // namespace pelorin::video_detail
