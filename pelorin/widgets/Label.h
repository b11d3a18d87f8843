#pragma once

#include "pelorin/graphics/Font.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/Value.h"
#include "pelorin/widgets/NotificationType.h"
#include "pelorin/widgets/TooltipClient.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

class TextEditor;

// A line of text that can open an editor over itself on a click, a double click or keyboard focus,
// and commits it on Return (or a focus loss that does not discard) and drops it on Escape. The text
// lives in a Value, so others may share it. Listeners and callbacks may delete the label.
class Label : public Component, public SettableTooltipClient, private Value::Listener {
public:
    static constexpr int backgroundColourId = 0x1000280;
    static constexpr int textColourId = 0x1000281;
    static constexpr int outlineColourId = 0x1000282;
    static constexpr int backgroundWhenEditingColourId = 0x1000283;
    static constexpr int textWhenEditingColourId = 0x1000284;
    static constexpr int outlineWhenEditingColourId = 0x1000285;
    static constexpr int defaultJustification = 33; // left, centred vertically
    static constexpr int editableFocusContainer = 2;
    static constexpr int editableRole = 8, staticTextRole = 6;
    static constexpr int focusChangedByTabKey = 1;
    static constexpr int attachedGap = 4; // pixels between an attached label's text height and its own

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void labelTextChanged(Label* label) = 0;
        virtual void editorShown(Label*, TextEditor&) {}
        virtual void editorHidden(Label*, TextEditor&) {}
    };

    struct BorderSize {
        int top = 1, left = 5, bottom = 1, right = 5;
    };

    Label(const std::string& name = {}, const std::string& text = {});
    ~Label() override;

    std::function<void()> onTextChange, onEditorShow, onEditorHide;

    // Closes an open editor, dropping what was typed. Any notification but none tells the listeners
    // and onTextChange at once.
    void setText(const std::string& newText, NotificationType notification);
    // The editor's text while one is open and asked for, else the label's own.
    std::string getText(bool returnActiveEditorContents = false) const;
    Value& getTextValue() { return textValue_; }

    void setFont(const Font& f);
    // Its own font once set, else the look-and-feel's label font.
    Font getFont() const;
    void setJustificationType(int justification);
    int getJustificationType() const { return justification_; }
    void setBorderSize(BorderSize b);
    BorderSize getBorderSize() const { return border_; }
    void setMinimumHorizontalScale(float s) { minimumHorizontalScale_ = s; }
    float getMinimumHorizontalScale() const { return minimumHorizontalScale_; }

    void setEditable(bool editOnSingleClick, bool editOnDoubleClick = false, bool lossOfFocusDiscards = false);
    bool isEditable() const { return editSingleClick_ || editDoubleClick_; }
    bool isEditableOnSingleClick() const { return editSingleClick_; }
    bool isEditableOnDoubleClick() const { return editDoubleClick_; }
    bool doesLossOfFocusDiscardChanges() const { return lossOfFocusDiscards_; }

    void showEditor();
    void hideEditor(bool discardCurrentEditorContents);
    bool isBeingEdited() const { return editor_ != nullptr; }
    TextEditor* getCurrentTextEditor() const { return editor_.get(); }

    void addListener(Listener* l);
    void removeListener(Listener* l);

    // Keeps the label beside (on the left) or above the owner, following it as it moves.
    void attachToComponent(Component* owner, bool onLeft);
    Component* getAttachedComponent() const { return owner_; }
    bool isAttachedOnLeft() const { return attachedOnLeft_; }
    void updateAttachedPosition();

    void paint(Graphics& g) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void mouseDoubleClick(const MouseEvent& e) override;
    void resized() override;
    void colourChanged() override { repaint(); }
    void focusGained(int cause) override;
    std::unique_ptr<AccessibilityHandler> createAccessibilityHandler() override;

protected:
    virtual std::unique_ptr<TextEditor> createEditorComponent();
    virtual void textWasEdited() {}
    void callChangeListeners();

private:
    class OwnerWatcher;
    void valueChanged(Value&) override;

    Value textValue_;
    std::string lastText_;
    Font font_ {14.0f, Font::plain};
    bool hasOwnFont_ = false;
    int justification_ = defaultJustification;
    BorderSize border_;
    float minimumHorizontalScale_ = 0.0f;
    bool editSingleClick_ = false, editDoubleClick_ = false, lossOfFocusDiscards_ = false;
    std::unique_ptr<TextEditor> editor_;
    std::vector<Listener*> listeners_;
    Component* owner_ = nullptr;
    bool attachedOnLeft_ = true;
    bool pressWasPopupClick_ = false;
    std::unique_ptr<OwnerWatcher> ownerWatcher_;
};

} // namespace pelorin
