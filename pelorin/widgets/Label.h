#pragma once

#include "pelorin/graphics/Font.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/NotificationType.h"
#include "pelorin/widgets/TooltipClient.h"

#include <functional>
#include <string>

namespace pelorin {

// A line of text. This is the least form the other widgets rely on: text, font, justification, the
// editable flags and the text-change callback; the in-place editor comes later.
class Label : public Component, public SettableTooltipClient {
public:
    static constexpr int backgroundColourId = 0x1000280;
    static constexpr int textColourId = 0x1000281;
    static constexpr int outlineColourId = 0x1000282;
    static constexpr int defaultJustification = 33; // left, centred vertically
    static constexpr int editableFocusContainer = 2;

    Label(const std::string& name = {}, const std::string& text = {});

    std::function<void()> onTextChange;

    void setText(const std::string& newText, NotificationType notification);
    const std::string& getText() const { return text_; }
    void setFont(const Font& f);
    const Font& getFont() const { return font_; }
    void setJustificationType(int justification);
    int getJustificationType() const { return justification_; }
    void setEditable(bool editOnSingleClick, bool editOnDoubleClick = false, bool lossOfFocusDiscards = false);
    bool isEditable() const { return editSingleClick_ || editDoubleClick_; }

    void paint(Graphics& g) override;

private:
    std::string text_;
    Font font_;
    int justification_ = defaultJustification;
    bool editSingleClick_ = false, editDoubleClick_ = false, lossOfFocusDiscards_ = false;
};

} // namespace pelorin
