#include "ui/dialogs/ExportDock.h"

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

namespace {
class ExportDock final : public EmptyPanel {
public:
    explicit ExportDock(Editor& editor) : editor_(editor) {}

private:
    Editor& editor_;
};
} // namespace

std::unique_ptr<pelorin::Component> makeExportDock(Editor& editor) { return std::make_unique<ExportDock>(editor); }

} // namespace lirvo
