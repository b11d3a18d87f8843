// Moving, scaling and rotating the selected clip on the picture, drawing shapes and titles, picking
// camera angles, and the overlays those gestures show.

#include "ui/monitors/ProgramMonitor.h"

#include "editor/Editor.h"
#include "editor/EditTool.h"
#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/graphics/Path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvo {

using pelorin::Colour;
using pelorin::Point;
using pelorin::Rectangle;

namespace {

namespace motion {
// Indexes into the parameters of the motion effect. The drag code hands them to both clampToRange
// and setValueAt, so they must keep the order in which that effect lists its parameters.
constexpr std::size_t positionX = 0, positionY = 1, scale = 2, rotation = 3;
}

// Both grips are measured in monitor pixels, so they stay equally easy to hit however small the
// picture is shown.
constexpr float kScaleGrip = 7.0f;     // a press this near a handle scales
constexpr float kRotationGrip = 22.0f; // up to this far outside a corner rotates

float length(Point<float> p) { return std::hypot(p.x, p.y); }
float dot(Point<float> a, Point<float> b) { return a.x * b.x + a.y * b.y; }

bool isTool(const Editor& editor, EditTool tool) { return editor.tool == static_cast<std::int32_t>(tool); }

// The catalogue's range of the parameter: the monitor's gestures store nothing past it.
double clampToRange(EffectType type, std::size_t param, double value)
{
    // NaN and infinity become 0 before std::clamp can see them, since NaN would pass through it
    // unchanged. A finite value whose index has no catalogue entry is returned as it is.
    const auto& params = effectInfo(type).params;
    if (param >= params.size() || !std::isfinite(value))
        return std::isfinite(value) ? value : 0.0;
    return std::clamp(value, params[param].min, params[param].max);
}

} // namespace

TransformHandles transformHandlesFor(const ClipFrameBox& box, float s, Point<float> origin)
{
    // The turn comes first, in sequence pixels about the box's own centre, and scale and offset
    // follow. Unrotated, with s 0.5 and origin (10, 20), a corner at (100, 100) lands on (60, 70).
    const auto onScreen = pelorin::AffineTransform::rotation(box.rotation, box.centreX, box.centreY)
                              .followedBy(pelorin::AffineTransform(s, 0, origin.x, 0, s, origin.y));
    const float x = box.x, y = box.y, w = box.width, h = box.height;
    // The order is relied on by videoMouseDown: indexes 0 to 3 are corners, which can also rotate,
    // and 4 to 7 are edge middles, which scale along one direction.
    const Point<float> corners[8] = {{x, y},         {x + w, y},         {x, y + h},         {x + w, y + h},
                                     {x + w / 2, y}, {x + w / 2, y + h}, {x, y + h / 2}, {x + w, y + h / 2}};
    TransformHandles handles;
    for (std::size_t i = 0; i < 8; ++i)
        handles.points[i] = onScreen.transformPoint(corners[i]);
    // The centre is the fixed point of the rotation, so scale and offset alone place it.
    handles.centre = {origin.x + box.centreX * s, origin.y + box.centreY * s};
    handles.valid = true;
    return handles;
}

pelorin::AffineTransform ProgramMonitor::pictureTransform()
{
    const auto r = videoRect();
    // One factor serves both axes, taken from the widths: a picture 960 wide showing a 1920 wide
    // sequence gives 0.5. The lower bound of 1 avoids dividing by a zero width.
    const float s = r.width / static_cast<float>(std::max(editor.sequence.width, 1));
    return {s, 0, r.x, 0, s, r.y};
}

bool ProgramMonitor::transformBoxShown() const
{
    const Clip* clip = editor.selectedClip();
    if (clip == nullptr || clip->kind == ClipKind::audio || editor.engine.isPlaying() || twoUpHolds() ||
        isMulticamGridShown())
        return false;
    // The end is exclusive: a clip starting at 100 with a duration of 50 has its box from frame
    // 100 to 149, and none at 150.
    return editor.playhead >= clip->start && editor.playhead < clip->start + clip->dur;
}

TransformHandles ProgramMonitor::transformHandles()
{
    if (!transformBoxShown())
        return {};
    // transformBoxShown has already ruled out a null selected clip, so the pointer is dereferenced
    // without another check.
    const ClipFrameBox box = clipFrameBox(editor.sequence, *editor.selectedClip(), editor.mediaPool, editor.playhead);
    const auto t = pictureTransform();
    return transformHandlesFor(box, t.mat00, {t.mat02, t.mat12});
}

const Clip* ProgramMonitor::clipUnder(Point<float> monitorPoint) const
{
    // pictureTransform is not declared const, so this const method needs the cast to call it.
    const auto t = const_cast<ProgramMonitor*>(this)->pictureTransform();
    const Point<float> p = t.inverted().transformPoint(monitorPoint);
    // Tracks are tried from last to first, so where boxes overlap the clip on the later track
    // wins. Muted tracks and disabled clips are passed over, and the press reaches what lies on
    // the tracks before them.
    for (auto track = editor.sequence.video.rbegin(); track != editor.sequence.video.rend(); ++track) {
        if (track->muted)
            continue;
        const Clip* clip = track->clipAt(editor.playhead);
        if (clip != nullptr && clip->enabled &&
            clipFrameBox(editor.sequence, *clip, editor.mediaPool, editor.playhead).contains(p.x, p.y))
            return clip;
    }
    return nullptr;
}

void ProgramMonitor::videoMouseDown(const pelorin::MouseEvent& e)
{
    // Several paths below return without starting a drag; clearing the kind first keeps them from
    // leaving the previous one behind.
    dragKind = 0;
    if (maskMouseDown(e)) {
        updateOverlay(false);
        repaint();
        return;
    }
    // A pen press that the mask code did not take ends here, so the pen never selects, moves or
    // scales a clip.
    if (isTool(editor, EditTool::pen))
        return;
    const Point<float> p = e.position;
    const auto toSequence = pictureTransform().inverted();
    const bool drawingTool =
        isTool(editor, EditTool::type) || isTool(editor, EditTool::rectangle) || isTool(editor, EditTool::ellipse);

    // With a drawing tool the handles are ignored, so a shape or title can start right on top of
    // the selected clip's grips.
    const TransformHandles handles = transformHandles();
    if (handles.valid && !drawingTool) {
        int scaleHandle = -1, rotationCorner = -1;
        // The first handle within reach wins, and corners come before edge middles, so on a tiny
        // box where they crowd together a corner is taken. A press 5 pixels from a corner scales;
        // one 15 pixels away may rotate.
        for (int i = 0; i < 8; ++i) {
            const float d = length(handles.points[static_cast<std::size_t>(i)] - p);
            if (scaleHandle < 0 && d <= kScaleGrip)
                scaleHandle = i;
            if (rotationCorner < 0 && i < 4 && d > kScaleGrip && d <= kRotationGrip)
                rotationCorner = i;
        }
        const Clip* clip = editor.selectedClip();
        // The rotation ring surrounds the corner on all sides. Its part inside the box is given up
        // here, so a press there falls through to the code below and can move the clip.
        if (scaleHandle < 0 && rotationCorner >= 0) {
            const Point<float> q = toSequence.transformPoint(p);
            if (clipFrameBox(editor.sequence, *clip, editor.mediaPool, editor.playhead).contains(q.x, q.y))
                rotationCorner = -1;
        }
        if (scaleHandle >= 0 || rotationCorner >= 0) {
            // A clip on a locked track keeps its values: no gesture opens.
            if (!editor.clipIsUnlocked(clip->id))
                return;
            // Everything the drag needs is recorded once at the press. Each drag event computes
            // its value from these numbers and not from the last stored one, so rounding does not
            // build up.
            grabbedClip = clip->id;
            pressCentre = handles.centre;
            pressVector = p - pressCentre;
            // motionAt takes a frame counted from the clip's start, hence the subtraction.
            const MotionParams m = motionAt(*clip, editor.playhead - clip->start);
            pressScale = m.scale;
            pressRotation = m.rotation;
            edgeHandle = scaleHandle > 3;
            const Point<float> grabbed = handles.points[static_cast<std::size_t>(scaleHandle >= 0 ? scaleHandle : rotationCorner)];
            const Point<float> direction = grabbed - pressCentre;
            // The floor keeps the division defined when the box has shrunk to a point and the
            // handle lies on the centre.
            const float n = std::max(length(direction), 0.001f);
            handleDirection = {direction.x / n, direction.y / n};
            dragKind = scaleHandle >= 0 ? 2 : 3;
            // The live edit opened here is closed by videoMouseUp, which does so only while
            // grabbedClip is not 0. A gesture that opens an edit must therefore set grabbedClip
            // too.
            editor.beginLiveEdit(dragKind == 2 ? "Scale" : "Rotation");
            return;
        }
    }

    // In the multi-camera view a press over such a clip only picks an angle. It returns even when
    // it hits no cell, so it never selects or moves clips.
    if (multicamView)
        if (const Clip* multicam = editor.multicamClipAtPlayhead()) {
            const Sequence* source = editor.findSequence(multicam->sequence);
            const int n = source != nullptr ? static_cast<int>(source->video.size()) : 0;
            if (n < 1)
                return;
            // The grid is as near to square as the count allows: 5 angles give ceil(2.24) = 3
            // columns and (5 + 2) / 3 = 2 rows.
            const int cols = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))));
            const int rows = std::max(1, (n + cols - 1) / cols);
            const auto r = videoRect();
            // The cells fill only the left half of the picture. Each is then narrowed by 4 pixels
            // and centred, so the gaps between them pick nothing.
            const float cellW = r.width * 0.5f / static_cast<float>(cols), cellH = r.height / static_cast<float>(rows);
            const float innerW = std::max(0.0f, cellW - 4), innerH = std::max(0.0f, cellH - 4);
            for (int i = 0; i < n; ++i) {
                const float x = r.x + static_cast<float>(i % cols) * cellW + (cellW - innerW) / 2;
                const float y = r.y + static_cast<float>(i / cols) * cellH + (cellH - innerH) / 2;
                if (p.x >= x && p.x < x + innerW && p.y >= y && p.y < y + innerH) {
                    editor.switchAngle(i);
                    break;
                }
            }
            return;
        }

    if (isTool(editor, EditTool::rectangle) || isTool(editor, EditTool::ellipse)) {
        drawingShape = true;
        // The shape is held in sequence pixels, the units newShape receives. No live edit opens:
        // the sequence stays untouched until the button is released.
        shapeAnchor = shapeCurrent = toSequence.transformPoint(p);
        shapeSquare = e.mods.isShiftDown();
        shapeFromCentre = e.mods.isAltDown();
        updateOverlay(false);
        return;
    }
    if (isTool(editor, EditTool::type)) {
        const Point<float> q = toSequence.transformPoint(p);
        // The title's position is counted from the middle of the sequence: in 1920 x 1080, a press
        // at (1200, 540) gives (240, 0).
        editor.newTitle(editor.playhead, q.x - editor.sequence.width / 2.0, q.y - editor.sequence.height / 2.0);
        editor.setTool(static_cast<std::int32_t>(EditTool::selection));
        return;
    }

    grabbedClip = 0;
    const Clip* clip = clipUnder(p);
    if (clip == nullptr) {
        editor.deselectAll();
        return;
    }
    const std::int32_t id = clip->id;
    // A clip that is already the sole selection is left alone; otherwise it replaces the whole
    // selection.
    if (editor.selectedClips.size() != 1 || editor.selectedClips.count(id) == 0)
        editor.setSelection({id}, false);
    editor.focusedClip = id;
    // The clip is looked up again by id, so the pointer from before the selection change is not
    // reused. A clip on a locked track still gets selected, but no drag starts.
    clip = editor.sequence.findClip(id);
    if (clip == nullptr || !editor.clipIsUnlocked(id))
        return;
    const MotionParams m = motionAt(*clip, editor.playhead - clip->start);
    grabbedClip = id;
    pressPoint = p;
    pressPositionX = m.positionX;
    pressPositionY = m.positionY;
    dragKind = 1;
    editor.beginLiveEdit("Move Position");
}

void ProgramMonitor::videoMouseDrag(const pelorin::MouseEvent& e)
{
    if (maskMouseDrag(e)) {
        updateOverlay(false);
        repaint();
        return;
    }
    if (drawingShape) {
        shapeCurrent = pictureTransform().inverted().transformPoint(e.position);
        shapeSquare = e.mods.isShiftDown();
        shapeFromCentre = e.mods.isAltDown();
        updateOverlay(false);
        repaint();
        return;
    }
    if (grabbedClip == 0)
        return;
    // Looking the clip up by id on each event lets the drag do nothing if the clip has gone in the
    // meantime.
    const Clip* clip = editor.sequence.findClip(grabbedClip);
    if (clip == nullptr)
        return;
    const std::int64_t clipFrame = editor.playhead - clip->start;
    const std::int32_t id = grabbedClip;
    // Values are clamped first and then captured by copy, with the id and frame, so the edit
    // function holds no reference to this call's locals. It finds the clip in the sequence it is
    // given, and does nothing if the clip or its motion effect is absent.
    const auto store = [&](std::initializer_list<std::pair<std::size_t, double>> values) {
        std::vector<std::pair<std::size_t, double>> held;
        for (const auto& [param, value] : values)
            held.emplace_back(param, clampToRange(EffectType::motion, param, value));
        EditScope scope;
        scope.clips = {id};
        editor.updateLiveEdit(
            [id, clipFrame, held](Sequence& s) {
                Clip* target = s.findClip(id);
                Effect* m = target != nullptr ? target->findEffect(EffectType::motion) : nullptr;
                if (m == nullptr)
                    return;
                for (const auto& [param, value] : held)
                    if (param < m->params.size())
                        m->params[param].setValueAt(clipFrame, value);
            },
            scope);
    };
    const Point<float> v = e.position - pressCentre;
    if (dragKind == 1) {
        // The scale is a divisor below; written this way round, the test rejects NaN as well as
        // zero.
        const float s = pictureTransform().mat00;
        if (!(s > 0.0f))
            return;
        // The drag counts in whole monitor pixels, cut toward zero, then converts. At scale 0.5,
        // 30.7 pixels become 30 / 0.5 = 60, so a position of 960 is stored as 1020.
        const double dx = std::trunc(e.position.x - pressPoint.x) / s;
        const double dy = std::trunc(e.position.y - pressPoint.y) / s;
        store({{motion::positionX, std::round(pressPositionX + dx)}, {motion::positionY, std::round(pressPositionY + dy)}});
    } else if (dragKind == 2) {
        // A factor of 1 remains when the press was practically on the centre, where the ratios
        // below would divide by almost nothing.
        double factor = 1.0;
        if (edgeHandle) {
            // An edge handle measures only the movement along its own direction. With direction
            // (1, 0), a press at (100, 0) from the centre and the pointer now at (150, 40), the
            // factor is 1.5. Past the centre it turns negative, and the clamp below holds the
            // scale at 1.
            const float denominator = dot(handleDirection, pressVector);
            if (std::abs(denominator) > 0.001f)
                factor = dot(handleDirection, v) / denominator;
        } else if (length(pressVector) > 0.001f) {
            // A corner compares distances from the centre, so only how far out the pointer is
            // matters, not the direction.
            factor = length(v) / length(pressVector);
        }
        store({{motion::scale, std::clamp(std::round(factor * pressScale * 10.0) / 10.0, 1.0, 1000.0)}});
    } else if (dragKind == 3) {
        // atan2 jumps at half a turn, so the difference is brought back within 180 degrees either
        // way: from 170 to -170 degrees gives -340, which becomes 20.
        double angle = (std::atan2(v.y, v.x) - std::atan2(pressVector.y, pressVector.x)) * 180.0 / std::numbers::pi;
        if (angle > 180.0)
            angle -= 360.0;
        else if (angle < -180.0)
            angle += 360.0;
        double value = pressRotation + angle;
        // Shift snaps the resulting rotation, not the amount turned: 37 plus a turn of 10 is 47,
        // stored as 45. Without it the value keeps one decimal.
        value = e.mods.isShiftDown() ? std::round(value / 15.0) * 15.0 : std::round(value * 10.0) / 10.0;
        store({{motion::rotation, value}});
    }
}

Rectangle<float> ProgramMonitor::shapeRectangle() const
{
    float w = shapeCurrent.x - shapeAnchor.x, h = shapeCurrent.y - shapeAnchor.y;
    if (shapeSquare) {
        // The longer side sets the square, and copysign keeps it growing toward the pointer: -30
        // by 10 becomes -30 by 30.
        const float side = std::max(std::abs(w), std::abs(h));
        w = std::copysign(side, w);
        h = std::copysign(side, h);
    }
    // With the anchor as centre, the dragged distance is half of each side.
    if (shapeFromCentre)
        return {shapeAnchor.x - std::abs(w), shapeAnchor.y - std::abs(h), 2 * std::abs(w), 2 * std::abs(h)};
    // A drag left or up gives negative sides; taking the smaller coordinate keeps the anchor as a
    // corner. From (100, 100), -30 by 30 yields x 70, y 100 and a 30 x 30 size.
    return {std::min(shapeAnchor.x + w, shapeAnchor.x), std::min(shapeAnchor.y + h, shapeAnchor.y), std::abs(w),
            std::abs(h)};
}

void ProgramMonitor::videoMouseUp(const pelorin::MouseEvent&)
{
    if (maskMouseUp()) {
        updateOverlay(false);
        repaint();
        return;
    }
    if (drawingShape) {
        drawingShape = false;
        Rectangle<float> r = shapeRectangle();
        const bool ellipse = isTool(editor, EditTool::ellipse);
        const float s = pictureTransform().mat00;
        // Only when both sides are under 4 monitor pixels does the drag count as a click, so a
        // long thin shape is kept. A click gives a default size centred on the anchor: in 1920 x
        // 1080, a rectangle about 480 x 194 or a circle of 480.
        if (r.width * s < 4.0f && r.height * s < 4.0f) {
            const float w = static_cast<float>(editor.sequence.width) * 0.25f;
            const float h = ellipse ? w : static_cast<float>(editor.sequence.height) * 0.18f;
            r = {shapeAnchor.x - w / 2, shapeAnchor.y - h / 2, w, h};
        }
        editor.newShape(ellipse ? ShapeType::ellipse : ShapeType::rectangle, editor.playhead,
                        Rectangle<double>(r.x, r.y, r.width, r.height));
        editor.setTool(static_cast<std::int32_t>(EditTool::selection));
        updateOverlay(false);
        repaint();
        return;
    }
    if (grabbedClip != 0)
        editor.endLiveEdit();
    grabbedClip = 0;
    dragKind = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Overlays

void ProgramMonitor::paintShapeBeingDrawn(pelorin::Graphics& g)
{
    const auto t = pictureTransform();
    const Rectangle<float> r = shapeRectangle();
    // The picture transform has no rotation, so moving one corner and scaling the sides is enough.
    const Point<float> a = t.transformPoint(Point<float>(r.x, r.y));
    const Rectangle<float> box(a.x, a.y, r.width * t.mat00, r.height * t.mat00);
    const bool ellipse = isTool(editor, EditTool::ellipse);
    g.setColour(Colour(0x402D8CEB));
    if (ellipse)
        g.fillEllipse(box);
    else
        g.fillRect(box);
    g.setColour(Colour(0xFFE8E8E8));
    if (ellipse)
        g.drawEllipse(box, 1.0f);
    else
        g.drawRect(box, 1.0f);
    g.setFont(pelorin::Font(10.0f, pelorin::Font::plain));
    // The label gives the size in sequence pixels, the size the shape will have, not its size on
    // the monitor.
    g.drawText(fmt::format("{:.0f} x {:.0f}", r.width, r.height),
               Rectangle<float>(box.getRight() + 6, box.getBottom() - 14, 90, 14),
               pelorin::Justification::left | pelorin::Justification::centredVertically, false);
}

void ProgramMonitor::paintTransformBox(pelorin::Graphics& g)
{
    // The selected clip is dereferenced unchecked, so this may be called only after
    // transformBoxShown has returned true.
    const Clip* clip = editor.selectedClip();
    const ClipFrameBox box = clipFrameBox(editor.sequence, *clip, editor.mediaPool, editor.playhead);
    const auto t = pictureTransform();
    const auto onScreen = pelorin::AffineTransform::rotation(box.rotation, box.centreX, box.centreY).followedBy(t);
    pelorin::Path outline;
    outline.addRectangle(box.x, box.y, box.width, box.height);
    outline.applyTransform(onScreen);
    g.setColour(Colour(0xFFE8E8E8));
    g.strokePath(outline, pelorin::PathStrokeType(1.0f));
    const TransformHandles handles = transformHandlesFor(box, t.mat00, {t.mat02, t.mat12});
    // The squares are drawn around the turned points but stay upright themselves, whatever the
    // clip's rotation.
    for (const auto& p : handles.points) {
        const Rectangle<float> square(p.x - 3.5f, p.y - 3.5f, 7, 7);
        g.setColour(Colour(0xFF1E1E1E));
        g.fillRect(square);
        g.setColour(Colour(0xFFE8E8E8));
        g.drawRect(square, 1.0f);
    }
    g.drawEllipse(Rectangle<float>(handles.centre.x - 4, handles.centre.y - 4, 8, 8), 1.0f);
}

void ProgramMonitor::paintOverlays(pelorin::Graphics& g)
{
    if (drawingShape)
        paintShapeBeingDrawn(g);
    if (safeMargins && !isMulticamGridShown()) {
        const auto r = videoRect();
        g.setColour(Colour(0xB0FFFFFF));
        // The two frames share the picture's centre: on a picture 1000 wide they are 900 and 800
        // wide.
        for (const float share : {0.9f, 0.8f}) {
            const float w = r.width * share, h = r.height * share;
            g.drawRect(Rectangle<float>((r.x + r.width / 2) - w / 2, (r.y + r.height / 2) - h / 2, w, h), 1.0f);
        }
        const float cx = (r.x + r.width / 2), cy = (r.y + r.height / 2);
        g.fillRect(Rectangle<float>(cx - 8, cy, 16, 1));
        g.fillRect(Rectangle<float>(cx, cy - 8, 1, 16));
    }
    paintMaskOverlay(g);
    // The box is painted last, over the mask drawing. It is hidden with the pen, whose presses
    // never reach the handles.
    if (transformBoxShown() && !isTool(editor, EditTool::pen))
        paintTransformBox(g);
}

} // namespace lirvo
