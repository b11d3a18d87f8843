#pragma once

#include "editor/Editor.h"
#include "model/catalogue/Effect.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/Viewport.h"
#include "render/AutoCorrect.h"
#include "render/Curves.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace lirvo {

namespace rows {
class PanelRow;
}

// Grades one video clip: the selected one, or the topmost under the playhead. It edits the clip's
// Tintara Color, RGB Curves, Color Wheels and Vignette effects, creating each on first use; every drag
// is one undo entry.
class TintaraPanel : public pelorin::Component, public Editor::Listener {
public:
    enum class Phase : std::int32_t { Begin = 0, Update = 1, End = 2, Commit = 3 };
    enum class AutoMode : std::int32_t { All = 0, Tone = 1, WhiteBalance = 2 };
    using ParamPairs = std::vector<std::pair<std::int32_t, double>>;

    explicit TintaraPanel(Editor& editor);
    ~TintaraPanel() override;

    const Clip* targetClip() const;
    std::int32_t targetId() const;

    double paramValue(EffectType type, std::int32_t index, double fallback) const;
    void setParam(EffectType type, const ParamPairs& pairs, Phase phase, const std::string& name);
    void setParams(EffectType type, const ParamPairs& pairs, const std::string& name);
    // A double-click's parameters, taken into the step its first click recorded, as `setCurvesFolded`.
    void setParamFolded(EffectType type, const ParamPairs& pairs, const std::string& name, std::int64_t mark);
    std::vector<float> curveData() const;
    CurveSet curves() const;
    void setCurves(const std::vector<float>& data, Phase phase);
    // A double-click's curves, taken into the step its first click recorded while the history still
    // stands at `mark` (`historyMark` read after that step).
    void setCurvesFolded(const std::vector<float>& data, std::int64_t mark);
    std::int64_t historyMark() const { return editor_.changeCount; }
    bool isBypassed() const;
    void setBypassed(bool bypass);
    void applyLook(std::int32_t index);
    // The look whose values the clip holds at the playhead ("None" for an ungraded clip), or -1.
    std::int32_t appliedLook() const;
    void runAuto(AutoMode mode);
    void applyAuto(double intensity, Phase phase);

    double autoIntensity = 100.0;

    // The frames the automatic correction samples and the pixels it hands to the analysis; for tests.
    std::vector<std::int64_t> autoFrames() const;
    std::vector<RgbPixel> autoSamples() const;
    const AutoCorrection& storedCorrection() const { return autoResult_; }

    const std::vector<rows::PanelRow*>& getRows() const { return rows_; }
    rows::PanelRow* findRow(const std::string& name) const;
    pelorin::Viewport& getViewport() { return viewport_; }

    void paint(pelorin::Graphics& g) override;
    void resized() override;

    void sequenceChanged() override;
    void selectionChanged() override;
    void playheadMoved() override;

private:
    void rebuild();
    void postRebuild();
    bool addSection(const std::string& title, std::function<void()> reset);
    void addRow(rows::PanelRow* row);
    void addSlider(const std::string& label, EffectType type, std::int32_t index, double minimum, double maximum,
                   double defaultValue, int decimals, int style);
    void addSubhead(const std::string& heading);
    void layoutRows();
    void edit(const std::string& name, Phase phase, Editor::Edit change);

    // The scrolled list; it paints the panel's background below the last row.
    struct Content : pelorin::Component {
        void paint(pelorin::Graphics& g) override;
    };

    Editor& editor_;
    pelorin::Viewport viewport_;
    Content content_;
    std::vector<rows::PanelRow*> rows_;
    std::int32_t shownClipId_ = -1;
    std::int32_t autoClipId_ = 0;
    AutoMode autoMode_ = AutoMode::All;
    AutoCorrection autoResult_;
};

} // namespace lirvo
