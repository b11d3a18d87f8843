#pragma once

#include "pelorin/core/Timer.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/TextEditor.h"
#include "ui/effects/rows/FormRow.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lirvo::effectrows {

// Edits a text clip: its text, font, size, leading, alignment, fill, stroke, drop shadow and box.
class TextRow : public FormRow, private pelorin::Timer {
public:
    explicit TextRow(EffectControlsPanel& panel);
    ~TextRow() override;

    pelorin::TextEditor textEditor;
    pelorin::ComboBox fontBox;
    std::vector<std::string> fontNames;

    IconButton* bold = nullptr;
    IconButton* italic = nullptr;
    IconButton* alignLeft = nullptr;
    IconButton* center = nullptr;
    IconButton* alignRight = nullptr;
    IconButton* shadow = nullptr;
    IconButton* background = nullptr;
    ValueField* fontSize = nullptr;
    ValueField* leading = nullptr;
    ValueField* strokeWidth = nullptr;
    ValueField* shadowDistance = nullptr;
    ValueField* shadowAngle = nullptr;
    ValueField* shadowBlur = nullptr;
    ColourButton* fillColour = nullptr;
    ColourButton* strokeColour = nullptr;
    ColourButton* shadowColour = nullptr;
    ColourButton* backgroundColour = nullptr;

    // Typing pauses this long before its session becomes an undo entry of its own.
    static constexpr int typingPauseMs = 2000;

    void refresh() override;
    void resized() override;

    // Whether the text typed since the last pause is still one open undo step.
    bool typingSessionOpen() const;

private:
    void textChanged();
    void chooseFont();
    void endTyping();
    void timerCallback() override;

    // The editor's change count right after this row's last typing step: any other change closes the session.
    std::int64_t typingChangeCount_ = -1;
};

// Edits a shape clip: shape type, size, corner radius, fill and stroke.
class ShapeRow : public FormRow {
public:
    explicit ShapeRow(EffectControlsPanel& panel);

    pelorin::ComboBox shapeBox;
    ValueField* shapeWidth = nullptr;
    ValueField* shapeHeight = nullptr;
    ValueField* cornerRadius = nullptr;
    ValueField* strokeWidth = nullptr;
    IconButton* fill = nullptr;
    ColourButton* fillColour = nullptr;
    ColourButton* strokeColour = nullptr;

    void refresh() override;

private:
    void chooseShape();
};

} // namespace lirvo::effectrows
