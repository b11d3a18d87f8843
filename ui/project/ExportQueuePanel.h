#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"

namespace lirvo {

// The export queue: a row per job with its progress and status, a mark that removes or cancels a job,
// and "Clear Finished".
class ExportQueuePanel : public pelorin::Component, public Editor::Listener {
public:
    explicit ExportQueuePanel(Editor& editor);
    ~ExportQueuePanel() override;

    static constexpr int rowHeight = 40;
    static constexpr int headerHeight = 30;

    void exportQueueChanged() override { repaint(); }
    void mouseDown(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;

private:
    Editor& editor_;
};

} // namespace lirvo
