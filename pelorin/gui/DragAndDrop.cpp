/*
 * Runs a drag inside one top-level component: a floating picture follows the source's mouse events
 * and tells the components beneath it when the drag enters, moves over or leaves them. The
 * container owns the picture, and its presence marks a drag as running. Each mouse move repeats
 * the target search, and a release or the loss of the source or window posts one final message
 * that delivers the drop, reports the end and destroys the picture. Target callbacks may delete
 * the objects involved, so state is checked again after them.
 */
#include "pelorin/gui/DragAndDrop.h"

#include "pelorin/core/MessageLoop.h"

namespace pelorin {

namespace {

constexpr float dragImageOpacity = 0.6f;

} // namespace

// The shared cell holds the container's address, and a posted drop reads it through a weak pointer
// to learn whether the container still exists.
DragAndDropContainer::DragAndDropContainer() : alive_(std::make_shared<DragAndDropContainer*>(this)) {}

DragAndDropContainer::~DragAndDropContainer()
{
    *alive_ = nullptr;
    dragImageComponent_.reset();
}

// The search begins with c itself, so a component that is a container finds itself; a null c gives
// null.
DragAndDropContainer* DragAndDropContainer::findParentDragContainerFor(Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (auto* container = dynamic_cast<DragAndDropContainer*>(c))
            return container;
    return nullptr;
}

// A second drag is refused until the posted end of the first has run, so a call from itemDropped
// or dragOperationEnded does nothing.
void DragAndDropContainer::startDragging(const Var& description, Component* source, const Image& dragImage)
{
    if (source == nullptr || dragImageComponent_ != nullptr)
        return;
    dragImageComponent_ = std::make_unique<DragImageComponent>(*this, description, *source, dragImage);
    dragOperationStarted(dragImageComponent_->getDetails());
}

DragAndDropContainer::DragImageComponent::DragImageComponent(DragAndDropContainer& owner, const Var& description,
                                                             Component& source, const Image& picture)
    : forwarder_(*this), owner_(owner), source_(&source), topLevel_(source.getTopLevelComponent())
{
    details_.description = description;
    details_.sourceComponent = &source;
    // The picture lies under the pointer, so it must let the hit test in findTarget reach the
    // components below.
    setInterceptsMouseClicks(false, false);
    setAlwaysOnTop(true);
    image_ = picture;
    if (!image_.isValid()) {
        Rectangle<int> whole = source.getLocalBounds();
        image_ = source.snapshotToImage(whole, true, 1.0f);
    }
    setSize(image_.getWidth(), image_.getHeight());
    topLevel_->addAndMakeVisible(*this);
    source.addMouseListener(&forwarder_, true);
    source.addComponentListener(this);
}

DragAndDropContainer::DragImageComponent::~DragImageComponent()
{
    if (Component* s = source_.getComponent()) {
        s->removeMouseListener(&forwarder_);
        s->removeComponentListener(this);
    }
}

void DragAndDropContainer::DragImageComponent::paint(Graphics& g)
{
    g.setOpacity(dragImageOpacity);
    g.drawImageAt(image_, 0, 0);
}

Point<int> DragAndDropContainer::DragImageComponent::topLevelPointOf(const MouseEvent& e) const
{
    const Point<float> p = topLevel_->getLocalPoint(e.eventComponent, e.position);
    return {floatToIntClamped(p.x), floatToIntClamped(p.y)};
}

// Walks from the deepest component at p up through its parents, and the first interested target
// wins. With none, currentTarget_ is cleared and localPosition keeps the caller's value.
DragAndDropTarget* DragAndDropContainer::DragImageComponent::findTarget(Point<int> p, Point<int>& localPosition)
{
    for (Component* c = topLevel_->getComponentAt(p.x, p.y); c != nullptr; c = c->getParentComponent()) {
        auto* target = dynamic_cast<DragAndDropTarget*>(c);
        if (target == nullptr)
            continue;
        DragAndDropTarget::SourceDetails asked {details_.description, details_.sourceComponent,
                                                c->getLocalPoint(topLevel_, p)};
        if (target->isInterestedInDragSource(asked)) {
            currentTarget_ = c;
            localPosition = asked.localPosition;
            return target;
        }
    }
    currentTarget_ = SafePointer();
    return nullptr;
}

void DragAndDropContainer::DragImageComponent::dragTo(const MouseEvent& e)
{
    if (dropPosted_)
        return;
    if (topLevel_.getComponent() == nullptr) {
        // The window the drag ran in is gone: nothing can be a target any more.
        deliverDrop(nullptr, details_.localPosition);
        return;
    }
    const SafePointer self(this);
    const Point<int> p = topLevelPointOf(e);
    // Centres the picture on the pointer: 101 by 40 pixels with the pointer at (200, 100) puts the
    // corner at (150, 80).
    setTopLeftPosition(p.x - getWidth() / 2, p.y - getHeight() / 2);
    Component* previous = currentTarget_.getComponent();
    const SafePointer safePrevious(previous);
    Point<int> local;
    DragAndDropTarget* target = findTarget(p, local);
    if (self.getComponent() == nullptr)
        return;
    details_.localPosition = local;
    Component* targetComponent = currentTarget_.getComponent();
    if (previous != nullptr && safePrevious.getComponent() != nullptr && targetComponent != previous) {
        if (auto* old = dynamic_cast<DragAndDropTarget*>(previous))
            old->itemDragExit(details_);
        if (self.getComponent() == nullptr)
            return;
    }
    // The exit callback may have deleted the new target, which turns currentTarget_ null and makes
    // the raw target pointer unusable.
    if (target == nullptr || currentTarget_.getComponent() != targetComponent)
        return;
    if (targetComponent != previous) {
        target->itemDragEnter(details_);
        if (self.getComponent() == nullptr || currentTarget_.getComponent() != targetComponent)
            return;
    }
    target->itemDragMove(details_);
}

// Searches again at the release point, so the drop can reach a target that never received
// itemDragEnter.
void DragAndDropContainer::DragImageComponent::dropAt(const MouseEvent& e)
{
    if (dropPosted_)
        return;
    Point<int> local = details_.localPosition;
    if (topLevel_.getComponent() != nullptr)
        findTarget(topLevelPointOf(e), local);
    else
        currentTarget_ = SafePointer();
    deliverDrop(currentTarget_.getComponent(), local);
}

void DragAndDropContainer::DragImageComponent::deliverDrop(Component* target, Point<int> localPosition)
{
    // From here on further moves, releases and the source's deletion are ignored, so one drag ends
    // once.
    dropPosted_ = true;
    DragAndDropTarget::SourceDetails dropped = details_;
    dropped.localPosition = localPosition;
    std::weak_ptr<DragAndDropContainer*> container = owner_.alive_;
    MessageLoop::instance().callAsync([container, safeTarget = SafePointer(target), safeSource = source_,
                                       dropped]() mutable {
        // Locking keeps the cell, not the container, so *cell can be read again after each
        // callback that might delete the container.
        const auto cell = container.lock();
        if (cell == nullptr || *cell == nullptr)
            return;
        // A source deleted since the release is not handed over as a dangling pointer.
        if (safeSource.getComponent() == nullptr)
            dropped.sourceComponent = nullptr;
        if (Component* t = safeTarget.getComponent())
            if (auto* dropTarget = dynamic_cast<DragAndDropTarget*>(t))
                dropTarget->itemDropped(dropped);
        if (*cell == nullptr)
            return;
        DragAndDropContainer& owner = **cell;
        owner.dragOperationEnded(dropped);
        if (*cell != nullptr)
            owner.dragImageComponent_.reset();
    });
    setVisible(false);
}

void DragAndDropContainer::DragImageComponent::componentBeingDeleted(Component& c)
{
    // A source that goes away mid-drag sends no release: end the drag as a drop on nothing, or it
    // would never end and every later drag would be refused.
    if (&c != source_.getComponent() || dropPosted_)
        return;
    c.removeMouseListener(&forwarder_);
    c.removeComponentListener(this);
    // Cleared before the exit callback, so the target isn't handed a component that is being
    // destroyed.
    details_.sourceComponent = nullptr;
    const SafePointer self(this);
    if (Component* previous = currentTarget_.getComponent())
        if (auto* old = dynamic_cast<DragAndDropTarget*>(previous))
            old->itemDragExit(details_);
    if (self.getComponent() != nullptr)
        deliverDrop(nullptr, details_.localPosition);
}

} // namespace pelorin
