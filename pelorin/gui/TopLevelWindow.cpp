/*
 * Builds desktop windows in layers: size rules, a corner drag handle, a window that opens its own
 * peer, one that hosts a content component, and one with title-bar buttons. The style flags come
 * from a virtual method that the layers extend, so the derived constructors pass false to their
 * base and open the peer from their own body. Size travels both ways: resized() fits the content
 * to the window, and childBoundsChanged() fits the window to the content when that was asked for.
 * Both convert through contentScale(). Peer settings are stored here too, because the peer may be
 * opened later.
 */
#include "pelorin/gui/TopLevelWindow.h"

#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

constexpr int cornerSize = 16;

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int roundToInt(double v) { return int(std::lround(v)); }

} // namespace

// ---- constrainer

void ComponentBoundsConstrainer::setSizeLimits(int minimumWidth, int minimumHeight, int maximumWidth,
                                               int maximumHeight)
{
    // Only stores the limits. A component already on screen keeps its size until its bounds are
    // next checked.
    minW = minimumWidth;
    minH = minimumHeight;
    maxW = maximumWidth;
    maxH = maximumHeight;
}

void ComponentBoundsConstrainer::checkBounds(Rectangle<int>& bounds, const Rectangle<int>& previous,
                                             bool stretchingTop, bool stretchingLeft, bool stretchingBottom,
                                             bool stretchingRight)
{
    // The minimum wins over a smaller maximum.
    int w = std::clamp(bounds.width, minW, std::max(minW, maxW));
    int h = std::clamp(bounds.height, minH, std::max(minH, maxH));
    if (fixedAspectRatio > 0.0) {
        // Height leads when the top or bottom edge moves, or when no edge does; width leads only
        // in a purely sideways drag. With a ratio of 2.0, a corner drag to 300 x 100 gives 200 x
        // 100, and a right-edge drag to the same size gives 300 x 150.
        if (stretchingTop || stretchingBottom || !(stretchingLeft || stretchingRight))
            w = int(double(h) * fixedAspectRatio + 0.5);
        else
            h = int(double(w) / fixedAspectRatio + 0.5);
    }
    // A drag of the left or top edge must leave the opposite edge still, so the origin is worked
    // out from the final size. With previous x 100 and width 200, a new width of 250 puts x at 50.
    if (stretchingLeft)
        bounds.x = previous.x + previous.width - w;
    if (stretchingTop)
        bounds.y = previous.y + previous.height - h;
    bounds.width = w;
    bounds.height = h;
}

// ---- corner

ResizableCornerComponent::ResizableCornerComponent(Component* target, ComponentBoundsConstrainer* constrainer)
    : target_(target), constrainer_(constrainer)
{
    setRepaintsOnMouseActivity(true);
    setMouseCursor(15);
}

void ResizableCornerComponent::paint(Graphics& g)
{
    getLookAndFeel().drawCornerResizer(g, getWidth(), getHeight(), isMouseOver() || isMouseButtonDown(), isDragging_);
}

// Cuts off the upper-left part along a diagonal, so clicks there miss the handle. At a width of 16
// the sum must reach 8: (3, 4) misses and (4, 4) hits.
bool ResizableCornerComponent::hitTest(int x, int y) { return x + y >= getWidth() / 2; }

void ResizableCornerComponent::mouseDown(const MouseEvent&)
{
    // The target is held weakly and may be gone; then no drag begins.
    if (Component* t = target_.getComponent()) {
        boundsAtDragStart_ = t->getBounds();
        isDragging_ = true;
    }
}

void ResizableCornerComponent::mouseDrag(const MouseEvent& e)
{
    Component* t = target_.getComponent();
    if (t == nullptr)
        return;
    // Screen positions are needed because the handle moves with the corner it resizes, which would
    // shift local coordinates under a still pointer.
    const Point<float> now = e.getScreenPosition(), down = e.getMouseDownScreenPosition();
    // Works from the bounds at the start of the drag, so rounding and clamping do not add up over
    // many events. From 400 x 300, a pointer moved by (25, -10) asks for 425 x 290.
    Rectangle<int> r = boundsAtDragStart_;
    // The sum is made in 64 bits, so a huge drag distance cannot overflow int before it is
    // clamped.
    r.width = clampToInt(std::int64_t(r.width) + floatToIntClamped(now.x - down.x));
    r.height = clampToInt(std::int64_t(r.height) + floatToIntClamped(now.y - down.y));
    if (constrainer_ != nullptr)
        constrainer_->checkBounds(r, boundsAtDragStart_, false, false, true, true);
    // Only the size is taken from the checked rectangle; the position stays the target's current
    // one.
    t->setBounds({t->getX(), t->getY(), r.width, r.height});
}

void ResizableCornerComponent::mouseUp(const MouseEvent&)
{
    // paint() passes this flag on, so the handle is redrawn once it is cleared.
    isDragging_ = false;
    repaint();
}

// ---- top-level window

TopLevelWindow::TopLevelWindow(const std::string& name, bool addToDesktop) : Component(name)
{
    setOpaque(true);
    // Inside this constructor the virtual call reaches TopLevelWindow's own flags, not those of a
    // derived class.
    if (addToDesktop)
        this->addToDesktop(getDesktopWindowStyleFlags(), nullptr);
}

int TopLevelWindow::getDesktopWindowStyleFlags() const
{
    // 256 and 512 are not among the bits of 169 (128 + 32 + 8 + 1), so adding them works like a
    // bitwise or.
    return 169 + (useDropShadow_ ? 256 : 0) + (useTransparentWindow_ ? 512 : 0);
}

void TopLevelWindow::setVisible(bool shouldBeVisible)
{
    if (!shouldBeVisible) {
        Component::setVisible(false);
        return;
    }
    // Opening the peer and showing the component may end in this window being deleted, so self is
    // checked after each before a member is used again.
    const SafePointer self(this);
    // The first show opens the peer with the flags as they stand now. A window placed inside a
    // parent component is shown as a plain child.
    if (getParentComponent() == nullptr && getPeer() == nullptr)
        addToDesktop(getDesktopWindowStyleFlags(), nullptr);
    if (self.getComponent() == nullptr)
        return;
    Component::setVisible(true);
    if (self.getComponent() != nullptr)
        toFront(true);
}

void TopLevelWindow::addToDesktop(int styleFlags, void* nativeParent)
{
    const bool transparent = useTransparentWindow_ && nativeParent == nullptr;
    Component::addToDesktop(transparent ? (styleFlags | ComponentPeer::windowIsSemiTransparent) : styleFlags,
                            nativeParent);
    // The owner can be passed on only once the peer exists. setOwnerComponent() merely stores it,
    // so an owner set later waits for the next addToDesktop().
    if (nativeParent == nullptr && isOnDesktop())
        if (Component* owner = ownerComponent_.getComponent())
            getPeer()->setOwnerWindow(owner);
}

// ---- resizable window

ResizableWindow::ResizableWindow(const std::string& name, Colour background, bool addToDesktop)
    : TopLevelWindow(name, false)
{
    // Set before the peer is opened, so that paint() already finds the background colour.
    setColour(backgroundColourId, background);
    if (addToDesktop)
        this->addToDesktop(getDesktopWindowStyleFlags(), nullptr);
}

ResizableWindow::~ResizableWindow()
{
    // The corner goes first, as it points at this window and its constrainer. The content is then
    // unlinked before ownership is dropped: content not owned lives on without a parent, and owned
    // content is deleted once detached.
    resizableCorner_.reset();
    if (Component* content = contentComponent_.getComponent())
        removeChildComponent(content);
    contentComponent_ = SafePointer();
    ownedContent_.reset();
}

int ResizableWindow::getDesktopWindowStyleFlags() const
{
    // Native resizing and the corner handle exclude each other; setResizable() applies the same
    // rule to an open peer.
    return TopLevelWindow::getDesktopWindowStyleFlags()
           | (resizable_ && resizableCorner_ == nullptr ? ComponentPeer::windowIsResizable : 0);
}

float ResizableWindow::contentScale() const
{
    const Component* content = contentComponent_.getComponent();
    if (content == nullptr)
        return 1.0f;
    // Only an even scale counts. Rotation, skew, unequal axes or a factor of 0.01 or less give 1,
    // which also keeps resized() from dividing by almost nothing.
    const AffineTransform& t = content->getTransform();
    return t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat00 > 0.01f && t.mat00 == t.mat11 ? t.mat00 : 1.0f;
}

void ResizableWindow::setContentComponent(Component* content, bool takeOwnership, bool resizeToFit)
{
    const SafePointer self(this);
    Component* current = contentComponent_.getComponent();
    if (content != nullptr && content == current) {
        // Setting the current content again must not delete it: only its ownership and fitting change.
        if (takeOwnership && ownedContent_ == nullptr)
            ownedContent_.reset(content);
        else if (!takeOwnership && ownedContent_ != nullptr)
            static_cast<void>(ownedContent_.release());
    } else {
        if (current != nullptr)
            removeChildComponent(current);
        // Cleared before the old content is deleted, so a layout during the deletion finds no
        // content. The deletion may take this window with it, hence the check that follows.
        contentComponent_ = SafePointer();
        ownedContent_.reset();
        if (self.getComponent() == nullptr)
            return;
        contentComponent_ = content;
        if (takeOwnership && content != nullptr)
            ownedContent_.reset(content);
    }
    resizeToFitContent_ = resizeToFit;
    if (content != nullptr && content->getParentComponent() != this)
        addAndMakeVisible(*content, 0);
    if (self.getComponent() == nullptr)
        return;
    const float s = contentScale();
    // Content without a size cannot set the window's, so it is laid out to the present window
    // instead. Content of 400 x 300 at scale 1.5 makes the window 600 x 450.
    if (resizeToFit && content != nullptr && content->getWidth() >= 1 && content->getHeight() >= 1)
        setBounds({getX(), getY(), roundToInt(double(content->getWidth()) * s),
                   roundToInt(double(content->getHeight()) * s)});
    else
        resized();
}

void ResizableWindow::clearContentComponent()
{
    if (Component* content = contentComponent_.getComponent())
        removeChildComponent(content);
    contentComponent_ = SafePointer();
    ownedContent_.reset();
}

void ResizableWindow::setResizable(bool resizable, bool useCornerResizer)
{
    resizable_ = resizable;
    if (resizable && useCornerResizer) {
        if (resizableCorner_ == nullptr) {
            resizableCorner_ = std::make_unique<ResizableCornerComponent>(this, &constrainer_);
            addAndMakeVisible(*resizableCorner_, -1);
            resizableCorner_->setAlwaysOnTop(true, 0);
        }
    } else {
        resizableCorner_.reset();
    }
    // Flags are read when a peer is opened, so one already open has to be told directly.
    if (ComponentPeer* p = getPeer(); p != nullptr && getParentComponent() == nullptr)
        p->setResizable(resizable_ && resizableCorner_ == nullptr);
    // Gives a new corner its place.
    resized();
}

void ResizableWindow::setResizeLimits(int minW, int minH, int maxW, int maxH)
{
    constrainer_.setSizeLimits(minW, minH, maxW, maxH);
    if (isOnDesktop())
        getPeer()->setMinimumSize(minW, minH);
    // The inner max keeps std::clamp valid when the maximum is below the minimum. With a fixed
    // ratio the width follows the height: 200 at 1.5 gives 300.
    const int h = std::clamp(getHeight(), minH, std::max(minH, maxH));
    const int w = constrainer_.fixedAspectRatio > 0.0 ? int(double(h) * constrainer_.fixedAspectRatio + 0.5)
                                                      : std::clamp(getWidth(), minW, std::max(minW, maxW));
    setBounds({getX(), getY(), w, h});
}

void ResizableWindow::setMinimised(bool shouldMinimise)
{
    // Without a peer the request is dropped, not kept for later.
    if (isOnDesktop())
        getPeer()->setMinimised(shouldMinimise);
}

bool ResizableWindow::isMinimised() const { return isOnDesktop() && getPeer()->isMinimised(); }

void ResizableWindow::setFullScreen(bool shouldBeFullScreen)
{
    if (isOnDesktop())
        getPeer()->setFullScreen(shouldBeFullScreen);
}

bool ResizableWindow::isFullScreen() const { return isOnDesktop() && getPeer()->isFullScreen(); }

void ResizableWindow::paint(Graphics& g) { g.fillAll(findColour(backgroundColourId, false)); }

void ResizableWindow::resized()
{
    if (Component* content = contentComponent_.getComponent()) {
        const double s = contentScale();
        // The content's bounds are set before its transform applies, so a 600 wide window at scale
        // 1.5 gives it 400.
        content->setBounds({0, 0, roundToInt(getWidth() / s), roundToInt(getHeight() / s)});
    }
    if (resizableCorner_ != nullptr)
        resizableCorner_->setBounds({getWidth() - cornerSize, getHeight() - cornerSize, cornerSize, cornerSize});
    // Limits and ratio set before the peer was opened reach it here.
    if (isOnDesktop()) {
        if (constrainer_.minW > 0)
            getPeer()->setMinimumSize(constrainer_.minW, constrainer_.minH);
        getPeer()->setFixedAspectRatio(constrainer_.fixedAspectRatio);
    }
}

void ResizableWindow::childBoundsChanged(Component* child)
{
    Component* content = contentComponent_.getComponent();
    if (child != content || content == nullptr || !resizeToFitContent_)
        return;
    const double s = contentScale();
    const int w = roundToInt(content->getWidth() * s), h = roundToInt(content->getHeight() * s);
    // Ends the loop between the two directions: setBounds() can lead to resized(), which sets the
    // content's bounds and may call back here.
    if (w != getWidth() || h != getHeight())
        setBounds({getX(), getY(), w, h});
}

// ---- document window

DocumentWindow::DocumentWindow(const std::string& name, Colour background, int requiredButtons, bool addToDesktop)
    : ResizableWindow(name, background, false), requiredButtons_(requiredButtons)
{
    if (addToDesktop)
        this->addToDesktop(getDesktopWindowStyleFlags(), nullptr);
}

int DocumentWindow::getDesktopWindowStyleFlags() const
{
    int f = ResizableWindow::getDesktopWindowStyleFlags();
    // Replaces the three button bits: minimise is 32, maximise 64 and close 128. Buttons 5
    // (minimise and close) give 160.
    f = (f & ~0xE0) | ((requiredButtons_ * 32) & 0xFF);
    if (!useNativeTitleBar_)
        f &= ~ComponentPeer::windowHasTitleBar;
    return f;
}

void DocumentWindow::setUsingNativeTitleBar(bool useNative)
{
    if (useNative == useNativeTitleBar_)
        return;
    useNativeTitleBar_ = useNative;
    // An open window is added again with fresh flags. The no-view bit is carried over from the
    // peer, so a window without a view stays without one.
    if (isOnDesktop())
        addToDesktop((getPeer()->getStyleFlags() & ComponentPeer::windowHasNoView) | getDesktopWindowStyleFlags(),
                     nullptr);
}

} // namespace pelorin
