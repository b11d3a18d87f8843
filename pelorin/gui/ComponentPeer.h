#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Point.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/RectangleList.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/NativeView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class ComponentPeer;

// Drawn with OpenGL over a window after each of its frames. The window holds it by pointer and does
// not own it.
class PeerGLOverlay {
public:
    virtual ~PeerGLOverlay() = default;
    // True asks the window to draw its frames with OpenGL, so that the overlay can draw too.
    virtual bool needsOpenGL() = 0;
    // With the window's OpenGL context current, after the frame was painted and before it is shown.
    virtual void renderOverlay(ComponentPeer& peer, int pixelWidth, int pixelHeight, float scale,
                               const std::function<void*(const char*)>& getProcAddress) = 0;
};

// What a native window reports, on the message thread. Coordinates are logical pixels of the client
// area; button 0 is left, 1 right, 2 middle.
class NativeViewListener {
public:
    virtual ~NativeViewListener() = default;
    virtual void handleMouseMove(float x, float y, ModifierState mods) = 0;
    virtual void handleMouseDown(int button, float x, float y, ModifierState mods, int clickCount) = 0;
    virtual void handleMouseUp(int button, float x, float y, ModifierState mods) = 0;
    virtual void handleMouseExit() = 0;
    // In notches of the system wheel; positive deltaY when turned away from the user.
    virtual void handleMouseWheel(float dx, float dy, bool isSmooth, ModifierState mods) = 0;
    virtual void handleMouseWheelAt(float x, float y, float dx, float dy, bool isSmooth, ModifierState mods) = 0;
    virtual void handleMagnify(float factor) = 0;
    // Keys arrive as key values until the native key table is in place.
    virtual bool handleKey(const KeyPress& key, bool isDown, bool isRepeat) = 0;
    virtual void handleModifierKeysChanged(ModifierState mods) = 0;
    virtual bool handleTextInput(const std::string& utf8) = 0;
    // Files dragged in from other programs, as the names' bytes.
    virtual void handleFileDragEnterOrExit(bool entering) = 0;
    virtual void handleFileDragMove(const std::vector<std::string>& files, float x, float y) = 0;
    virtual void handleFilesDropped(const std::vector<std::string>& files, float x, float y) = 0;
    virtual void handleResized(float width, float height, float scale) = 0;
    virtual void handleActivated(bool active) = 0;
    // True lets the view hide itself; the application decides, so it is always false.
    virtual bool handleCloseRequest() = 0;
    virtual void handlePaint() = 0;
};

// Joins one top-level component to its native window. Without a view (style bit 0x100000, and on
// every machine until the X11 view lands) the window operations answer from stored fields and repaints
// only collect dirty areas; whoever renders takes them with takeDirtyRegion and calls paintComponent.
class ComponentPeer final : public NativeViewListener {
public:
    static constexpr int windowIsTemporary = 0x02;
    static constexpr int windowIgnoresMouseClicks = 0x04;
    static constexpr int windowHasTitleBar = 0x08;
    static constexpr int windowIsResizable = 0x10;
    // The title bar's buttons; when none of the three is named, the desktop's usual set is shown.
    static constexpr int windowHasMinimiseButton = 0x20;
    static constexpr int windowHasMaximiseButton = 0x40;
    static constexpr int windowHasCloseButton = 0x80;
    static constexpr int windowIsSemiTransparent = 0x200;
    // A palette or floating panel of another window: the desktop keeps it in front of its owner.
    static constexpr int windowIsUtility = 0x400;
    // With windowIsSemiTransparent: where no compositor runs, the clear parts are cut away (a card with
    // rounded corners) instead of showing dark. Not for tints meant to be seen and clicked, such as overlays.
    static constexpr int windowCutsClearParts = 0x800;
    static constexpr int windowHasNoView = 0x100000;

    ComponentPeer(Component& component, int styleFlags, void* nativeParent);
    ~ComponentPeer() override;

    static int getNumPeers();
    static ComponentPeer* getPeer(int index);

    Component& getComponent() const { return component_; }
    int getStyleFlags() const { return styleFlags_; }
    bool isEmbedded() const { return embedded_; }
    bool isTemporary() const { return (styleFlags_ & windowIsTemporary) != 0; }
    bool ignoresMouse() const { return (styleFlags_ & windowIgnoresMouseClicks) != 0; }
    Colour getBackgroundColour() const { return backgroundColour_; }
    void setBackgroundColour(Colour c) { backgroundColour_ = c; }

    void repaint(Rectangle<int> area);
    void handleBoundsChanged(bool wasMoved, bool wasResized);
    const RectangleList& getDirtyRegion() const { return dirty_; }
    RectangleList takeDirtyRegion();
    // How often the window asked for a frame: once per batch of repaints.
    int getNumFrameRequests() const { return frameRequests_; }
    int getFrameCount() const { return frameCount_; }
    // The native window, null for a view-less peer (style 0x100000, no display, no platform windows).
    NativeView* getNativeView() const { return view_.get(); }
    // Saves g, clips to the region, clears under a non-opaque component, paints it and restores g.
    void paintComponent(Graphics& g, const RectangleList& region);
    // Called by whoever draws the window, after painting a frame.
    void frameWasPainted() { ++frameCount_; }
    // Called by the view around each frame it paints: the overlays are asked first whether they need
    // OpenGL, and a change of backend asked for meanwhile waits until the frame is done.
    void paintingStarted();
    void paintingFinished() { painting_ = false; }

    // Overlays drawn with OpenGL after each frame. Adding one that needs OpenGL switches the window's
    // backend; removing one switches back at a later turn of the loop if no other needs it.
    void addGLOverlay(PeerGLOverlay* overlay);
    void removeGLOverlay(PeerGLOverlay* overlay);
    int getNumGLOverlays() const { return int(overlays_.size()); }
    // Draws the overlays over the frame just painted; nothing unless the view draws with OpenGL.
    void renderOverlays();
    // Puts the view on the backend the overlays want (OpenGL when one needs it, else the processor).
    void updateSurface();

    void setVisible(bool shouldBeVisible);
    bool isVisible() const { return visible_; }
    void setTitle(const std::string& title);
    const std::string& getTitle() const { return title_; }
    void toFront(bool makeActive);
    void grabFocus();
    int getNumFocusGrabs() const { return focusGrabs_; }
    void setMinimised(bool m);
    bool isMinimised() const { return minimised_; }
    void setFullScreen(bool f);
    bool isFullScreen() const { return fullScreen_; }
    void setWindowLevel(int level);
    int getWindowLevel() const { return windowLevel_; }
    void setAlpha(float alpha);
    float getAlpha() const { return alpha_; }
    void setResizable(bool resizable);
    void setMinimumSize(int width, int height);
    Point<int> getMinimumSize() const { return minimumSize_; }
    void setFixedAspectRatio(double ratio) { aspectRatio_ = ratio; }
    Point<float> getScreenPosition() const;
    void setScreenPosition(Point<float> p);
    float getScale() const { return scale_; }
    void setOwnerWindow(Component* owner);
    Component* getOwnerWindow() const { return nativeOwner_; }
    void setOwnerComponent(Component* owner);
    Component* getOwnerComponent() const { return ownerComponent_; }
    // Set while the window's component is modal: the desktop keeps it above the windows it blocks.
    void setModal(bool modal);
    bool isModal() const { return modal_; }
    void updateMouseCursor();
    // The cursor the window shows: 0 arrow, 1 pointing hand, 2 text beam, 3 and 4 move, 5 left-right,
    // 6 up-down, 7 and 8 the diagonals, 9 cross, 10 not allowed.
    int getCurrentCursor() const { return currentCursor_; }
    static int cursorForKind(int kind);

    // Keys that no component used go here before Tab moves the focus.
    static std::function<bool(const KeyPress&)>& keyHook();

    void handleMouseMove(float x, float y, ModifierState mods) override;
    void handleMouseDown(int button, float x, float y, ModifierState mods, int clickCount) override;
    void handleMouseUp(int button, float x, float y, ModifierState mods) override;
    void handleMouseExit() override;
    void handleMouseWheel(float dx, float dy, bool isSmooth, ModifierState mods) override;
    void handleMouseWheelAt(float x, float y, float dx, float dy, bool isSmooth, ModifierState mods) override;
    void handleMagnify(float factor) override;
    bool handleKey(const KeyPress& key, bool isDown, bool isRepeat) override;
    void handleModifierKeysChanged(ModifierState mods) override;
    bool handleTextInput(const std::string& utf8) override;
    void handleFileDragEnterOrExit(bool entering) override;
    void handleFileDragMove(const std::vector<std::string>& files, float x, float y) override;
    void handleFilesDropped(const std::vector<std::string>& files, float x, float y) override;
    // The component that files dragged over the window are shown to now, null for none.
    Component* getFileDragTarget() const { return fileDragTarget_; }
    void handleResized(float width, float height, float scale) override;
    void handleActivated(bool active) override;
    bool handleCloseRequest() override;
    void handlePaint() override {}
    // The view reports its physical size through handleResized; this is the size to paint at.
    Rectangle<int> getPhysicalBounds() const;

private:
    enum class MouseKind { move, enter, exit, down, drag, up, doubleClick };
    void sendMouseEvent(Component& target, MouseKind kind, Point<float> peerPosition, ModifierKeys mods, int clicks);
    void updateComponentUnderMouse(Point<float> position, ModifierKeys mods);
    Component* componentAt(Point<float> position) const;
    std::optional<MouseEvent> gestureEventAtLastPosition(ModifierKeys mods) const;
    bool contains(const Component* c) const;
    // The first interested file drop target from the component under the position up, null for none.
    Component* fileDropTargetAt(Point<float> position, const std::vector<std::string>& files) const;
    ModifierKeys noteModifiers(ModifierState mods);
    void checkOverlays();
    void postUpdateSurface();
    // The modal component that blocks this window from another window of ours, null for none.
    Component* modalOfAnotherWindow() const;
    void bringModalToFront(Component& modal, bool makeActive);

    Component& component_;
    int styleFlags_;
    bool embedded_;
    bool constructing_ = true;
    bool insideHandleResized_ = false;
    RectangleList dirty_;
    Colour backgroundColour_ {0xFF000000};
    int frameRequests_ = 0;
    int frameCount_ = 0;
    bool visible_ = false;
    std::string title_;
    int focusGrabs_ = 0;
    bool minimised_ = false;
    bool fullScreen_ = false;
    int windowLevel_ = 0;
    bool modal_ = false;
    float alpha_ = 1.0f;
    Point<int> minimumSize_;
    double aspectRatio_ = 0.0;
    Point<float> screenPosition_;
    float scale_ = 1.0f;
    Component::SafePointer nativeOwner_;
    Component::SafePointer ownerComponent_;
    int currentCursor_ = 0;
    std::shared_ptr<bool> aliveToken_;
    std::unique_ptr<NativeView> view_;

    // Mouse state of this window.
    int buttons_ = 0;
    Point<float> lastPosition_;
    Point<float> downPosition_;
    double downTime_ = 0.0;
    int clickCount_ = 1;
    bool dragged_ = false;

    std::vector<PeerGLOverlay*> overlays_;
    bool overlaysNeedOpenGL_ = false;
    bool painting_ = false;

    // Files being dragged over this window, and the target shown them.
    Component::SafePointer fileDragTarget_;
    std::vector<std::string> dragFiles_;
};

} // namespace pelorin
