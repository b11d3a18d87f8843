#include "ui/effects/rows/AnimationRow.h"

#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/widgets/NotificationType.h"

namespace lirvo::effectrows {

AnimationRow::AnimationRow(EffectControlsPanel& owner) : Row(owner)
{
    presetBox.textWhenNothingSelected = tr("Apply animation...");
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
    presetBox.setSelectedId(0, pelorin::dontSendNotification);
}

void AnimationRow::resized() { presetBox.setBounds({96, 4, 190, 22}); }

void AnimationRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, false));
    g.drawText(tr("Animation"), {16.0f, 3.0f, 78.0f, 24.0f},
               pelorin::Justification::left | pelorin::Justification::centredVertically, false);
    paintLane(g);
}

} // namespace lirvo::effectrows
