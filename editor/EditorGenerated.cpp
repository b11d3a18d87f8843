#include "editor/Editor.h"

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

// Titles and shapes go above the picture: from V2 (V1 with one track) upwards, the first unlocked track
// free in the span, else a new track.
std::int32_t graphicTrack(const Sequence& s, std::int64_t start, std::int64_t end)
{
    const auto count = static_cast<std::int32_t>(s.video.size());
    for (std::int32_t i = count >= 2 ? 1 : 0; i < count; ++i) {
        const Track& track = s.video[static_cast<std::size_t>(i)];
        if (!track.locked && !overlaps(track, start, end))
            return i;
    }
    return count;
}

void setPosition(Clip& clip, double x, double y)
{
    if (Effect* motion = clip.findEffect(EffectType::motion); motion && motion->params.size() > kPositionY) {
        motion->params[kPositionX].value = x;
        motion->params[kPositionY].value = y;
    }
}

// Makes a generated clip lasting `seconds` at `start` in one step on the track `choose` names for its span
// (-1: nowhere, and nothing changes; the count of video tracks: a new one), lets `fill` set it up, places it
// as an overwrite and selects it alone; its id, 0 when none was made.
template <typename Choose, typename Fill>
std::int32_t placeGenerated(Editor& editor, const char* step, ClipKind kind, std::int64_t start, double seconds,
                            const Choose& choose, const Fill& fill)
{
    start = std::min(std::max<std::int64_t>(start, 0), edit::kMaxFrame - 1);
    const std::int64_t frames = std::min(editor.framesForSeconds(seconds), edit::kMaxFrame - start);
    std::int32_t id = 0;
    EditScope scope;
    editor.perform(step, [&](Sequence& s) {
        // Chosen before the clip takes an id, so that a refusal leaves the sequence as it was.
        const std::int32_t track = choose(static_cast<const Sequence&>(s), start, start + frames);
        if (track < 0)
            return;
        Clip clip = s.newClip(kind);
        if (clip.id == 0)
            return;
        clip.start = start;
        clip.dur = frames;
        fill(s, clip);
        id = clip.id;
        scope.addTouching(s, start, start + frames);
        edit::overwrite(s, {{TrackRef{TrackType::video, track}, std::move(clip)}});
    }, scope);
    if (id != 0)
        editor.setSelection({id}, false);
    return id;
}

// A clip whose place is fixed by its kind goes there or nowhere: never onto a locked track, whose clips
// the overwrite would cut.
std::int32_t unlessLocked(const Sequence& s, std::int32_t track)
{
    const bool locked = track < static_cast<std::int32_t>(s.video.size()) && s.video[static_cast<std::size_t>(track)].locked;
    return locked ? -1 : track;
}

} // namespace

std::int32_t Editor::newTitle(std::int64_t frame, double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return 0;
    return placeGenerated(*this, "New Title", ClipKind::text, frame < 0 ? playhead : frame, kGraphicSeconds,
                          graphicTrack, [&](Sequence& s, Clip& clip) {
        clip.name = tr("Graphic");
        clip.text.text = tr("New Title");
        clip.text.size = std::max(24.0, 0.08 * s.height);
        setPosition(clip, x, y);
    });
}

std::int32_t Editor::newShape(ShapeType type, std::int64_t frame, std::optional<pelorin::Rectangle<double>> rectangle)
{
    if (rectangle && !(std::isfinite(rectangle->x) && std::isfinite(rectangle->y) && std::isfinite(rectangle->width)
                       && std::isfinite(rectangle->height)))
        return 0;
    return placeGenerated(*this, "New Shape", ClipKind::shape, frame < 0 ? playhead : frame, kGraphicSeconds,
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

std::int32_t Editor::newColorMatte(std::uint32_t colour, std::int64_t frame)
{
    return placeGenerated(*this, "Color Matte", ClipKind::color, frame < 0 ? playhead : frame, stillSeconds,
                          [](const Sequence& s, std::int64_t, std::int64_t) { return unlessLocked(s, 0); },
                          [&](Sequence&, Clip& clip) {
        clip.name = tr("Color Matte");
        clip.colour = colour;
    });
}

std::int32_t Editor::newAdjustmentLayer(std::int64_t frame)
{
    // The lowest track of the free run from the top, so that it sits above everything in its span; a new
    // track when the top one is busy.
    const auto choose = [](const Sequence& s, std::int64_t start, std::int64_t end) {
        auto track = static_cast<std::int32_t>(s.video.size());
        for (auto i = track - 1; i >= 0 && !overlaps(s.video[static_cast<std::size_t>(i)], start, end); --i)
            track = i;
        return unlessLocked(s, track);
    };
    return placeGenerated(*this, "Adjustment Layer", ClipKind::adjustment, frame < 0 ? playhead : frame, stillSeconds,
                          choose, [](Sequence&, Clip& clip) { clip.name = tr("Adjustment Layer"); });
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
