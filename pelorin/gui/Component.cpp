/*
 * Implements a tree of components in which a parent lists its children from back to front without
 * owning them, and a root may hold a peer that ties the tree to a window. Repaint requests climb
 * to the root's peer, mapped and clipped at each level, while painting and hit-testing walk down
 * from parent to child. Keyboard focus is a single weak reference shared by all trees. Callbacks
 * may delete the very component that is notifying, so many methods keep a SafePointer to
 * themselves and test it before touching members again. Setters store the new state before they
 * notify, so callbacks read the new values.
 */
#include "pelorin/gui/Component.h"

#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/ModalComponentManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace pelorin {

namespace {

// One holder for the whole process, whichever window it sits in. Being weak, it reads as null once
// that component is destroyed.
Component::SafePointer& focusHolder()
{
    static Component::SafePointer holder;
    return holder;
}

// Must be taken before the first callback: the weak copies notice deletions, and the copy stays
// valid while the live list changes.
std::vector<Component::SafePointer> safeCopy(const std::vector<Component*>& list)
{
    return {list.begin(), list.end()};
}

// Calls f on each child of a copy of the list, skipping deleted children and stopping as soon as the
// parent itself is deleted; answers whether the parent still lives.
template <typename F>
bool forEachLiveChild(Component& parent, F f)
{
    const Component::SafePointer self(&parent);
    for (auto& child : safeCopy(parent.getChildren())) {
        if (self.getComponent() == nullptr)
            return false;
        if (Component* c = child.getComponent())
            f(*c);
    }
    return self.getComponent() != nullptr;
}

// lround takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
Point<int> roundPoint(Point<float> p) { return {int(std::lround(p.x)), int(std::lround(p.y))}; }

// The ancestors of c from its parent up, held so that a deletion during the calls is noticed.
std::vector<Component::SafePointer> ancestorsOf(const Component& c)
{
    std::vector<Component::SafePointer> chain;
    for (Component* a = c.getParentComponent(); a != nullptr; a = a->getParentComponent())
        chain.emplace_back(a);
    return chain;
}

// The chain is complete before the first call, so a callback that moves or deletes components
// cannot derail the walk, and c itself is not touched after that.
void tellAncestorsFocusChanged(const Component& c)
{
    for (auto& a : ancestorsOf(c))
        if (Component* live = a.getComponent())
            live->focusOfChildComponentChanged(Component::focusChangedDirectly);
}

} // namespace

// The comparison is exact, so callers take their integer shortcuts only for a true identity. A
// matrix with mat00 = 1.001 goes through float arithmetic.
bool isIdentityTransform(const AffineTransform& t)
{
    return t.mat00 == 1.0f && t.mat01 == 0.0f && t.mat02 == 0.0f && t.mat10 == 0.0f && t.mat11 == 1.0f
           && t.mat12 == 0.0f;
}

Component::Component() : selfReference_(std::make_shared<Component*>(this)) {}

Component::Component(std::string name) : name_(std::move(name)), selfReference_(std::make_shared<Component*>(this)) {}

Component::~Component()
{
    // Listeners hear of the deletion first, while tree, peer and liveness cell are still intact.
    // Destructors of derived classes have already run by now.
    callComponentListeners([this](ComponentListener& l) { l.componentBeingDeleted(*this); });
    auto& modal = ModalComponentManager::getInstance();
    modal.dismissDependants(this, true);
    if (modal.isModal(this))
        modal.componentDeleted(this);
    // Focus is dropped without a focusLost call, since the holder may be this half-destroyed
    // component.
    clearFocusSilentlyIfInside(*this);
    *selfReference_ = nullptr;
    // The liveness cell is cleared by now, so weak pointers to this component read null during the
    // parent's notifications. internalHierarchyChanged therefore stops early for it, and the
    // children are told separately below.
    if (parent_ != nullptr)
        parent_->removeChildComponent(this);
    // Children are not owned: they are detached and notified, not deleted. The loop runs on a copy
    // because a notification may delete siblings.
    for (Component* child : std::vector<Component*>(children_)) {
        // A child deleted by an earlier child's notification has left the list already.
        if (std::find(children_.begin(), children_.end(), child) == children_.end())
            continue;
        child->parent_ = nullptr;
        child->internalHierarchyChanged();
    }
    children_.clear();
    // The peer was built with a reference to this component, so it goes while the members still
    // exist.
    peer_.reset();
}

// Works on a copy, so callbacks may add or remove listeners: one removed during the round is
// skipped, one added waits for the next notification. The last listener may delete the component,
// so a caller that goes on using members needs its own check.
template <typename Call>
void Component::callComponentListeners(Call call)
{
    if (componentListeners_.empty())
        return;
    const SafePointer self(this);
    const std::vector<ComponentListener*> copy = componentListeners_;
    for (ComponentListener* l : copy) {
        // In the destructor this runs before the liveness cell is cleared, so the check still works there.
        if (self.getComponent() == nullptr)
            return;
        if (std::find(componentListeners_.begin(), componentListeners_.end(), l) != componentListeners_.end())
            call(*l);
    }
}

// By default the wheel passes up to the parent, with the event translated at each step. isEnabled
// looks at the whole chain, so a disabled ancestor anywhere above ends the journey at once.
void Component::mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel)
{
    if (parent_ != nullptr && parent_->isEnabled())
        parent_->mouseWheelMove(e.getEventRelativeTo(parent_), wheel);
}

void Component::mouseMagnify(const MouseEvent& e, float scaleFactor)
{
    if (parent_ != nullptr && parent_->isEnabled())
        parent_->mouseMagnify(e.getEventRelativeTo(parent_), scaleFactor);
}

// Unlike wheel and magnify events, this one also climbs through disabled parents.
void Component::modifierKeysChanged(ModifierKeys modifiers)
{
    if (parent_ != nullptr)
        parent_->modifierKeysChanged(modifiers);
}

void Component::inputAttemptWhenModal() { toFront(true); }

std::unique_ptr<AccessibilityHandler> Component::createAccessibilityHandler()
{
    return std::make_unique<AccessibilityHandler>(*this, AccessibilityHandler::plainComponentRole);
}

// ---- tree

std::size_t Component::insertionLimit(bool forAlwaysOnTop) const
{
    // Later in the list means nearer the front. An ordinary child goes below the run of
    // always-on-top children at the end: in [a, b, T] its highest index is 2, while a topmost
    // child may go to 3.
    std::size_t n = children_.size();
    if (!forAlwaysOnTop)
        while (n > 0 && children_[n - 1]->alwaysOnTop_)
            --n;
    return n;
}

void Component::addChildComponent(Component& child, int zOrder)
{
    // Adding a child to the parent it already has changes nothing, not even its z-order.
    if (&child == this || child.parent_ == this)
        return;
    // A component sits either in a parent or in a window of its own, so it leaves the old place
    // before it enters the new one.
    if (child.parent_ != nullptr)
        child.parent_->removeChildComponent(&child);
    else if (child.peer_ != nullptr)
        child.removeFromDesktop();
    child.parent_ = this;
    const std::size_t n = insertionLimit(child.alwaysOnTop_);
    // A negative or too large zOrder means as far forward as allowed. With a limit of 2, both -1
    // and 9 give index 2, while 0 puts the child at the back.
    const std::size_t index = zOrder >= 0 && std::size_t(zOrder) < n ? std::size_t(zOrder) : n;
    children_.insert(children_.begin() + std::ptrdiff_t(index), &child);
    // This repaint climbs through the parent link, so it has to follow the assignment of parent_.
    if (child.visible_)
        child.internalRepaint(child.getLocalBounds());
    const SafePointer self(this);
    // The child's subtree hears first, then this parent, then the listeners. child is not used
    // after this call, and the parent itself may be gone too, hence the check.
    child.internalHierarchyChanged();
    if (self.getComponent() == nullptr)
        return;
    childrenChanged();
    if (self.getComponent() != nullptr)
        callComponentListeners([this](ComponentListener& l) { l.componentChildrenChanged(*this); });
}

void Component::addAndMakeVisible(Component& child, int zOrder)
{
    // Visible first, so that addChildComponent finds the flag set and repaints the child in its
    // new place.
    child.setVisible(true);
    addChildComponent(child, zOrder);
}

void Component::removeChildComponent(Component* child)
{
    const int index = getIndexOfChildComponent(child);
    if (index >= 0)
        removeChildComponentAt(index);
}

// Answers null for an index out of range. Nothing is deleted here: the child only loses its
// parent.
Component* Component::removeChildComponentAt(int index)
{
    if (index < 0 || index >= int(children_.size()))
        return nullptr;
    Component* child = children_[std::size_t(index)];
    if (child->visible_) {
        // The area must be worked out while the child is still in place. It is the parent that has
        // to repaint what the child covered.
        const Rectangle<int> covered = child->getBoundsInParent().getIntersection(getLocalBounds());
        internalRepaint(covered);
    }
    const SafePointer self(this);
    // If focus lies in the departing subtree it is simply dropped: no focusLost call is made and
    // the parent does not inherit it.
    if (Component* holder = focusHolder().getComponent(); holder == child || child->isParentOf(holder)) {
        focusHolder() = SafePointer();
        child->internalRepaint(child->getLocalBounds());
        if (self.getComponent() == nullptr)
            return child;
    }
    MouseTracker::getInstance().componentRemoved(child);
    // Notifications above cannot reorder the list, but find the child again to stay safe.
    const auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end())
        children_.erase(it);
    // The link is cut before the notification, so callbacks already see the child as the root of
    // its own tree.
    child->parent_ = nullptr;
    child->internalHierarchyChanged();
    if (self.getComponent() == nullptr)
        return child;
    childrenChanged();
    if (self.getComponent() != nullptr)
        callComponentListeners([this](ComponentListener& l) { l.componentChildrenChanged(*this); });
    return child;
}

void Component::removeAllChildren()
{
    // Children leave from the back, so no later child has to shift down.
    while (!children_.empty())
        removeChildComponentAt(int(children_.size()) - 1);
}

Component* Component::getChildComponent(int index) const
{
    return index >= 0 && index < int(children_.size()) ? children_[std::size_t(index)] : nullptr;
}

int Component::getIndexOfChildComponent(const Component* child) const
{
    const auto it = std::find(children_.begin(), children_.end(), child);
    return it == children_.end() ? -1 : int(it - children_.begin());
}

Component* Component::getTopLevelComponent() const
{
    const Component* c = this;
    while (c->parent_ != nullptr)
        c = c->parent_;
    return const_cast<Component*>(c);
}

// Strict ancestry: a component is not its own parent. Null answers false, which callers rely on
// when they pass a focus holder that may be null.
bool Component::isParentOf(const Component* other) const
{
    for (const Component* c = other != nullptr ? other->parent_ : nullptr; c != nullptr; c = c->parent_)
        if (c == this)
            return true;
    return false;
}

// Tells the whole subtree, each parent before its children, because a new parent or window at the
// top changes the surroundings of every descendant.
void Component::internalHierarchyChanged()
{
    const SafePointer self(this);
    parentHierarchyChanged();
    if (self.getComponent() == nullptr)
        return;
    callComponentListeners([this](ComponentListener& l) { l.componentParentHierarchyChanged(*this); });
    forEachLiveChild(*this, [](Component& c) { c.internalHierarchyChanged(); });
}

void Component::toFront(bool shouldGrabFocus)
{
    const SafePointer self(this);
    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        // Taken out before the limit is counted, so the component does not count itself. Raising A
        // in [A, B, T] leaves [B, T], whose limit is 1, and gives [B, A, T].
        siblings.erase(std::find(siblings.begin(), siblings.end(), this));
        const std::size_t index = parent_->insertionLimit(alwaysOnTop_);
        siblings.insert(siblings.begin() + std::ptrdiff_t(index), this);
        internalRepaint(getLocalBounds());
        // A mere change of order calls childrenChanged, but not the parent's
        // componentChildrenChanged listeners.
        parent_->childrenChanged();
        if (self.getComponent() == nullptr)
            return;
    } else if (peer_ != nullptr) {
        peer_->toFront(shouldGrabFocus);
    }
    // The root of a window may ask for focus even if it does not want it itself, because
    // grabKeyboardFocus then looks for a focusable descendant.
    if (shouldGrabFocus && (wantsKeyboardFocus_ || (parent_ == nullptr && peer_ != nullptr))) {
        grabKeyboardFocus();
        if (self.getComponent() == nullptr)
            return;
    }
    broughtToFront();
    if (self.getComponent() != nullptr)
        callComponentListeners([this](ComponentListener& l) { l.componentBroughtToFront(*this); });
}

void Component::setAlwaysOnTop(bool onTop, std::uint8_t level)
{
    if (onTop == alwaysOnTop_ && level == alwaysOnTopLevel_)
        return;
    // Stored before anything else, since toFront reads the flag through insertionLimit.
    alwaysOnTop_ = onTop;
    alwaysOnTopLevel_ = level;
    if (peer_ != nullptr) {
        // Level 0 is kept for ordinary windows, so topmost levels are shifted up by one: level 0
        // gives 1 and level 2 gives 3.
        peer_->setWindowLevel(onTop ? int(level) + 1 : 0);
        peer_->setAlpha(alpha_);
    } else if (onTop) {
        // Without a window, turning the flag on raises the component above ordinary siblings.
        // Turning it off leaves the order as it is.
        toFront(false);
    }
}

// ---- geometry

void Component::setBounds(Rectangle<int> r)
{
    // Negative sizes count as zero, before the comparison with the current bounds.
    r.width = std::max(0, r.width);
    r.height = std::max(0, r.height);
    const bool wasMoved = r.x != bounds_.x || r.y != bounds_.y;
    const bool wasResized = r.width != bounds_.width || r.height != bounds_.height;
    if (!wasMoved && !wasResized)
        return;
    // The old area is repainted before bounds_ changes and the new one after, otherwise a moved
    // component would leave its picture behind.
    if (visible_ && parent_ != nullptr)
        parent_->internalRepaint(getBoundsInParent().getIntersection(parent_->getLocalBounds()));
    bounds_ = r;
    // Only a new size drops the cached picture. A pure move keeps it, as the image holds the
    // component in its own coordinates.
    if (wasResized && cachedImage_ != nullptr) {
        cachedImage_->image = Image();
        cachedImage_->dirty.clear();
    }
    if (visible_)
        internalRepaint(getLocalBounds());
    // The window hears first, then resized and the children, then moved, the parent, and last the
    // listeners. Layout done in resized is thus finished when outsiders are told.
    const SafePointer self(this);
    if (peer_ != nullptr)
        peer_->handleBoundsChanged(wasMoved, wasResized);
    if (wasResized) {
        resized();
        if (self.getComponent() == nullptr)
            return;
        if (!forEachLiveChild(*this, [](Component& c) { c.parentSizeChanged(); }))
            return;
    }
    if (self.getComponent() == nullptr)
        return;
    if (wasMoved) {
        moved();
        if (self.getComponent() == nullptr)
            return;
    }
    if (parent_ != nullptr) {
        parent_->childBoundsChanged(this);
        if (self.getComponent() == nullptr)
            return;
    }
    callComponentListeners([&](ComponentListener& l) { l.componentMovedOrResized(*this, wasMoved, wasResized); });
}

void Component::setSizeCentred(int width, int height)
{
    // Without a parent the position stays as it was. A child larger than its parent gets a
    // negative origin: width 150 in a parent of 100 gives x = -25.
    int x = bounds_.x, y = bounds_.y;
    if (parent_ != nullptr) {
        x = (parent_->getWidth() - width) / 2;
        y = (parent_->getHeight() - height) / 2;
    }
    setBounds({x, y, width, height});
}

void Component::setTransform(const AffineTransform& t)
{
    if (t.mat00 == transform_.mat00 && t.mat01 == transform_.mat01 && t.mat02 == transform_.mat02
        && t.mat10 == transform_.mat10 && t.mat11 == transform_.mat11 && t.mat12 == transform_.mat12)
        return;
    // This covers the old area under the old matrix. The repaint after the assignment covers the
    // new one.
    if (visible_ && parent_ != nullptr)
        parent_->internalRepaint(getBoundsInParent().getIntersection(parent_->getLocalBounds()));
    transform_ = t;
    repaint();
}

// The transform acts about the component's own top left corner and the position is added
// afterwards. Bounds {10, 20, 30, 40} under a scale of 2 give {10, 20, 60, 80}. A rotated
// component answers with its enclosing box.
Rectangle<int> Component::getBoundsInParent() const
{
    if (isIdentityTransform(transform_))
        return bounds_;
    const Rectangle<float> local {0.0f, 0.0f, float(bounds_.width), float(bounds_.height)};
    Rectangle<int> r = local.transformedBy(transform_).getSmallestIntegerContainer();
    r.x += bounds_.x;
    r.y += bounds_.y;
    return r;
}

// Transform first, then offset. With a scale of 2 at position (10, 20), the point (5, 5) becomes
// (10, 10) and then (20, 30).
Point<float> Component::toParentSpace(Point<float> p) const
{
    if (!isIdentityTransform(transform_))
        p = transform_.transformPoint(p);
    return {p.x + float(bounds_.x), p.y + float(bounds_.y)};
}

// The exact reverse of toParentSpace, so the steps swap order: (20, 30) loses the offset to become
// (10, 10), then the inverse scale gives (5, 5). Change the two together.
Point<float> Component::fromParentSpace(Point<float> p) const
{
    p = {p.x - float(bounds_.x), p.y - float(bounds_.y)};
    if (!isIdentityTransform(transform_))
        p = transform_.inverted().transformPoint(p);
    return p;
}

Rectangle<int> Component::getScreenBounds() const
{
    // Only the corner is mapped. Width and height are the component's own, without any transform.
    const Point<int> topLeft = localPointToGlobal(Point<int> {0, 0});
    return {topLeft.x, topLeft.y, bounds_.width, bounds_.height};
}

Point<float> Component::localPointToGlobal(Point<float> p) const
{
    // The walk stops at the root, whose own bounds_ position is not added: the peer's screen
    // position takes its place. Without a peer the result is relative to the root.
    const Component* c = this;
    for (; c->parent_ != nullptr; c = c->parent_)
        p = c->toParentSpace(p);
    if (c->peer_ != nullptr)
        p = p + c->peer_->getScreenPosition();
    return p;
}

Point<int> Component::localPointToGlobal(Point<int> p) const
{
    return roundPoint(localPointToGlobal(Point<float> {float(p.x), float(p.y)}));
}

// A null source means that p is in screen coordinates. The point first climbs from the source to a
// root, then descends to this component.
Point<float> Component::getLocalPoint(const Component* source, Point<float> p) const
{
    if (source == this)
        return p;
    const Component* root = getTopLevelComponent();
    if (source != nullptr) {
        const Component* c = source;
        for (; c->parent_ != nullptr; c = c->parent_)
            p = c->toParentSpace(p);
        // Within one tree both paths meet at the shared root, so no window is needed. Only
        // separate trees go by way of the screen.
        if (c != root) {
            if (c->peer_ != nullptr)
                p = p + c->peer_->getScreenPosition();
            if (root->peer_ != nullptr)
                p = p - root->peer_->getScreenPosition();
        }
    } else if (root->peer_ != nullptr) {
        p = p - root->peer_->getScreenPosition();
    }
    // The path is gathered from this component upwards but applied from the outermost level
    // inwards, since each step expects a point in the space of that level's parent.
    std::vector<const Component*> chain;
    for (const Component* c = this; c->parent_ != nullptr; c = c->parent_)
        chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        p = (*it)->fromParentSpace(p);
    return p;
}

Point<int> Component::getLocalPoint(const Component* source, Point<int> p) const
{
    return roundPoint(getLocalPoint(source, Point<float> {float(p.x), float(p.y)}));
}

Rectangle<int> Component::getLocalArea(const Component* source, Rectangle<int> area) const
{
    // Two opposite corners are mapped and then rounded outwards, so edges at 1.2 and 3.1 become 1
    // and 4. Taking min and max keeps the result in order when a transform mirrors the area.
    const Point<float> a = getLocalPoint(source, Point<float> {float(area.x), float(area.y)});
    const Point<float> b = getLocalPoint(source, Point<float> {float(area.getRight()), float(area.getBottom())});
    return Rectangle<int>::fromEdges(std::int64_t(std::floor(std::min(a.x, b.x))),
                                     std::int64_t(std::floor(std::min(a.y, b.y))),
                                     std::int64_t(std::ceil(std::max(a.x, b.x))),
                                     std::int64_t(std::ceil(std::max(a.y, b.y))));
}

Point<int> Component::getMousePositionRelative() const
{
    const Point<float> screen = MouseTracker::getInstance().lastScreenPosition;
    // The screen position is floored first, because a pointer at 10.9 is still on pixel 10, which
    // rounding alone would turn into 11.
    return roundPoint(getLocalPoint(nullptr, Point<float> {std::floor(screen.x), std::floor(screen.y)}));
}

// Expects a point already inside the bounds, as containsPoint ensures. A component that refuses
// clicks itself still counts as hit wherever a visible child is hit, so getComponentAt can reach
// that child.
bool Component::hitTest(int x, int y)
{
    if (allowClicks_)
        return true;
    for (Component* child : children_) {
        if (!child->visible_)
            continue;
        const Point<float> p = child->fromParentSpace({float(x), float(y)});
        if (p.x >= 0 && p.y >= 0 && p.x < float(child->bounds_.width) && p.y < float(child->bounds_.height)
            && child->hitTest(int(std::floor(p.x)), int(std::floor(p.y))))
            return true;
    }
    return false;
}

bool Component::containsPoint(Point<float> p)
{
    // Left and top edges are inside, right and bottom are outside, so a zero-sized component
    // contains nothing. In this negated form a NaN coordinate also answers false before it reaches
    // the casts to int.
    if (!(p.x >= 0 && p.y >= 0 && p.x < float(bounds_.width) && p.y < float(bounds_.height)))
        return false;
    return hitTest(int(std::floor(p.x)), int(std::floor(p.y)));
}

Component* Component::getComponentAt(Point<float> p)
{
    // A child sticking out of its parent is not found there, because the parent's own bounds are
    // tested first.
    if (!visible_ || !containsPoint(p))
        return nullptr;
    if (allowClicksOnChildren_) {
        // Children are tried from the back of the list, so the one painted last, on top, wins.
        for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
            Component* child = *it;
            if (!child->visible_)
                continue;
            if (Component* found = child->getComponentAt(child->fromParentSpace(p)))
                return found;
        }
    }
    // Null lets the caller go on to siblings behind this component.
    return allowClicks_ ? this : nullptr;
}

void Component::setInterceptsMouseClicks(bool allowClicks, bool allowClicksOnChildren)
{
    allowClicks_ = allowClicks;
    allowClicksOnChildren_ = allowClicksOnChildren;
}

// ---- visibility, enablement, name

void Component::clearFocusSilentlyIfInside(const Component& c)
{
    // A null holder matches neither test, so nothing happens when nobody has focus.
    Component* holder = focusHolder().getComponent();
    if (holder == &c || c.isParentOf(holder))
        focusHolder() = SafePointer();
}

// Must run after visible_ or enabled_ has been cleared, so that the parent's search for a new
// holder passes over this subtree. A root has nobody to pass focus to and just drops it.
void Component::giveAwayFocusOnHideOrDisable()
{
    Component* holder = focusHolder().getComponent();
    if (holder != this && !isParentOf(holder))
        return;
    if (parent_ != nullptr)
        parent_->grabKeyboardFocus();
    else
        focusHolder() = SafePointer();
}

void Component::setVisible(bool shouldBeVisible)
{
    if (visible_ == shouldBeVisible)
        return;
    const SafePointer self(this);
    if (shouldBeVisible) {
        // The flag comes before the repaint, which gives up at an invisible component.
        visible_ = true;
        internalRepaint(getLocalBounds());
    } else {
        // The parent is asked, since it must paint what now shows in place of the hidden
        // component.
        if (parent_ != nullptr)
            parent_->internalRepaint(getBoundsInParent().getIntersection(parent_->getLocalBounds()));
        visible_ = false;
        giveAwayFocusOnHideOrDisable();
        if (self.getComponent() == nullptr)
            return;
    }
    if (peer_ != nullptr)
        peer_->setVisible(shouldBeVisible);
    visibilityChanged();
    if (self.getComponent() != nullptr)
        callComponentListeners([this](ComponentListener& l) { l.componentVisibilityChanged(*this); });
}

bool Component::isShowing() const
{
    // Every component up to the root must be visible and the root must have a window. A tree with
    // all flags set but no peer is not showing.
    const Component* c = this;
    for (; c != nullptr; c = c->parent_) {
        if (!c->visible_)
            return false;
        if (c->parent_ == nullptr)
            return c->peer_ != nullptr;
    }
    return false;
}

void Component::setEnabled(bool shouldBeEnabled)
{
    if (enabled_ == shouldBeEnabled)
        return;
    enabled_ = shouldBeEnabled;
    const SafePointer self(this);
    if (!shouldBeEnabled) {
        giveAwayFocusOnHideOrDisable();
        if (self.getComponent() == nullptr)
            return;
    }
    sendEnablementChangeMessage();
    if (self.getComponent() != nullptr)
        repaint();
}

// Goes down the whole subtree: the descendants' own flags are unchanged, but isEnabled reads the
// ancestors, so its answer may have changed for them.
void Component::sendEnablementChangeMessage()
{
    const SafePointer self(this);
    enablementChanged();
    if (self.getComponent() == nullptr)
        return;
    callComponentListeners([this](ComponentListener& l) { l.componentEnablementChanged(*this); });
    forEachLiveChild(*this, [](Component& c) { c.sendEnablementChangeMessage(); });
}

bool Component::isEnabled() const
{
    for (const Component* c = this; c != nullptr; c = c->parent_)
        if (!c->enabled_)
            return false;
    return true;
}

void Component::setName(const std::string& newName)
{
    if (newName == name_)
        return;
    name_ = newName;
    if (peer_ != nullptr)
        peer_->setTitle(name_);
    callComponentListeners([this](ComponentListener& l) { l.componentNameChanged(*this); });
}

void Component::setAlpha(float newAlpha)
{
    newAlpha = std::clamp(newAlpha, 0.0f, 1.0f);
    if (newAlpha == alpha_)
        return;
    alpha_ = newAlpha;
    // With a window the value goes to the peer. A child has to be painted again, because its
    // parent applies the alpha while drawing it.
    if (peer_ != nullptr)
        peer_->setAlpha(alpha_);
    else
        repaint();
}

// ---- colours and look-and-feel

void Component::setColour(int colourId, Colour colour)
{
    // Only a colour already stored here counts as unchanged. One that merely equals the inherited
    // colour is still stored, and from then on it hides changes made further up.
    const auto it = colours_.find(colourId);
    if (it != colours_.end() && it->second == colour)
        return;
    colours_[colourId] = colour;
    repaint();
    colourChanged();
}

Colour Component::findColour(int colourId, bool inheritFromParent) const
{
    // Remembers where the search ended. Without inheritance that is this component; with it, the
    // root, so the root's look-and-feel answers when no component on the way has the colour.
    const Component* last = this;
    for (const Component* c = this; c != nullptr; c = inheritFromParent ? c->parent_ : nullptr) {
        const auto it = c->colours_.find(colourId);
        if (it != c->colours_.end())
            return it->second;
        last = c;
    }
    return last->getLookAndFeel().findColour(colourId);
}

void Component::setLookAndFeel(LookAndFeel* newLookAndFeel)
{
    if (newLookAndFeel == lookAndFeel_)
        return;
    lookAndFeel_ = newLookAndFeel;
    sendLookAndFeelChange();
}

LookAndFeel& Component::getLookAndFeel() const
{
    // The nearest one set on the way up wins; a null pointer means that the component inherits.
    for (const Component* c = this; c != nullptr; c = c->parent_)
        if (c->lookAndFeel_ != nullptr)
            return *c->lookAndFeel_;
    return LookAndFeel::getDefaultLookAndFeel();
}

void Component::sendLookAndFeelChange()
{
    const SafePointer self(this);
    repaint();
    lookAndFeelChanged();
    if (self.getComponent() == nullptr)
        return;
    // Colours not set on a component come from the look-and-feel, so they may have changed as
    // well.
    colourChanged();
    forEachLiveChild(*this, [](Component& c) { c.sendLookAndFeelChange(); });
}

// ---- listeners

void Component::addMouseListener(MouseListener* listener, bool wantsEventsForAllNestedChildComponents)
{
    if (listener == nullptr)
        return;
    // Removing first keeps one entry per listener: adding it again replaces the nested-children
    // flag and moves the listener to the end.
    removeMouseListener(listener);
    mouseListeners_.push_back({listener, wantsEventsForAllNestedChildComponents});
}

void Component::removeMouseListener(MouseListener* listener)
{
    std::erase_if(mouseListeners_, [listener](const MouseListenerEntry& e) { return e.listener == listener; });
}

bool Component::hasMouseListener(const MouseListener* listener) const
{
    return std::any_of(mouseListeners_.begin(), mouseListeners_.end(),
                       [listener](const MouseListenerEntry& e) { return e.listener == listener; });
}

void Component::addComponentListener(ComponentListener* listener)
{
    if (listener != nullptr
        && std::find(componentListeners_.begin(), componentListeners_.end(), listener) == componentListeners_.end())
        componentListeners_.push_back(listener);
}

void Component::removeComponentListener(ComponentListener* listener) { std::erase(componentListeners_, listener); }

void Component::addKeyListener(KeyListener* listener)
{
    if (listener != nullptr && std::find(keyListeners_.begin(), keyListeners_.end(), listener) == keyListeners_.end())
        keyListeners_.push_back(listener);
}

void Component::removeKeyListener(KeyListener* listener) { std::erase(keyListeners_, listener); }

// ---- mouse

void Component::setMouseCursor(int kind)
{
    mouseCursor_ = kind;
    Component* under = MouseTracker::getInstance().componentUnderMouse.getComponent();
    // The cursor on screen is affected only while the pointer is over this component or one of its
    // descendants.
    if (under == this || isParentOf(under))
        if (ComponentPeer* p = getPeer())
            p->updateMouseCursor();
}

bool Component::isMouseOver(bool includeChildren) const
{
    Component* under = MouseTracker::getInstance().componentUnderMouse.getComponent();
    return under != nullptr && (under == this || (includeChildren && isParentOf(under)));
}

bool Component::isMouseButtonDown(bool includeChildren) const
{
    Component* holder = MouseTracker::getInstance().componentHoldingButton.getComponent();
    return holder != nullptr && (holder == this || (includeChildren && isParentOf(holder)));
}

// ---- desktop

ComponentPeer* Component::getPeer() const { return getTopLevelComponent()->peer_.get(); }

void Component::addToDesktop(int styleFlags, void* nativeParent)
{
    const SafePointer self(this);
    if (parent_ != nullptr)
        parent_->removeChildComponent(this);
    if (self.getComponent() == nullptr)
        return;
    std::optional<Point<float>> keptPosition;
    if (peer_ != nullptr) {
        // A replaced window stays where it was.
        keptPosition = peer_->getScreenPosition();
        // peer_ is emptied before the notification, so callbacks meet a component without a
        // window, while the old window itself lives until they have finished.
        std::unique_ptr<ComponentPeer> old = std::move(peer_);
        internalHierarchyChanged();
        old.reset();
        if (self.getComponent() == nullptr)
            return;
    }
    peer_ = std::make_unique<ComponentPeer>(*this, styleFlags, nativeParent);
    if (keptPosition)
        peer_->setScreenPosition(*keptPosition);
    // Level and alpha are set only on free-standing windows, not on one embedded in a native
    // parent.
    if (nativeParent == nullptr) {
        peer_->setWindowLevel(alwaysOnTop_ ? int(alwaysOnTopLevel_) + 1 : 0);
        peer_->setAlpha(alpha_);
    }
    internalHierarchyChanged();
    // A callback may have deleted the component or taken it off the desktop again, so both are
    // checked before the window is shown.
    if (self.getComponent() == nullptr || peer_ == nullptr)
        return;
    if (visible_)
        peer_->setVisible(true);
    internalRepaint(getLocalBounds());
}

void Component::removeFromDesktop()
{
    if (peer_ == nullptr)
        return;
    const SafePointer self(this);
    ModalComponentManager::getInstance().dismissDependants(this, false);
    // Dismissing dependants may run callbacks that delete this component or remove its window
    // first.
    if (self.getComponent() == nullptr || peer_ == nullptr)
        return;
    clearFocusSilentlyIfInside(*this);
    // The tracker is told while peer_ still holds the pointer: the next line empties it.
    MouseTracker::getInstance().peerRemoved(peer_.get());
    std::unique_ptr<ComponentPeer> old = std::move(peer_);
    internalHierarchyChanged();
    old.reset();
}

// ---- painting

void Component::repaint() { internalRepaint(getLocalBounds()); }

void Component::repaintArea(Rectangle<int> area)
{
    const Rectangle<int> r = area.getIntersection(getLocalBounds());
    if (!r.isEmpty())
        internalRepaint(r);
}

// Expects r in this component's own coordinates. At each level it is moved into the parent's space
// and clipped there: {0, 0, 10, 10} in a child at x = 95 becomes {95, 0, 5, 10} in a parent 100
// wide. An invisible ancestor or an empty rest ends the climb.
void Component::internalRepaint(Rectangle<int> r)
{
    // Iterative: one level per turn, so deep trees cost no stack.
    for (Component* c = this; c != nullptr;) {
        if (r.width <= 0 || r.height <= 0 || !c->visible_)
            return;
        // Each buffered component on the way up holds a picture that includes this area, so each
        // must be marked, in its own coordinates.
        if (c->cachedImage_ != nullptr)
            c->cachedImage_->dirty.add(r);
        if (c->parent_ == nullptr) {
            if (c->peer_ != nullptr)
                c->peer_->repaint(r);
            return;
        }
        if (isIdentityTransform(c->transform_)) {
            r.x += c->bounds_.x;
            r.y += c->bounds_.y;
        } else {
            const Rectangle<float> f {float(r.x), float(r.y), float(r.width), float(r.height)};
            // The enclosing box may cover more than what changed, but not less, even under a
            // rotation.
            r = f.transformedBy(c->transform_).getSmallestIntegerContainer();
            r.x += c->bounds_.x;
            r.y += c->bounds_.y;
        }
        c = c->parent_;
        r = r.getIntersection(c->getLocalBounds());
        if (r.isEmpty())
            return;
    }
}

void Component::paintEntireComponent(Graphics& g, bool ignoreAlphaLevel)
{
    // Through a layer the subtree is blended once as a whole. Fading each drawing call by itself
    // would let overlapping children show through each other.
    const bool useLayer = alpha_ < 1.0f && !ignoreAlphaLevel;
    if (useLayer)
        g.beginTransparencyLayer(alpha_);
    if (cachedImage_ != nullptr)
        cachedImage_->paint(*this, g);
    else
        paintWithChildren(g);
    if (useLayer)
        g.endTransparencyLayer();
}

void Component::paintWithChildren(Graphics& g)
{
    // Origin, clip or colour changed inside paint must not leak into the children.
    g.saveState();
    paint(g);
    g.restoreState();
    // From back to front, so later children cover earlier ones. The size is read anew each turn,
    // which an iterator would not allow if the list changed during painting.
    for (std::size_t i = 0; i < children_.size(); ++i) {
        Component& child = *children_[i];
        if (!child.visible_ || !(child.alpha_ > 0.0f))
            continue;
        g.saveState();
        // Offset first, then transform: this must agree with toParentSpace, or clicks would land
        // somewhere else than the picture.
        g.setOrigin({float(child.bounds_.x), float(child.bounds_.y)});
        if (!isIdentityTransform(child.transform_))
            g.addTransform(child.transform_);
        // Each child is confined to its own bounds. The matching restoreState stands outside this
        // block, so it also runs when the child is clipped away.
        if (g.reduceClipRegion(child.getLocalBounds())) {
            const bool layer = child.alpha_ < 1.0f;
            if (layer)
                g.beginTransparencyLayer(child.alpha_);
            if (child.cachedImage_ != nullptr)
                child.cachedImage_->paint(child, g);
            else
                child.paintWithChildren(g);
            if (layer)
                g.endTransparencyLayer();
        }
        g.restoreState();
    }
    g.saveState();
    paintOverChildren(g);
    g.restoreState();
}

void CachedComponentImage::paint(Component& c, Graphics& g)
{
    // The image is kept in physical pixels and is not made coarser than one pixel per unit. At a
    // scale of 1.5 a width of 101 needs ceil(151.5) = 152 pixels.
    const float s = std::max(1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int w = std::max(1, int(std::ceil(float(c.getWidth()) * s)));
    const int h = std::max(1, int(std::ceil(float(c.getHeight()) * s)));
    if (!image.isValid() || image.getWidth() != w || image.getHeight() != h || scale != s) {
        image = Image(Image::ARGB, w, h);
        scale = s;
        // A new image has no content, so the old list of dirty areas gives way to the whole
        // component.
        dirty.clear();
        if (!c.getLocalBounds().isEmpty())
            dirty.add(c.getLocalBounds());
    }
    if (!image.isValid())
        return;
    if (!dirty.isEmpty()) {
        RectangleList pixels;
        for (const Rectangle<int>& r : dirty) {
            // Rounded outwards so that partly covered pixels are redrawn too: at a scale of 1.5,
            // the span from 1 to 3 is 1.5 to 4.5 and takes pixels 1 to 5.
            const Rectangle<int> p = Rectangle<int>::fromEdges(
                std::int64_t(std::floor(float(r.x) * s)), std::int64_t(std::floor(float(r.y) * s)),
                std::int64_t(std::ceil(float(r.getRight()) * s)), std::int64_t(std::ceil(float(r.getBottom()) * s)));
            const Rectangle<int> clipped = p.getIntersection({0, 0, w, h});
            if (!clipped.isEmpty())
                pixels.add(clipped);
        }
        // Cleared before painting, so an area marked dirty by the paint code itself is kept for
        // the next time.
        dirty.clear();
        Graphics ig(image);
        if (ig.reduceClipRegion(pixels)) {
            // The dirty pixels are wiped to transparent first, otherwise a translucent component
            // would be blended over its own earlier picture.
            ig.setColour(Colour(0x00000000));
            for (const Rectangle<int>& p : pixels)
                ig.getInternalContext().fillRect(p, true);
            // Clip and wipe are given in image pixels, so the scale may be added only after them,
            // for the component's own drawing.
            ig.addTransform(AffineTransform {s, 0, 0, 0, s, 0});
            c.paintWithChildren(ig);
        }
    }
    g.drawImageTransformed(image, AffineTransform {1.0f / s, 0, 0, 0, 1.0f / s, 0}, false);
}

void Component::setBufferedToImage(bool shouldBeBuffered)
{
    if (shouldBeBuffered == (cachedImage_ != nullptr))
        return;
    cachedImage_ = shouldBeBuffered ? std::make_unique<CachedComponentImage>() : nullptr;
    repaint();
}

Image Component::snapshotToImage(Rectangle<int>& area, bool clipToComponentBounds, float scale)
{
    // area is also an output: the caller gets back the clipped rectangle that the image really
    // covers.
    if (clipToComponentBounds)
        area = area.getIntersection(getLocalBounds());
    // An empty area still yields an image of one pixel by one.
    const int w = std::max(1, int(std::ceil(float(area.width) * scale)));
    const int h = std::max(1, int(std::ceil(float(area.height) * scale)));
    Image image(Image::ARGB, w, h);
    if (!image.isValid())
        return image;
    Graphics g(image);
    // Scale, then shift, so the area's corner lands on pixel (0, 0). For {10, 20, 30, 40} at a
    // scale of 2, the image is 60 by 80. The component's own alpha is not applied.
    g.addTransform(AffineTransform {scale, 0, 0, 0, scale, 0});
    g.setOrigin({float(-area.x), float(-area.y)});
    if (cachedImage_ != nullptr)
        cachedImage_->paint(*this, g);
    else
        paintWithChildren(g);
    return image;
}

// ---- keyboard focus

void Component::grabKeyboardFocus()
{
    if (parent_ == nullptr && peer_ == nullptr)
        return;
    // First choice is this component if it wants focus and is enabled, then its first focusable
    // descendant, and last this component even though disabled. If none fits, focus stays where it
    // is.
    Component* target = nullptr;
    if (wantsKeyboardFocus_ && isEnabled())
        target = this;
    else if (Component* first = findFirstFocusable(this))
        target = first;
    else if (wantsKeyboardFocus_)
        target = this;
    else
        return;
    Component* previous = focusHolder().getComponent();
    if (previous == target)
        return;
    const SafePointer safeTarget(target);
    // Set before any callback, so hasFocus already gives the new answer inside focusLost.
    focusHolder() = safeTarget;
    if (previous != nullptr) {
        // Collected beforehand, since focusLost may delete the previous holder and with it the way
        // to its ancestors.
        const auto previousAncestors = ancestorsOf(*previous);
        previous->focusLost(focusChangedDirectly);
        for (auto& a : previousAncestors)
            if (Component* live = a.getComponent())
                live->focusOfChildComponentChanged(focusChangedDirectly);
    }
    // focusLost may have deleted the target or given focus to someone else. In that case the later
    // call has done its own notifying and this one must stop.
    if (safeTarget.getComponent() == nullptr || focusHolder().getComponent() != target)
        return;
    if (ComponentPeer* p = target->getPeer())
        p->grabFocus();
    target->focusGained(focusChangedDirectly);
    if (safeTarget.getComponent() != nullptr)
        tellAncestorsFocusChanged(*target);
}

bool Component::hasFocus(bool includeChildren) const
{
    Component* holder = focusHolder().getComponent();
    return holder != nullptr && (holder == this || (includeChildren && isParentOf(holder)));
}

Component* Component::getCurrentlyFocusedComponent() { return focusHolder().getComponent(); }

void Component::clearKeyboardFocus()
{
    Component* old = focusHolder().getComponent();
    if (old == nullptr)
        return;
    // Cleared before the call, so the old holder no longer counts as focused during focusLost.
    focusHolder() = SafePointer();
    old->focusLost(focusChangedDirectly);
}

void Component::moveFocusToNeighbour(bool forward)
{
    if (Component* next = findFocusNeighbour(this, forward ? 1 : -1))
        next->grabKeyboardFocus();
}

void Component::addFocusableDescendants(std::vector<Component*>& out) const
{
    std::vector<Component*> sorted = children_;
    // Positive orders come first; the rest share INT_MAX and follow by position, top to bottom,
    // then left to right. Orders 0, 2, 1 are visited as 1, 2, 0. The stable sort leaves remaining
    // ties in z-order.
    const auto order = [](const Component* c) { return c->explicitFocusOrder_ > 0 ? c->explicitFocusOrder_ : INT_MAX; };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const Component* a, const Component* b) {
        if (order(a) != order(b))
            return order(a) < order(b);
        if (a->bounds_.y != b->bounds_.y)
            return a->bounds_.y < b->bounds_.y;
        return a->bounds_.x < b->bounds_.x;
    });
    for (Component* k : sorted) {
        // Skips the whole subtree, not just this child.
        if (!k->visible_ || !k->isEnabled())
            continue;
        if (k->wantsKeyboardFocus_)
            out.push_back(k);
        // A focus container may itself be in the list, but its inside is a scope of its own and is
        // not entered.
        if (k->focusContainerKind_ == 0)
            k->addFocusableDescendants(out);
    }
}

Component* Component::getNextFocusable() { return findFocusNeighbour(this, 1); }
Component* Component::getPreviousFocusable() { return findFocusNeighbour(this, -1); }

Component* findFocusNeighbour(Component* n, int delta)
{
    if (n == nullptr)
        return nullptr;
    // The scope is the nearest ancestor that is a focus container, or else the root. A component
    // without a parent searches its own descendants.
    Component* scope = n;
    if (n->getParentComponent() != nullptr) {
        scope = n->getTopLevelComponent();
        for (Component* a = n->getParentComponent(); a != nullptr; a = a->getParentComponent())
            if (a->getFocusContainerKind() != 0) {
                scope = a;
                break;
            }
    }
    std::vector<Component*> list;
    scope->addFocusableDescendants(list);
    if (list.empty())
        return nullptr;
    const auto it = std::find(list.begin(), list.end(), n);
    // A component that is not in the list, for instance because it does not want focus, leads to
    // the first entry in either direction.
    if (it == list.end())
        return list.front();
    const std::ptrdiff_t size = std::ptrdiff_t(list.size());
    // Wraps at both ends: with three entries, 2 + 1 goes to 0 and 0 - 1 goes to 2. A single entry
    // is its own neighbour.
    std::ptrdiff_t index = (it - list.begin()) + delta;
    if (index < 0)
        index = size - 1;
    else if (index >= size)
        index = 0;
    return list[std::size_t(index)];
}

Component* findFirstFocusable(Component* c)
{
    if (c == nullptr)
        return nullptr;
    // c itself is not a candidate, only its descendants are.
    std::vector<Component*> list;
    c->addFocusableDescendants(list);
    return list.empty() ? nullptr : list.front();
}

// ---- modal state

void Component::enterModalState(bool shouldTakeFocus, std::function<void(int)> callback, bool deleteWhenDismissed)
{
    const SafePointer self(this);
    ModalComponentManager::getInstance().startModal(this, std::move(callback), deleteWhenDismissed);
    // Asks the manager again, so the window is marked modal only if this component is really
    // listed.
    if (peer_ != nullptr && isModal(false))
        peer_->setModal(true);
    // Shown after startModal, so that visibility callbacks already find the component modal.
    if (!visible_)
        setVisible(true);
    if (self.getComponent() == nullptr)
        return;
    toFront(shouldTakeFocus);
    if (shouldTakeFocus && self.getComponent() != nullptr)
        grabKeyboardFocus();
}

void Component::exitModalState(int returnValue)
{
    if (peer_ != nullptr)
        peer_->setModal(false);
    // Comes last, because a component entered with deleteWhenDismissed must not be touched once it
    // has been dismissed.
    ModalComponentManager::getInstance().endModal(this, returnValue);
}

bool Component::isModal(bool onlyTopmost) const
{
    auto& m = ModalComponentManager::getInstance();
    return onlyTopmost ? m.getModalComponent(0) == this : m.isModal(this);
}

int Component::getNumModalComponents() { return ModalComponentManager::getInstance().getNumModalComponents(); }

bool Component::isCurrentlyBlockedByAnotherModalComponent() const
{
    Component* m = ModalComponentManager::getInstance().findTopModalFor(this);
    // Everything inside the modal component stays usable. For others the modal component itself
    // decides which events may pass.
    if (m == nullptr || m == this || m->isParentOf(this))
        return false;
    return !m->canModalEventBeSentToComponent(this);
}

} // namespace pelorin
