#pragma once

#include "pelorin/gui/Component.h"
#include "ui/effects/EffectControlsPanel.h"

namespace lirvo::effectrows {

// One line of the effect controls panel. Rows keep indices and the panel's clip id, never pointers into
// the project: every edit finds its clip again when it runs.
class Row : public pelorin::Component {
public:
    explicit Row(EffectControlsPanel& owner) : panel(owner) {}

    EffectControlsPanel& panel;
    // The stripe shade, written by the panel's layout.
    bool alternate = false;

    // Re-reads what the row shows from the project.
    virtual void refresh() {}
    virtual int rowHeight() const { return 24; }
    // Headers restart the striping and darken their lane.
    virtual bool isHeader() const { return false; }

    // The lane background and the playhead line, right of the controls column.
    void paintLane(pelorin::Graphics& g) const;

protected:
    Editor& editor() const { return panel.editor; }
    const Clip* clip() const { return panel.shownClip(); }
};

} // namespace lirvo::effectrows
