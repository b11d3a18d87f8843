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
    // The table's columns in a panel `width` wide: In starts at `in`, Out, Duration and Comments follow
    // `step` apart. The steps fit a timecode and the headings, measured (the Turkish ones run longer); the
    // Name column gives way so that the Comments heading stays whole, down to its own heading's width.
    // Narrower than that, the Comments column is left out rather than shown with a cut heading.
    struct Columns {
        float in = 0.0f, step = 0.0f;
        bool showsComments = true;
        float comments() const { return in + 3.0f * step; }
    };
    static Columns columns(int width);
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
