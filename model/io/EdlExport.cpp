#include "model/io/EdlExport.h"

#include "model/records/Rounding.h"
#include "model/records/Saturating.h"
#include "model/records/Timecode.h"
#include "pelorin/core/File.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace lirvo {
namespace {

constexpr double kSpeedTolerance = 0.000001; // below this a speed counts as normal and gets no comment

// The list is line-structured: a line break or other control character inside a name or path would
// end its comment and start a line that conforming tools read as an event. Each such character
// becomes a space: the C0 controls and DEL, the C1 controls (U+0080 to U+009F, "C2 80" to "C2 9F"
// in UTF-8) and the Unicode line and paragraph separators (U+2028, U+2029).
std::string singleLine(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F
                   && static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            out += ' ';
            i += 1;
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            out += ' ';
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}


void writeTrackEvents(std::string& out, const Track& track, std::string_view channel, double fps,
                      const std::vector<MediaItem>& media, std::int32_t& eventNumber)
{
    for (const Clip& clip : track.clips) {
        if (!clip.enabled || (clip.kind != ClipKind::video && clip.kind != ClipKind::audio))
            continue;
        const auto item = std::find_if(media.begin(), media.end(), [&](const MediaItem& m) { return m.id == clip.media; });
        const bool hasItem = item != media.end();

        const double signedSpeed = clip.reversed ? -clip.speed : clip.speed;
        const double dur = static_cast<double>(clip.dur);
        const std::int64_t sourceIn = roundToInt64(fps * std::min(clip.in, clip.in + signedSpeed * dur / fps));
        const std::int64_t sourceOut = saturatingAdd(sourceIn, roundToInt64(dur * clip.speed));
        const std::int64_t recordOut = saturatingAdd(clip.start, clip.dur);

        out += fmt::format("{:03}  AX       {:<5} C        {} {} {} {}\n", eventNumber++, channel,
                           edlTimecode(sourceIn, fps), edlTimecode(sourceOut, fps), edlTimecode(clip.start, fps),
                           edlTimecode(recordOut, fps));
        const std::string_view name = hasItem ? pelorin::File::nameOfPath(item->path) : std::string_view(clip.name);
        out += fmt::format("* FROM CLIP NAME: {}\n", singleLine(name));
        if (hasItem)
            out += fmt::format("* SOURCE FILE: {}\n", singleLine(item->path));
        if (std::abs(clip.speed - 1.0) > kSpeedTolerance || clip.reversed)
            out += fmt::format("* SPEED: {:.0f}% (not applied in EDL)\n", 100.0 * signedSpeed);
        out += '\n';
    }
}

} // namespace

std::string edlTimecode(std::int64_t frame, double fps)
{
    const std::int64_t timebase = std::max<std::int64_t>(1, roundToInt64(fps));
    const std::int64_t frames = std::max<std::int64_t>(0, frame);
    return formatClock(static_cast<std::uint64_t>(frames), static_cast<std::uint64_t>(timebase), ':', 2);
}

std::string sequenceToEdl(const Sequence& sequence, const std::vector<MediaItem>& media)
{
    std::string out = fmt::format("TITLE: {}\nFCM: NON-DROP FRAME\n\n", singleLine(sequence.name));
    std::int32_t eventNumber = 1;
    if (!sequence.video.empty())
        writeTrackEvents(out, sequence.video[0], "V", sequence.fps, media, eventNumber);
    if (!sequence.audio.empty())
        writeTrackEvents(out, sequence.audio[0], "A", sequence.fps, media, eventNumber);
    if (sequence.audio.size() >= 2)
        writeTrackEvents(out, sequence.audio[1], "A2", sequence.fps, media, eventNumber);
    return out;
}

} // namespace lirvo
