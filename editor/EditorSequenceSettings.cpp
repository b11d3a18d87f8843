#include "editor/Editor.h"

#include "model/edit/EditRules.h"
#include "model/records/Rounding.h"
#include "model/records/SequenceLimits.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// A frame at the new rate; negative frames (unset) stay as they are, and nothing passes the edits' range.
std::int64_t scaleFrame(std::int64_t frame, double ratio)
{
    if (frame < 0)
        return frame;
    return std::min(roundToInt64(static_cast<double>(frame) * ratio), edit::kMaxFrame);
}

void scaleKeys(Param& param, double ratio)
{
    for (Keyframe& key : param.keys)
        key.frame = scaleFrame(key.frame, ratio);
    // A slower rate can put two keys on one frame, and a parameter holds at most one per frame.
    param.keys.erase(std::unique(param.keys.begin(), param.keys.end(),
                                 [](const Keyframe& a, const Keyframe& b) { return a.frame == b.frame; }),
                     param.keys.end());
}

void scaleClip(Clip& clip, double ratio)
{
    const std::int64_t start = std::min(scaleFrame(clip.start, ratio), edit::kMaxFrame - 1);
    const std::int64_t end = scaleFrame(edit::clipEnd(clip), ratio);
    clip.start = start;
    clip.dur = std::max<std::int64_t>(1, end - start);
    clip.tin.dur = scaleFrame(clip.tin.dur, ratio);
    clip.tout.dur = scaleFrame(clip.tout.dur, ratio);
    for (Effect& effect : clip.effects)
        for (Param& param : effect.params)
            scaleKeys(param, ratio);
    edit::fitTransitions(clip);
}

// Captions follow the speech they belong to. Each keeps at least a frame, and captions that did not
// overlap before do not come to overlap where rounding brings them together.
void scaleCaptions(std::vector<Caption>& captions, double ratio)
{
    std::int64_t previousOldEnd = -1;
    std::int64_t previousNewEnd = 0;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        Caption& caption = captions[i];
        const std::int64_t oldStart = caption.start;
        const std::int64_t oldEnd = caption.end;
        std::int64_t start = std::min(scaleFrame(std::max<std::int64_t>(0, caption.start), ratio), edit::kMaxFrame - 1);
        if (i > 0 && oldStart >= previousOldEnd)
            start = std::max(start, std::min(previousNewEnd, edit::kMaxFrame - 1));
        caption.start = start;
        caption.end = std::max(start + 1, scaleFrame(caption.end, ratio));
        previousOldEnd = i == 0 ? oldEnd : std::max(previousOldEnd, oldEnd);
        previousNewEnd = i == 0 ? caption.end : std::max(previousNewEnd, caption.end);
    }
}

} // namespace

void Editor::addTrack(TrackType kind)
{
    if (!edit::canEnsureTrack(sequence, static_cast<std::int64_t>(edit::tracksOfKind(sequence, kind).size()), kind))
        return;
    perform("Add Track", [kind](Sequence& s) { s.addTrack(kind); });
}

void Editor::setSequenceColour(Sequence::Colour colour, bool highPrecision)
{
    if (colour == sequence.colour && highPrecision == sequence.highPrecision)
        return;
    perform("Sequence Color", [colour, highPrecision](Sequence& s) {
        s.colour = colour;
        s.highPrecision = highPrecision || colour != Sequence::Colour::sdr;
    });
}

bool Editor::setSequenceSettings(const std::string& name, std::int32_t width, std::int32_t height, double fps)
{
    // A rate the project file refuses would make the saved project unreadable, and 0 or NaN would wreck
    // every rescaled frame.
    if (!isValidFrameRate(fps))
        return false;
    const double oldFps = sequence.fps;
    performInStep("Sequence Settings", [&](Sequence& s) {
        s.name = name;
        s.width = std::clamp(width, kMinFrameSize, kMaxSequenceSide);
        s.height = std::clamp(height, kMinFrameSize, kMaxSequenceSide);
        if (std::abs(fps - oldFps) <= 1e-6)
            return;
        const double ratio = oldFps > 0.0 ? fps / oldFps : 1.0;
        for (auto* tracks : {&s.video, &s.audio})
            for (Track& track : *tracks)
                for (Clip& clip : track.clips)
                    scaleClip(clip, ratio);
        for (Marker& marker : s.markers)
            marker.frame = scaleFrame(marker.frame, ratio);
        scaleCaptions(s.captions, ratio);
        s.in = scaleFrame(s.in, ratio);
        s.out = scaleFrame(s.out, ratio);
        s.fps = fps;
    });
    const double ratio = oldFps > 0.0 ? fps / oldFps : 1.0;
    setPlayhead(std::max<std::int64_t>(0, scaleFrame(playhead, ratio)));
    return true;
}

void Editor::fitTimeline()
{
    if (onZoomToFit)
        onZoomToFit();
}

} // namespace lirvo
