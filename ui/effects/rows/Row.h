#pragma once

#include "ui/effects/EffectControlsPanel.h"
#include "ui/widgets/rows/PanelRow.h"

namespace lirvo::effectrows {

// The lane background and the playhead line of a row of the panel, right of the controls column.
void paintLane(pelorin::Graphics& g, const rows::PanelRow& row, const EffectControlsPanel& panel);

// One line of the effect controls panel. Rows keep indices and the panel's clip id, never pointers into
// the project: every edit finds its clip again when it runs.
class Row : public rows::PanelRow {
public:
    explicit Row(EffectControlsPanel& owner) : PanelRow({}), panel(owner) {}

    EffectControlsPanel& panel;

    void paintLane(pelorin::Graphics& g) const { effectrows::paintLane(g, *this, panel); }

protected:
    Editor& editor() const { return panel.editor; }
    const Clip* clip() const { return panel.shownClip(); }
};

} // namespace lirvo::effectrows
