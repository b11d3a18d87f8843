#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"

#include <cstdint>

namespace lirvo {

// The undo history from the opened project to the last redo step; a click goes to that state.
class HistoryPanel : public pelorin::Component, public Editor::Listener {
public:
    explicit HistoryPanel(Editor& editor);
    ~HistoryPanel() override;

    static constexpr int rowHeight = 22;
    // The first row shown: the current state sits third from the bottom where the list allows.
    static std::int64_t firstRow(std::int64_t current, std::int64_t rows, int height);

    void sequenceChanged() override { repaint(); }
    // A drag's step is recorded as its live edit ends, which changes nothing else.
    void liveEditEnded() override { repaint(); }
    void mouseDown(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;

private:
    Editor& editor_;
};

} // namespace lirvo
