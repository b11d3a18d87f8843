#pragma once

#include "pelorin/core/Timer.h"
#include "pelorin/gui/Component.h"

#include <functional>
#include <memory>

namespace pelorin::metal {

// A component that hands its area of the window to a native GPU layer drawn by a renderer. This system
// has no such layer: the view still tracks when it would be attached (shown on a window with a renderer
// and a size, no modal component showing) and paints black then, and its fallback otherwise.
class MetalView : public Component {
public:
    // Draws frames into the layer; nothing here calls it, since there is no layer.
    class Renderer {
    public:
        virtual ~Renderer() = default;
        virtual void layerWasCreated() {}
        virtual void render() = 0;
        virtual void layerWillBeReleased() {}
    };

    MetalView();
    ~MetalView() override;

    // Called with the new state whenever the view becomes attached or detached.
    std::function<void(bool)> onAttachedChanged;
    // Paints the view while it is not attached.
    std::function<void(Graphics&)> paintFallback;

    // A different renderer detaches the view first; the next attachment check attaches it again.
    void setRenderer(Renderer* renderer);
    Renderer* getRenderer() const { return renderer_; }
    // Detaches until a different renderer is set.
    void detach();
    void updateAttachment();
    bool isAttached() const { return attached_; }
    // Whether the attachment is being polled.
    bool isTracking() const { return tracker_->isTimerRunning(); }
    // Whether frames reach the screen through a native layer; never here, where the view only paints.
    bool hasNativeLayer() const { return false; }
    // Asks the layer for a frame: without one, nothing.
    void redraw() {}
    float getContentsScale() const { return 1.0f; }
    // Where a layer would sit, in the top-level component's coordinates.
    Rectangle<int> getLayerFrame() const { return frame_; }

    // How often a visible view's attachment is checked besides moves, resizes and visibility changes.
    static constexpr int kTrackingIntervalMs = 66;

    void paint(Graphics& g) override;
    void resized() override { updateAttachment(); }
    void moved() override { updateAttachment(); }
    void parentHierarchyChanged() override { updateAttachment(); }
    // The attachment is tracked only while the view itself is visible: a hidden one (the usual case where
    // there is no layer) keeps no timer.
    void visibilityChanged() override;

private:
    class Tracker : public Timer {
    public:
        explicit Tracker(MetalView& owner) : owner_(owner) {}
        ~Tracker() override { stopTimer(); }
        void timerCallback() override { owner_.updateAttachment(); }

    private:
        MetalView& owner_;
    };

    void releaseLayer();
    void setAttached(bool attached);

    std::uintptr_t window_ = 0;
    Rectangle<int> frame_;
    bool shown_ = false;
    Renderer* renderer_ = nullptr;
    bool attachRequested_ = true;
    bool attached_ = false;
    std::unique_ptr<Tracker> tracker_;
};

} // namespace pelorin::metal
