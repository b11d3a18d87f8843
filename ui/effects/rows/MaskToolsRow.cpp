/*
 * Places three small buttons beside a "Mask" label and turns each click into editor calls for the
 * clip the panel shows at that moment. The ellipse and polygon buttons ask for a new mask at once,
 * with shape 0 or 1, while the pen button adds nothing itself and leaves the drawing to the tool
 * it selects. The effect index is fixed when the row is built.
 */
#include "ui/effects/rows/MaskToolsRow.h"

#include "editor/EditTool.h"
#include "model/io/Translate.h"
#include "pelorin/graphics/Graphics.h"

namespace lirvo::effectrows {

MaskToolsRow::MaskToolsRow(EffectControlsPanel& owner, int index)
    : Row(owner), effectIndex(index), ellipseButton(theme::ellipseTool, tr("Create Ellipse Mask"), nullptr),
      polygonButton(theme::rectangleTool, tr("Create 4-Point Polygon Mask"), nullptr),
      penButton(theme::pen, tr("Free Draw Bezier (Pen Tool, G)"), nullptr)
{
    // A new mask changes the effect list, so the panel rebuilds inside these clicks; it releases this row
    // only after the click has returned.
    ellipseButton.onClick = [this] { editor().addMask(panel.clipId, 0, {}, effectIndex); };
    polygonButton.onClick = [this] { editor().addMask(panel.clipId, 1, {}, effectIndex); };
    // The target is stored before the tool changes, so whatever setTool sets off already finds
    // this row's index.
    penButton.onClick = [this] {
        editor().penMaskTarget = effectIndex;
        editor().setTool(11);
    };
    for (IconButton* b : {&ellipseButton, &polygonButton, &penButton})
        addAndMakeVisible(*b);
}

void MaskToolsRow::resized()
{
    ellipseButton.setBounds({104, 2, 22, 20});
    polygonButton.setBounds({130, 2, 22, 20});
    penButton.setBounds({156, 2, 22, 20});
}

void MaskToolsRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    g.setFont(pelorin::Font(11.0f, false));
    g.drawText(tr("Mask"), {30.0f, 0.0f, 70.0f, float(getHeight())},
               pelorin::Justification::left | pelorin::Justification::centredVertically, false);
    paintLane(g);
}

} // namespace lirvo::effectrows
