/*
 * Drives a component tree through its peer without a native view, so that tests can send input,
 * paint frames on demand and inspect the result. TestWindow puts the caller's component on the
 * desktop and passes input straight to the peer's handlers; painting takes the peer's dirty region
 * and draws it into an image that lives as long as the window. For a counted frame the drawing
 * goes through CountingContext, which measures fills before handing them to the software renderer.
 * Tile and RecordingLookAndFeel log from the other end, where components and drawing slots are
 * called.
 */
#pragma once

// The headless window harness: a window without a native view whose frame() paints the dirty list into
// a kept image, synthetic input through the window's own slots, a counting context and a recording
// look-and-feel.

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/LookAndFeel.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"

#include <memory>
#include <string>
#include <vector>

namespace pelorin::testing {

inline void drain() { MessageLoop::instance().drain(); }

// Ends every modal state a test left open and lets the manager delete what it owns.
inline void endAllModalStates()
{
    // The count is read again after each drain, so a modal state opened by a callback during the
    // drain is ended too.
    while (Component::getNumModalComponents() > 0) {
        ModalComponentManager::getInstance().getModalComponent(0)->exitModalState(-1);
        drain();
    }
    // Runs even when no modal state was open, so work already queued is finished as well.
    drain();
}

// Forwards every call to a software renderer and counts what reached it: calls, the clip of every
// fill, and the pixels the fills covered.
class CountingContext final : public LowLevelGraphicsContext {
public:
    CountingContext(const Image& target, float physicalScale = 1.0f)
        : inner_(target, {0, 0}, physicalScale), scale_(physicalScale)
    {
    }

    // Counts drawing, clipping, transform and state-stack calls. Queries and the setters for fill,
    // opacity, font and interpolation are forwarded without being counted.
    int calls = 0;
    int fills = 0;
    int layersBegun = 0;
    // One entry per layer begun, in order, so its size equals layersBegun.
    std::vector<float> layerOpacities;
    std::vector<Rectangle<int>> fillClips; // device clip bounds at each fill
    // Sum of box areas, not of distinct pixels: overlapping fills count again, and a path or a
    // rotated shape counts with its whole bounding box.
    long long pixelsFilled = 0;

    float getPhysicalPixelScaleFactor() const override { return scale_; }
    void setOrigin(Point<float> o) override { ++calls; inner_.setOrigin(o); }
    void addTransform(const AffineTransform& t) override { ++calls; inner_.addTransform(t); }
    const AffineTransform& getTransform() const override { return inner_.getTransform(); }
    bool clipToRectangle(Rectangle<int> r) override { ++calls; return inner_.clipToRectangle(r); }
    bool clipToRectangleList(const RectangleList& l) override { ++calls; return inner_.clipToRectangleList(l); }
    void excludeClipRectangle(Rectangle<int> r) override { ++calls; inner_.excludeClipRectangle(r); }
    void clipToPath(const Path& p, const AffineTransform& t) override { ++calls; inner_.clipToPath(p, t); }
    void clipToImageAlpha(const Image& i, const AffineTransform& t) override { ++calls; inner_.clipToImageAlpha(i, t); }
    bool clipRegionIntersects(Rectangle<int> r) override { return inner_.clipRegionIntersects(r); }
    Rectangle<int> getClipBounds() const override { return inner_.getClipBounds(); }
    bool isClipEmpty() const override { return inner_.isClipEmpty(); }
    void saveState() override { ++calls; inner_.saveState(); }
    void restoreState() override { ++calls; inner_.restoreState(); }
    void beginTransparencyLayer(float opacity) override
    {
        ++calls;
        ++layersBegun;
        layerOpacities.push_back(opacity);
        inner_.beginTransparencyLayer(opacity);
    }
    void endTransparencyLayer() override { ++calls; inner_.endTransparencyLayer(); }
    void setFill(const FillStyle& f) override { inner_.setFill(f); }
    void setOpacity(float o) override { inner_.setOpacity(o); }
    float getOpacity() const override { return inner_.getOpacity(); }
    void setInterpolationQuality(int q) override { inner_.setInterpolationQuality(q); }
    void setFont(const Font& f) override { inner_.setFont(f); }
    const Font& getFont() const override { return inner_.getFont(); }
    void fillRect(Rectangle<float> r) override
    {
        noteFill(deviceBox(r));
        inner_.fillRect(r);
    }
    void fillRect(Rectangle<int> r, bool replace) override
    {
        noteFill(deviceBox({float(r.x), float(r.y), float(r.width), float(r.height)}));
        inner_.fillRect(r, replace);
    }
    // Each rectangle is noted as a fill of its own: a list of three adds 3 to both calls and
    // fills, and an empty list adds nothing.
    void fillRectList(const RectangleList& list) override
    {
        for (const auto& r : list)
            noteFill(deviceBox({float(r.x), float(r.y), float(r.width), float(r.height)}));
        inner_.fillRectList(list);
    }
    void fillPath(const Path& p, const AffineTransform& t) override
    {
        // The path's own transform is applied first, for the bounds, and the context's transform
        // after it, in deviceBox().
        noteFill(deviceBox(p.getBoundsTransformed(t)));
        inner_.fillPath(p, t);
    }
    void drawImage(const Image& i, const AffineTransform& t) override
    {
        noteFill(deviceBox(Rectangle<float> {0, 0, float(i.getWidth()), float(i.getHeight())}.transformedBy(t)));
        inner_.drawImage(i, t);
    }
    // Lines and glyphs raise calls but not fills, so they do not appear in fillClips or
    // pixelsFilled.
    void drawLine(Line<float> l) override { ++calls; inner_.drawLine(l); }
    void drawGlyphs(const PlacedGlyph* glyphs, std::size_t count, const AffineTransform& t) override
    {
        ++calls;
        inner_.drawGlyphs(glyphs, count, t);
    }

    // The renderer reports its clip in user space, so the box is taken through the current
    // transform: under a scaling by 2, a user clip of 50x40 at the origin becomes 100x80. Under a
    // rotation the result is a box around the turned clip and can be larger than it.
    Rectangle<int> deviceClip() const
    {
        const Rectangle<int> user = inner_.getClipBounds();
        return Rectangle<float> {float(user.x), float(user.y), float(user.width), float(user.height)}
            .transformedBy(inner_.getTransform())
            .getSmallestIntegerContainer();
    }

private:
    // Rounds outwards to whole pixels: with no transform, a 10 wide box at x = 0.5 covers 0.5 to
    // 10.5 and becomes 11 wide from x = 0.
    Rectangle<int> deviceBox(Rectangle<float> user) const
    {
        return user.transformedBy(inner_.getTransform()).getSmallestIntegerContainer();
    }
    // The shared bookkeeping of all fills. The box is cut to the clip bounds before its area is
    // added: a 10x10 box at (0, 0) under a clip that starts at (5, 5) and reaches past it adds 25.
    void noteFill(Rectangle<int> device)
    {
        ++calls;
        ++fills;
        const Rectangle<int> clip = deviceClip();
        fillClips.push_back(clip);
        const Rectangle<int> hit = device.getIntersection(clip);
        // The cast comes first so that the product is computed in 64 bits.
        pixelsFilled += (long long)hit.width * hit.height;
    }

    SoftwareRenderer inner_;
    float scale_;
};

// A top-level component on the desktop without a view, with its kept frame image.
class TestWindow {
public:
    // Holds a reference to the component, which must outlive the window's use of it. The no-view
    // flag is added to whatever style the caller passes, so a custom style cannot open a native
    // view.
    explicit TestWindow(Component& top, int width, int height, int styleFlags = ComponentPeer::windowHasNoView)
        : top_(top)
    {
        top.setBounds({0, 0, width, height});
        top.setVisible(true);
        top.addToDesktop(styleFlags | ComponentPeer::windowHasNoView);
        image_ = Image(Image::ARGB, width, height);
    }

    // Looks the peer up on each call and dereferences it, so the component must be on the desktop.
    ComponentPeer& peer() const { return *top_.getPeer(); }
    const Image& image() const { return image_; }

    // Paints what is dirty into the kept image; returns the region painted.
    RectangleList frame()
    {
        // The region is fixed before painting starts, so a repaint() asked for during paint is not
        // part of the returned region.
        RectangleList region = peer().takeDirtyRegion();
        // After a resize the new image holds none of the earlier pixels, so the dirty region is
        // replaced by the full local bounds. The image is kept at least 1x1, even for an empty
        // component.
        if (image_.getWidth() != top_.getWidth() || image_.getHeight() != top_.getHeight()) {
            image_ = Image(Image::ARGB, std::max(1, top_.getWidth()), std::max(1, top_.getHeight()));
            region = RectangleList();
            region.add(top_.getLocalBounds());
        }
        Graphics g(image_);
        peer().paintComponent(g, region);
        peer().frameWasPainted();
        return region;
    }

    // Paints the dirty region through a new CountingContext at the image's present size. The
    // window owns the context and replaces it on the next call, so the pointer in out must not be
    // used after that.
    RectangleList frameCounting(CountingContext*& out)
    {
        RectangleList region = peer().takeDirtyRegion();
        counting_ = std::make_unique<CountingContext>(image_);
        Graphics g(*counting_);
        peer().paintComponent(g, region);
        out = counting_.get();
        return region;
    }

    static ModifierState mods(int flags = 0) { return ModifierState::fromKeys(ModifierKeys(flags)); }
    void move(float x, float y, int flags = 0) { peer().handleMouseMove(x, y, mods(flags)); }
    void press(float x, float y, int button = 0, int flags = 0, int clicks = 1)
    {
        peer().handleMouseDown(button, x, y, mods(flags), clicks);
    }
    void release(float x, float y, int button = 0, int flags = 0) { peer().handleMouseUp(button, x, y, mods(flags)); }
    // Moves to the point first, so the peer has seen the mouse there before the button goes down.
    void click(float x, float y, int flags = 0)
    {
        move(x, y, flags);
        press(x, y, 0, flags);
        release(x, y, 0, flags);
    }
    void wheel(float x, float y, float dy) { peer().handleMouseWheelAt(x, y, 0.0f, dy, false, mods()); }
    // Sends the press and then the release, so no key is left held. The result is that of the
    // press; the release's result is dropped.
    bool key(int code, int flags = 0, int character = 0)
    {
        const bool used = peer().handleKey(KeyPress(code, ModifierKeys(flags), character), true, false);
        peer().handleKey(KeyPress(code, ModifierKeys(flags), character), false, false);
        return used;
    }
    bool text(const std::string& utf8) { return peer().handleTextInput(utf8); }
    void activate(bool active) { peer().handleActivated(active); }
    bool close() { return peer().handleCloseRequest(); }

private:
    Component& top_;
    Image image_;
    std::unique_ptr<CountingContext> counting_;
};

// Records the drawing slots it is asked for, by name and size.
class RecordingLookAndFeel : public LookAndFeel {
public:
    std::vector<std::string> calls;

    void drawCornerResizer(Graphics& g, int width, int height, bool mouseOverOrDown, bool dragging) override
    {
        // The bools print as 0 or 1, as in "corner 16x16 over=1 drag=0".
        calls.push_back("corner " + std::to_string(width) + "x" + std::to_string(height) + " over="
                        + std::to_string(mouseOverOrDown) + " drag=" + std::to_string(dragging));
        LookAndFeel::drawCornerResizer(g, width, height, mouseOverOrDown, dragging);
    }
    // Records without drawing, unlike the corner resizer, which also calls the base class. Sizes
    // are truncated, so a width of 99.5 is logged as 99.
    void drawFocusOutline(Graphics&, Rectangle<float> area, float) override
    {
        calls.push_back("focus " + std::to_string(int(area.width)) + "x" + std::to_string(int(area.height)));
    }
};

// A component that fills itself with one colour and logs its paints.
class Tile : public Component {
public:
    explicit Tile(std::string name = {}, Colour fill = Colour(0xFF336699)) : Component(std::move(name)), fill_(fill) {}
    void paint(Graphics& g) override
    {
        ++paints;
        if (paintLog != nullptr)
            paintLog->push_back(getName());
        g.fillAll(fill_);
    }
    void setFill(Colour c)
    {
        // The repaint marks the tile dirty, so the new colour is painted by a later frame.
        fill_ = c;
        repaint();
    }

    int paints = 0;
    // Optional and not owned. Tiles that share one log show the order in which they were painted.
    std::vector<std::string>* paintLog = nullptr;

private:
    Colour fill_;
};

} // namespace pelorin::testing
