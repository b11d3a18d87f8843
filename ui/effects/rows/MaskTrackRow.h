#pragma once

#include "pelorin/core/Timer.h"
#include "ui/effects/rows/Row.h"
#include "ui/widgets/FlatButton.h"
#include "ui/widgets/IconButton.h"

#include <string>

namespace lirvo::effectrows {

// Tracking of one Mask effect backward or forward from the playhead, with its progress, Stop and the last
// outcome.
class MaskTrackRow : public Row, private pelorin::Timer {
public:
    MaskTrackRow(EffectControlsPanel& panel, int maskIndex);
    ~MaskTrackRow() override;

    const int maskIndex;
    IconButton backwardButton;
    IconButton forwardButton;
    FlatButton stopButton;

    // What the row says: the percentage while tracking, "video only" (English) for a clip that cannot be
    // tracked, else the last outcome.
    std::string statusText() const;

    void refresh() override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    // While a tracking runs nothing else may change: the row follows it on its own.
    void timerCallback() override;
    double progress() const;
};

} // namespace lirvo::effectrows
