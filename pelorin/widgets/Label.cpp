#include "pelorin/widgets/Label.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/LookAndFeel.h"

namespace pelorin {

Label::Label(const std::string& name, const std::string& text) : Component(name), text_(text), font_(15.0f, Font::plain) {}

void Label::setText(const std::string& newText, NotificationType notification)
{
    if (newText == text_)
        return;
    text_ = newText;
    repaint();
    if (notification == dontSendNotification)
        return;
    if (notification == sendNotificationAsync) {
        MessageLoop::instance().callAsync([self = SafePointer(this)] {
            if (auto* l = self.as<Label>(); l != nullptr && l->onTextChange)
                l->onTextChange();
        });
        return;
    }
    if (onTextChange) {
        const auto callback = onTextChange;
        callback();
    }
}

void Label::setFont(const Font& f)
{
    font_ = f;
    repaint();
}

void Label::setJustificationType(int justification)
{
    justification_ = justification;
    repaint();
}

void Label::setEditable(bool editOnSingleClick, bool editOnDoubleClick, bool lossOfFocusDiscards)
{
    editSingleClick_ = editOnSingleClick;
    editDoubleClick_ = editOnDoubleClick;
    lossOfFocusDiscards_ = lossOfFocusDiscards;
    setWantsKeyboardFocus(isEditable());
    setFocusContainerKind(isEditable() ? editableFocusContainer : 0);
}

void Label::paint(Graphics& g) { getLookAndFeel().drawLabel(g, *this); }

} // namespace pelorin
