#pragma once

#include "model/catalogue/EffectCatalogue.h"
#include "ui/effects/rows/Row.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/ValueField.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace lirvo::effectrows {

// One numeric effect parameter: name, slider, value field, stopwatch, key buttons and reset, and in the
// lane its value curve and key marks.
class ParamRow : public Row {
public:
    ParamRow(EffectControlsPanel& panel, int effectIndex, int paramIndex);

    const int effectIndex;
    const int paramIndex;
    IconButton animateButton;
    IconButton previousKeyButton;
    IconButton keyButton;
    IconButton nextKeyButton;
    IconButton resetButton;
    ValueField valueField;

    // The slider's span for a parameter: the useful part of a wide descriptor range.
    static std::pair<double, double> sliderRange(EffectType type, int paramIndex, const ParamInfo& info,
                                                 int sequenceWidth, int sequenceHeight);
    // A slider value on the descriptor's step, halves away from zero (not yet clamped).
    static double snapToStep(double value, double step);
    // The slider track's width for a controls column.
    static int sliderWidth(int controlsWidth) { return std::max(controlsWidth - 68, 20); }

    // The lane's value curve and key marks (the row's paint draws both after the lane).
    void paintValueCurve(pelorin::Graphics& g) const;
    void paintKeyMarks(pelorin::Graphics& g) const;

    void setFromSlider(double value);
    void showKeyMenu(std::int64_t frame);
    void goToKeyframe(int direction);

    void refresh() override;
    int rowHeight() const override { return 38; }
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    struct Target {
        const Clip* clip = nullptr;
        const Param* param = nullptr;
        const ParamInfo* info = nullptr;
        EffectType type = EffectType::motion;
        explicit operator bool() const { return param != nullptr; }
    };
    Target find() const;
    std::pair<double, double> rangeOf(const Target& t) const;
    float knobX(const Target& t, double value) const;
    // An edit of the parameter, found again by id, indices and effect type when it runs; none while the
    // parameter is missing.
    std::optional<Editor::Edit> onParam(std::function<void(Param&)> edit) const;
    void performOnParam(const std::string& entryName, std::function<void(Param&)> edit);
    void updateOnParam(std::function<void(Param&)> edit);

    std::int64_t gestureFrame = 0;
    bool sliderDragging = false;
    bool fieldEditing = false;
    double dragStartValue = 0.0;
    std::int64_t keyDragFromFrame = 0;
    bool keyDragging = false;
    std::int64_t keyDragFrame = 0;
};

// The parameter at the indices of a clip's effect of that type, or null when anything of it is gone.
Param* findParam(Sequence& s, std::int32_t clipId, int effectIndex, EffectType type, int paramIndex);

} // namespace lirvo::effectrows
