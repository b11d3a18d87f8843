/*
 * Turns media and subclips, with in and out points in seconds, into clips on the tracks of the
 * sequence. Requests from placeMedia, placeSource and placeProjectItems all pass resolvePlacement,
 * which picks tracks and refuses locked ones. placeInSequence then lays the accepted list end to
 * end in one edit and selects the new clips. For each item it calls makeClipsForMedia, where
 * seconds become frames, picture and sound are linked and an interpreted frame rate becomes clip
 * speed.
 */
#include "editor/Editor.h"

#include "model/edit/EditRules.h"
#include "model/records/Rounding.h"
#include "model/records/SequenceLimits.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// Lengths measured in seconds of media or of stills may be anything a file or a preference says.
std::int64_t boundedFrames(std::int64_t frames) { return std::clamp<std::int64_t>(frames, 1, edit::kMaxFrame); }

// Link 0 means unlinked, so groups start at 1; links 0, 3, 3 and 5 give 6. Both track kinds are
// searched because a group spans picture and sound.
std::int32_t nextLinkGroup(const Sequence& sequence)
{
    std::int32_t largest = 0;
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            for (const Clip& clip : track.clips)
                largest = std::max(largest, clip.link);
    return largest + 1;
}

bool wantsVideo(const MediaItem& item) { return item.kind == MediaItem::image || item.hasVideo; }

} // namespace

// Media and subclips share one range of ids, with subclips from kFirstSubclipId upward. The
// pointer leads into subclips and holds only until that vector changes.
const Subclip* Editor::findSubclip(std::int32_t id) const
{
    if (id < Subclip::kFirstSubclipId)
        return nullptr;
    for (const Subclip& subclip : subclips)
        if (subclip.id == id)
            return &subclip;
    return nullptr;
}

// A subclip gives its parent media's id with its own in and out; any other id is taken as media
// and gives its marks.
SourceRange Editor::resolveSourceRange(std::int32_t itemId) const
{
    if (const Subclip* subclip = findSubclip(itemId))
        return {subclip->mediaId, subclip->in, subclip->out};
    const SourceMarks marks = sourceInOut(itemId);
    return {itemId, marks.in, marks.out};
}

// Footage of 48 fps interpreted as 24 gives 0.5 and plays at half speed. A rate that is missing,
// zero, negative or NaN gives 1.0.
double Editor::footageSpeedFactor(std::int32_t mediaId) const
{
    const auto interpreted = interpretFps.find(mediaId);
    if (interpreted == interpretFps.end() || !(interpreted->second > 0.0))
        return 1.0;
    const auto item = mediaPool.find(mediaId);
    if (!item || !(item->fps > 0.0))
        return 1.0;
    const double factor = interpreted->second / item->fps;
    // A clip keeps its speed within what the project file holds, or the saved project would change.
    return std::isfinite(factor) ? std::clamp(factor, kMinSpeed, kMaxSpeed) : 1.0;
}

// Leaves laying the clips down to the caller. Unknown media gives none, a still or a single half
// at most one; picture with sound shares one link, start and dur.
std::vector<edit::ClipPlacement> Editor::makeClipsForMedia(std::int32_t mediaId, double inSeconds, double outSeconds,
                                                           std::int64_t start, std::int32_t videoTrack,
                                                           std::int32_t audioTrack, bool noVideo, bool noAudio)
{
    const auto item = mediaPool.find(mediaId);
    if (!item)
        return {};
    const double fps = playbackFps();
    std::vector<edit::ClipPlacement> placements;
    const auto addClip = [&](ClipKind kind, std::int32_t track, std::int64_t frames, std::int32_t link,
                             double mediaIn) {
        // newClip can return id 0, and then no placement is added, so code after addClip has to
        // allow for an empty list.
        Clip clip = sequence.newClip(kind);
        if (clip.id == 0)
            return;
        clip.media = item->id;
        clip.name = item->name;
        clip.start = start;
        clip.dur = frames;
        clip.in = mediaIn;
        clip.srcLen = item->duration;
        clip.link = link;
        const TrackType type = kind == ClipKind::audio ? TrackType::audio : TrackType::video;
        placements.push_back({TrackRef{type, std::max(0, track)}, std::move(clip)});
    };

    if (item->kind == MediaItem::image) {
        if (!noVideo) {
            const std::int64_t frames = boundedFrames(roundToInt64(stillSeconds * fps));
            addClip(ClipKind::video, videoTrack, frames, 0, 0.0);
            if (!placements.empty())
                placements.back().clip.srcLen = 0.0; // a still has no length to trim against
        }
        return placements;
    }

    const double duration = std::isfinite(item->duration) ? std::max(0.0, item->duration) : 0.0;
    const double sourceStart = std::isfinite(inSeconds) ? std::clamp(inSeconds, 0.0, duration) : 0.0;
    // An out that is negative, not finite or past the end means the end of the media: for a 10 s
    // file, -1 and -1 give 0 to 10.
    const double sourceEnd = !std::isfinite(outSeconds) || outSeconds < 0.0 || outSeconds > duration ? duration : outSeconds;
    // The 1e-6 guards the floor against rounding: 0.29 s at 100 fps computes to just under 29 and
    // would lose a frame. An out at or before in is raised to 1 frame.
    const std::int64_t frames = boundedFrames(floorToInt64((sourceEnd - sourceStart) * fps + 1e-6));

    const bool video = item->hasVideo && !noVideo;
    // Sound still being decoded counts as present, so a clip placed early gets its audio half too.
    const bool audio = !noAudio && (item->hasAudio || mediaPool.isDecodingAudio(item->id));
    const std::int32_t link = video && audio ? nextLinkGroup(sequence) : 0;
    if (video)
        addClip(ClipKind::video, videoTrack, frames, link, sourceStart);
    if (audio)
        addClip(ClipKind::audio, audioTrack, frames, link, sourceStart);

    // Slower footage needs more frames: 100 at factor 0.5 become 200. Both halves get the same
    // speed and dur, which keeps linked clips equally long.
    const double factor = footageSpeedFactor(item->id);
    if (std::abs(factor - 1.0) > 1e-9)
        for (auto& placement : placements) {
            placement.clip.speed = factor;
            placement.clip.dur = boundedFrames(roundToInt64(static_cast<double>(frames) / factor));
        }
    return placements;
}

// A negative frame means the playhead, a negative track the sequence's srcV or srcA. Returns the
// new clip ids, or none if the placement is refused.
std::vector<std::int32_t> Editor::placeMedia(std::int32_t mediaId, double inSeconds, double outSeconds,
                                             std::int64_t frame, std::int32_t videoTrack, std::int32_t audioTrack,
                                             bool overwrite, bool noVideo, bool noAudio)
{
    MediaPlacement placement {mediaId, inSeconds, outSeconds, videoTrack, audioTrack, noVideo, noAudio};
    if (!resolvePlacement(placement))
        return {};
    return placeInSequence({placement}, frame < 0 ? playhead : frame, overwrite);
}

// Fills in p in place, and may have altered it even when it returns false. A track still negative
// after the defaults switches its half off.
bool Editor::resolvePlacement(MediaPlacement& p) const
{
    const auto item = mediaPool.find(p.mediaId);
    if (!item)
        return false;
    if (p.videoTrack < 0)
        p.videoTrack = sequence.srcV;
    if (p.audioTrack < 0)
        p.audioTrack = sequence.srcA;
    p.noVideo = p.noVideo || p.videoTrack < 0 || !wantsVideo(*item);
    p.noAudio = p.noAudio || p.audioTrack < 0 || item->kind == MediaItem::image
                || !(item->hasAudio || mediaPool.isDecodingAudio(item->id));
    if (p.noVideo && p.noAudio)
        return false;
    // A lock protects what its track holds: a placement aimed at one is refused whole, and a track that
    // cannot exist takes nothing.
    const auto refused = [&](TrackType kind, std::int32_t index) {
        if (index >= edit::kMaxTracksPerKind)
            return true;
        // A track that does not exist yet gives null and is accepted, provided its index is below
        // kMaxTracksPerKind.
        const Track* track = sequence.track(TrackRef{kind, index});
        return track && track->locked;
    };
    // Only the halves in use are tested, so a locked audio track does not stop a placement without
    // sound.
    return !((!p.noVideo && refused(TrackType::video, p.videoTrack))
             || (!p.noAudio && refused(TrackType::audio, p.audioTrack)));
}

// Locks are not tested again here, so the entries must have passed resolvePlacement.
std::vector<std::int32_t> Editor::placeInSequence(const std::vector<MediaPlacement>& list, std::int64_t frame,
                                                  bool overwrite)
{
    if (list.empty())
        return {};
    std::vector<std::int32_t> ids;
    EditScope scope;
    perform(overwrite ? "Overwrite" : "Insert", [&](Sequence& s) {
        ids.clear();
        std::int64_t start = std::min(frame, edit::kMaxFrame);
        for (const MediaPlacement& p : list) {
            const auto item = mediaPool.find(p.mediaId);
            if (!item)
                continue;
            // The first video laid into an empty sequence sets its size and rate, before
            // makeClipsForMedia turns seconds into frames. Once something is placed the duration
            // is above 0, so a video following a still changes neither.
            if (item->kind == MediaItem::video && s.duration() == 0 && item->width > 0 && item->fps > 0.0) {
                // Only what a project file can hold again: anything else would not reopen, or reopen changed.
                if (isValidFrameSize(item->width) && isValidFrameSize(item->height)) {
                    s.width = item->width;
                    s.height = item->height;
                }
                if (isValidFrameRate(item->fps))
                    s.fps = item->fps;
            }
            auto placements = makeClipsForMedia(p.mediaId, p.in, p.out, start, p.videoTrack, p.audioTrack, p.noVideo,
                                                p.noAudio);
            // If no clips are made, to stays at start and the next item takes the same place.
            std::int64_t from = start;
            std::int64_t to = start;
            for (const auto& placement : placements) {
                ids.push_back(placement.clip.id);
                from = std::min(from, placement.clip.start);
                to = std::max(to, edit::clipEnd(placement.clip));
            }
            // An overwrite changes the clips it covers; an insert splits the clip at its frame and moves
            // everything after it, effects and all.
            if (overwrite) {
                // Both branches fill the scope while s still has its old arrangement; after the
                // edit, the clips to be covered or moved would no longer be found there.
                scope.addTouching(s, from, to);
            } else {
                scope.addTouching(s, from, from);
                scope.addShiftedFrom(s, from);
            }
            if (overwrite)
                edit::overwrite(s, std::move(placements));
            else
                edit::insert(s, std::move(placements));
            // The next one follows this one's clips.
            start = std::min(to, edit::kMaxFrame);
        }
        selectedClips = std::set<std::int32_t>(ids.begin(), ids.end());
    }, scope);
    notifyListeners(&Listener::selectionChanged);
    return ids;
}

void Editor::placeSource(bool overwrite, std::int32_t mediaId, std::int64_t frame, std::int32_t videoTrack,
                         std::int32_t audioTrack, bool noVideo, bool noAudio)
{
    if (mediaId == 0)
        mediaId = sourceMedia;
    if (mediaId == 0)
        return;
    const SourceMarks range = sourceInOut(mediaId);
    placeMedia(mediaId, range.in, range.out, frame < 0 ? playhead : frame, videoTrack, audioTrack, overwrite, noVideo,
               noAudio);
}

std::vector<std::int32_t> Editor::placeProjectItem(std::int32_t itemId, std::int64_t frame, TrackRef row, bool insert)
{
    return placeProjectItems({itemId}, frame, row, insert);
}

// Unknown or refused items are left out and the rest follow each other without a gap for them.
std::vector<std::int32_t> Editor::placeProjectItems(const std::vector<std::int32_t>& itemIds, std::int64_t frame,
                                                    TrackRef row, bool insert)
{
    const auto lastIndex = [](const std::vector<Track>& tracks) { return static_cast<std::int32_t>(tracks.size()) - 1; };
    std::vector<MediaPlacement> list;
    for (const std::int32_t itemId : itemIds) {
        const SourceRange range = resolveSourceRange(itemId);
        const auto item = mediaPool.find(range.mediaId);
        if (!item)
            continue;
        MediaPlacement p {range.mediaId, range.in, range.out, 0, 0, false, false};
        // The half that row does not name takes the same index, held to the last existing track:
        // audio index 3 with two video tracks puts the picture on index 1. With no such track the
        // index is -1, and resolvePlacement turns to srcV or srcA.
        if (row.kind == TrackType::audio) {
            p.audioTrack = row.index;
            p.videoTrack = std::min(row.index, lastIndex(sequence.video));
            p.noVideo = item->kind == MediaItem::audio;
        } else {
            p.videoTrack = row.index;
            p.audioTrack = std::min(row.index, lastIndex(sequence.audio));
        }
        // A subclip is its own cut; a media item plays between its source marks.
        if (!findSubclip(itemId)) {
            const SourceMarks marks = sourceInOut(range.mediaId);
            p.in = marks.in;
            p.out = marks.out;
        }
        if (resolvePlacement(p))
            list.push_back(p);
    }
    return placeInSequence(list, frame < 0 ? playhead : frame, !insert);
}

} // namespace lirvo
