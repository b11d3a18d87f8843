/*
 * Connects three colour wheels to the parameters of one effect of the shown clip. The wheels read
 * through wheelValue() and write through wheelEdit(), which finds the clip and effect again when
 * the edit runs. A drag goes through beginWheel(), setWheel() and endWheel() in that order, since
 * the first fixes the frame the others write to.
 */
#include "ui/effects/rows/WheelsRow.h"

#include "editor/FoldedStep.h"
#include "pelorin/graphics/Graphics.h"

#include <algorithm>

namespace lirvo::effectrows {

namespace {

constexpr float wheelTop = 22.0f;

} // namespace

WheelsRow::WheelsRow(EffectControlsPanel& owner, int index)
    : Row(owner), effectIndex(index),
      wheels(*this, {.angles = grading::ColourWheels::Angles::clockwiseFromTop, .squareHit = true, .steppedValues = false,
                     .ring = true})
{
}

// A column of 300 gives (300 - 30) / 3 - 14 = 76 pixels; from 360 on, the size stays at 96.
float WheelsRow::wheelSize(int controlsWidth) { return std::min((float(controlsWidth) - 30.0f) / 3.0f - 14.0f, 96.0f); }

grading::ColourWheels::Layout WheelsRow::layout() const
{
    const float w = wheelSize();
    grading::ColourWheels::Layout l;
    for (std::size_t i = 0; i < 3; ++i)
        l.boxes[i] = {14.0f + float(i) * (w + 14.0f), wheelTop, w, w};
    l.pickRadius = w / 2.0f - 6.0f;
    return l;
}

pelorin::Point<float> WheelsRow::centre(int wheel) const
{
    const auto box = layout().boxes[std::size_t(std::clamp(wheel, 0, 2))];
    return {box.x + box.width / 2.0f, box.y + box.height / 2.0f};
}

// Parameters are read and set in frames counted from the clip's start: playhead 130 and start 100
// give 30.
std::int64_t WheelsRow::clipFrame() const
{
    const Clip* c = clip();
    return c != nullptr ? editor().playhead - c->start : 0;
}

bool WheelsRow::wheelsShown() const
{
    const Clip* c = clip();
    return c != nullptr && effectIndex >= 0 && effectIndex < int(c->effects.size());
}

std::optional<std::pair<double, double>> WheelsRow::wheelValue(int wheel) const
{
    const Clip* c = clip();
    if (!wheelsShown() || c->effects[std::size_t(effectIndex)].params.size() < 9)
        return std::nullopt;
    const auto& params = c->effects[std::size_t(effectIndex)].params;
    const std::int64_t frame = editor().playhead - c->start;
    // A wheel owns three parameters in a row, with hue first and amount second: wheel 2 reads 6
    // and 7.
    return std::pair{params[std::size_t(3 * wheel)].valueAt(frame), params[std::size_t(3 * wheel + 1)].valueAt(frame)};
}

void WheelsRow::beginWheel(int)
{
    // Held for the whole gesture, so a moving playhead does not spread the drag over several
    // frames.
    dragFrame = clipFrame();
    editor().beginLiveEdit("Color Wheel");
}

void WheelsRow::setWheel(int wheel, double hue, double amount) { editor().updateLiveEdit(wheelEdit(wheel, hue, amount)); }

bool WheelsRow::endWheel()
{
    if (!editor().liveEditActive)
        return false;
    // The count moves only when the gesture was recorded.
    const std::int64_t before = editor().changeCount;
    editor().endLiveEdit();
    return editor().changeCount != before;
}

void WheelsRow::resetWheel(int wheel, std::optional<grading::ColourWheels::Fold> fold)
{
    dragFrame = clipFrame();
    if (fold) {
        performFolded(editor(), "Reset Color Wheel", wheelEdit(wheel, fold->hue, 0.0), fold->mark);
        return;
    }
    editor().beginLiveEdit("Reset Color Wheel");
    // No hue is passed, so only the amount goes to zero and the stored hue stays.
    editor().updateLiveEdit(wheelEdit(wheel, std::nullopt, 0.0));
    editor().endLiveEdit();
}

Editor::Edit WheelsRow::wheelEdit(int wheel, std::optional<double> hue, double amount) const
{
    const std::int32_t id = panel.clipId;
    const int index = effectIndex;
    const std::int64_t frame = dragFrame;
    return [id, index, frame, wheel, hue, amount](Sequence& s) {
        Clip* target = s.findClip(id);
        if (target == nullptr || index < 0 || index >= int(target->effects.size()))
            return;
        auto& params = target->effects[std::size_t(index)].params;
        // Checked again here, because the effect at this index may have changed since the edit was
        // made.
        if (params.size() < 9)
            return;
        if (hue)
            params[std::size_t(3 * wheel)].setValueAt(frame, *hue);
        params[std::size_t(3 * wheel + 1)].setValueAt(frame, amount);
    };
}

void WheelsRow::paint(pelorin::Graphics& g)
{
    wheels.paint(g, layout());
    if (wheelsShown())
        paintLane(g);
}

} // namespace lirvo::effectrows
