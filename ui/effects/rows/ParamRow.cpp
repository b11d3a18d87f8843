/*
 * Shows one effect parameter as a name, number field, slider and keyframe lane, and turns input on
 * them into edits. The row keeps indices, not pointers: each handler looks the parameter up again
 * with find(), and each edit looks it up once more with findParam() in the sequence it is given.
 * Single clicks go through performOnParam as one undo step. Drags open a live edit, send updates
 * through updateOnParam and close it on release, and a value drag writes to the frame stored in
 * gestureFrame at its start.
 */
#include "ui/effects/rows/ParamRow.h"

#include "base/UndoNames.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathStrokeType.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvo::effectrows {

namespace {

// Left end and top of the slider track. Hit testing in mouseDown uses bare numbers made from
// these, so they must change together.
constexpr float kTrackX = 38.0f;
constexpr float kTrackY = 26.0f;

bool isRightButton(const pelorin::MouseEvent& e)
{
    return (e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0;
}

std::string changeName(const ParamInfo& info) { return undoName(undo_format::changeParameter, info.name); }

} // namespace

// Looks a parameter up inside the sequence an edit is applied to, and gives null when the clip,
// effect or parameter is not there. The pointer leads into the vectors of that sequence, so use it
// within the edit and don't keep it.
Param* findParam(Sequence& s, std::int32_t clipId, int effectIndex, EffectType type, int paramIndex)
{
    Clip* c = s.findClip(clipId);
    if (c == nullptr || effectIndex < 0 || std::size_t(effectIndex) >= c->effects.size())
        return nullptr;
    Effect& effect = c->effects[std::size_t(effectIndex)];
    // The list may have changed since the index was taken: only the same kind of effect is edited.
    if (effect.type != type || paramIndex < 0 || std::size_t(paramIndex) >= effect.params.size())
        return nullptr;
    return &effect.params[std::size_t(paramIndex)];
}

ParamRow::ParamRow(EffectControlsPanel& owner, int effect, int param)
    : Row(owner), effectIndex(effect), paramIndex(param),
      animateButton(theme::stopwatch, tr("Toggle animation"), nullptr),
      previousKeyButton(theme::previous, tr("Go to Previous Keyframe"), nullptr),
      keyButton(theme::keyframe, tr("Add/Remove Keyframe"), nullptr),
      nextKeyButton(theme::next, tr("Go to Next Keyframe"), nullptr),
      resetButton(theme::reset, tr("Reset Parameter"), nullptr)
{
    for (IconButton* b : {&animateButton, &previousKeyButton, &keyButton, &nextKeyButton, &resetButton}) {
        b->showBackground = false;
        addAndMakeVisible(*b);
    }
    addAndMakeVisible(valueField);

    if (const Target t = find()) {
        const ParamInfo& info = *t.info;
        // The first refresh keeps the field as it is while some live edit is open: it must not show 0.
        valueField.value = t.param->valueAt(panel.playheadFrame());
        valueField.minimum = info.min;
        valueField.maximum = info.max;
        // A range of 200 on a slider of 100 px gives a step of 2. The floor of 10 keeps a very
        // narrow column from dividing by zero or a negative width.
        const auto [lo, hi] = rangeOf(t);
        // A descriptor without a step drags at the slider's rate.
        valueField.step = info.step > 0.0 ? info.step : (hi - lo) / double(std::max(sliderWidth(panel.controlsWidth()), 10));
        // A step of 0.5 shows one decimal; 0.05 shows two, and so does a descriptor without a
        // step.
        valueField.decimals = info.step < 0.1 ? 2 : 1;
        // A percent or degree sign sits right against the number, other units follow a space, as
        // in "12 px". 0xC2 is the first UTF-8 byte of the degree sign; the cast is needed because
        // a signed char would hold it as a negative number and never match.
        if (info.unit.empty())
            valueField.setSuffix({});
        else if (info.unit[0] == '%' || static_cast<unsigned char>(info.unit[0]) == 0xC2)
            valueField.setSuffix(std::string(info.unit));
        else {
            // Appended rather than " " + unit: g++ 12 at -O3 misreads that sum as an overlapping copy.
            std::string suffix(" ");
            suffix += info.unit;
            valueField.setSuffix(std::move(suffix));
        }
        // These two values are stored around 0, as their slider range shows. In a sequence 1920
        // wide the field's offset is 960; dividing by 2.0 keeps the half pixel of an odd size.
        if (t.type == EffectType::motion && paramIndex == 0)
            valueField.displayOffset = editor().sequence.width / 2.0;
        else if (t.type == EffectType::motion && paramIndex == 1)
            valueField.displayOffset = editor().sequence.height / 2.0;
    }

    // The frame is taken once, so the whole drag writes to one frame even if the playhead moves
    // meanwhile. fieldEditing records that a live edit was really opened: when the parameter is
    // gone it stays false, and the change and end handlers then do nothing.
    valueField.onDragStart = [this] {
        const Target t = find();
        if (!t)
            return;
        gestureFrame = panel.playheadFrame();
        fieldEditing = true;
        editor().beginLiveEdit(changeName(*t.info));
    };
    valueField.onChange = [this](double v) {
        // Never hand a value that is no number to the project: NaN passes every clamp.
        if (!fieldEditing || !std::isfinite(v))
            return;
        const std::int64_t frame = gestureFrame;
        updateOnParam([frame, v](Param& p) { p.setValueAt(frame, v); });
    };
    valueField.onDragEnd = [this] {
        if (!fieldEditing)
            return;
        // Cleared before the call, so a further drag end, even one that arrives during it, closes
        // nothing.
        fieldEditing = false;
        editor().endLiveEdit();
    };

    animateButton.onClick = [this] {
        const Target t = find();
        if (!t)
            return;
        // The new state is worked out at the click and captured as a value, so applying the edit
        // again sets the same state instead of flipping it back.
        const bool on = !t.param->animated();
        const std::int64_t frame = panel.playheadFrame();
        performOnParam("Toggle Animation", [on, frame](Param& p) { p.setAnimated(on, frame); });
    };
    keyButton.onClick = [this] {
        if (!find())
            return;
        const std::int64_t frame = panel.playheadFrame();
        performOnParam("Keyframe", [frame](Param& p) {
            if (!p.animated())
                p.setAnimated(true, frame);
            else if (p.hasKeyAt(frame))
                p.removeKey(frame);
            else
                p.setValueAt(frame, p.valueAt(frame));
        });
    };
    previousKeyButton.onClick = [this] { goToKeyframe(-1); };
    nextKeyButton.onClick = [this] { goToKeyframe(+1); };
    // Writes the default at the playhead frame, the same way a drag writes its value, rather than
    // asking for the animation or other keys to be removed.
    resetButton.onClick = [this] {
        const Target t = find();
        if (!t)
            return;
        const std::int64_t frame = panel.playheadFrame();
        const double value = t.info->defaultValue;
        performOnParam("Reset Parameter", [frame, value](Param& p) { p.setValueAt(frame, value); });
    };
}

// Gives the clip, value and descriptor together or an empty Target, in which even the clip is
// null. The pointers lead into the live clip, and an edit can replace that, so call this again
// after an edit instead of keeping the result.
ParamRow::Target ParamRow::find() const
{
    Target t;
    t.clip = clip();
    if (t.clip == nullptr || effectIndex < 0 || std::size_t(effectIndex) >= t.clip->effects.size())
        return {};
    const Effect& effect = t.clip->effects[std::size_t(effectIndex)];
    const EffectInfo& info = effectInfo(effect.type);
    // The same index is used in the effect's values and in the descriptor's list, so it must fit
    // both.
    if (paramIndex < 0 || std::size_t(paramIndex) >= effect.params.size() || std::size_t(paramIndex) >= info.params.size())
        return {};
    t.type = effect.type;
    t.param = &effect.params[std::size_t(paramIndex)];
    t.info = &info.params[std::size_t(paramIndex)];
    return t;
}

// Wraps a change to one Param into an edit of the whole sequence, or gives nothing when the
// parameter can't be found now. The edit carries the clip id, indices and effect type, and does
// nothing if they no longer match when it is applied.
std::optional<Editor::Edit> ParamRow::onParam(std::function<void(Param&)> edit) const
{
    const Target t = find();
    if (!t)
        return std::nullopt;
    const std::int32_t id = panel.clipId;
    // Local copies matter here: naming the members inside the [=] lambda would capture this and
    // tie the edit to the life of the row.
    const int ei = effectIndex, pi = paramIndex;
    const EffectType type = t.type;
    return Editor::Edit([=](Sequence& s) {
        if (Param* p = findParam(s, id, ei, type, pi))
            edit(*p);
    });
}

void ParamRow::performOnParam(const std::string& entryName, std::function<void(Param&)> edit)
{
    if (auto e = onParam(std::move(edit)))
        editor().perform(entryName, *e);
}

// Needs an open live edit, so the handlers call beginLiveEdit before the first update.
void ParamRow::updateOnParam(std::function<void(Param&)> edit)
{
    if (auto e = onParam(std::move(edit)))
        editor().updateLiveEdit(*e);
}

// The span the slider covers, which can be narrower than what the parameter accepts: the number
// field keeps the full limits. For a 1920 x 1080 sequence, motion parameters 0 and 4 get -960 to
// 960, and 1 and 5 get -540 to 540.
std::pair<double, double> ParamRow::sliderRange(EffectType type, int index, const ParamInfo& info, int w, int h)
{
    if (type == EffectType::motion) {
        if (index == 0 || index == 4)
            return {-w / 2.0, w / 2.0};
        if (index == 1 || index == 5)
            return {-h / 2.0, h / 2.0};
        if (index == 2)
            return {0.0, 200.0};
    }
    const double lo = info.min, hi = info.max;
    // A percentage from 0 to 1000 gets a slider from 0 to 200. The lo + 1 keeps the span above
    // zero should the minimum itself be 200 or more.
    if (info.unit == "%" && hi > 200.0)
        return {lo, std::max(200.0, lo + 1.0)};
    if (info.unit == "\xC2\xB0" && hi - lo > 360.0)
        return {std::max(lo, -180.0), std::min(hi, 180.0)};
    // Very wide ranges are cut to the frame width, so that a pixel of travel stays a usable
    // amount. With a width of 1920, 0 to 10000 becomes 0 to 3840, and -5000 to 5000 becomes -1920
    // to 1920.
    if (hi - lo > 4000.0) {
        if (lo >= 0.0)
            return {lo, std::min(2.0 * w, hi)};
        return {std::max(lo, -double(w)), std::min(double(w), hi)};
    }
    return {lo, hi};
}

double ParamRow::snapToStep(double value, double step)
{
    return step > 0.0 ? std::round(value / step) * step : value;
}

std::pair<double, double> ParamRow::rangeOf(const Target& t) const
{
    return sliderRange(t.type, paramIndex, *t.info, editor().sequence.width, editor().sequence.height);
}

// Maps a value to the x of the knob's centre. On a range of 0 to 200 and a 100 px slider, 50 lands
// at 63, and 300 is pinned to the right end at 138. The 1e-9 avoids a division by zero when the
// range is empty.
float ParamRow::knobX(const Target& t, double value) const
{
    const auto [lo, hi] = rangeOf(t);
    const double sw = sliderWidth(panel.controlsWidth());
    return float(kTrackX + sw * std::clamp((value - lo) / std::max(hi - lo, 1e-9), 0.0, 1.0));
}

// Clamps to the parameter's own limits, not to the slider's range, so a value beyond the slider's
// end survives a drag. gestureFrame must be set and a live edit open before this is called.
void ParamRow::setFromSlider(double value)
{
    const Target t = find();
    if (!t || !std::isfinite(value))
        return;
    const double v = std::clamp(snapToStep(value, t.info->step), t.info->min, t.info->max);
    const std::int64_t frame = gestureFrame;
    updateOnParam([frame, v](Param& p) { p.setValueAt(frame, v); });
}

// Counts on the keys being in ascending order: going back, the last match wins; going forward, the
// first match ends the loop. With keys at 10, 20 and 30 and the playhead on 20, -1 finds 10 and +1
// finds 30. Past the outermost key nothing happens.
void ParamRow::goToKeyframe(int direction)
{
    const Target t = find();
    if (!t || direction == 0)
        return;
    const std::int64_t f0 = panel.playheadFrame();
    std::optional<std::int64_t> target;
    for (const Keyframe& k : t.param->keys) {
        if (direction < 0 && k.frame < f0)
            target = k.frame;
        if (direction > 0 && k.frame > f0) {
            target = k.frame;
            break;
        }
    }
    if (target)
        editor().setPlayhead(t.clip->start + *target);
}

void ParamRow::showKeyMenu(std::int64_t frame)
{
    const Target t = find();
    if (!t)
        return;
    const Keyframe* key = t.param->findKey(frame);
    if (key == nullptr)
        return;
    // The actions run later, when this row may be gone: they hold values and the panel, never the row.
    pelorin::Component::SafePointer safePanel(&panel);
    const std::int32_t id = panel.clipId;
    const int ei = effectIndex, pi = paramIndex;
    const EffectType type = t.type;
    // Builds a menu action that runs one undo step through the panel, if that still exists.
    // entryName is kept as a bare pointer, so pass string literals.
    auto act = [=](const char* entryName, std::function<void(Param&)> edit) {
        return [=] {
            auto* p = safePanel.as<EffectControlsPanel>();
            if (p == nullptr)
                return;
            p->editor.perform(entryName, [=](Sequence& s) {
                if (Param* param = findParam(s, id, ei, type, pi))
                    edit(*param);
            });
        };
    };
    auto setFlags = [=](bool hold, bool easeIn, bool easeOut) {
        return act("Keyframe Interpolation", [=](Param& p) {
            // The key is looked up again by its frame, since it may have been moved or deleted
            // while the menu was open.
            if (Keyframe* k = p.findKey(frame)) {
                k->hold = hold;
                k->easeIn = easeIn;
                k->easeOut = easeOut;
            }
        });
    };
    // The conditions below exclude each other, so exactly one interpolation matches the key. Hold
    // wins over the ease flags, and choosing it clears them.
    const bool h = key->hold, in = key->easeIn, out = key->easeOut;
    pelorin::PopupMenu menu;
    menu.addSectionHeader(tr("Temporal Interpolation"));
    menu.addItem(tr("Linear"), true, !h && !in && !out, setFlags(false, false, false));
    menu.addItem(tr("Ease In"), true, !h && in && !out, setFlags(false, true, false));
    menu.addItem(tr("Ease Out"), true, !h && !in && out, setFlags(false, false, true));
    menu.addItem(tr("Ease In && Out (Auto Bezier)"), true, !h && in && out, setFlags(false, true, true));
    menu.addItem(tr("Hold"), true, h, setFlags(true, false, false));
    menu.addSeparator();
    menu.addItem(tr("Delete Keyframe"), true, false, act("Delete Keyframe", [frame](Param& p) { p.removeKey(frame); }));
    panel.showMenu(menu);
}

void ParamRow::refresh()
{
    const Target t = find();
    if (!t)
        return;
    const std::int64_t frame = panel.playheadFrame();
    // The number follows every step of a gesture, as the knob does: the slider's, a wheel's, another
    // panel's, and the field's own (where the project may hold less than was dragged to).
    valueField.showValue(t.param->valueAt(frame));
    const bool animated = t.param->animated();
    animateButton.active = animated;
    animateButton.repaint();
    keyButton.active = t.param->hasKeyAt(frame);
    keyButton.repaint();
    // The three key buttons mean nothing for a constant value, so they show only while the
    // parameter is animated.
    previousKeyButton.setVisible(animated);
    nextKeyButton.setVisible(animated);
    keyButton.setVisible(animated);
    repaint();
}

void ParamRow::resized()
{
    const int cw = panel.controlsWidth();
    const int half = cw / 2;
    animateButton.setBounds({14, 3, 18, 18});
    // The field starts at 150 or further right and is at least 60 px wide. In a 400 px column it
    // spans 200 to 300, and the key buttons begin at 328.
    valueField.setBounds({std::max(half, 150), 2, std::max(half, 160) - 100, 20});
    resetButton.setBounds({cw - 24, 3, 18, 18});
    nextKeyButton.setBounds({cw - 44, 5, 14, 14});
    keyButton.setBounds({cw - 58, 5, 14, 14});
    previousKeyButton.setBounds({cw - 72, 5, 14, 14});
}

// Left of the column's edge a press works the slider; right of it a press grabs a key, opens its
// menu or moves the playhead.
void ParamRow::mouseDown(const pelorin::MouseEvent& e)
{
    const int cw = panel.controlsWidth();
    const int sw = sliderWidth(cw);
    if (e.x < cw) {
        // The slider can be grabbed 6 px beyond both ends of its track, since 32 and sw + 44 are
        // kTrackX - 6 and kTrackX + sw + 6, and a few pixels above and below it.
        if (e.x < 32 || e.x >= sw + 44 || e.y < 20 || e.y >= 36 || isRightButton(e))
            return;
        const Target t = find();
        if (!t)
            return;
        sliderDragging = true;
        gestureFrame = panel.playheadFrame();
        dragStartValue = t.param->valueAt(gestureFrame);
        editor().beginLiveEdit(changeName(*t.info));
        // A press within 6 px of the knob keeps the value, so grabbing it causes no jump. Further
        // away the value goes to the pointer: at x 88 on a 100 px slider from 0 to 200 it becomes
        // 100, and the drag continues from there.
        if (std::abs(float(e.x) - knobX(t, dragStartValue)) > 6.0f) {
            const auto [lo, hi] = rangeOf(t);
            const double v = lo + (hi - lo) * std::clamp((e.x - double(kTrackX)) / sw, 0.0, 1.0);
            dragStartValue = v;
            setFromSlider(v);
        }
        repaint();
        return;
    }
    const Target t = find();
    if (t.clip == nullptr)
        return;
    keyDragging = false;
    const LaneGeometry lane = panel.lane();
    if (t) {
        for (const Keyframe& k : t.param->keys) {
            if (std::abs(lane.xOfFrame(double(k.frame)) - e.position.x) >= 6.0f)
                continue;
            // A right click on a key opens the menu and returns before a live edit is opened, so
            // the release has nothing to close.
            if (isRightButton(e)) {
                showKeyMenu(k.frame);
                return;
            }
            // keyDragFromFrame stays at the key's frame at the press for the whole drag;
            // keyDragFrame follows the frame last sent.
            keyDragFromFrame = keyDragFrame = k.frame;
            keyDragging = true;
            const std::int64_t start = t.clip->start;
            editor().beginLiveEdit("Move Keyframe");
            editor().setPlayhead(start + k.frame);
            return;
        }
    }
    editor().setPlayhead(t.clip->start + lane.clampedFrameAt(e.position.x));
}

void ParamRow::mouseDrag(const pelorin::MouseEvent& e)
{
    const Target t = find();
    if (!t)
        return;
    if (sliderDragging) {
        const auto [lo, hi] = rangeOf(t);
        double rate = (hi - lo) / double(std::max(sliderWidth(panel.controlsWidth()), 10));
        if (e.mods.isShiftDown())
            rate *= 0.1;
        // Distance is measured from the press in whole pixels, not from the last event, so
        // rounding doesn't add up. At a rate of 2 per pixel, 15 px add 30, or 3 with Shift. Shift
        // scales the whole distance, so pressing it midway also shrinks what was already covered.
        const double moved = std::trunc(double(e.position.x - e.mouseDownPosition.x));
        // The bounds stretch to include the starting value. If 300 was typed and the slider ends
        // at 200, grabbing the knob keeps 300 instead of dropping to 200 on the first move.
        const double v = std::clamp(dragStartValue + moved * rate, std::min(lo, dragStartValue),
                                    std::max(hi, dragStartValue));
        setFromSlider(v);
        return;
    }
    if (keyDragging) {
        const std::int64_t f = panel.lane().clampedFrameAt(e.position.x);
        // Movement within one frame sends no edit.
        if (f == keyDragFrame)
            return;
        keyDragFrame = f;
        const std::int64_t from = keyDragFromFrame;
        // The edit replaces the live clips: read the clip's start before it.
        const std::int64_t start = t.clip->start;
        // Each update moves the key from its frame at the press, not from the last one: dragging
        // from 10 over 12 to 15 sends 10 to 12, then 10 to 15. This counts on every update being
        // applied to the state from before the drag.
        updateOnParam([from, f](Param& p) { p.moveKey(from, f); });
        editor().setPlayhead(start + f);
    }
}

void ParamRow::mouseUp(const pelorin::MouseEvent&)
{
    // A press that only moved the playhead or opened the menu began no live edit, so none may be
    // ended here.
    if (!sliderDragging && !keyDragging)
        return;
    sliderDragging = false;
    keyDragging = false;
    editor().endLiveEdit();
    repaint();
}

void ParamRow::paint(pelorin::Graphics& g)
{
    const Target t = find();
    if (!t)
        return;
    const ParamInfo& info = *t.info;
    const int cw = panel.controlsWidth();
    const int half = cw / 2;
    const float sw = float(sliderWidth(cw));
    g.setColour(pelorin::Colour(0xFFC8C8C8));
    g.setFont(pelorin::Font(12.0f, false));
    g.drawText(tr(info.name), {kTrackX, 0.0f, float(std::max(half, 150) - 40), 24.0f},
               pelorin::Justification::left | pelorin::Justification::centredVertically, true);
    g.setColour(pelorin::Colour(0xFF3A3A40));
    g.fillRoundedRectangle({kTrackX, kTrackY, sw, 4.0f}, 2.0f);
    const std::int64_t playhead = panel.playheadFrame();
    // The coloured bar runs between the default and the current value, whichever is further left:
    // with the default at 88 and the knob at 63 it covers 63 to 88. A thin tick marks the default.
    const float d = knobX(t, info.defaultValue);
    const float k = knobX(t, t.param->valueAt(playhead));
    g.setColour(pelorin::Colour(0xFF4AA3FF).withAlpha(0.75f));
    g.fillRect(pelorin::Rectangle<float> {std::min(d, k), kTrackY, std::abs(k - d), 4.0f});
    g.setColour(pelorin::Colour(0x60FFFFFF));
    g.fillRect(pelorin::Rectangle<float> {d - 0.5f, 24.0f, 1.0f, 8.0f});
    // A dark disc 1 px larger all round gives the knob its outline.
    g.setColour(pelorin::Colour(0xFF101012));
    g.fillEllipse({k - 5.5f, 22.5f, 11.0f, 11.0f});
    g.setColour(pelorin::Colour(sliderDragging ? 0xFFFFFFFF : 0xFFD8D8DE));
    g.fillEllipse({k - 4.5f, 23.5f, 9.0f, 9.0f});

    paintLane(g);
    paintValueCurve(g);
    paintKeyMarks(g);
}

void ParamRow::paintValueCurve(pelorin::Graphics& g) const
{
    const Target t = find();
    const LaneGeometry lane = panel.lane();
    // Without a lane every key would land on the column's edge.
    if (!t || !t.param->animated() || !lane.hasLane() || getHeight() < 13)
        return;
    const ParamInfo& info = *t.info;
    const float h = float(getHeight());
    pelorin::Path curve;
    const double span = std::max(info.max - info.min, 1e-9);
    bool first = true;
    // One sample every 2 px, from the lane's left edge to the right end of the row.
    for (int x = lane.controlsWidth; x < getWidth(); x += 2) {
        const double v = t.param->valueAt(lane.frameAt(float(x)));
        // Maps the parameter's full limits, not the slider's range, onto the height less 3 px at
        // each end. In a row 40 px high with limits 0 to 100, 0 is drawn at 37, 50 at 20 and 100
        // at 3.
        const float y = float((h - 3.0) - (v - info.min) / span * (h - 6.0));
        if (first)
            curve.startNewSubPath(float(x), y);
        else
            curve.lineTo(float(x), y);
        first = false;
    }
    g.setColour(pelorin::Colour(0xFF4AA3FF).withAlpha(0.35f));
    g.strokePath(curve, pelorin::PathStrokeType(1.0f));
}

void ParamRow::paintKeyMarks(pelorin::Graphics& g) const
{
    const Target t = find();
    const LaneGeometry lane = panel.lane();
    if (!t || !t.param->animated() || !lane.hasLane())
        return;
    const std::int64_t playhead = panel.playheadFrame();
    const float h = float(getHeight());
    constexpr float pi = std::numbers::pi_v<float>;
    for (const Keyframe& key : t.param->keys) {
        const float x = lane.xOfFrame(double(key.frame));
        const float y = h * 0.5f;
        // Both frames count from the clip's start, so they compare directly; the key under the
        // playhead is drawn in blue.
        const pelorin::Colour colour(key.frame == playhead ? 0xFF2D8CEB : 0xFFD8D8D8);
        g.setColour(colour);
        // The shape tells the interpolation: a square holds, the plain icon is linear, and
        // otherwise each half is drawn on its own. Hold is tested first so that ease flags on such
        // a key don't change its mark.
        if (key.hold) {
            g.fillRect(pelorin::Rectangle<float> {x - 4.0f, y - 4.0f, 8.0f, 8.0f});
        } else if (!key.easeIn && !key.easeOut) {
            drawIcon(g, theme::keyframe, {x - 6.0f, y - 6.0f, 12.0f, 12.0f}, colour);
        } else {
            pelorin::Path mark;
            // The left half stands for easing in and the right half for easing out: round when
            // eased, pointed when not. Each half is closed as its own subpath, and one fill then
            // paints both.
            if (key.easeIn) {
                mark.addCentredArc(x, y, 6.0f, 6.0f, 0.0f, pi, 2.0f * pi, true);
            } else {
                mark.startNewSubPath(x, y - 6.0f);
                mark.lineTo(x - 6.0f, y);
                mark.lineTo(x, y + 6.0f);
            }
            mark.closeSubPath();
            if (key.easeOut) {
                mark.addCentredArc(x, y, 6.0f, 6.0f, 0.0f, 0.0f, pi, true);
            } else {
                mark.startNewSubPath(x, y - 6.0f);
                mark.lineTo(x + 6.0f, y);
                mark.lineTo(x, y + 6.0f);
            }
            mark.closeSubPath();
            g.fillPath(mark);
        }
    }
}


} // namespace lirvo::effectrows
