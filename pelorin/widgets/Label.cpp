/*
 * Shows a text held in a Value and lays a TextEditor over it while the user edits. Clicks, a Tab
 * focus or a caller lead to showEditor(); hideEditor() takes the editor down and, on a commit,
 * passes the typed text to setText(), which ends in callChangeListeners(). lastText_ mirrors the
 * text last taken over, so a repeat of it is not announced. Listeners may delete the label, so the
 * loops check a SafePointer after each call. Separately, a watcher on an owner component keeps an
 * attached label in place.
 */
#include "pelorin/widgets/Label.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/widgets/TextEditor.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

// Moves an attached label whenever its owner moves or resizes.
class Label::OwnerWatcher : public ComponentListener {
public:
    explicit OwnerWatcher(Label& label) : label_(label) {}
    void componentMovedOrResized(Component&, bool, bool) override { label_.updateAttachedPosition(); }
    // Detaching destroys this watcher while it is still running, so nothing that touches its
    // members may follow the call.
    void componentBeingDeleted(Component&) override { label_.attachToComponent(nullptr, label_.attachedOnLeft_); }

private:
    Label& label_;
};

namespace {
template <typename T>
bool contains(const std::vector<T*>& list, const T* item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}
} // namespace

// The Value and lastText_ start out equal, so a first notification that brings the same text is
// ignored by valueChanged().
Label::Label(const std::string& name, const std::string& text)
    : Component(name), textValue_(Var(text)), lastText_(text)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    textValue_.addListener(this);
}

Label::~Label()
{
    textValue_.removeListener(this);
    // The owner would otherwise keep a pointer to a watcher that dies with the label. owner_ is
    // still valid here because the watcher clears it when the owner is deleted first.
    if (owner_ != nullptr)
        owner_->removeComponentListener(ownerWatcher_.get());
    // Deleted without telling anyone: the label is going.
    if (editor_ != nullptr) {
        // These callbacks capture the label, so they are cut before the editor goes; a focus loss
        // during its teardown would otherwise run hideEditor() on a label being destroyed.
        editor_->onFocusLost = nullptr;
        editor_->onReturnPressed = nullptr;
        editor_->onEscapePressed = nullptr;
    }
    editor_.reset();
}

void Label::setText(const std::string& newText, NotificationType notification)
{
    const SafePointer self(this);
    hideEditor(true); // its listeners may delete the label
    // An unchanged text still closes the editor but tells nobody.
    if (self == nullptr || newText == lastText_)
        return;
    lastText_ = newText;
    // Our own change must not come back to us as a change from elsewhere.
    textValue_.removeListener(this);
    textValue_.setValue(Var(newText));
    textValue_.addListener(this);
    repaint();
    if (owner_ != nullptr)
        updateAttachedPosition();
    if (notification != dontSendNotification)
        callChangeListeners();
}

std::string Label::getText(bool returnActiveEditorContents) const
{
    if (returnActiveEditorContents && editor_ != nullptr)
        return editor_->getText();
    return textValue_.getValue().toString();
}

// Reached when the Value is changed through someone else's handle. Comparing with lastText_ drops
// notifications that bring nothing new.
void Label::valueChanged(Value&)
{
    const std::string text = textValue_.getValue().toString();
    if (text == lastText_)
        return;
    lastText_ = text;
    repaint();
    callChangeListeners();
}

void Label::callChangeListeners()
{
    const SafePointer self(this);
    // The loop walks a copy because a listener may add or remove others. Those removed meanwhile
    // are skipped by the lookup; those added wait for the next change.
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        if (!contains(listeners_, static_cast<const Listener*>(l)))
            continue;
        l->labelTextChanged(this);
        if (self == nullptr)
            return;
    }
    if (onTextChange) {
        // Called through a copy, so the callback may replace onTextChange or delete the label
        // without destroying the function that is running.
        const auto callback = onTextChange;
        callback();
    }
}

void Label::setFont(const Font& f)
{
    font_ = f;
    hasOwnFont_ = true;
    repaint();
}

Font Label::getFont() const
{
    return hasOwnFont_ ? font_ : getLookAndFeel().getLabelFont(const_cast<Label&>(*this));
}

void Label::setJustificationType(int justification)
{
    justification_ = justification;
    repaint();
}

void Label::setBorderSize(BorderSize b)
{
    border_ = b;
    repaint();
}

void Label::setEditable(bool editOnSingleClick, bool editOnDoubleClick, bool lossOfFocusDiscards)
{
    editSingleClick_ = editOnSingleClick;
    editDoubleClick_ = editOnDoubleClick;
    lossOfFocusDiscards_ = lossOfFocusDiscards;
    // Focus is wanted only while some click can open the editor, so a plain label is left out of
    // keyboard navigation.
    setWantsKeyboardFocus(isEditable());
    setFocusContainerKind(isEditable() ? editableFocusContainer : 0);
}

void Label::addListener(Listener* l)
{
    if (l != nullptr && !contains(listeners_, static_cast<const Listener*>(l)))
        listeners_.push_back(l);
}

void Label::removeListener(Listener* l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

// Subclasses may override this to supply another editor, or return null, in which case
// showEditor() opens nothing.
std::unique_ptr<TextEditor> Label::createEditorComponent()
{
    auto editor = std::make_unique<TextEditor>(getName());
    const Font f = getFont();
    editor->setFont(f);
    editor->setBorder(0, 0, 0, 0);
    // Centres the line by hand: a 24-high label with a 14-high font gets a top indent of 5, and a
    // font taller than the label gets 0.
    editor->setIndents(border_.left, std::max((getHeight() - int(f.getHeight())) / 2, 0));
    editor->setColour(TextEditor::ColourIds::background, findColour(backgroundWhenEditingColourId));
    editor->setColour(TextEditor::ColourIds::text, findColour(textWhenEditingColourId));
    editor->setColour(TextEditor::ColourIds::outline, findColour(outlineWhenEditingColourId));
    editor->setColour(TextEditor::ColourIds::focusedOutline, findColour(outlineWhenEditingColourId));
    return editor;
}

void Label::showEditor()
{
    if (editor_ != nullptr)
        return;
    editor_ = createEditorComponent();
    if (editor_ == nullptr)
        return;
    TextEditor& editor = *editor_;
    // The text is loaded before the callbacks are installed and the focus is grabbed, so whatever
    // reacts to the focus finds a filled editor.
    editor.setText(getText(false), false);
    editor.setBounds(0, 0, getWidth(), getHeight());
    addAndMakeVisible(editor);

    editor.onReturnPressed = [this] { hideEditor(false); };
    editor.onEscapePressed = [this] { hideEditor(true); };
    editor.onFocusLost = [this] {
        if (editor_ != nullptr)
            hideEditor(lossOfFocusDiscards_);
    };

    const SafePointer self(this);
    const SafePointer safeEditor(&editor);
    editor.grabKeyboardFocus();
    // Grabbing the focus can run outside code that deletes the label, closes this editor or opens
    // another one; in those cases there is nothing left to select or announce.
    if (self == nullptr || safeEditor == nullptr || editor_.get() != &editor)
        return;
    editor.setSelection(0, editor.getTotalNumChars());
    repaint();

    // A listener may delete the label, or close the editor it was just shown.
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        if (!contains(listeners_, static_cast<const Listener*>(l)))
            continue;
        if (safeEditor == nullptr)
            return;
        l->editorShown(this, editor);
        if (self == nullptr)
            return;
    }
    if (onEditorShow) {
        const auto callback = onEditorShow;
        callback();
    }
}

void Label::hideEditor(bool discardCurrentEditorContents)
{
    if (editor_ == nullptr)
        return;
    // Emptying editor_ first makes a nested hideEditor() return at once and isBeingEdited() report
    // false, while the local pointer keeps the editor alive for the editorHidden() calls.
    std::unique_ptr<TextEditor> editor = std::move(editor_);
    // Cleared before the editor is removed, since losing the focus on removal would otherwise ask
    // for a second close.
    editor->onFocusLost = nullptr;
    const std::string typed = editor->getText();
    removeChildComponent(editor.get());

    const SafePointer self(this);
    const std::vector<Listener*> copy = listeners_;
    for (Listener* l : copy) {
        if (!contains(listeners_, static_cast<const Listener*>(l)))
            continue;
        l->editorHidden(this, *editor);
        if (self == nullptr)
            return;
    }
    if (onEditorHide) {
        const auto callback = onEditorHide;
        callback();
        if (self == nullptr)
            return;
    }
    // The commit comes after the editorHidden() calls, so listeners hear of the closing first and
    // of the new text second. Unchanged text fires neither labelTextChanged() nor textWasEdited().
    if (!discardCurrentEditorContents && typed != lastText_) {
        setText(typed, sendNotification);
        if (self != nullptr)
            textWasEdited();
    }
    if (self != nullptr)
        repaint();
}

void Label::attachToComponent(Component* owner, bool onLeft)
{
    // Leaves the old owner before taking the new one, so at most one component reports to the
    // watcher. Passing null detaches the label and drops the watcher.
    if (owner_ != nullptr)
        owner_->removeComponentListener(ownerWatcher_.get());
    owner_ = owner;
    attachedOnLeft_ = onLeft;
    if (owner_ == nullptr) {
        ownerWatcher_.reset();
        return;
    }
    if (ownerWatcher_ == nullptr)
        ownerWatcher_ = std::make_unique<OwnerWatcher>(*this);
    owner_->addComponentListener(ownerWatcher_.get());
    updateAttachedPosition();
}

void Label::updateAttachedPosition()
{
    if (owner_ == nullptr)
        return;
    const Font f = hasOwnFont_ ? font_ : Font(getLookAndFeel().getDefaultFontHeight(), Font::plain);
    const int th = int(std::ceil(f.getHeight()));
    const Rectangle<int> o = owner_->getBounds();
    if (attachedOnLeft_) {
        const int textWidth = int(std::ceil(f.getStringWidth(lastText_)));
        // On the left, the label is as wide as its text and borders but stops at the parent's left
        // edge. With an owner at x = 100 and 40 of text, borders of 5 and 5 give width 50 at x =
        // 50; an owner at x = 30 leaves width 30 at x = 0.
        const int width = std::min(o.x, textWidth + border_.left + border_.right);
        setBounds(o.x - width, o.y, width, std::min(th + attachedGap, o.height));
    } else {
        // Above, the label takes the owner's width and ends at its top edge: a text height of 14
        // gives a label 18 high.
        setBounds(o.x, o.y - th - attachedGap, o.width, th + attachedGap);
    }
}

void Label::paint(Graphics& g) { getLookAndFeel().drawLabel(g, *this); }

namespace {
bool isPopupMenuClick(const MouseEvent& e) { return (e.mods.getRawFlags() & ModifierKeys::rightButtonModifier) != 0; }
} // namespace

// A release reports the buttons still held, so whether it ends a right click is known from the press.
void Label::mouseDown(const MouseEvent& e) { pressWasPopupClick_ = isPopupMenuClick(e); }

void Label::mouseUp(const MouseEvent& e)
{
    const bool popupClick = pressWasPopupClick_ || isPopupMenuClick(e);
    // Opening waits for the release, so a drag, or a release outside the label, does not start an
    // edit.
    if (editSingleClick_ && isEnabled() && containsPoint(e.position) && !e.mouseWasDragged && !popupClick)
        showEditor();
}

void Label::mouseDoubleClick(const MouseEvent& e)
{
    const bool popupClick = isPopupMenuClick(e);
    if (editDoubleClick_ && isEnabled() && !popupClick)
        showEditor();
}

void Label::resized()
{
    if (editor_ != nullptr)
        editor_->setBounds(0, 0, getWidth(), getHeight());
}

void Label::focusGained(int cause)
{
    // Focus gained by a click is ignored here, as mouseUp() decides about clicks.
    if (cause == focusChangedByTabKey && editSingleClick_)
        showEditor();
}

namespace {
class LabelAccessibility : public AccessibilityHandler {
public:
    // The role is chosen when the handler is made, from the edit settings at that moment.
    explicit LabelAccessibility(Label& label)
        : AccessibilityHandler(label, label.isEditable() ? Label::editableRole : Label::staticTextRole), label_(label)
    {
    }
    std::string getValue() const override { return label_.getText(false); }

private:
    Label& label_;
};
} // namespace

std::unique_ptr<AccessibilityHandler> Label::createAccessibilityHandler()
{
    return std::make_unique<LabelAccessibility>(*this);
}

} // namespace pelorin
