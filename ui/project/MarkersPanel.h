#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"

#include <cstdint>
#include <functional>

namespace lirvo {

// The live sequence's markers as a table; the marker under the playhead is lit, a click goes to a marker
// and a double-click opens it.
class MarkersPanel : public pelorin::Component, public Editor::Listener {
public:
    explicit MarkersPanel(Editor& editor);
    ~MarkersPanel() override;

    static constexpr int rowHeight = 24;
    // Where the In column starts; Out, Duration and Comments follow 90 px apart.
    static float timesX(int width) { return 0.28f * static_cast<float>(width) + 26.0f; }
    // The marker row under y, or -1 (the header, below the list).
    std::int64_t rowAt(int y) const;
    static bool isUnderPlayhead(const Marker& marker, std::int64_t playhead);

    // What a double-click on a row does with its marker's index: the marker dialog, unless replaced.
    std::function<void(std::int32_t)> openMarker;

    void sequenceChanged() override { repaint(); }
    void playheadMoved() override { repaint(); }
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;

private:
    Editor& editor_;
};

} // namespace lirvo
