/*
 * Drives playback of the sequence and of the source media, and keeps the playhead and the source
 * marks. The playhead counts frames while the engine works in seconds, so positions are converted
 * at the playback rate. Both kinds of play share one engine, and sourcePlaying tells the timer
 * tick which of the two its position belongs to. Each start puts the engine in position before
 * engine.play(); the tick then follows it and ends ranged runs. In and out points below 0 count as
 * unset.
 */
#include "editor/Editor.h"
#include "editor/TrackTargets.h"

#include "base/Log.h"
#include "model/edit/EditRules.h"
#include "model/records/Rounding.h"
#include "model/records/Saturating.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

constexpr double kScrubSeconds = 0.07;
constexpr double kMaxShuttleRate = 8.0;
constexpr double kPlayAroundSeconds = 2.0;
// Source play that stands this close to its end starts again from the in point.
constexpr double kSourceEndSlack = 0.01;

std::int64_t clampFrame(std::int64_t frame) { return std::clamp<std::int64_t>(frame, 0, edit::kMaxFrame); }

const char* audioText(const PlaybackEngine& engine)
{
    if (!engine.isDeviceOpen())
        return "NO DEVICE (wall clock)";
    return engine.isSilentDevice() ? "null device (no sound)" : "device";
}

// The tracks an edit-point or match-frame search looks at: the targeted ones, or all when none is.
template <typename F>
void forEachConsideredTrack(const Sequence& sequence, bool allTracks, F&& visit)
{
    const bool anyTargeted = anyTrackTargeted(sequence);
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& track : *tracks)
            if (allTracks || !anyTargeted || track.targeted)
                visit(track);
}

} // namespace

// Keeps playhead, engine and listeners in step. Source play is not stopped here; setPlayhead()
// does that before it calls this.
void Editor::movePlayhead(std::int64_t frame)
{
    playhead = clampFrame(frame);
    engine.setPosition(static_cast<double>(playhead) / playbackFps());
    notifyListeners(&Listener::playheadMoved);
}

void Editor::setPlayhead(std::int64_t frame)
{
    if (sourcePlaying)
        stop();
    movePlayhead(frame);
}

// The snippet sounds only when the playhead really changed, so dragging on against frame 0 stays
// quiet, and it does not cut into running playback.
void Editor::scrubTo(std::int64_t frame)
{
    const std::int64_t before = playhead;
    setPlayhead(frame);
    if (scrubAudio && !engine.isPlaying() && playhead != before)
        engine.scrub(static_cast<double>(playhead) / playbackFps(), kScrubSeconds);
}

// The saturating sum cannot wrap around, and movePlayhead() then brings it back into range.
void Editor::stepFrames(std::int64_t frames)
{
    stop();
    movePlayhead(saturatingAdd(playhead, frames));
}

// Sorted, without duplicates and with frame 0 included: clips at 0 to 50 and 50 to 80 give 0, 50
// and 80.
std::vector<std::int64_t> Editor::editPoints(bool allTracks) const
{
    std::vector<std::int64_t> points{0};
    forEachConsideredTrack(sequence, allTracks, [&](const Track& track) {
        for (const Clip& clip : track.clips) {
            points.push_back(clip.start);
            points.push_back(saturatingAdd(clip.start, clip.dur));
        }
    });
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// A point under the playhead does not count: from 50, with points 0, 50 and 80, back goes to 0 and
// forward to 80. Back can fall on frame 0; forward with nothing ahead returns before stop(), so
// running playback goes on.
void Editor::goToEdit(int direction, bool allTracks)
{
    // One pass for the nearest point either way: sorting every clip's edges is not needed for one jump.
    std::int64_t previous = 0;
    std::optional<std::int64_t> next;
    const auto consider = [&](std::int64_t point) {
        if (point < playhead)
            previous = std::max(previous, point);
        else if (point > playhead && (!next || point < *next))
            next = point;
    };
    consider(0);
    forEachConsideredTrack(sequence, allTracks, [&](const Track& track) {
        for (const Clip& clip : track.clips) {
            consider(clip.start);
            consider(saturatingAdd(clip.start, clip.dur));
        }
    });
    if (direction >= 0 && !next)
        return;
    stop();
    movePlayhead(direction < 0 ? previous : *next);
}

std::pair<double, double> Editor::loopRangeSeconds() const
{
    if (!loopPlayback)
        return {0.0, 0.0};
    const double fps = playbackFps();
    const std::int64_t start = std::max<std::int64_t>(0, sequence.in);
    std::int64_t end = sequence.out < 0 ? sequence.duration() : sequence.out;
    if (end <= start)
        end = start + 1;
    return {static_cast<double>(start) / fps, static_cast<double>(end) / fps};
}

// Works as a toggle: a call during either kind of play only stops it.
void Editor::play()
{
    if (sourcePlaying || engine.isPlaying()) {
        stop();
        return;
    }
    const auto [loopStart, loopEnd] = loopRangeSeconds();
    engine.setLoopRange(loopStart, loopEnd);
    const std::int64_t duration = sequence.duration();
    if (loopPlayback) {
        const std::int64_t loopIn = std::max<std::int64_t>(0, sequence.in);
        // Standing on the loop's last frame counts as being at its end: with in 100 and out 200,
        // play from 199 starts again at 100.
        const std::int64_t last = (sequence.out < 0 ? duration : sequence.out) - 1;
        if (playhead < loopIn || playhead >= last)
            movePlayhead(loopIn);
    } else if (duration > 0 && playhead >= duration - 1) {
        movePlayhead(0);
    }
    // The playhead may not have been moved above, so the engine is placed here in either case.
    engine.setPosition(static_cast<double>(playhead) / playbackFps());
    engine.play(1.0);
    logMessage("Play from frame {} ({}x{} {:.3f} fps, render {}, audio {})", playhead, sequence.width, sequence.height,
               sequence.fps, useGpu ? "GPU" : "CPU", audioText(engine));
    notifyListeners(&Listener::transportChanged);
}

// Repeated calls in the same direction double the rate, 1, 2, 4, 8 and no further. A turn, or a
// start from rest, begins at 1 or -1, and a direction of 0 stops.
void Editor::shuttle(int direction)
{
    if (sourcePlaying)
        stop();
    if (direction == 0) {
        stop();
        return;
    }
    const double rate = engine.rate();
    const bool sameWay = engine.isPlaying() && ((direction > 0 && rate > 0.0) || (direction < 0 && rate <= 0.0));
    const double newRate =
        sameWay ? std::clamp(2.0 * rate, -kMaxShuttleRate, kMaxShuttleRate) : (direction > 0 ? 1.0 : -1.0);
    engine.setPosition(static_cast<double>(playhead) / playbackFps());
    engine.play(newRate);
    notifyListeners(&Listener::transportChanged);
}

// stop() clears returnToFrame, so callers stop before this call, not after it. The timer tick ends
// the run at toFrame and puts the playhead on returnTo or, when that is below 0, just before the
// frame reached.
void Editor::playRange(std::int64_t from, std::int64_t toFrame, std::int64_t returnTo)
{
    movePlayhead(from);
    playToFrame = toFrame;
    returnToFrame = returnTo;
    engine.setLoopRange(0.0, 0.0);
    // The engine itself halts at the stop frame, so that a late tick cannot carry the playhead past it.
    engine.setStopTime(static_cast<double>(toFrame) / playbackFps());
    engine.play(1.0);
    notifyListeners(&Listener::transportChanged);
}

void Editor::playInToOut()
{
    stop();
    const std::int64_t in = std::max<std::int64_t>(0, sequence.in);
    const std::int64_t out = sequence.out < 0 ? sequence.duration() : sequence.out;
    if (in >= out)
        return;
    playRange(in, out, -1);
}

// At 25 fps c is 50, so from frame 30 the run goes from 0 to 80, or to the sequence's end if that
// comes sooner, and the playhead returns to 30.
void Editor::playAround()
{
    stop();
    const std::int64_t p = playhead;
    const std::int64_t c = roundToInt64(kPlayAroundSeconds * playbackFps());
    const std::int64_t start = std::max<std::int64_t>(0, p - c);
    const std::int64_t end = std::min(saturatingAdd(p, c), sequence.duration());
    if (end <= start)
        return;
    playRange(start, end, p);
}

// The engine gets the new range at once, without waiting for the next play().
void Editor::setLoopPlayback(bool on)
{
    loopPlayback = on;
    const auto [loopStart, loopEnd] = loopRangeSeconds();
    engine.setLoopRange(loopStart, loopEnd);
    notifyListeners(&Listener::transportChanged);
}

// The live marks belong to the current media. On a switch they are put away under the old id and
// the new media's own are brought back, with the source time at its in point. Choosing the same
// media again keeps time and marks.
void Editor::setSourceMedia(std::int32_t mediaId)
{
    if (sourcePlaying)
        stop();
    if (mediaId != sourceMedia) {
        if (sourceMedia != 0) {
            // Without a mark the stored entry is erased, or older marks would return with the
            // media.
            if (sourceIn >= 0.0 || sourceOut >= 0.0)
                sourceMarks[sourceMedia] = SourceMarks{sourceIn, sourceOut};
            else
                sourceMarks.erase(sourceMedia);
        }
        sourceMedia = mediaId;
        sourceTime = 0.0;
        sourceIn = sourceOut = -1.0;
        if (const auto it = sourceMarks.find(mediaId); it != sourceMarks.end()) {
            sourceIn = it->second.in;
            sourceOut = it->second.out;
            if (sourceIn >= 0.0)
                sourceTime = sourceIn;
        }
    }
    notifyListeners(&Listener::sourceChanged);
}

// NaN is refused because std::clamp would let it through. A negative or non-finite duration counts
// as 0, which keeps the upper bound from falling below the lower.
void Editor::setSourceTime(double seconds)
{
    const auto item = mediaPool.find(sourceMedia);
    if (!item || std::isnan(seconds))
        return;
    const double duration = std::isfinite(item->duration) ? std::max(0.0, item->duration) : 0.0;
    sourceTime = std::clamp(seconds, 0.0, duration);
    if (sourcePlaying)
        engine.setPosition(sourceTime);
    notifyListeners(&Listener::sourceChanged);
}

// A selected video or audio clip wins, wherever the playhead stands. Next comes the highest
// targeted, unmuted video track with a video clip under the playhead, then the first targeted
// audio track with a clip there.
const Clip* Editor::clipForMatchFrame() const
{
    if (const Clip* clip = selectedClip(); clip && (clip->kind == ClipKind::video || clip->kind == ClipKind::audio))
        return clip;
    for (auto it = sequence.video.rbegin(); it != sequence.video.rend(); ++it)
        if (it->targeted && !it->muted)
            if (const Clip* clip = it->clipAt(playhead); clip && clip->kind == ClipKind::video)
                return clip;
    for (const Track& track : sequence.audio)
        if (track.targeted)
            if (const Clip* clip = track.clipAt(playhead))
                return clip;
    return nullptr;
}

void Editor::matchFrame()
{
    const Clip* clip = clipForMatchFrame();
    if (!clip)
        return;
    // A clip at 100 lasting 50 frames has 149 as its last, so a playhead at 200 is taken as 149.
    // The outer max keeps the bounds in order for a clip of length 0.
    const std::int64_t last = std::max(clip->start, saturatingAdd(clip->start, clip->dur) - 1);
    const std::int64_t frame = std::clamp(playhead, clip->start, last);
    const double seconds = clip->sourceTimeAt(static_cast<double>(frame), playbackFps());
    const std::int32_t media = clip->media;
    // The media goes first: a switch resets the source time, and setSourceTime() clamps against
    // the media that is then current.
    setSourceMedia(media);
    setSourceTime(seconds);
}

// Also a toggle; images and unknown media are refused before the engine is touched.
void Editor::playSource()
{
    if (sourcePlaying) {
        stop();
        return;
    }
    const auto item = mediaPool.find(sourceMedia);
    if (!item || item->kind == MediaItem::image)
        return;
    engine.stop();
    sourcePlaying = true;
    engine.setMixSnapshot(mix::buildSourceMixSnapshot(mediaPool.audio(item->id), engine.sampleRate()));
    const double end = sourceOut > 0.0 ? sourceOut : item->duration;
    // With the end at 10 s, a source time of 9.995 s goes back to the in point, or to 0 without
    // one.
    if (sourceTime >= end - kSourceEndSlack)
        sourceTime = sourceIn > 0.0 ? sourceIn : 0.0;
    engine.setLoopRange(0.0, 0.0);
    engine.setStopTime(end);
    engine.setPosition(sourceTime);
    engine.play(1.0);
    logMessage("Source play '{}' from {:.2f} s ({}x{} {:.3f} fps {:.2f} s, audio {})",
               pelorin::File(item->path).getFileName(), sourceTime, item->width, item->height, item->fps,
               item->duration, audioText(engine));
    notifyListeners(&Listener::transportChanged);
}

// An in point at or after the out point drops the out point: with out at 5 s, marking in at 6 s
// leaves out at -1.
void Editor::markSourceIn()
{
    sourceIn = sourceTime;
    if (sourceOut >= 0.0 && sourceIn >= sourceOut)
        sourceOut = -1.0;
    setModified(true);
    notifyListeners(&Listener::sourceChanged);
}

// The mirror of markSourceIn(): the newest mark stands and a conflicting in point gives way.
void Editor::markSourceOut()
{
    sourceOut = sourceTime;
    if (sourceIn >= 0.0 && sourceOut <= sourceIn)
        sourceIn = -1.0;
    setModified(true);
    notifyListeners(&Listener::sourceChanged);
}

// The project counts as modified only if there was a live mark to lose.
void Editor::clearSourceInOut()
{
    const bool wasSet = sourceIn >= 0.0 || sourceOut >= 0.0;
    sourceIn = sourceOut = -1.0;
    sourceMarks.erase(sourceMedia);
    if (wasSet)
        setModified(true);
    notifyListeners(&Listener::sourceChanged);
}

void Editor::sourceMarksChanged()
{
    setModified(true);
    notifyListeners(&Listener::sourceChanged);
}

// The current media's marks are read from the live fields, because setSourceMedia() copies them to
// the map on a switch and the entry can be out of date until then. Media without an entry get a
// default SourceMarks.
SourceMarks Editor::sourceInOut(std::int32_t mediaId) const
{
    if (mediaId != 0 && mediaId == sourceMedia)
        return SourceMarks{sourceIn, sourceOut};
    if (const auto it = sourceMarks.find(mediaId); it != sourceMarks.end())
        return it->second;
    return {};
}

} // namespace lirvo
