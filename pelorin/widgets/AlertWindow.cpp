/*
 * Builds, lays out and runs a modal box whose answer reaches the caller as an integer through a
 * callback. Buttons and text fields are added first, and each addition recomputes the layout, so
 * the box size is known before show() picks where the box goes: inside a host window, in a window
 * of its own above the host, or alone on the desktop. Clicks and shortcuts end in exitModalState
 * with the button's value. The static helpers assemble the common boxes on top of this. Layout,
 * painting and focus order all walk the same two lists, fields before buttons.
 */
#include "pelorin/widgets/AlertWindow.h"

#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/NativeDesktop.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
constexpr float labelAlpha = 0.8f;
constexpr float labelFontHeight = 12.0f;
constexpr int justifyLeftCentred = 33;
constexpr int desktopStyleFlags = ComponentPeer::windowHasTitleBar;

// A frameless window cut to its rounded box where nothing composites.
constexpr int ownWindowStyleFlags = ComponentPeer::windowIsSemiTransparent | ComponentPeer::windowCutsClearParts;

// Key code 0 stands for no shortcut, so a button's unused second shortcut never matches. Modifiers
// must be equal too: a shortcut for plain Return does not answer Shift+Return.
bool matches(const KeyPress& shortcut, const KeyPress& key)
{
    return shortcut.getKeyCode() != 0 && shortcut.getKeyCode() == key.getKeyCode()
           && shortcut.getModifiers() == key.getModifiers();
}

// Whether windows that the desktop keeps in front of the host (its floating panels) are shown: a box
// drawn inside the host would be hidden under them.
bool hasOwnedWindowsShown(const Component& host)
{
    // The host has a peer of its own in this list, so it is excluded by its component; temporary,
    // hidden and minimised windows cover nothing that matters here.
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i)
        if (const ComponentPeer* p = ComponentPeer::getPeer(i); p != nullptr && !p->isTemporary() && p->isVisible()
                                                               && !p->isMinimised() && p->getOwnerWindow() == &host
                                                               && &p->getComponent() != &host)
            return true;
    return false;
}

// The host's dimming while the box is in a window of its own; it takes no clicks, which the modal box
// answers anyway.
class HostOverlay final : public Component, private ComponentListener {
public:
    explicit HostOverlay(Component& host) : host_(&host)
    {
        setInterceptsMouseClicks(false, false);
        setAlwaysOnTop(true, 0);
        host.addAndMakeVisible(*this, -1);
        setBounds(host.getLocalBounds());
        host.addComponentListener(this);
    }
    ~HostOverlay() override
    {
        if (Component* host = host_.getComponent())
            host->removeComponentListener(this);
    }
    void paint(Graphics& g) override { g.fillAll(Colour(AlertWindow::overlayColour)); }

private:
    void componentMovedOrResized(Component& host, bool, bool wasResized) override
    {
        // The bounds are relative to the host, so a mere move of the host needs no change.
        if (wasResized)
            setBounds(host.getLocalBounds());
    }
    // Lets the destructor skip the listener removal when the host has been destroyed before the
    // overlay.
    SafePointer host_;
};
} // namespace

AlertWindow::AlertWindow(const std::string& title, const std::string& message, int iconType,
                         Component* associatedComponent)
    : Component(title), title_(title), message_(message), iconType_(iconType), associatedComponent_(associatedComponent)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    setWantsKeyboardFocus(true);
    setAlwaysOnTop(true, 0);
}

AlertWindow::~AlertWindow()
{
    // The overlay goes first, which ends its listening to the host. The fields and buttons are
    // then detached before their owners free them, so the component tree holds no pointer to a
    // deleted child.
    hostOverlay_.reset();
    for (auto& e : textEditors_)
        removeChildComponent(e.editor.get());
    for (auto& b : buttons_)
        removeChildComponent(b.button.get());
    textEditors_.clear();
    buttons_.clear();
}

void AlertWindow::addButton(const std::string& name, int returnValue, KeyPress shortcut1, KeyPress shortcut2)
{
    auto button = std::make_unique<TextButton>(name);
    button->setButtonText(name);
    // Capturing this is sound because the button belongs to this window and is destroyed with it.
    button->onClick = [this, returnValue] { exitModalState(returnValue); };
    addAndMakeVisible(*button, -1);
    // The entry must be in the list before updateLayout runs, since only listed buttons are
    // measured and placed. Moving the unique_ptr leaves the button at the same address, so the
    // child added above stays valid.
    buttons_.push_back({std::move(button), returnValue, shortcut1, shortcut2});
    updateLayout();
}

void AlertWindow::addTextEditor(const std::string& name, const std::string& initialContents, const std::string& label,
                                bool isPassword)
{
    auto editor = std::make_unique<TextEditor>(name, isPassword ? passwordBullet : 0);
    editor->setText(initialContents, false);
    editor->setSelectAllOnFocus(true);
    // The editor uses Return and Escape itself, so it hands them to this window's key rules; the
    // modifiers come from the key event being dispatched.
    editor->onReturnPressed = [this] {
        // Mouse buttons are stripped because matches() compares modifiers exactly; one held down
        // would otherwise stop a shortcut from matching.
        keyPressed(KeyPress(KeyPress::returnKey, ModifierKeys::currentModifiers.withoutMouseButtons()));
    };
    editor->onEscapePressed = [this] {
        keyPressed(KeyPress(KeyPress::escapeKey, ModifierKeys::currentModifiers.withoutMouseButtons()));
    };
    addAndMakeVisible(*editor, -1);
    textEditors_.push_back({name, label, std::move(editor)});
    updateLayout();
}

TextEditor* AlertWindow::getTextEditor(const std::string& name) const
{
    // With duplicate names the field added first is the one found.
    for (const auto& e : textEditors_)
        if (e.name == name)
            return e.editor.get();
    return nullptr;
}

std::string AlertWindow::getTextEditorContents(const std::string& name) const
{
    // A missing field and an empty one both give an empty string; getTextEditor tells them apart.
    const TextEditor* e = getTextEditor(name);
    return e != nullptr ? e->getText() : std::string();
}

// Recomputes everything from the current size, message and lists, so it may run any number of
// times. Before the window has a size the positions are meaningless, but the width and height of
// the box are already right, and showAbove relies on them.
void AlertWindow::updateLayout()
{
    LookAndFeel& lf = getLookAndFeel();
    const Font mf = lf.getAlertWindowMessageFont();
    const int mw = int(mf.getStringWidth(message_));
    const int bh = lf.getAlertWindowButtonHeight();
    // The buttons share one width, that of the widest, and never less than the minimum.
    int wb = minButtonWidth;
    for (const auto& b : buttons_)
        wb = std::max(wb, b.button->getBestWidthForHeight(bh));
    const int n = int(buttons_.size());
    // Each button brings a gap and the last gap is taken off: three buttons of 160 give 3 * 168 -
    // 8 = 496, which with both side margins makes a box 544 wide, past maxBoxWidth. From the
    // message alone, a text 400 wide gives 400 / 2 + 160 = 360.
    const int row = n * (wb + buttonGap) - buttonGap;
    // The box grows to hold its row of buttons, so that long (translated) button texts never stick out.
    const int bw = std::max(mw >= wideMessage ? maxBoxWidth : mw < minBoxWidth ? minBoxWidth : mw / 2 + 160,
                            n > 0 ? row + 2 * sideMargin : 0);

    GlyphLayout layout;
    layout.addJustifiedText(mf, message_, 0, 0, float(bw - 2 * sideMargin), 1, 0);
    // The height depends on the wrapping width, so the box width has to be settled before this.
    const int mh = int(std::ceil(layout.getBoundingBox(0, -1, true).height));
    const int th = mh + messageExtra;

    // boxChrome equals messageTop + gapAfterMessage (48 + 8), the space used around the text
    // before the first field. boxBottom leaves 24 below the fields besides the button height: 8
    // above the row and the 16 of buttonsAboveBottom under it. Changing one of these constants
    // means changing its partners.
    int total = th + boxChrome + bh + boxBottom;
    for (const auto& e : textEditors_)
        total += e.label.empty() ? editorStep : labelBand + editorStep;

    const int x = getWidth() / 2 - bw / 2, y = getHeight() / 2 - total / 2;
    alertBounds_ = {x, y, bw, total};
    textArea_ = {x + sideMargin, y + messageTop, bw - 2 * sideMargin, th};

    int cy = y + messageTop + th + gapAfterMessage;
    for (const auto& e : textEditors_) {
        if (!e.label.empty())
            cy += labelBand;
        e.editor->setBounds(x + sideMargin, cy, bw - 2 * sideMargin, editorHeight);
        cy += editorStep;
    }

    if (!buttons_.empty()) {
        int bx = x + bw / 2 - row / 2;
        for (const auto& b : buttons_) {
            b.button->setBounds(bx, y + total - bh - buttonsAboveBottom, wb, bh);
            bx += wb + buttonGap;
        }
    }
    repaint();
}

void AlertWindow::paint(Graphics& g)
{
    // In a window of its own over a host the box is all there is; the host's overlay dims the host.
    if (hostOverlay_ == nullptr)
        g.fillAll(Colour(overlayColour));
    getLookAndFeel().drawAlertBox(g, *this, textArea_);

    g.setColour(findColour(ColourIds::text).withMultipliedAlpha(labelAlpha));
    g.setFont(Font(labelFontHeight, Font::plain));
    // Must advance exactly as cy does in updateLayout, or the labels drift away from their fields.
    // Each label is drawn in the band directly above its editor.
    int ly = textArea_.y + textArea_.height + gapAfterMessage;
    for (const auto& e : textEditors_) {
        if (!e.label.empty()) {
            g.drawText(e.label, {float(alertBounds_.x + sideMargin), float(ly), float(alertBounds_.width - 2 * sideMargin),
                                 float(labelHeight)},
                       justifyLeftCentred, true);
            ly += labelBand;
        }
        ly += editorStep;
    }
}

TextButton* AlertWindow::defaultButton() const
{
    // Only the key code is looked at, so a button with a modified Return as its shortcut counts as
    // well.
    for (const auto& b : buttons_)
        if (b.shortcut1.getKeyCode() == KeyPress::returnKey || b.shortcut2.getKeyCode() == KeyPress::returnKey)
            return b.button.get();
    return buttons_.empty() ? nullptr : buttons_.front().button.get();
}

void AlertWindow::moveFocus(bool forward)
{
    // The box is modal: the focus goes round its own fields and buttons, in the order they are laid out.
    std::vector<Component*> order;
    for (const auto& e : textEditors_)
        order.push_back(e.editor.get());
    for (const auto& b : buttons_)
        if (b.button->isEnabled())
            order.push_back(b.button.get());
    if (order.empty())
        return;
    const Component* focused = Component::getCurrentlyFocusedComponent();
    const auto at = std::find_if(order.begin(), order.end(), [focused](const Component* c) {
        // The focus may sit in a child inside a field or button, which then counts as that entry.
        return focused != nullptr && (c == focused || c->isParentOf(focused));
    });
    const std::ptrdiff_t n = std::ptrdiff_t(order.size());
    // With the focus outside the box, Tab starts at the first entry and Shift+Tab at the last.
    // Otherwise adding n - 1 steps back without going negative: among three entries, index 0 goes
    // to (0 + 2) % 3 = 2.
    std::ptrdiff_t next = forward ? 0 : n - 1;
    if (at != order.end())
        next = ((at - order.begin()) + (forward ? 1 : n - 1)) % n;
    order[std::size_t(next)]->grabKeyboardFocus();
}

void AlertWindow::inputAttemptWhenModal()
{
    // Brought to the front by a click elsewhere: the field or button that had the keys keeps them.
    Component* focused = Component::getCurrentlyFocusedComponent();
    // A SafePointer, because the base call may run code that deletes the component; its place in
    // this box is checked again afterwards for the same reason.
    const SafePointer keep(isParentOf(focused) ? focused : nullptr);
    Component::inputAttemptWhenModal();
    if (Component* c = keep.getComponent(); c != nullptr && isParentOf(c))
        c->grabKeyboardFocus();
}

bool AlertWindow::keyPressed(const KeyPress& key)
{
    const ModifierKeys mods = key.getModifiers();
    if (key.getKeyCode() == KeyPress::tabKey && !mods.isAltDown() && !mods.isCtrlDown() && !mods.isCommandDown()) {
        moveFocus(!mods.isShiftDown());
        return true;
    }
    // Set when some button claims Return with whatever modifiers. If that button's shortcut is
    // Ctrl+Return, a plain Return then does nothing instead of pressing the first button.
    bool returnTaken = false;
    for (const auto& b : buttons_) {
        if (matches(b.shortcut1, key) || matches(b.shortcut2, key)) {
            // Goes through the button's own click, so the value is delivered by its onClick as
            // with the mouse.
            b.button->triggerClick();
            return true;
        }
        returnTaken = returnTaken || b.shortcut1.getKeyCode() == KeyPress::returnKey
                      || b.shortcut2.getKeyCode() == KeyPress::returnKey;
    }
    // Without a button of its own for Return, Return presses the default one, the first.
    if (key.getKeyCode() == KeyPress::returnKey && !returnTaken && !buttons_.empty())
        buttons_[0].button->triggerClick();
    else if (key.getKeyCode() == KeyPress::escapeKey && !buttons_.empty())
        exitModalState(0);
    // Reports every key as used, even one that did nothing, so none is passed on from the modal
    // box.
    return true;
}

void AlertWindow::show(std::function<void(int)> callback)
{
    // The host is looked for in order: the window of the associated component if that still
    // exists, the window with the focus, then the search below. With none of these the box gets a
    // titled desktop window.
    Component* c = associatedComponent_.getComponent();
    if (c == nullptr)
        c = Component::getCurrentlyFocusedComponent();
    Component* t = c != nullptr ? c->getTopLevelComponent() : nullptr;
    // The newest ordinary window: tooltips and menus (temporary) cannot host a modal box.
    for (int i = ComponentPeer::getNumPeers() - 1; t == nullptr && i >= 0; --i)
        if (ComponentPeer* peer = ComponentPeer::getPeer(i);
            peer != nullptr && (peer->getStyleFlags() & ComponentPeer::windowIsTemporary) == 0)
            t = &peer->getComponent();

    if (t != nullptr && hasOwnedWindowsShown(*t)) {
        showAbove(*t);
    } else if (t != nullptr) {
        t->addAndMakeVisible(*this, -1);
        // Covers the whole host, so the overlay painted by this component dims all of it and the
        // box is centred in it.
        setBounds(0, 0, t->getWidth(), t->getHeight());
    } else {
        setSize(desktopWidth, desktopHeight);
        addToDesktop(desktopStyleFlags);
        setVisible(true);
    }
    // Comes after the box has its parent or its own window, and returns while the box is still up;
    // the answer arrives later through the callback. Focus is set last so that it lands inside the
    // modal box.
    enterModalState(true, std::move(callback), true);
    // The focus starts where the keys are wanted: the first field, else the button Return presses, whose
    // outline then shows which one that is.
    if (!textEditors_.empty())
        textEditors_.front().editor->grabKeyboardFocus();
    else if (TextButton* button = defaultButton())
        button->grabKeyboardFocus();
}

void AlertWindow::showAbove(Component& host)
{
    // Must exist before the first paint: paint() takes a non-null overlay as the sign not to fill
    // its own background.
    hostOverlay_ = std::make_unique<HostOverlay>(host);
    const int w = alertBounds_.width + 2 * ownWindowMargin, h = alertBounds_.height + 2 * ownWindowMargin;
    const Rectangle<int> over = host.getScreenBounds();
    int x = over.x + (over.width - w) / 2, y = over.y + (over.height - h) / 2;
    // A host partly off the screen still shows its box whole.
    if (const Display* display = NativeDesktop::getInstance().findDisplayForArea(over);
        display != nullptr && !display->userArea.isEmpty()) {
        const Rectangle<int>& area = display->userArea;
        // The inner min pulls the box back from the far edge, the outer max then holds the near
        // one, so a box larger than the area keeps its top left corner visible. With an area 0 to
        // 1920 and a box 328 wide, x = 1836 becomes 1592.
        x = std::max(area.x, std::min(x, area.x + area.width - w));
        y = std::max(area.y, std::min(y, area.y + area.height - h));
    }
    setBounds(x, y, w, h);
    addToDesktop(ownWindowStyleFlags);
    // The peer exists only after addToDesktop, and the ownership is set before the window is made
    // visible.
    if (ComponentPeer* peer = getPeer()) {
        // Owned by the host: the desktop keeps it above the host and its floating windows, and it goes
        // when the host goes.
        peer->setOwnerComponent(&host);
        peer->setOwnerWindow(&host);
    }
    setVisible(true);
}

void AlertWindow::showMessageBox(int iconType, const std::string& title, const std::string& message,
                                 const std::string& buttonText, Component* associatedComponent,
                                 std::function<void(int)> callback)
{
    // Not freed here: the box deletes itself once dismissed. Return and Escape both press the
    // single button, so the callback gets 0 either way.
    auto* w = new AlertWindow(title, message, iconType, associatedComponent);
    w->addButton(buttonText.empty() ? "OK" : buttonText, 0, KeyPress(KeyPress::returnKey), KeyPress(KeyPress::escapeKey));
    w->show(std::move(callback));
}

void AlertWindow::showOkCancelBox(int iconType, const std::string& title, const std::string& message,
                                  const std::string& button1Text, const std::string& button2Text,
                                  Component* associatedComponent, std::function<void(int)> callback)
{
    auto* w = new AlertWindow(title, message, iconType, associatedComponent);
    w->addButton(button1Text.empty() ? "OK" : button1Text, 1, KeyPress(KeyPress::returnKey));
    // Cancel returns 0, the same value keyPressed gives for an Escape that no button claims.
    w->addButton(button2Text.empty() ? "Cancel" : button2Text, 0, KeyPress(KeyPress::escapeKey));
    w->show(std::move(callback));
}

void AlertWindow::showYesNoCancelBox(int iconType, const std::string& title, const std::string& message,
                                     Component* associatedComponent, std::function<void(int)> callback)
{
    showYesNoCancelBox(iconType, title, message, {}, {}, {}, associatedComponent, std::move(callback));
}

void AlertWindow::showYesNoCancelBox(int iconType, const std::string& title, const std::string& message,
                                     const std::string& yesText, const std::string& noText,
                                     const std::string& cancelText, Component* associatedComponent,
                                     std::function<void(int)> callback)
{
    auto* w = new AlertWindow(title, message, iconType, associatedComponent);
    w->addButton(yesText.empty() ? "Yes" : yesText, 1, KeyPress(KeyPress::returnKey));
    // Has no shortcut, so from the keyboard it is reached by moving the focus to it. The value 2
    // keeps it distinct from Yes (1) and Cancel (0).
    w->addButton(noText.empty() ? "No" : noText, 2);
    w->addButton(cancelText.empty() ? "Cancel" : cancelText, 0, KeyPress(KeyPress::escapeKey));
    w->show(std::move(callback));
}

} // namespace pelorin
