#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"
#include "ui/widgets/IconButton.h"

#include <cstdint>
#include <functional>

namespace lirvo {

// The live sequence's captions with their times; buttons add, delete, import, export and style them.
class CaptionsPanel : public pelorin::Component, public Editor::Listener {
public:
    explicit CaptionsPanel(Editor& editor);
    ~CaptionsPanel() override;

    static constexpr int headerHeight = 30;
    static constexpr int rowHeight = 36;
    // The caption row under y, or -1 (the button strip, below the list).
    std::int64_t rowAt(int y) const;

    void importCaptions();
    void exportCaptions();

    IconButton addButton, deleteButton, importButton, exportButton, styleButton;

    // What a double-click on a row and the style button open: the caption editor for that index and
    // the caption style dialog, unless replaced.
    std::function<void(std::int32_t)> openCaption;
    std::function<void()> openCaptionStyle;

    void sequenceChanged() override { repaint(); }
    void selectionChanged() override { repaint(); }
    void playheadMoved() override { repaint(); }
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    Editor& editor_;
};

} // namespace lirvo
