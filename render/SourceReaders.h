#pragma once

#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace lirvo {

// What a request for a movie clip's picture gave: the decoded planes where they were asked for and the
// reader gives them, else the picture fitted into the requested size. Neither when nothing decoded.
struct SourcePicture {
    bool opened = false; // whether the clip's reader opened: without it nothing was decoded
    std::shared_ptr<const pelorin::YuvFrame> planes;
    pelorin::VideoReader::Size fitted; // the planes' picture fitted into the request
    pelorin::Image picture;
};

// The movie readers of one renderer by clip, and the one way a request becomes a decoded picture: the
// reader opened for the clip's playback file, set to the colour mode, asked for the source time held
// inside its movie, and where that gives no picture, for the last frame the movie shows. One thread at
// a time.
class SourceReaders {
public:
    // How a request is served.
    struct Want {
        int colourMode = 0;      // 0 SDR, 1 HLG, 2 PQ: the pictures' transfer
        bool proxies = false;    // the clip's proxy where it has one
        bool planes = false;     // the decoded planes where the reader gives them (SDR only)
        bool picture = true;     // else, or without planes, the picture
        // Makes the picture in place of the reader's frameAt (the compositor's blending of frames).
        std::function<pelorin::Image(pelorin::VideoReader&, double time, int width, int height)> draw;
    };

    explicit SourceReaders(MediaPool& pool) : pool_(pool) {}

    // The frame of the clip shown at `seconds` of its source at width x height, counted as a use at `now`
    // (renders or frames, whichever the owner counts) for the idle rule. Nothing when the clip's reader
    // will not open, or when no frame decodes at all; both are logged now and then.
    SourcePicture decode(const Clip& clip, double seconds, int width, int height, const Want& want, std::int64_t now);

    // The clip's reader, opened on first use and again when the clip's media or its playback file changed;
    // null when it will not open.
    pelorin::VideoReader* readerFor(const Clip& clip, bool proxies, std::int64_t now);

    // Closes the readers left unused for more than kIdleUses uses; a clip used again later reopens one.
    void closeIdle(std::int64_t now);
    static constexpr std::int64_t kIdleUses = 90;
    // Why a clip's reader goes: another file replaces it, or the clip was left unused.
    enum class Closing { replaced, idle };
    // Hears the clip id before its reader is replaced, and before its entry goes idle (with or without a
    // reader, for one that would not open), for state kept beside it.
    void onClose(std::function<void(int clipId, Closing why)> closing) { closing_ = std::move(closing); }

    std::size_t size() const { return entries_.size(); }
    // The open readers' statistics, "file: text" in clip id order.
    std::string statsText() const;

    struct Entry {
        std::unique_ptr<pelorin::VideoReader> reader; // none when opening failed
        int mediaId = 0;
        std::string path;
        std::int64_t lastUsed = 0;
    };

private:
    MediaPool& pool_;
    std::map<int, Entry> entries_;
    std::function<void(int, Closing)> closing_;
};

// "file: text" for each open reader of the map (clip id to an entry with `reader` and `path`) that has
// statistics to give, "; "-separated in clip id order: both compositors start their statistics with it.
template <typename ReaderMap>
std::string readerStatsText(const ReaderMap& readers)
{
    std::string text;
    for (const auto& [id, entry] : readers) {
        if (!entry.reader)
            continue;
        const std::string stats = entry.reader->statsText();
        if (stats.empty())
            continue;
        if (!text.empty())
            text += "; ";
        const auto slash = entry.path.find_last_of('/');
        text += (slash == std::string::npos ? entry.path : entry.path.substr(slash + 1)) + ": " + stats;
    }
    return text;
}

// The reader options for a render in the colour mode (0 SDR, 1 HLG, 2 PQ).
pelorin::VideoReader::Options readerOptionsFor(const pelorin::VideoReader& reader, bool flag, int colourMode);

// A source time held inside the reader's movie, where the compositor asks for it; and the time of the
// frame it shows instead when that gives nothing.
double heldSourceTime(const pelorin::VideoReader& reader, double seconds);
double lastShownFrameTime(const pelorin::VideoReader& reader);

} // namespace lirvo
