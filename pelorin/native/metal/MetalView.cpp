/*
 * Decides when the view counts as attached and reports each change through onAttachedChanged. The
 * tracker's timer and the component callbacks both end in updateAttachment(), which calls
 * setAttached() only when the state flips. attachRequested_ gates that path: detach() clears it,
 * while hiding or a modal component leaves it set, so the view then comes back by itself.
 */
#include "pelorin/native/metal/MetalView.h"

#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/ModalComponentManager.h"

namespace pelorin::metal {

namespace {

bool aModalComponentShows()
{
    const ModalComponentManager& modal = ModalComponentManager::getInstance();
    for (int i = 0; i < Component::getNumModalComponents(); ++i)
        if (Component* c = modal.getModalComponent(i); c != nullptr && c->isShowing())
            return true;
    return false;
}

} // namespace

MetalView::MetalView() : tracker_(std::make_unique<Tracker>(*this))
{
    setOpaque(true);
    // Clicks reach what lies behind the layer.
    setInterceptsMouseClicks(false, false);
}

void MetalView::visibilityChanged()
{
    // Polling is needed because a modal component opening elsewhere triggers none of this view's
    // own callbacks.
    if (isVisible())
        tracker_->startTimer(kTrackingIntervalMs);
    else
        tracker_->stopTimer();
    updateAttachment();
}

MetalView::~MetalView()
{
    // The timer goes first, so no callback can reach a half-destroyed view.
    tracker_.reset();
    releaseLayer();
    attachRequested_ = false;
    if (attached_) {
        attached_ = false;
        if (onAttachedChanged)
            onAttachedChanged(false);
    }
}

void MetalView::releaseLayer()
{
    window_ = 0;
    shown_ = false;
}

void MetalView::setAttached(bool attached)
{
    // Set before the callback, so a handler that asks isAttached() gets the new state.
    attached_ = attached;
    repaint();
    if (onAttachedChanged)
        onAttachedChanged(attached);
}

void MetalView::setRenderer(Renderer* renderer)
{
    // Passing the same renderer after detach() therefore does not attach again.
    if (renderer == renderer_)
        return;
    releaseLayer();
    // Cleared while the detach callback runs, so an updateAttachment() from the handler cannot
    // reattach the old renderer.
    attachRequested_ = false;
    if (attached_)
        setAttached(false);
    renderer_ = renderer;
    attachRequested_ = true;
}

void MetalView::detach()
{
    releaseLayer();
    attachRequested_ = false;
    if (attached_)
        setAttached(false);
}

void MetalView::updateAttachment()
{
    const ComponentPeer* peer = getPeer();
    const std::uintptr_t window = peer != nullptr && peer->getNativeView() != nullptr ? peer->getNativeView()->getNativeHandle() : 0;
    const bool shouldAttach = !aModalComponentShows() && isShowing() && window != 0 && renderer_ != nullptr
                              && getWidth() >= 1 && getHeight() >= 1;
    // A move between windows keeps attached_ set, so no change is reported if the new window
    // qualifies at once.
    if (window_ != 0 && window_ != window)
        releaseLayer();
    if (shouldAttach) {
        if (!attachRequested_)
            return;
        window_ = window;
        frame_ = getTopLevelComponent()->getLocalArea(this, getLocalBounds());
        shown_ = true;
        if (!attached_)
            setAttached(true);
        return;
    }
    if (attached_)
        setAttached(false);
}

void MetalView::paint(Graphics& g)
{
    if (!attached_ && paintFallback) {
        paintFallback(g);
        return;
    }
    // Also reached when detached without a fallback: an opaque component must fill its whole area.
    g.fillAll(Colour(0xFF000000));
}

} // namespace pelorin::metal
