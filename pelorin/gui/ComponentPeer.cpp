/*
 * Joins one top-level component to a native window: window requests go down to the view, while
 * input, resizing and activation come up from it and are routed into the component tree. The view
 * is optional, and without one the peer still records its state, so the operations work on fields
 * alone. Mouse hover, button hold and modifiers are shared by all windows through MouseTracker and
 * ModifierKeys, so one window's handler may have to settle state left by another. Any handler can
 * delete its component and the peer with it; the code therefore takes a weak token or a
 * SafePointer before a call and checks it before touching members again. Painting runs from
 * repaint, which gathers dirty areas and asks for one frame, through takeDirtyRegion to
 * paintComponent.
 */
#include "pelorin/gui/ComponentPeer.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/core/Time.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/TopLevelWindow.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pelorin {

namespace {

// The list lives inside the function so that it exists at its first use, whatever the order in
// which static objects are built. Peers stand in order of creation.
std::vector<ComponentPeer*>& livePeers()
{
    static std::vector<ComponentPeer*> peers;
    return peers;
}

// Where an exit is sent to a component that lies in another window.
constexpr Point<float> farAway {-1000000.0f, -1000000.0f};

} // namespace

// One value for the whole program. noteModifiers and handleKey overwrite it before they route an
// event, so handlers read the current state.
ModifierKeys ModifierKeys::currentModifiers;

ComponentPeer::ComponentPeer(Component& component, int styleFlags, void* nativeParent)
    : component_(component), styleFlags_(styleFlags), embedded_(nativeParent != nullptr),
      aliveToken_(std::make_shared<bool>(true))
{
    livePeers().push_back(this);
    // Each dimension falls back on its own: a component of 0 by 250 opens at 400 by 250.
    const int width = component.getWidth() > 0 ? component.getWidth() : 400;
    const int height = component.getHeight() > 0 ? component.getHeight() : 300;
    title_ = component.getName().empty() ? "Pelorin" : component.getName();
    // Temporary windows do not count as transparent here even when the style asks for it.
    const bool transparent = (styleFlags & windowIsSemiTransparent) != 0 && !isTemporary();
    // A transparent window starts from a clear background. For other resizable windows the colour
    // is forced to full alpha, so 0x80202020 becomes 0xFF202020.
    if (transparent && !embedded_)
        backgroundColour_ = Colour(0);
    else if (auto* window = dynamic_cast<ResizableWindow*>(&component))
        backgroundColour_ =
            Colour(window->findColour(ResizableWindow::backgroundColourId).getARGB() | 0xFF000000u);
    // A top-level component sits at (0, 0); its position becomes the window's.
    screenPosition_ = {float(component.getX()), float(component.getY())};
    // Has to come after the position is saved above, because it overwrites it. constructing_ is
    // still set, so handleBoundsChanged ignores the new size.
    component.setBounds({0, 0, width, height});
    // With no factory, with the no-view style or inside a native parent, view_ stays null, which
    // is why every use of it below is guarded.
    if ((styleFlags & windowHasNoView) == 0 && !embedded_ && NativeView::getFactory()) {
        NativeViewOptions options;
        options.title = title_;
        options.width = float(width);
        options.height = float(height);
        // The component already sits at (0, 0): the position it was given is the one kept above.
        if (screenPosition_.x != 0.0f || screenPosition_.y != 0.0f) {
            // A position of exactly (0, 0) counts as none given and leaves the options at their
            // defaults.
            options.x = screenPosition_.x;
            options.y = screenPosition_.y;
        }
        options.popup = isTemporary();
        options.titleBar = (styleFlags & windowHasTitleBar) != 0;
        options.resizable = (styleFlags & windowIsResizable) != 0;
        // Naming no button at all means both minimise and maximise are offered. Naming just the
        // close button turns the other two off.
        const bool buttonsNamed =
            (styleFlags & (windowHasMinimiseButton | windowHasMaximiseButton | windowHasCloseButton)) != 0;
        options.minimiseButton = !buttonsNamed || (styleFlags & windowHasMinimiseButton) != 0;
        options.maximiseButton = !buttonsNamed || (styleFlags & windowHasMaximiseButton) != 0;
        options.transparent = transparent;
        options.utility = (styleFlags & windowIsUtility) != 0;
        options.cutsClearParts = transparent && (styleFlags & windowCutsClearParts) != 0;
        options.passesPointerThrough = (styleFlags & windowIgnoresMouseClicks) != 0;
        view_ = NativeView::getFactory()(options, *this);
        // A view that could not get a window is dropped at once, so a non-null view_ can be taken
        // to have had one.
        if (view_ && !view_->hasWindow())
            view_.reset();
    }
    constructing_ = false;
    repaint(component.getLocalBounds());
}

// Weak references to aliveToken_ expire when the members are released, which is how a caller
// further up the stack learns that the peer is gone. Nothing may keep a second shared_ptr to the
// token, or those checks would go on passing.
ComponentPeer::~ComponentPeer()
{
    *aliveToken_ = false;
    // The view was given this peer as its handler, so it goes first, while the peer's members
    // still exist.
    view_.reset();
    std::erase(livePeers(), this);
}

int ComponentPeer::getNumPeers() { return int(livePeers().size()); }

// An index outside the list gives null. Indices shift when a peer is destroyed, so do not keep
// them.
ComponentPeer* ComponentPeer::getPeer(int index)
{
    return index >= 0 && index < getNumPeers() ? livePeers()[std::size_t(index)] : nullptr;
}

// One hook for all windows, empty until someone assigns it. handleKey asks it once every component
// on the path has declined the key, and before Tab moves the focus.
std::function<bool(const KeyPress&)>& ComponentPeer::keyHook()
{
    static std::function<bool(const KeyPress&)> hook;
    return hook;
}

// ---- window operations

void ComponentPeer::repaint(Rectangle<int> area)
{
    // Clipped to the component, so an area wholly outside it neither marks anything dirty nor asks
    // for a frame.
    const Rectangle<int> r = area.getIntersection(component_.getLocalBounds());
    if (r.isEmpty())
        return;
    // Only the change from clean to dirty asks for a frame; three calls before the next paint add
    // three areas but one request. It is read before the area is added, and checkOverlays may call
    // back into this method, where the region is then no longer empty.
    const bool wasEmpty = dirty_.isEmpty();
    dirty_.add(r);
    checkOverlays();
    if (wasEmpty) {
        ++frameRequests_;
        if (view_)
            view_->requestRepaint();
    }
}

// ---- OpenGL overlays

void ComponentPeer::checkOverlays()
{
    // Once one overlay needs OpenGL the answer stands until removeGLOverlay works it out again.
    if (overlays_.empty() || overlaysNeedOpenGL_)
        return;
    for (PeerGLOverlay* overlay : std::vector<PeerGLOverlay*>(overlays_))
        if (overlay->needsOpenGL()) {
            // Set before updateSurface, which repaints and so comes back to checkOverlays; the
            // flag ends that second round at once.
            overlaysNeedOpenGL_ = true;
            updateSurface();
            return;
        }
}

// While painting_ is set, updateSurface puts off a backend switch, so the surface is not replaced
// in the middle of a frame.
void ComponentPeer::paintingStarted()
{
    painting_ = true;
    checkOverlays();
}

void ComponentPeer::addGLOverlay(PeerGLOverlay* overlay)
{
    // Null and an overlay already in the list are ignored, so one erase is enough to remove it.
    if (overlay == nullptr || std::find(overlays_.begin(), overlays_.end(), overlay) != overlays_.end())
        return;
    overlays_.push_back(overlay);
    checkOverlays();
    repaint(component_.getLocalBounds());
}

void ComponentPeer::removeGLOverlay(PeerGLOverlay* overlay)
{
    if (std::erase(overlays_, overlay) == 0)
        return;
    // Worked out afresh from the remaining overlays, since the one removed may have been the only
    // one that needed OpenGL.
    overlaysNeedOpenGL_ = false;
    for (PeerGLOverlay* o : overlays_)
        overlaysNeedOpenGL_ = overlaysNeedOpenGL_ || o->needsOpenGL();
    // The overlay may be going away right after this call: the switch waits for the loop.
    postUpdateSurface();
}

// The posted call can run after the peer is destroyed, so it carries a weak token and looks at
// that before using this.
void ComponentPeer::postUpdateSurface()
{
    const std::weak_ptr<bool> alive = aliveToken_;
    MessageLoop::instance().callAsync([this, alive] {
        if (!alive.expired())
            updateSurface();
    });
}

void ComponentPeer::renderOverlays()
{
    // Overlays draw just on backend 1, the one updateSurface asks for when an overlay needs
    // OpenGL. On the other backend this does nothing.
    if (overlays_.empty() || !view_ || view_->getGraphicsBackend() != 1)
        return;
    const float scale = view_->getScale();
    // The size in physical pixels, at least 1 each way: a width of 401 at scale 1.5 is 601.5 and
    // rounds to 602, while a width of 0 gives 1.
    const int width = std::max(1, int(std::lround(float(component_.getWidth()) * scale)));
    const int height = std::max(1, int(std::lround(float(component_.getHeight()) * scale)));
    NativeView* view = view_.get();
    // Captures the plain view pointer, so the function is good just for as long as this view
    // exists; an overlay should not store it for later.
    const std::function<void*(const char*)> getProcAddress = [view](const char* name) {
        return view->getGLProcAddress(name);
    };
    const std::weak_ptr<bool> alive = aliveToken_;
    // Walks a copy because renderOverlay may add or remove overlays, and removal shifts the
    // elements of the real list.
    for (PeerGLOverlay* overlay : std::vector<PeerGLOverlay*>(overlays_)) {
        // An overlay removed by an earlier one is not drawn.
        if (alive.expired())
            return;
        if (std::find(overlays_.begin(), overlays_.end(), overlay) != overlays_.end())
            overlay->renderOverlay(*this, width, height, scale, getProcAddress);
    }
}

// Brings the view's backend in line with what the overlays need. It does nothing when the view
// already uses that backend or cannot offer it, so calling it too often does no harm.
void ComponentPeer::updateSurface()
{
    const int wanted = overlaysNeedOpenGL_ ? 1 : 0;
    if (!view_ || view_->getGraphicsBackend() == wanted || !view_->supportsGraphicsBackend(wanted))
        return;
    // Tries again from the message loop, and goes on doing so until no painting is under way.
    if (painting_) {
        postUpdateSurface();
        return;
    }
    view_->setGraphicsBackend(wanted);
    // After a switch the whole component is drawn again, not just the parts that were dirty.
    repaint(component_.getLocalBounds());
}

void ComponentPeer::handleBoundsChanged(bool, bool wasResized)
{
    // Moves are ignored because the window holds the position, and so are changes made while the
    // constructor sets up the bounds.
    if (!wasResized || constructing_)
        return;
    // Without the flag a resize by the user would echo: handleResized sets the component's bounds,
    // which would set the window's size again from here.
    if (view_ && !insideHandleResized_)
        view_->setSize(float(component_.getWidth()), float(component_.getHeight()));
    repaint(component_.getLocalBounds());
}

RectangleList ComponentPeer::takeDirtyRegion()
{
    RectangleList region = std::move(dirty_);
    // A moved-from list is not guaranteed to be empty, and repaint asks for a new frame only when
    // it finds this one empty.
    dirty_.clear();
    return region;
}

void ComponentPeer::paintComponent(Graphics& g, const RectangleList& region)
{
    g.saveState();
    if (g.reduceClipRegion(region)) {
        // A component that does not promise to fill its area gets the window background first.
        // With a transparent window that colour is clear.
        if (!component_.isOpaque()) {
            g.setColour(backgroundColour_);
            for (const Rectangle<int>& r : region)
                g.getInternalContext().fillRect(r, true);
        }
        // The component's own alpha is ignored at the top level, since the opacity of the window
        // is handed to the view in setAlpha.
        component_.paintEntireComponent(g, true);
    }
    g.restoreState();
}

void ComponentPeer::toFront(bool makeActive)
{
    // Raising a hidden window also shows it, so the recorded state has to follow.
    visible_ = true;
    if (view_)
        view_->showAndBringToFront();
    if (makeActive)
        grabFocus();
    // A window raised over the box that waits for an answer would hide it: the box goes on top again.
    if (Component* modal = modalOfAnotherWindow())
        bringModalToFront(*modal, makeActive);
}

// Gives the modal component that blocks this window, provided it lives in a different window. A
// modal inside this same window has to give null, or toFront and bringModalToFront would call each
// other without end.
Component* ComponentPeer::modalOfAnotherWindow() const
{
    if (isTemporary() || !component_.isCurrentlyBlockedByAnotherModalComponent())
        return nullptr;
    Component* modal = ModalComponentManager::getInstance().findTopModalFor(&component_);
    return modal != nullptr && modal->getPeer() != nullptr && modal->getPeer() != this ? modal : nullptr;
}

void ComponentPeer::bringModalToFront(Component& modal, bool makeActive)
{
    // Raising the window can run handlers that delete the box, so it is checked before the focus
    // is touched. The box's peer runs the same toFront, so a box blocked by yet another box passes
    // the raise on.
    const Component::SafePointer safe(&modal);
    modal.getPeer()->toFront(makeActive);
    if (!makeActive || safe.getComponent() == nullptr)
        return;
    // The keys go to the box; a field or button of it that holds them already keeps them.
    if (const Component* focused = Component::getCurrentlyFocusedComponent();
        focused != &modal && !modal.isParentOf(focused))
        modal.grabKeyboardFocus();
}

void ComponentPeer::setModal(bool modal)
{
    // A repeated request stops here, so the view hears of changes only.
    if (modal == modal_)
        return;
    modal_ = modal;
    // A box opened from another box is not typed modal for the desktop: window managers raise a modal
    // window together with the one it is for and then stack a modal one's own boxes under it.
    const ComponentPeer* owner = nativeOwner_ ? nativeOwner_->getPeer() : nullptr;
    // modal_ is true even when the view is not told, so isModal still answers for boxes opened
    // from this one. Turning modal off is always passed to the view.
    if (view_ && !(modal && owner != nullptr && owner->isModal()))
        view_->setModal(modal);
}

void ComponentPeer::setVisible(bool shouldBeVisible)
{
    visible_ = shouldBeVisible;
    if (view_) {
        // Showing also raises the window, but unlike toFront it does not bring a blocking modal
        // box back above it.
        if (shouldBeVisible)
            view_->showAndBringToFront();
        else
            view_->hide();
    }
}

void ComponentPeer::setTitle(const std::string& title)
{
    title_ = title;
    if (view_)
        view_->setTitle(title);
}

void ComponentPeer::grabFocus()
{
    // Counted even without a view, so the request leaves a trace either way.
    ++focusGrabs_;
    if (view_)
        view_->grabFocus();
}

void ComponentPeer::setMinimised(bool m)
{
    // The field is set first and the view told second, as in the neighbouring setters, so the
    // peer's answer is the same with or without a view.
    minimised_ = m;
    if (view_)
        view_->setMinimised(m);
}

void ComponentPeer::setFullScreen(bool f)
{
    fullScreen_ = f;
    if (view_)
        view_->setFullScreen(f);
}

void ComponentPeer::setMinimumSize(int width, int height)
{
    minimumSize_ = {width, height};
    if (view_)
        view_->setMinimumSize(float(width), float(height));
}

// A view's answer wins, because the user can move a window without going through
// setScreenPosition. The field serves a peer that has no view.
Point<float> ComponentPeer::getScreenPosition() const
{
    if (view_) {
        const auto [x, y] = view_->getScreenPosition();
        return {x, y};
    }
    return screenPosition_;
}

void ComponentPeer::setScreenPosition(Point<float> p)
{
    screenPosition_ = p;
    if (view_)
        view_->setScreenPosition(p.x, p.y);
}

// The position is (0, 0) and the size is scaled by the value from the last handleResized: 401 by
// 300 at 1.25 gives 501 by 375.
Rectangle<int> ComponentPeer::getPhysicalBounds() const
{
    return {0, 0, int(std::lround(float(component_.getWidth()) * scale_)),
            int(std::lround(float(component_.getHeight()) * scale_))};
}

void ComponentPeer::setWindowLevel(int level)
{
    windowLevel_ = level;
    if (view_)
        view_->setWindowLevel(level);
}

void ComponentPeer::setAlpha(float alpha)
{
    // Values outside 0 to 1 are pulled to the nearer end, so 1.7 is stored and sent as 1.
    alpha_ = std::clamp(alpha, 0.0f, 1.0f);
    if (view_)
        view_->setOpacity(alpha_);
}

void ComponentPeer::setResizable(bool resizable)
{
    // Changes the one bit and keeps the others, so later reads of the style agree with the window.
    styleFlags_ = resizable ? (styleFlags_ | windowIsResizable) : (styleFlags_ & ~windowIsResizable);
    if (view_)
        view_->setResizable(resizable);
}

// A component named as its own owner is treated as having none, and an owner without a peer gives
// the view a null owner. setModal reads this owner, so set it before turning modal on.
void ComponentPeer::setOwnerWindow(Component* owner)
{
    nativeOwner_ = owner == &component_ ? nullptr : owner;
    if (view_) {
        ComponentPeer* ownerPeer = nativeOwner_ ? nativeOwner_->getPeer() : nullptr;
        view_->setOwner(ownerPeer ? ownerPeer->getNativeView() : nullptr);
    }
}

// Only records the owner; the native window is not told, unlike in setOwnerWindow.
void ComponentPeer::setOwnerComponent(Component* owner)
{
    ownerComponent_ = owner == &component_ ? nullptr : owner;
}

// Turns a component's cursor kind into the view's own number. Several kinds share one result, such
// as 6 and 11, which both give 3, and a kind not listed, including the default 2, gives 0.
int ComponentPeer::cursorForKind(int kind)
{
    switch (kind) {
    case 4: return 2;
    case 5: return 9;
    case 6:
    case 11: return 3;
    case 7: return 1;
    case 8: return 4;
    case 9: return 5;
    case 10: return 6;
    case 12:
    case 15: return 7;
    case 13:
    case 14: return 8;
    case 16: return 10;
    default: return 0;
    }
}

void ComponentPeer::updateMouseCursor()
{
    auto& tracker = MouseTracker::getInstance();
    // During a drag the component that took the press decides the cursor, even when the pointer is
    // over another one.
    Component* source = tracker.componentHoldingButton.getComponent();
    if (!contains(source))
        source = tracker.componentUnderMouse.getComponent();
    int kind = 0;
    // Kind 0 passes the question to the parent: a child of kind 0 inside a parent of kind 4 ends
    // with 4, which is cursor 2 for the view. If nobody names a kind, 0 remains.
    for (Component* c = source; c != nullptr && kind == 0; c = c->getParentComponent())
        kind = c->getMouseCursor();
    currentCursor_ = cursorForKind(kind);
    if (view_)
        view_->setMouseCursor(currentCursor_);
}

// ---- input

bool ComponentPeer::contains(const Component* c) const { return c != nullptr && c->getPeer() == this; }

// Falls back to the window's top component, so the result is not null even for a point outside it,
// and callers use it without a check.
Component* ComponentPeer::componentAt(Point<float> position) const
{
    Component* c = component_.getComponentAt(position);
    return c != nullptr ? c : &component_;
}

// Joins the mouse buttons held in this window with the keyboard state from the view. The press and
// release handlers update buttons_ before calling it, or the event would carry the old buttons.
ModifierKeys ComponentPeer::noteModifiers(ModifierState mods)
{
    ModifierKeys::currentModifiers = ModifierKeys(buttons_ | mods.toFlags());
    return ModifierKeys::currentModifiers;
}

// Delivers one event to the target and then to the mouse listeners of the target and its parents.
// Both the current and the press position are converted to the target's space.
void ComponentPeer::sendMouseEvent(Component& target, MouseKind kind, Point<float> peerPosition, ModifierKeys mods,
                                   int clicks)
{
    const Component::SafePointer safeTarget(&target);
    const MouseEvent e(target.getLocalPoint(&component_, peerPosition), mods, &target, &target, secondsSinceStart(),
                       target.getLocalPoint(&component_, downPosition_), downTime_, clicks, dragged_);
    // Everyone receives the same event object, so a listener on a parent sees positions in the
    // target's space and has to convert them if it wants its own.
    const auto deliver = [&](MouseListener& l) {
        switch (kind) {
        case MouseKind::move: l.mouseMove(e); break;
        case MouseKind::enter: l.mouseEnter(e); break;
        case MouseKind::exit: l.mouseExit(e); break;
        case MouseKind::down: l.mouseDown(e); break;
        case MouseKind::drag: l.mouseDrag(e); break;
        case MouseKind::up: l.mouseUp(e); break;
        case MouseKind::doubleClick: l.mouseDoubleClick(e); break;
        }
    };
    // Done before delivery, because the target may no longer exist afterwards.
    if (target.getRepaintsOnMouseActivity())
        target.repaint();
    deliver(target);
    // The target may have deleted itself, and with it this peer (a menu window closed by its own click).
    if (safeTarget.getComponent() == nullptr)
        return;
    // Each level is held by a SafePointer since a listener may delete any component on the path.
    // The walk also ends when the target dies, because the event refers to it.
    for (Component::SafePointer level(&target); safeTarget.getComponent() != nullptr && level.getComponent() != nullptr;
         level = level->getParentComponent()) {
        Component* c = level.getComponent();
        // A copy, as listeners may add or remove entries while it is walked; hasMouseListener
        // below then skips those removed meanwhile.
        const auto entries = c->getMouseListeners();
        for (const auto& entry : entries) {
            if (safeTarget.getComponent() == nullptr || level.getComponent() == nullptr)
                return;
            // Three entries are passed over: one on a parent that did not ask for nested events,
            // the target listening to itself, which already had the event, and one that has been
            // removed.
            if ((c != &target && !entry.wantsEventsForAllNestedChildComponents)
                || entry.listener == static_cast<MouseListener*>(&target) || !c->hasMouseListener(entry.listener))
                continue;
            deliver(*entry.listener);
        }
    }
}

void ComponentPeer::updateComponentUnderMouse(Point<float> position, ModifierKeys mods)
{
    auto& tracker = MouseTracker::getInstance();
    Component* found = ignoresMouse() ? nullptr : componentAt(position);
    // A blocked component counts as nothing under the pointer, so it gets no enter event and no
    // move.
    if (found != nullptr && found->isCurrentlyBlockedByAnotherModalComponent())
        found = nullptr;
    const Component::SafePointer now(found);
    Component* old = tracker.componentUnderMouse.getComponent();
    if (found == old)
        return;
    const std::weak_ptr<bool> alive = aliveToken_;
    // Recorded before the exit is sent, so a handler that asks what is under the mouse gets the
    // new answer. The new component is held safely, because the exit handler may delete it.
    tracker.componentUnderMouse = now;
    // The old component can lie in another window, where this position means nothing; it is then
    // given a point far outside its bounds.
    if (old != nullptr && old->getPeer() != nullptr)
        sendMouseEvent(*old, MouseKind::exit, contains(old) ? position : farAway, mods, 1);
    if (alive.expired())
        return;
    if (Component* c = now.getComponent())
        sendMouseEvent(*c, MouseKind::enter, position, mods, 1);
    if (!alive.expired())
        updateMouseCursor();
}

void ComponentPeer::handleMouseMove(float x, float y, ModifierState mods)
{
    auto& tracker = MouseTracker::getInstance();
    lastPosition_ = {x, y};
    // The window's origin plus the position inside it: 30, 40 in a window at 100, 200 is 130, 240
    // on the screen.
    tracker.lastScreenPosition = lastPosition_ + getScreenPosition();
    const ModifierKeys m = noteModifiers(mods);
    if (buttons_ != 0) {
        const float dx = x - downPosition_.x, dy = y - downPosition_.y;
        // A press becomes a drag beyond a distance of 2. Moving by (1, 1) is about 1.41 and still
        // a click; (2, 1) is about 2.24 and a drag. The flag stays set until the next press, even
        // if the pointer returns.
        if (std::sqrt(dx * dx + dy * dy) > 2.0f)
            dragged_ = true;
        // While a button is held all movement goes to the component that took the press, and no
        // enter or exit is sent. If that component has been deleted, the move is treated as plain
        // hovering.
        if (Component* holder = tracker.componentHoldingButton.getComponent()) {
            sendMouseEvent(*holder, MouseKind::drag, lastPosition_, m, clickCount_);
            return;
        }
    }
    const std::weak_ptr<bool> alive = aliveToken_;
    updateComponentUnderMouse(lastPosition_, m);
    if (alive.expired())
        return;
    // Read again from the tracker, since the enter and exit handlers may have changed it.
    if (Component* under = tracker.componentUnderMouse.getComponent(); contains(under))
        sendMouseEvent(*under, MouseKind::move, lastPosition_, m, 1);
}

namespace {

// Button 1 is the right one and 2 the middle one; every other number counts as the left.
int buttonBit(int button)
{
    return button == 1 ? ModifierKeys::rightButtonModifier
           : button == 2 ? ModifierKeys::middleButtonModifier
                         : ModifierKeys::leftButtonModifier;
}

} // namespace

void ComponentPeer::handleMouseDown(int button, float x, float y, ModifierState mods, int clickCount)
{
    auto& tracker = MouseTracker::getInstance();
    // A component of another window still holding the button means that window never got its release (a
    // menu or dialog opened by the press took it): that hold is over, and this press is the user's next one.
    if (Component* holder = tracker.componentHoldingButton.getComponent(); holder != nullptr && !contains(holder)) {
        tracker.componentHoldingButton = Component::SafePointer();
        if (ComponentPeer* other = holder->getPeer())
            other->buttons_ = 0;
    }
    // Noted before any early return, so the matching release clears the same bit even when the
    // press itself is not delivered.
    buttons_ |= buttonBit(button);
    const ModifierKeys m = noteModifiers(mods);
    // A second button pressed during a hold changes the modifiers but sends no new press.
    if (tracker.componentHoldingButton.getComponent() != nullptr || ignoresMouse())
        return;
    const Point<float> position {x, y};
    // Every press tells where the pointer is, even one that a modal component swallows.
    lastPosition_ = position;
    tracker.lastScreenPosition = position + getScreenPosition();
    Component* target = componentAt(position);
    // The modal component hears of the attempt and the press ends here: no hold begins, so the
    // release will not reach the blocked component either.
    if (target->isCurrentlyBlockedByAnotherModalComponent()) {
        if (Component* modal = ModalComponentManager::getInstance().findTopModalFor(target))
            modal->inputAttemptWhenModal();
        return;
    }
    downPosition_ = position;
    downTime_ = secondsSinceStart();
    clickCount_ = std::max(1, clickCount);
    dragged_ = false;
    // Set before the focus moves and mouseDown runs, so handlers already find the hold in place.
    tracker.componentHoldingButton = target;

    const std::weak_ptr<bool> alive = aliveToken_;
    const Component::SafePointer safeTarget(target);
    if (target->getMouseClickGrabsKeyboardFocus()) {
        // Climbs from the target to the first enabled component that wants the keyboard. With none
        // found, focus is cleared if it lies in this window and left alone if another window has
        // it.
        Component* taker = target;
        while (taker != nullptr && !(taker->getWantsKeyboardFocus() && taker->isEnabled()))
            taker = taker->getParentComponent();
        if (taker != nullptr)
            taker->grabKeyboardFocus();
        else if (contains(Component::getCurrentlyFocusedComponent()))
            Component::clearKeyboardFocus();
        // Focus handlers may have deleted the target or closed the window.
        if (safeTarget.getComponent() == nullptr || alive.expired())
            return;
    }
    sendMouseEvent(*target, MouseKind::down, position, m, clickCount_);
    if (alive.expired() || safeTarget.getComponent() == nullptr)
        return;
    // The double click follows the mouseDown of its second press, as an extra event. A third quick
    // press has a count of 3 and sends only mouseDown.
    if (clickCount_ == 2)
        sendMouseEvent(*target, MouseKind::doubleClick, position, m, 2);
}

void ComponentPeer::handleMouseUp(int button, float x, float y, ModifierState mods)
{
    auto& tracker = MouseTracker::getInstance();
    buttons_ &= ~buttonBit(button);
    const ModifierKeys m = noteModifiers(mods);
    // The hold lasts until the last button is up: with left and right down, releasing left sends
    // nothing and releasing right sends mouseUp.
    if (buttons_ != 0)
        return;
    const Point<float> position {x, y};
    lastPosition_ = position;
    const std::weak_ptr<bool> alive = aliveToken_;
    if (Component* holder = tracker.componentHoldingButton.getComponent()) {
        // Ended before mouseUp is delivered, so a handler that opens a menu or dialog does not
        // leave a stale hold behind.
        tracker.componentHoldingButton = Component::SafePointer();
        sendMouseEvent(*holder, MouseKind::up, position, m, clickCount_);
        if (alive.expired())
            return;
    }
    // Hover was not followed during the drag, so any exit and enter that are due are sent now.
    updateComponentUnderMouse(position, m);
}

void ComponentPeer::handleMouseExit()
{
    // A drag may leave the window and still belongs to the component that took the press.
    if (buttons_ != 0)
        return;
    auto& tracker = MouseTracker::getInstance();
    Component* old = tracker.componentUnderMouse.getComponent();
    tracker.componentUnderMouse = Component::SafePointer();
    // The tracker may name a component of another window, and that window reports its own exit.
    if (contains(old))
        sendMouseEvent(*old, MouseKind::exit, lastPosition_, ModifierKeys::currentModifiers, 1);
}

// ---- files dragged in from other programs

Component* ComponentPeer::fileDropTargetAt(Point<float> position, const std::vector<std::string>& files) const
{
    if (ignoresMouse())
        return nullptr;
    Component* under = componentAt(position);
    if (under->isCurrentlyBlockedByAnotherModalComponent())
        return nullptr;
    // The innermost component that is a file target and says yes wins; one that declines leaves
    // the choice to its parents.
    for (Component* c = under; c != nullptr; c = c->getParentComponent()) {
        auto* target = dynamic_cast<FileDragAndDropTarget*>(c);
        if (target == nullptr)
            continue;
        const Component::SafePointer safe(c);
        const bool interested = target->isInterestedInFileDrag(files);
        // The question may close the window or delete the component: then nobody is asked further.
        if (safe.getComponent() == nullptr)
            return nullptr;
        if (interested)
            return c;
    }
    return nullptr;
}

namespace {

Point<int> filePoint(Component& target, Component& top, Point<float> position)
{
    // Drop targets take whole coordinates, so the converted point is turned into integers within
    // the range of int.
    const Point<float> local = target.getLocalPoint(&top, position);
    return {floatToIntClamped(local.x), floatToIntClamped(local.y)};
}

} // namespace

void ComponentPeer::handleFileDragEnterOrExit(bool entering)
{
    if (!entering) {
        Component* old = fileDragTarget_.getComponent();
        // Cleared before the callback, so a call that comes back in does not send a second exit.
        // The cast of a target deleted meanwhile gives null, and nothing is sent.
        fileDragTarget_ = Component::SafePointer();
        if (auto* target = dynamic_cast<FileDragAndDropTarget*>(old))
            target->fileDragExit(dragFiles_);
        return;
    }
    const std::weak_ptr<bool> alive = aliveToken_;
    // Entering brings no position or files of its own, so the last ones recorded are used.
    Component* found = fileDropTargetAt(lastPosition_, dragFiles_);
    if (alive.expired() || found == nullptr)
        return;
    fileDragTarget_ = Component::SafePointer(found);
    const Point<int> p = filePoint(*found, component_, lastPosition_);
    // The cast cannot fail here, as fileDropTargetAt returns only components that passed the same
    // cast.
    dynamic_cast<FileDragAndDropTarget*>(found)->fileDragEnter(dragFiles_, p.x, p.y);
}

void ComponentPeer::handleFileDragMove(const std::vector<std::string>& files, float x, float y)
{
    dragFiles_ = files;
    const std::weak_ptr<bool> alive = aliveToken_;
    Component* found = fileDropTargetAt({x, y}, dragFiles_);
    if (alive.expired())
        return;
    // Read after the search, because asking components whether they are interested may have
    // deleted the old target.
    Component* old = fileDragTarget_.getComponent();
    if (found != nullptr && found == old) {
        const Point<int> p = filePoint(*found, component_, {x, y});
        dynamic_cast<FileDragAndDropTarget*>(found)->fileDragMove(dragFiles_, p.x, p.y);
        return;
    }
    // The exit handler of the old target may delete the new one. This also covers a null result:
    // the old target is told of the exit and nothing is entered.
    const Component::SafePointer safeFound(found);
    fileDragTarget_ = Component::SafePointer();
    if (auto* target = dynamic_cast<FileDragAndDropTarget*>(old))
        target->fileDragExit(dragFiles_);
    if (alive.expired() || safeFound.getComponent() == nullptr)
        return;
    fileDragTarget_ = safeFound;
    const Point<int> p = filePoint(*found, component_, {x, y});
    dynamic_cast<FileDragAndDropTarget*>(found)->fileDragEnter(dragFiles_, p.x, p.y);
}

void ComponentPeer::handleFilesDropped(const std::vector<std::string>& files, float x, float y)
{
    // Forgotten without a fileDragExit: the receiver hears filesDropped as the end of the drag.
    // The target is looked up again from the drop position and may differ from the last one
    // hovered.
    fileDragTarget_ = Component::SafePointer();
    const std::weak_ptr<bool> alive = aliveToken_;
    Component* found = fileDropTargetAt({x, y}, files);
    if (alive.expired() || found == nullptr)
        return;
    const Point<int> p = filePoint(*found, component_, {x, y});
    dynamic_cast<FileDragAndDropTarget*>(found)->filesDropped(files, p.x, p.y);
}

std::optional<MouseEvent> ComponentPeer::gestureEventAtLastPosition(ModifierKeys mods) const
{
    // Gestures aimed at a blocked component are dropped without any call.
    if (ignoresMouse())
        return std::nullopt;
    Component* target = componentAt(lastPosition_);
    if (target->isCurrentlyBlockedByAnotherModalComponent())
        return std::nullopt;
    // A gesture has no press, so the same point and time serve for both the press and the event,
    // giving a distance and duration of zero.
    const double now = secondsSinceStart();
    const Point<float> local = target->getLocalPoint(&component_, lastPosition_);
    return MouseEvent(local, mods, target, target, now, local, now, 1, false);
}

void ComponentPeer::handleMouseWheel(float dx, float dy, bool isSmooth, ModifierState mods)
{
    // Sent to the component directly, not through sendMouseEvent, so mouse listeners are not
    // called for it. A component that does not override the handler passes it on to its parent.
    if (const auto e = gestureEventAtLastPosition(noteModifiers(mods)))
        e->eventComponent->mouseWheelMove(*e, MouseWheelDetails {dx, dy, false, isSmooth});
}

void ComponentPeer::handleMouseWheelAt(float x, float y, float dx, float dy, bool isSmooth, ModifierState mods)
{
    // The gesture is aimed at the last known position, so that has to be updated first.
    lastPosition_ = {x, y};
    MouseTracker::getInstance().lastScreenPosition = lastPosition_ + getScreenPosition();
    handleMouseWheel(dx, dy, isSmooth, mods);
}

void ComponentPeer::handleMagnify(float factor)
{
    // The view gives no modifiers with this gesture, so the last ones noted are used.
    if (const auto e = gestureEventAtLastPosition(ModifierKeys::currentModifiers))
        e->eventComponent->mouseMagnify(*e, factor);
}

bool ComponentPeer::handleKey(const KeyPress& key, bool isDown, bool)
{
    // Recorded before routing, so the key's state is right even when no component gets the event.
    KeyPress::recordKeyState(key.getKeyCode(), isDown);
    ModifierKeys::currentModifiers = ModifierKeys(buttons_ | key.getModifiers().withoutMouseButtons().getRawFlags());
    const std::weak_ptr<bool> alive = aliveToken_;
    Component* target = Component::getCurrentlyFocusedComponent();
    // Focus is missing or in another window: the window's own component is asked to take it, and
    // its choice, perhaps a child, becomes the target. A temporary or blocked window does not take
    // focus this way.
    if (!contains(target)) {
        target = &component_;
        if (!isTemporary() && !component_.isCurrentlyBlockedByAnotherModalComponent()) {
            component_.grabKeyboardFocus();
            if (alive.expired())
                return false;
            if (Component* now = Component::getCurrentlyFocusedComponent(); contains(now))
                target = now;
        }
    }
    // Keys for a blocked component go to the modal one in front, which may belong to another
    // window.
    if (target->isCurrentlyBlockedByAnotherModalComponent()) {
        target = ModalComponentManager::getInstance().findTopModalFor(target);
        if (target == nullptr)
            return false;
    }
    const Component::SafePointer safeTarget(target);
    // A release skips the key listeners and the hook; keyStateChanged climbs from the target until
    // one returns true.
    if (!isDown) {
        for (Component::SafePointer level(target); level.getComponent() != nullptr;
             level = level->getParentComponent()) {
            if (level->keyStateChanged(false))
                return true;
            if (safeTarget.getComponent() == nullptr)
                return false;
        }
        return false;
    }
    // At each level the listeners come first, then the component, then the same for its parent.
    // The walk ends when the key is used or the target is gone.
    for (Component::SafePointer level(target); level.getComponent() != nullptr; level = level->getParentComponent()) {
        const std::vector<KeyListener*> listeners = level->getKeyListeners();
        for (KeyListener* l : listeners) {
            if (level.getComponent() == nullptr)
                return false;
            // The loop walks a copy, so a listener removed by an earlier one is looked up in the
            // live list before it is called.
            const auto& live = level->getKeyListeners();
            if (std::find(live.begin(), live.end(), l) == live.end())
                continue;
            if (l->keyPressed(key, target))
                return true;
            if (safeTarget.getComponent() == nullptr || alive.expired())
                return false;
        }
        if (level.getComponent() == nullptr)
            return false;
        if (level->keyPressed(key))
            return true;
        if (safeTarget.getComponent() == nullptr || alive.expired())
            return false;
    }
    if (keyHook() && keyHook()(key))
        return true;
    if (alive.expired())
        return false;
    const ModifierKeys mods = key.getModifiers();
    // Reached only when nobody used the key, so a text editor can keep Tab for itself. Shift
    // reverses the direction, while Alt, Command or Ctrl leaves the key unused. Tab counts as used
    // even when there is nothing to focus.
    if (key.getKeyCode() == KeyPress::tabKey && !mods.isAltDown() && !mods.isCommandDown() && !mods.isCtrlDown()) {
        if (Component* holder = Component::getCurrentlyFocusedComponent())
            holder->moveFocusToNeighbour(!mods.isShiftDown());
        else if (Component* first = findFirstFocusable(&component_))
            first->grabKeyboardFocus();
        return true;
    }
    return false;
}

void ComponentPeer::handleModifierKeysChanged(ModifierState mods)
{
    const ModifierKeys m = noteModifiers(mods);
    auto& tracker = MouseTracker::getInstance();
    // The component holding the button comes first, then the one under the pointer. If that one is
    // missing or in another window, the window's own component is told.
    Component* receiver = tracker.componentHoldingButton.getComponent();
    if (receiver == nullptr)
        receiver = tracker.componentUnderMouse.getComponent();
    if (!contains(receiver))
        receiver = &component_;
    receiver->modifierKeysChanged(m);
}

bool ComponentPeer::handleTextInput(const std::string& utf8)
{
    // Control characters are keys, not text; a malformed byte reaches the widgets as U+FFFD.
    std::string text;
    // The loop has no step of its own because utf8Decode moves the index forward. From "a", a tab
    // and "b" the text "ab" remains.
    for (std::size_t at = 0; at < utf8.size();)
        if (const std::uint32_t cp = utf8Decode(utf8, at); cp >= 0x20 && cp != 0x7F)
            appendCodePoint(text, cp);
    Component* focused = Component::getCurrentlyFocusedComponent();
    if (!contains(focused))
        return false;
    // Answered as used, so text typed against a modal box is swallowed and not offered elsewhere.
    if (focused->isCurrentlyBlockedByAnotherModalComponent())
        return true;
    // Input made up of control characters alone is reported as unused, because keyPressed is where
    // those keys are handled.
    if (text.empty())
        return false;
    for (Component::SafePointer level(focused); level.getComponent() != nullptr; level = level->getParentComponent())
        if (level->textInput(text))
            return true;
    return false;
}

void ComponentPeer::handleResized(float width, float height, float scale)
{
    // Stored before the bounds change, so that resized handlers asking for the physical size get
    // the new scale.
    scale_ = scale;
    insideHandleResized_ = true;
    // The view reports fractions and components use whole units: 799.6 becomes 800. The flag
    // around this call stops the size from being sent back to the window.
    component_.setBounds({0, 0, int(std::lround(width)), int(std::lround(height))});
    insideHandleResized_ = false;
    // Needed even when the rounded size stays the same, for instance when only the scale has
    // changed.
    repaint(component_.getLocalBounds());
}

void ComponentPeer::handleActivated(bool active)
{
    if (active) {
        // The desktop gave the keyboard to a window that a box of another window blocks (a click on a
        // floating panel raised it over the box): the box comes back in front and takes the keys.
        if (Component* modal = modalOfAnotherWindow()) {
            const std::weak_ptr<bool> alive = aliveToken_;
            bringModalToFront(*modal, true);
            if (alive.expired())
                return;
        }
        // Focus already inside this window is kept, so returning to it leaves the cursor in the
        // same text field.
        if (!isTemporary() && !component_.isCurrentlyBlockedByAnotherModalComponent()
            && !contains(Component::getCurrentlyFocusedComponent())) {
            const std::weak_ptr<bool> alive = aliveToken_;
            component_.grabKeyboardFocus();
            if (alive.expired())
                return;
        }
        component_.repaint();
    } else if (!isTemporary()) {
        // Keys released while another window had the keyboard never report their release here.
        KeyPress::clearKeyStates();
        // Tells the modal manager that the user has turned to another window. Temporary windows
        // such as menus skip both steps, so closing one does not wipe the key states.
        ModalComponentManager::getInstance().windowDeactivated(&component_);
    }
}

bool ComponentPeer::handleCloseRequest()
{
    const auto* window = dynamic_cast<const TopLevelWindow*>(&component_);
    // A blocked window passes the request to its modal component as an input attempt, unless it is
    // a TopLevelWindow that allows closing while blocked.
    if (!component_.isCurrentlyBlockedByAnotherModalComponent() || (window != nullptr && window->isClosableWhileBlocked()))
        component_.userTriedToCloseWindow();
    else if (Component* modal = ModalComponentManager::getInstance().findTopModalFor(&component_))
        modal->inputAttemptWhenModal();
    // The same answer on each path: closing is left to userTriedToCloseWindow, which may also have
    // deleted this peer, so no member is used after it.
    return false;
}

} // namespace pelorin
