// The selected clip's masks drawn over the picture and edited on it: the pen draws and reshapes bezier
// masks point by point, the selection tool drags points, tangents, size handles and whole masks.

#include "ui/monitors/ProgramMonitor.h"

#include "editor/Editor.h"
#include "editor/EditTool.h"
#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/graphics/Path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace lirvo {

using pelorin::AffineTransform;
using pelorin::Colour;
using pelorin::Point;
using pelorin::Rectangle;

namespace {

// The grips are measured on screen, after the mask and picture transforms, so they feel the same
// at whatever size the picture is shown. The point and close grips include their limit: a press
// exactly 7.0 away still takes the point.
constexpr float kPointGrip = 7.0f;   // a press this near a point or handle takes it
constexpr float kCloseGrip = 8.0f;   // this near the first point closes the path being drawn
constexpr float kSegmentGrip = 6.0f; // strictly nearer than this to a segment inserts a point there
constexpr float kCornerClick = 3.0f; // a pen drag shorter than this leaves a corner
// Positions tried along a segment are 1/48 to 47/48. The two ends are left out because the pen
// tests the points themselves first.
constexpr int kSegmentSamples = 48;
constexpr Colour kMaskColour {0xFFFFC83D};

float distance(Point<float> a, Point<float> b) { return std::hypot(a.x - b.x, a.y - b.y); }
Point<float> lerp(Point<float> a, Point<float> b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// Exact comparison with zero works because corners are stored with exact zeros, not with values
// computed to be near zero. One non-zero handle is enough to make the point smooth.
bool isCorner(const MaskPoint& p) { return p.inX == 0 && p.inY == 0 && p.outX == 0 && p.outY == 0; }

// Singular or broken chains cannot turn a press into mask space: such presses store nothing.
bool invertible(const AffineTransform& t)
{
    // Worked out in double: the product of two floats fits a double exactly and cannot overflow
    // it, so a tiny scale is not mistaken for a singular one.
    const double det = static_cast<double>(t.mat00) * t.mat11 - static_cast<double>(t.mat01) * t.mat10;
    // The translation has no part in the determinant, so it is tested separately. A NaN or
    // infinity in the other four terms already shows up in the determinant.
    return std::isfinite(det) && det != 0.0 && std::isfinite(t.mat02) && std::isfinite(t.mat12);
}

double clampMaskParam(std::size_t param, double value)
{
    // The ranges come from the effect catalogue, indexed by parameter. An index beyond the list
    // has no range, and its finite value passes through as it is.
    const auto& params = effectInfo(EffectType::mask).params;
    // This must come before std::clamp, which would hand a NaN back because each comparison with
    // it is false.
    if (!std::isfinite(value))
        return 0.0;
    return param < params.size() ? std::clamp(value, params[param].min, params[param].max) : value;
}

// Null covers an index of -1, an index past the end and an effect of another type, so callers can
// pass an unchecked index. The pointer leads into clip.effects and is good only until that vector
// changes.
const Effect* maskEffect(const Clip& clip, std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= clip.effects.size())
        return nullptr;
    const Effect& e = clip.effects[static_cast<std::size_t>(index)];
    return e.type == EffectType::mask ? &e : nullptr;
}

// The edit closures call this with ids rather than capturing an Effect pointer, so the mask is
// looked up in the sequence each closure is given. The const_cast only restores access that the
// non-const sequence already grants.
Effect* maskEffect(Sequence& s, std::int32_t clipId, std::int32_t index)
{
    Clip* clip = s.findClip(clipId);
    return clip != nullptr ? const_cast<Effect*>(maskEffect(*clip, index)) : nullptr;
}

} // namespace

// Switches a point between corner and smooth in place. The caller passes a copy of the path and
// then commits it; an index out of range changes nothing.
void toggleMaskPointType(std::vector<MaskPoint>& points, int index)
{
    const int n = static_cast<int>(points.size());
    if (index < 0 || index >= n)
        return;
    MaskPoint& p = points[static_cast<std::size_t>(index)];
    if (!isCorner(p)) {
        p.inX = p.inY = p.outX = p.outY = 0;
        return;
    }
    // The neighbours wrap round whether or not the path is closed: with four points, point 3 has
    // next 0 and previous 2, and point 0 has next 1 and previous 3.
    const MaskPoint& next = points[static_cast<std::size_t>((index + 1) % n)];
    const MaskPoint& previous = points[static_cast<std::size_t>((index + n - 1) % n)];
    // The handles run parallel to the line between the two neighbours, each a sixth of its length.
    // With the previous point at (0, 0) and the next at (120, 0), out becomes (20, 0) and in
    // becomes (-20, 0).
    float dx = (next.x - previous.x) / 6.0f, dy = (next.y - previous.y) / 6.0f;
    // Neighbours that coincide give no direction, as in a path of one or two points, where both
    // are the same point. Zero handles would leave the point a corner, so a horizontal pair of 20
    // is used.
    if (std::abs(dx) + std::abs(dy) < 0.001f) {
        dx = 20.0f;
        dy = 0.0f;
    }
    p.outX = dx;
    p.outY = dy;
    p.inX = -dx;
    p.inY = -dy;
}

// Decides whether masks can be edited now and on which clip. True does not promise a mask:
// maskIndex may name none, and callers check it with maskEffect or compare it. On false both
// outputs are left untouched.
bool ProgramMonitor::maskEditTarget(std::int32_t& clipId, std::int32_t& maskIndex) const
{
    const Clip* clip = editor.selectedClip();
    if (clip == nullptr || clip->kind == ClipKind::audio || editor.engine.isPlaying() || twoUpHolds() ||
        isMulticamGridShown())
        return false;
    // The clip's end is exclusive: a clip starting at 100 and lasting 50 frames is editable at
    // playhead 100 to 149.
    if (editor.playhead < clip->start || editor.playhead >= clip->start + clip->dur)
        return false;
    if (editor.tool != static_cast<std::int32_t>(EditTool::pen) &&
        editor.tool != static_cast<std::int32_t>(EditTool::selection))
        return false;
    if (!isEffectApplicable(EffectType::mask, *clip))
        return false;
    clipId = clip->id;
    // A mask being drawn takes precedence over the active one, provided its index still names a
    // mask on this clip, which an undo may have changed.
    maskIndex = editor.maskDrawing && editor.maskDrawing->clipId == clip->id && maskEffect(*clip, editor.maskDrawing->effectIndex)
                    ? editor.maskDrawing->effectIndex
                    : editor.activeMaskIndex(clip->id);
    return true;
}

int ProgramMonitor::validSelectedPoint(const MaskState& state) const
{
    // Undo, redo and edits from elsewhere may have shortened the path since the point was picked.
    const int i = maskDrag.selectedPoint;
    // The stored index is left alone and only the answer is -1, so the selection holds again if
    // the path grows back to that length.
    return i >= 0 && static_cast<std::size_t>(i) < state.path.points.size() ? i : -1;
}

// Sums up in text what the overlay shows, so that two keys can be compared to see whether it
// changed. Empty means that no overlay is drawn.
std::string ProgramMonitor::maskOverlayKey()
{
    std::int32_t clipId = 0, mask = -1;
    if (!maskEditTarget(clipId, mask))
        return {};
    const Clip* clip = editor.sequence.findClip(clipId);
    std::string key = fmt::format("|mask{}:{}:{}:{}", mask, maskDrag.selectedPoint, editor.tool,
                                  editor.maskDrawing.has_value() ? 1 : 0);
    // Each mask of the clip goes in, not just the active one, because paintMaskOverlay outlines
    // them all. The state is taken at the playhead, so animated masks change the key as it moves.
    for (const Effect& e : clip->effects)
        if (e.type == EffectType::mask)
            key += maskStateKey(evaluateMask(e, editor.playhead - clip->start), 0, 0, 1.0);
    return key;
}

// Strokes each mask's outline and adds handles to the active one. The handles must sit where
// maskMouseDown looks for them, so both use the same chain of transforms.
void ProgramMonitor::paintMaskOverlay(pelorin::Graphics& g)
{
    std::int32_t clipId = 0, active = -1;
    if (!maskEditTarget(clipId, active))
        return;
    const Clip* clip = editor.sequence.findClip(clipId);
    const std::int64_t clipFrame = editor.playhead - clip->start;
    // Goes from layer pixels through the clip's own transform to the picture's place on screen.
    // The order matters, as the clip's transform must act before the picture is placed.
    const AffineTransform layerToScreen = clipTransform(editor.sequence, *clip, editor.playhead).followedBy(pictureTransform());
    for (std::size_t index = 0; index < clip->effects.size(); ++index) {
        const Effect& e = clip->effects[index];
        if (e.type != EffectType::mask)
            continue;
        const MaskState state = evaluateMask(e, clipFrame);
        const bool isActive = static_cast<std::int32_t>(index) == active;
        pelorin::Path outline = maskOutline(state);
        if (!outline.isEmpty()) {
            g.setColour(isActive ? kMaskColour : Colour(0x90FFC83D));
            g.strokePath(outline, pelorin::PathStrokeType(isActive ? 1.5f : 1.0f), layerToScreen);
        }
        if (!isActive)
            continue;
        // Points and size handles are kept in the mask's own space and need its transform first.
        // The outline above takes only layerToScreen, because maskOutline already gives it in
        // layer pixels.
        const AffineTransform toScreen = maskTransform(state).followedBy(layerToScreen);
        // Takes a position already on screen, so handles stay 7 across at every mask scale. The
        // 3.5 offset centres them on it.
        const auto square = [&](Point<float> p, bool filled) {
            const Rectangle<float> r(p.x - 3.5f, p.y - 3.5f, 7, 7);
            g.setColour(filled ? kMaskColour : Colour(0xFF1E1E1E));
            g.fillRect(r);
            g.setColour(kMaskColour);
            g.drawRect(r, 1.0f);
        };
        if (state.shape == MaskShape::Bezier) {
            const int selected = validSelectedPoint(state);
            const bool drawing = editor.maskDrawing && editor.maskDrawing->clipId == clipId &&
                                 editor.maskDrawing->effectIndex == active;
            for (std::size_t i = 0; i < state.path.points.size(); ++i) {
                const MaskPoint& p = state.path.points[i];
                // While a path is being drawn, its first point is filled as well, marking where a
                // press will close it.
                square(toScreen.transformPoint(Point<float>(p.x, p.y)),
                       static_cast<int>(i) == selected || (drawing && i == 0 && !state.path.closed));
            }
            // Only the selected point shows its tangents, matching maskMouseDown, which lets only
            // that point's tangents be grabbed.
            if (selected >= 0 && !isCorner(state.path.points[static_cast<std::size_t>(selected)])) {
                const MaskPoint& p = state.path.points[static_cast<std::size_t>(selected)];
                const Point<float> at = toScreen.transformPoint(Point<float>(p.x, p.y));
                g.setColour(kMaskColour);
                for (const Point<float> end : {Point<float>(p.x + p.inX, p.y + p.inY), Point<float>(p.x + p.outX, p.y + p.outY)}) {
                    const Point<float> e2 = toScreen.transformPoint(end);
                    g.drawLine(at.x, at.y, e2.x, e2.y, 1.0f);
                    g.fillEllipse(Rectangle<float>(e2.x - 3.5f, e2.y - 3.5f, 7, 7));
                }
            }
        } else {
            // A three by three grid without its centre gives eight handles. For a width of 200
            // they lie at x -100, 0 and 100. The table of signs in maskMouseDown covers the same
            // eight positions.
            for (int sy = -1; sy <= 1; ++sy)
                for (int sx = -1; sx <= 1; ++sx)
                    if (sx != 0 || sy != 0)
                        square(toScreen.transformPoint(Point<float>(static_cast<float>(sx * state.width / 2),
                                                                    static_cast<float>(sy * state.height / 2))),
                               false);
        }
    }
}

// Stores a path as one finished, named edit, for changes made by a single click. The target is
// read from maskDrag, so its clip and mask must be set before the call.
void ProgramMonitor::commitMaskPath(const std::string& name, const MaskPath& path)
{
    const std::int32_t clipId = maskDrag.clip, index = maskDrag.mask;
    if (!editor.clipIsUnlocked(clipId))
        return;
    // Encoded and captured by value, so the closure does not depend on maskDrag, which is reset on
    // the next press or release.
    const std::vector<float> data = path.encode();
    editor.perform(name, [clipId, index, data](Sequence& s) {
        if (Effect* e = maskEffect(s, clipId, index))
            e->data = data;
    });
}

// Stores the path as a step of a running drag, so beginLiveEdit has to come first. Each step
// replaces the whole path rather than adding to the last one.
void ProgramMonitor::storeMaskLive(const MaskPath& path)
{
    const std::int32_t clipId = maskDrag.clip, index = maskDrag.mask;
    const std::vector<float> data = path.encode();
    EditScope scope;
    scope.clips = {clipId};
    editor.updateLiveEdit(
        [clipId, index, data](Sequence& s) {
            if (Effect* e = maskEffect(s, clipId, index))
                e->data = data;
        },
        scope);
}

// Works out what a press means and fills maskDrag for maskMouseDrag and maskMouseUp. True means
// the press is used up, which holds for every press of the pen. False lets the selection tool's
// press go on to other handling.
bool ProgramMonitor::maskMouseDown(const pelorin::MouseEvent& e)
{
    // The selected point outlives a drag, so it is carried over each time maskDrag is reset.
    // Without this, its tangents could not be grabbed by the next press.
    const int selectedPoint = maskDrag.selectedPoint;
    maskDrag = MaskDrag();
    maskDrag.selectedPoint = selectedPoint;
    const bool pen = editor.tool == static_cast<std::int32_t>(EditTool::pen);
    std::int32_t clipId = 0, mask = -1;
    if (!maskEditTarget(clipId, mask)) {
        if (!pen)
            return false;
        // With no clip to edit, the pen selects the one under the press and asks again, so a
        // single press can both select a clip and start its mask.
        const Clip* picked = clipUnder(e.position);
        if (picked != nullptr) {
            const std::int32_t id = picked->id;
            editor.setSelection({id}, false);
            editor.focusedClip = id;
        }
        if (!maskEditTarget(clipId, mask))
            return true;
    }
    // A locked clip keeps its masks: the pen's press does nothing, the selection tool's goes on to select.
    if (!editor.clipIsUnlocked(clipId))
        return pen;
    const Clip* clip = editor.sequence.findClip(clipId);
    const std::int64_t clipFrame = editor.playhead - clip->start;
    const Effect* effect = maskEffect(*clip, mask);
    if (effect == nullptr)
        mask = -1;
    maskDrag.clip = clipId;
    maskDrag.mask = mask;
    if (effect != nullptr)
        maskDrag.state = evaluateMask(*effect, clipFrame);
    // The transform is fixed at the press and kept for the whole drag, so every later mouse
    // position is measured in the same space as the press.
    const AffineTransform layerToScreen = clipTransform(editor.sequence, *clip, editor.playhead).followedBy(pictureTransform());
    maskDrag.screenTransform = maskTransform(maskDrag.state).followedBy(layerToScreen);
    maskDrag.pressPosition = e.position;
    if (!invertible(maskDrag.screenTransform)) {
        maskDrag = MaskDrag();
        maskDrag.selectedPoint = selectedPoint;
        return true;
    }
    const Point<float> press = e.position;
    const Point<float> inMask = maskDrag.screenTransform.inverted().transformPoint(press);
    MaskState& state = maskDrag.state;
    auto& points = state.path.points;
    const auto screenOf = [&](float x, float y) { return maskDrag.screenTransform.transformPoint(Point<float>(x, y)); };
    // Searches from the last point to the first, the reverse of the painting order, so of two
    // overlapping points the one drawn on top is taken.
    const auto hitPoint = [&]() {
        for (int i = static_cast<int>(points.size()) - 1; i >= 0; --i) {
            const MaskPoint& p = points[static_cast<std::size_t>(i)];
            if (distance(screenOf(p.x, p.y), press) <= kPointGrip)
                return i;
        }
        return -1;
    };
    const bool bezier = effect != nullptr && state.shape == MaskShape::Bezier;
    // The pen extends a path only if it is the very mask being drawn. Otherwise it reshapes a
    // closed mask or begins a new one.
    const bool continuing = editor.maskDrawing && editor.maskDrawing->clipId == clipId &&
                            editor.maskDrawing->effectIndex == mask && effect != nullptr;

    if (pen && !continuing) {
        // Points are tried before segments, since a press on a point is also near the segments
        // that meet there. A press that hits neither falls through to start a new mask.
        if (bezier && state.path.closed && points.size() > 2) {
            if (const int hit = hitPoint(); hit >= 0) {
                MaskPath path = state.path;
                if (e.mods.isAltDown()) {
                    toggleMaskPointType(path.points, hit);
                    commitMaskPath("Mask Point Type", path);
                    maskDrag.selectedPoint = hit;
                } else if (path.points.size() >= 4) {
                    // Four points are needed so that three remain. Pressing a point of a triangle
                    // changes nothing, yet still uses up the press. The selection is cleared
                    // because the later points move down by one.
                    path.points.erase(path.points.begin() + hit);
                    commitMaskPath("Remove Mask Point", path);
                    maskDrag.selectedPoint = -1;
                }
                maskDrag.mode = MaskDragMode::none;
                return true;
            }
            int segment = -1;
            // Starting the best distance at the grip lets one comparison do both jobs: reject what
            // is too far and keep the nearest. On a tie the earlier sample stays.
            float bestT = 0, best = kSegmentGrip;
            const std::size_t n = points.size();
            for (std::size_t i = 0; i < n; ++i) {
                const MaskPoint& a = points[i];
                // The wrap includes the closing segment from the last point back to the first.
                const MaskPoint& b = points[(i + 1) % n];
                const Point<float> p0(a.x, a.y), p1(a.x + a.outX, a.y + a.outY), p2(b.x + b.inX, b.y + b.inY),
                    p3(b.x, b.y);
                for (int k = 1; k < kSegmentSamples; ++k) {
                    const float t = static_cast<float>(k) / kSegmentSamples, u = 1 - t;
                    // The cubic Bezier formula is evaluated in mask space. Each sample is then
                    // taken to the screen, because the grip is a screen distance.
                    const Point<float> q(u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                                         u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y);
                    const float d = distance(screenOf(q.x, q.y), press);
                    if (d < best) {
                        best = d;
                        segment = static_cast<int>(i);
                        bestT = t;
                    }
                }
            }
            if (segment >= 0) {
                MaskPath path = state.path;
                const auto i = static_cast<std::size_t>(segment), j = (i + 1) % n;
                MaskPoint& a = path.points[i];
                MaskPoint& b = path.points[j];
                const Point<float> p0(a.x, a.y), p1(a.x + a.outX, a.y + a.outY), p2(b.x + b.inX, b.y + b.inY),
                    p3(b.x, b.y);
                // Splits the curve by repeated interpolation (de Casteljau) without changing its
                // shape. For (0, 0), (0, 30), (90, 30), (90, 0) at 0.5, the q points are (0, 15),
                // (45, 30), (90, 15), the r points are (22.5, 22.5) and (67.5, 22.5), and the new
                // point is (45, 22.5).
                const Point<float> q0 = lerp(p0, p1, bestT), q1 = lerp(p1, p2, bestT), q2 = lerp(p2, p3, bestT);
                const Point<float> r0 = lerp(q0, q1, bestT), r1 = lerp(q1, q2, bestT), s = lerp(r0, r1, bestT);
                MaskPoint inserted {s.x, s.y, 0, 0, 0, 0};
                // Between two corners the segment is straight, so the new point stays a corner
                // too. Otherwise it gets handles towards r0 and r1, and only the facing handles of
                // a and b are shortened, leaving the neighbouring segments as they were.
                if (!(isCorner(a) && isCorner(b))) {
                    inserted = {s.x, s.y, r0.x - s.x, r0.y - s.y, r1.x - s.x, r1.y - s.y};
                    a.outX = q0.x - p0.x;
                    a.outY = q0.y - p0.y;
                    b.inX = q2.x - p3.x;
                    b.inY = q2.y - p3.y;
                }
                // The references a and b point into this vector and may dangle after the insert,
                // so their handles are written before it. On the closing segment the new point
                // goes at the end.
                path.points.insert(path.points.begin() + static_cast<std::ptrdiff_t>(i + 1), inserted);
                commitMaskPath("Add Mask Point", path);
                maskDrag.selectedPoint = segment + 1;
                return true;
            }
        }
        // A new mask: its centre is the layer's, so the press in layer pixels is its first point.
        const Point<float> layer = layerToScreen.inverted().transformPoint(press);
        MaskPath first;
        first.points.push_back({layer.x, layer.y, 0, 0, 0, 0});
        first.closed = false;
        const std::int32_t attachment = editor.penMaskTarget;
        // The attachment serves one mask only: it is taken and cleared before the mask is added,
        // so it does not carry over to the next one even if adding fails.
        editor.penMaskTarget = -1;
        const std::int32_t added = editor.addMask(clipId, 2, first.encode(), attachment);
        if (added < 0) {
            maskDrag = MaskDrag();
            maskDrag.selectedPoint = selectedPoint;
            return true;
        }
        editor.maskDrawing = MaskDrawing {clipId, added};
        maskDrag.selectedPoint = 0;
        maskDrag.mask = added;
        // Looked up again because addMask changed the clip's effects, so pointers taken earlier
        // may no longer be good.
        const Clip* updated = editor.sequence.findClip(clipId);
        maskDrag.state = evaluateMask(updated->effects[static_cast<std::size_t>(added)], clipFrame);
        maskDrag.screenTransform = maskTransform(maskDrag.state).followedBy(layerToScreen);
        // The press has already added the point as an edit of its own. The live edit begun here
        // covers only the tangent pulled out while the button is held.
        maskDrag.mode = MaskDragMode::penTangent;
        maskDrag.point = 0;
        editor.beginLiveEdit("Mask Point Tangent");
        return true;
    }

    if (pen) {
        // Closing needs at least three points. With fewer, a press near the first one simply adds
        // another.
        if (points.size() > 2 && distance(screenOf(points[0].x, points[0].y), press) <= kCloseGrip) {
            // Ends the drawing, so the next press of the pen no longer extends this path.
            editor.maskDrawing.reset();
            MaskPath path = state.path;
            path.closed = true;
            const std::int32_t index = mask;
            editor.perform("Close Mask", [clipId, index, path, clipFrame](Sequence& s) {
                Effect* target = maskEffect(s, clipId, index);
                if (target == nullptr)
                    return;
                MaskPath stored = path;
                const auto& params = target->params;
                // The centre is moved to the middle of the shape only when moving it and shifting
                // the points cancel out. Under rotation or scaling, equal numbers in layer and
                // mask space would not cancel, and an animated centre has no single value to
                // replace.
                const bool plain = params.size() > maskparam::scale && !params[maskparam::centreX].animated() &&
                                   !params[maskparam::centreY].animated() &&
                                   params[maskparam::rotation].valueAt(clipFrame) == 0.0 &&
                                   params[maskparam::scale].valueAt(clipFrame) == 100.0;
                if (plain && !stored.points.empty()) {
                    // The box spans the points alone. A curve bulging beyond them does not shift
                    // the centre.
                    float minX = stored.points[0].x, maxX = minX, minY = stored.points[0].y, maxY = minY;
                    for (const MaskPoint& p : stored.points) {
                        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
                        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
                    }
                    const double oldX = params[maskparam::centreX].value, oldY = params[maskparam::centreY].value;
                    // Held to the centre's range, and the points moved by what the centre moved, so the
                    // outline stays where it was drawn.
                    const double newX = clampMaskParam(maskparam::centreX, oldX + std::round((minX + maxX) / 2.0));
                    const double newY = clampMaskParam(maskparam::centreY, oldY + std::round((minY + maxY) / 2.0));
                    const auto dx = static_cast<float>(newX - oldX), dy = static_cast<float>(newY - oldY);
                    for (MaskPoint& p : stored.points) {
                        p.x -= dx;
                        p.y -= dy;
                    }
                    target->params[maskparam::centreX].value = newX;
                    target->params[maskparam::centreY].value = newY;
                }
                target->data = stored.encode();
            });
            maskDrag.selectedPoint = -1;
            return true;
        }
        MaskPath path = state.path;
        // Stored in mask space, unlike a new mask's first point, because this mask may by now have
        // a centre, rotation or scale of its own.
        path.points.push_back({inMask.x, inMask.y, 0, 0, 0, 0});
        maskDrag.selectedPoint = static_cast<int>(path.points.size()) - 1;
        editor.beginLiveEdit("Add Mask Point");
        // Stored at once, so a click without a drag still adds the point.
        storeMaskLive(path);
        maskDrag.mode = MaskDragMode::penTangent;
        maskDrag.point = maskDrag.selectedPoint;
        // maskMouseDrag starts from this saved path. Without the new point in it, the drag's index
        // would be out of range and no tangent could be pulled.
        state.path = path;
        return true;
    }

    if (effect != nullptr) {
        if (bezier) {
            // The tangents come before the points, since a short handle can lie within the grip of
            // its own point and could not be reached otherwise. If both handles are in reach, the
            // outgoing one wins.
            if (const int selected = validSelectedPoint(state); selected >= 0) {
                const MaskPoint& p = points[static_cast<std::size_t>(selected)];
                if (!isCorner(p)) {
                    const bool onOut = distance(screenOf(p.x + p.outX, p.y + p.outY), press) <= kPointGrip;
                    const bool onIn = distance(screenOf(p.x + p.inX, p.y + p.inY), press) <= kPointGrip;
                    if (onOut || onIn) {
                        maskDrag.mode = onOut ? MaskDragMode::outTangent : MaskDragMode::inTangent;
                        maskDrag.point = selected;
                        editor.beginLiveEdit("Mask Path");
                        return true;
                    }
                }
            }
            if (const int hit = hitPoint(); hit >= 0) {
                maskDrag.selectedPoint = hit;
                // With Alt the change is a finished edit made on the press, so no live edit is
                // begun and there is nothing to drag.
                if (e.mods.isAltDown()) {
                    MaskPath path = state.path;
                    toggleMaskPointType(path.points, hit);
                    commitMaskPath("Mask Point Type", path);
                } else {
                    maskDrag.mode = MaskDragMode::point;
                    maskDrag.point = hit;
                    editor.beginLiveEdit("Mask Path");
                }
                return true;
            }
        } else {
            // A sign of 0 marks an axis the handle leaves alone. On a mask so small that handles
            // overlap, the first in this list is taken.
            static constexpr int signs[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
            for (const auto& [sx, sy] : signs)
                if (distance(screenOf(static_cast<float>(sx * state.width / 2), static_cast<float>(sy * state.height / 2)),
                             press) <= kPointGrip) {
                    maskDrag.signX = sx;
                    maskDrag.signY = sy;
                    maskDrag.mode = MaskDragMode::size;
                    editor.beginLiveEdit("Mask Size");
                    return true;
                }
        }
        // Inside a mask: the active one first, then the others from the top of the stack down.
        const Point<float> layer = layerToScreen.inverted().transformPoint(press);
        // Putting the active mask first keeps it in hand where masks overlap, so a press there
        // does not jump to another one.
        std::vector<std::int32_t> order {mask};
        for (auto i = static_cast<std::int32_t>(clip->effects.size()) - 1; i >= 0; --i)
            if (i != mask && maskEffect(*clip, i) != nullptr)
                order.push_back(i);
        for (const std::int32_t index : order) {
            const MaskState candidate = evaluateMask(clip->effects[static_cast<std::size_t>(index)], clipFrame);
            const pelorin::Path outline = maskOutline(candidate);
            if (outline.isEmpty() || !outline.contains(layer.x, layer.y, 0.25f))
                continue;
            // The selected point is an index into the path of the mask being left, so it means
            // nothing for the new one.
            if (index != mask) {
                editor.selectMask(clipId, index);
                maskDrag.selectedPoint = -1;
            }
            maskDrag.mask = index;
            // The drag must start from the picked mask's own state, or it would jump to the centre
            // of the one that was active.
            maskDrag.state = candidate;
            maskDrag.screenTransform = maskTransform(candidate).followedBy(layerToScreen);
            maskDrag.mode = MaskDragMode::move;
            editor.beginLiveEdit("Move Mask");
            return true;
        }
    }
    const int kept = maskDrag.selectedPoint;
    maskDrag = MaskDrag();
    maskDrag.selectedPoint = kept;
    return false;
}

// Works each step out from the state saved at the press plus the whole distance moved since, so
// rounding does not build up and going back to the start restores the shape. True means a mask
// drag is under way.
bool ProgramMonitor::maskMouseDrag(const pelorin::MouseEvent& e)
{
    if (maskDrag.mode == MaskDragMode::none)
        return false;
    const Clip* clip = editor.sequence.findClip(maskDrag.clip);
    if (clip == nullptr)
        return true;
    const AffineTransform fromScreen = maskDrag.screenTransform.inverted();
    const Point<float> m = fromScreen.transformPoint(e.position);
    const Point<float> p = fromScreen.transformPoint(maskDrag.pressPosition);
    const std::int64_t clipFrame = editor.playhead - clip->start;
    const std::int32_t clipId = maskDrag.clip, index = maskDrag.mask;
    // Clamps the values and writes them at the playhead's frame within the clip, as one step of
    // the live edit. Limiting happens here, so the cases below can pass raw results.
    const auto storeParams = [&](std::vector<std::pair<std::size_t, double>> values) {
        for (auto& [param, value] : values)
            value = clampMaskParam(param, value);
        EditScope scope;
        scope.clips = {clipId};
        editor.updateLiveEdit(
            [clipId, index, values, clipFrame](Sequence& s) {
                if (Effect* target = maskEffect(s, clipId, index))
                    for (const auto& [param, value] : values)
                        if (param < target->params.size())
                            target->params[param].setValueAt(clipFrame, value);
            },
            scope);
    };
    MaskPath path = maskDrag.state.path;
    const auto point = static_cast<std::size_t>(maskDrag.point);
    switch (maskDrag.mode) {
    case MaskDragMode::point:
        if (point < path.points.size()) {
            // Adds the distance moved instead of jumping to the mouse, so a point grabbed off its
            // centre keeps that offset: a point at 100 pressed at 103 and dragged to 113 ends at
            // 110.
            path.points[point].x += m.x - p.x;
            path.points[point].y += m.y - p.y;
            storeMaskLive(path);
        }
        break;
    case MaskDragMode::inTangent:
    case MaskDragMode::outTangent:
    case MaskDragMode::penTangent:
        if (point < path.points.size()) {
            MaskPoint& q = path.points[point];
            Point<float> t(m.x - q.x, m.y - q.y);
            // Small jitter during a click must not make a curve. Up to 3.0 on screen the tangent
            // stays zero, and moving back within that distance makes the point a corner again.
            if (maskDrag.mode == MaskDragMode::penTangent && distance(e.position, maskDrag.pressPosition) <= kCornerClick)
                t = {0, 0};
            const bool in = maskDrag.mode == MaskDragMode::inTangent;
            (in ? q.inX : q.outX) = t.x;
            (in ? q.inY : q.outY) = t.y;
            // The opposite handle mirrors this one unless Alt is held. With Alt it keeps its value
            // from the press, because the path is copied afresh from the saved state at each step.
            if (!e.mods.isAltDown()) {
                (in ? q.outX : q.inX) = -t.x;
                (in ? q.outY : q.inY) = -t.y;
            }
            storeMaskLive(path);
        }
        break;
    case MaskDragMode::move: {
        // The centre is counted in layer pixels, so the move is measured there; in mask space it
        // would be turned and scaled by the mask itself. A centre of 40 moved by 15.4 becomes 55.
        const AffineTransform layerFromScreen =
            clipTransform(editor.sequence, *clip, editor.playhead).followedBy(pictureTransform()).inverted();
        const Point<float> a = layerFromScreen.transformPoint(maskDrag.pressPosition);
        const Point<float> b = layerFromScreen.transformPoint(e.position);
        storeParams({{maskparam::centreX, std::round(maskDrag.state.centreX + (b.x - a.x))},
                     {maskparam::centreY, std::round(maskDrag.state.centreY + (b.y - a.y))}});
        break;
    }
    case MaskDragMode::size:
        // The mask grows evenly about its centre, so the size is twice the distance from it: x at
        // 75.3 gives a width of 151. The absolute value keeps the size positive when the handle
        // crosses the centre.
        storeParams({{maskparam::width, maskDrag.signX != 0 ? std::round(2.0 * std::abs(m.x)) : maskDrag.state.width},
                     {maskparam::height, maskDrag.signY != 0 ? std::round(2.0 * std::abs(m.y)) : maskDrag.state.height}});
        break;
    case MaskDragMode::none:
        break;
    }
    return true;
}

bool ProgramMonitor::maskMouseUp()
{
    if (maskDrag.mode == MaskDragMode::none)
        return false;
    // Closes the live edit that the press began. The check covers one that has already ended by
    // other means.
    if (editor.liveEditActive)
        editor.endLiveEdit();
    const int kept = maskDrag.selectedPoint;
    maskDrag = MaskDrag();
    maskDrag.selectedPoint = kept;
    return true;
}

} // namespace lirvo
