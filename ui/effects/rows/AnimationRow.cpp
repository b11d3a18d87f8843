/*
 * Draws a labelled drop-down of five presets and turns a choice into one edit on the clip. The
 * constructor fixes the box's left edge, fills the list and points onChange at applyChosenPreset,
 * which performs the edit and then clears the selection. Painting and layout both work from boxX,
 * so the label and the box stay in line.
 */
#include "ui/effects/rows/AnimationRow.h"

#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/widgets/NotificationType.h"
#include "ui/effects/rows/FormRow.h"

#include <algorithm>
#include <cmath>

namespace lirvo::effectrows {

namespace {

// As a form row places its widgets after a label column fitted to its label.
int boxAfterLabel()
{
    const float shown = pelorin::Font(11.0f, false).getStringWidth(tr("Animation"));
    // The text width is rounded up before the gap is added, so a label 50.2 wide counts as 51.
    const int column = std::clamp(int(std::ceil(shown)) + FormRow::kLabelGap, FormRow::kNarrowestLabel, FormRow::kWidestLabel);
    return 16 + column + 2;
}

} // namespace

AnimationRow::AnimationRow(EffectControlsPanel& owner, int alignTo) : Row(owner), boxX(std::max(boxAfterLabel(), alignTo))
{
    presetBox.textWhenNothingSelected = tr("Apply animation...");
    // Ids are the preset index plus 1, because id 0 stands for no selection.
    for (int preset = 0; preset < 5; ++preset)
        presetBox.addItem(pelorin::labelShown(tr(graphicPresetName(GraphicPreset(preset)))), preset + 1);
    presetBox.onChange = [this] { applyChosenPreset(); };
    addAndMakeVisible(presetBox);
}

void AnimationRow::applyChosenPreset()
{
    const int id = presetBox.getSelectedId();
    if (id <= 0 || id > 5)
        return;
    const auto preset = GraphicPreset(id - 1);
    const std::int32_t clipId = panel.clipId;
    Editor& e = editor();
    e.perform(std::string(graphicPresetName(preset)), [clipId, preset, fps = e.sequence.fps](Sequence& s) {
        if (Clip* c = s.findClip(clipId))
            c->applyGraphicPreset(preset, fps);
    });
    // Done without notification, so the reset does not run this handler again from inside itself.
    presetBox.setSelectedId(0, pelorin::dontSendNotification);
}

void AnimationRow::resized() { presetBox.setBounds({boxX, 4, 190, 22}); }

void AnimationRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, false));
    // The label starts at 16 and is boxX - 18 wide, so it ends 2 pixels before the box.
    g.drawText(tr("Animation"), {16.0f, 3.0f, float(boxX - 18), 24.0f},
               pelorin::Justification::left | pelorin::Justification::centredVertically, false);
    paintLane(g);
}

} // namespace lirvo::effectrows
