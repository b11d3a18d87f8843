#pragma once

#include "export/ExportPresets.h"
#include "export/ExportSettings.h"
#include "editor/Editor.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/ProgressBar.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/Viewport.h"
#include "ui/widgets/FlatButton.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lirvo {

// The settings of one export of the active sequence, its direct export with progress and cancel, the
// export queue's Queue button and the user's presets. It reads the editor and never edits the project.
class ExportPanel : public pelorin::Component, public Editor::Listener {
public:
    static constexpr int narrowBelow = 470;
    static constexpr int wideHeight = 482;

    explicit ExportPanel(Editor& editor);
    ~ExportPanel() override;

    void paint(pelorin::Graphics& g) override;
    void resized() override;

    void sequenceChanged() override;
    void selectionChanged() override;
    void sequenceListChanged() override { sequenceChanged(); }
    // The direct export runs in the editor's record; the panel follows the one it started.
    void panelExportChanged() override;

    void refreshPresets();
    void refreshFromSequence();
    void updateRangeItems();
    std::pair<std::int64_t, std::int64_t> selectedClipsRange() const;

    // The settings the controls give, or nothing with the reason in the status line.
    std::optional<ExportSettings> collectSettings();
    void start();
    void cancelExport();
    void queueExport();
    void browseOutput();
    void updateOutputExtension();
    void applyPreset();
    void savePresetDialog();
    // Saves the current settings as a user preset of that name (what the Save Preset dialog does on Save).
    void savePreset(const std::string& name);

    // Export, Queue and Cancel, right-aligned in a row `width` wide at y, in their parent's coordinates.
    void placeButtons(int width, int y);
    // The output field and its "..." in a row `width` wide at y, after a label `labelWidth` wide.
    void placeOutput(int width, int y, int labelWidth);
    // The form's height at this width: without the output and button rows when the dock holds them.
    int formHeight(int width);
    // Whether the labels stand above their boxes at this width: beside them a box would cut its longest choice.
    bool labelsAbove(int width);

    void onExportProgress(double fraction, const std::string& text);
    void onExportDone(const std::string& error);

    bool docked = false;
    // Set by the dock, which keeps the output row and Export, Queue and Cancel in a footer of its own below
    // the scrolled form, so that they stay in view whole at any height; the form then ends above them.
    bool buttonsInFooter = false;
    std::string sequenceKey;

    pelorin::ComboBox presetBox, formatBox, frameSizeBox, rangeBox, bitrateBox, captionsBox, loudnessBox;
    std::vector<ExportPreset> presets;
    FlatButton savePresetButton, queueButton;
    pelorin::ToggleButton audioToggle, gpuToggle;
    pelorin::TextEditor outputField;
    FlatButton browseButton, exportButton, cancelButton;
    double progress = 0.0;
    pelorin::ProgressBar progressBar {&progress};
    std::string status;
    std::vector<std::pair<std::int32_t, std::int32_t>> frameSizes;
    bool hadRegion = false;
    double gifFps = 15.0;

private:
    // Where the form's rows go at a width.
    struct Rows {
        bool labelsAbove = false;
        std::array<int, 7> boxes {}; // the tops of the preset, format, size, range, bitrate, captions and loudness boxes
        int toggles = 0, output = 0, source = 0, progress = 0, status = 0, buttons = 0, height = 0;
    };
    Rows rowsFor(int width);
    // The width the widest box needs to show its longest choice, measured again only when a choice changes:
    // a layout is done on every resize, and measuring every choice's glyphs each time was half its cost.
    int widestChoiceNeed();
    std::optional<std::array<std::uint64_t, 6>> measuredChoices_;
    int widestChoiceNeed_ = 0;
    void beginExport(const ExportSettings& settings);
    bool narrow() const { return getWidth() < narrowBelow; }

    Rows rows_;

    Editor& editor_;
    bool awaitingExport_ = false;
};

// The scrolling dock the main window shows as the "Export" panel.
class ExportDock : public pelorin::Component {
public:
    explicit ExportDock(Editor& editor);
    ~ExportDock() override;

    void paint(pelorin::Graphics& g) override;
    void resized() override;

    static constexpr int footerHeight = 46;
    // The output row's share of the footer, above the buttons.
    static constexpr int outputRowHeight = 36;
    // Narrower than this the form scrolls sideways out of view: with its labels above the boxes it still
    // shows every choice whole here.
    static constexpr int minimumFormWidth = 260;

    pelorin::Viewport viewport;
    ExportPanel panel;

private:
    int outputLabelWidth_ = 0;
};

// The frame sizes offered for a sequence of w × h: its own, then the standard heights below twice its own,
// at its aspect with an even width.
std::vector<std::pair<std::int32_t, std::int32_t>> exportFrameSizes(std::int32_t w, std::int32_t h);

// The export panel in its dock, for the editor; the caller owns it.
std::unique_ptr<pelorin::Component> makeExportDock(Editor& editor);

} // namespace lirvo
