#include "editor/Editor.h"

#include "model/edit/EditPlacement.h"
#include "model/edit/EditRules.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

constexpr double kGraphicSeconds = 5.0;
constexpr std::size_t kPositionX = 0;
constexpr std::size_t kPositionY = 1;

bool overlaps(const Track& track, std::int64_t start, std::int64_t end)
{
    return std::any_of(track.clips.begin(), track.clips.end(),
                       [&](const Clip& c) { return c.start < end && edit::clipEnd(c) > start; });
}

bool takes(const Track& track, std::int64_t start, std::int64_t end) { return !track.locked && !overlaps(track, start, end); }

// From video track `from` upwards, the first that is unlocked and free over the span, else a new track on top.
std::int32_t firstFreeFrom(const Sequence& s, std::int32_t from, std::int64_t start, std::int64_t end)
{
    const auto count = static_cast<std::int32_t>(s.video.size());
    for (std::int32_t i = from; i < count; ++i)
        if (takes(s.video[static_cast<std::size_t>(i)], start, end))
            return i;
    return count;
}

// Titles and shapes go above the picture: from V2 (V1 with one track) upwards.
std::int32_t graphicTrack(const Sequence& s, std::int64_t start, std::int64_t end)
{
    return firstFreeFrom(s, s.video.size() >= 2 ? 1 : 0, start, end);
}

// A matte is a background: as low as it can go without covering footage.
std::int32_t matteTrack(const Sequence& s, std::int64_t start, std::int64_t end) { return firstFreeFrom(s, 0, start, end); }

// An adjustment layer acts on what lies below it, so it sits above everything in its span: the lowest
// unlocked track of the run free from the top, else a new track on top.
std::int32_t adjustmentTrack(const Sequence& s, std::int64_t start, std::int64_t end)
{
    auto track = static_cast<std::int32_t>(s.video.size());
    for (auto i = track - 1; i >= 0 && !overlaps(s.video[static_cast<std::size_t>(i)], start, end); --i)
        if (!s.video[static_cast<std::size_t>(i)].locked)
            track = i;
    return track;
}

void setPosition(Clip& clip, double x, double y)
{
    if (Effect* motion = clip.findEffect(EffectType::motion); motion && motion->params.size() > kPositionY) {
        motion->params[kPositionX].value = x;
        motion->params[kPositionY].value = y;
    }
}

// Makes a generated clip at `start` in one step, `frames` long (`seconds` when none is asked), on the track
// `choose` names for its whole span (the count of video tracks: a new one), lets `fill` set it up and selects
// it alone; its id, 0 when none was made. The chosen track is free over the span, so nothing is cut.
template <typename Choose, typename Fill>
std::int32_t placeGenerated(Editor& editor, const char* step, ClipKind kind, std::int64_t start,
                            std::optional<std::int64_t> frames, double seconds, const Choose& choose, const Fill& fill)
{
    start = std::min(std::max<std::int64_t>(start, 0), edit::kMaxFrame - 1);
    // An asked length is made whole or not at all; the default one stops at the end of the timeline.
    if (frames && (*frames < 1 || *frames > edit::kMaxFrame - start))
        return 0;
    const std::int64_t length = frames ? *frames : std::min(editor.framesForSeconds(seconds), edit::kMaxFrame - start);
    std::int32_t id = 0;
    EditScope scope;
    editor.perform(step, [&](Sequence& s) {
        // Everything is checked before the first change, so that a refusal leaves the sequence as it was:
        // the clip and a new track take an id each.
        const TrackRef track{TrackType::video, choose(static_cast<const Sequence&>(s), start, start + length)};
        if (!edit::hasFreeIds(s, 2) || !edit::ensureTrack(s, track))
            return;
        Clip clip = s.newClip(kind);
        clip.start = start;
        clip.dur = length;
        fill(s, clip);
        id = clip.id;
        scope.addTouching(s, start, start + length);
        edit::placeClip(s, track, std::move(clip));
    }, scope);
    if (id != 0)
        editor.setSelection({id}, false);
    return id;
}

} // namespace

std::int32_t Editor::newTitle(std::int64_t frame, double x, double y, std::optional<std::int64_t> frames)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0;
    return placeGenerated(*this, "New Title", ClipKind::text, frame < 0 ? playhead : frame, frames, kGraphicSeconds,
                          graphicTrack, [&](Sequence& s, Clip& clip) {
        clip.name = tr("Graphic");
        clip.text.text = tr("New Title");
        clip.text.size = std::max(24.0, 0.08 * s.height);
        setPosition(clip, x, y);
    });
}

std::int32_t Editor::newShape(ShapeType type, std::int64_t frame, std::optional<pelorin::Rectangle<double>> rectangle,
                              std::optional<std::int64_t> frames)
{
    if (rectangle && !(std::isfinite(rectangle->x) && std::isfinite(rectangle->y) && std::isfinite(rectangle->width)
                       && std::isfinite(rectangle->height)))
        return 0;
    return placeGenerated(*this, "New Shape", ClipKind::shape, frame < 0 ? playhead : frame, frames, kGraphicSeconds,
                          graphicTrack, [&](Sequence& s, Clip& clip) {
        clip.name = tr(type == ShapeType::ellipse ? "Ellipse" : "Rectangle");
        clip.shape.type = type;
        if (!rectangle) {
            clip.shape.w = 0.35 * s.width;
            clip.shape.h = type == ShapeType::ellipse ? 0.35 * s.width : 0.18 * s.height;
        } else {
            const pelorin::Rectangle<double>& r = *rectangle;
            clip.shape.w = std::max(1.0, std::round(r.width));
            clip.shape.h = std::max(1.0, std::round(r.height));
            setPosition(clip, std::round(r.x + r.width / 2 - s.width / 2.0),
                        std::round(r.y + r.height / 2 - s.height / 2.0));
        }
    });
}

std::int32_t Editor::newColorMatte(std::uint32_t colour, std::int64_t frame, std::optional<std::int64_t> frames)
{
    return placeGenerated(*this, "Color Matte", ClipKind::color, frame < 0 ? playhead : frame, frames, stillSeconds,
                          matteTrack, [&](Sequence&, Clip& clip) {
        clip.name = tr("Color Matte");
        clip.colour = colour;
    });
}

std::int32_t Editor::newAdjustmentLayer(std::int64_t frame, std::optional<std::int64_t> frames)
{
    return placeGenerated(*this, "Adjustment Layer", ClipKind::adjustment, frame < 0 ? playhead : frame, frames,
                          stillSeconds, adjustmentTrack, [](Sequence&, Clip& clip) { clip.name = tr("Adjustment Layer"); });
}

void Editor::applyPreset(GraphicPreset preset)
{
    std::vector<std::int32_t> ids;
    for (const std::int32_t id : unlockedClipIds({selectedClips.begin(), selectedClips.end()}))
        if (sequence.findClip(id)->kind != ClipKind::audio)
            ids.push_back(id);
    if (ids.empty())
        return;
    const double fps = playbackFps();
    perform(std::string(graphicPresetName(preset)), [&](Sequence& s) {
        for (const std::int32_t id : ids)
            if (Clip* clip = s.findClip(id))
                clip->applyGraphicPreset(preset, fps);
    }, EditScope{ids});
}

} // namespace lirvo
