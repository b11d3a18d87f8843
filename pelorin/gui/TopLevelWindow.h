#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/gui/Component.h"

#include <memory>
#include <string>

namespace pelorin {

// The size rules of a resizable component: limits and an optional fixed aspect ratio.
class ComponentBoundsConstrainer {
public:
    virtual ~ComponentBoundsConstrainer() = default;
    virtual void checkBounds(Rectangle<int>& bounds, const Rectangle<int>& previous, bool stretchingTop,
                             bool stretchingLeft, bool stretchingBottom, bool stretchingRight);

    void setSizeLimits(int minimumWidth, int minimumHeight, int maximumWidth, int maximumHeight);
    void setFixedAspectRatio(double widthOverHeight) { fixedAspectRatio = widthOverHeight; }

    int minW = 0, minH = 0, maxW = 0x3fffffff, maxH = 0x3fffffff;
    double fixedAspectRatio = 0.0;
};

// The bottom-right drag handle that resizes another component.
class ResizableCornerComponent : public Component {
public:
    ResizableCornerComponent(Component* target, ComponentBoundsConstrainer* constrainer);

    void paint(Graphics& g) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    bool hitTest(int x, int y) override;

    bool isDraggingNow() const { return isDragging_; }

private:
    SafePointer target_;
    ComponentBoundsConstrainer* constrainer_;
    Rectangle<int> boundsAtDragStart_;
    bool isDragging_ = false;
};

// A component meant to live on the desktop, with the style flags it passes to its window.
class TopLevelWindow : public Component {
public:
    TopLevelWindow(const std::string& name, bool addToDesktop);

    virtual int getDesktopWindowStyleFlags() const;
    void setVisible(bool shouldBeVisible) override;
    void addToDesktop(int styleFlags, void* nativeParent = nullptr) override;

    void setDropShadowEnabled(bool useShadow) { useDropShadow_ = useShadow; }
    void setUsingTransparentWindow(bool transparent) { useTransparentWindow_ = transparent; }
    void setOwnerComponent(Component* owner) { ownerComponent_ = owner; }
    // Whether the desktop's close request still reaches the window while a modal dialog blocks it (a main
    // window that quits whatever is open); otherwise the request brings the dialog to the front.
    void setClosableWhileBlocked(bool closable) { closableWhileBlocked_ = closable; }
    bool isClosableWhileBlocked() const { return closableWhileBlocked_; }

protected:
    bool useDropShadow_ = true;
    bool useTransparentWindow_ = false;
    bool closableWhileBlocked_ = false;
    SafePointer ownerComponent_;
};

// Adds one content component, a background colour, size limits and an optional resize handle.
class ResizableWindow : public TopLevelWindow {
public:
    static constexpr int backgroundColourId = 0x1005700;

    ResizableWindow(const std::string& name, Colour background, bool addToDesktop);
    ~ResizableWindow() override;

    int getDesktopWindowStyleFlags() const override;
    void setContentComponent(Component* content, bool takeOwnership, bool resizeToFit);
    void setContentOwned(Component* content, bool resizeToFit) { setContentComponent(content, true, resizeToFit); }
    void setContentNonOwned(Component* content, bool resizeToFit) { setContentComponent(content, false, resizeToFit); }
    void clearContentComponent();
    Component* getContentComponent() const { return contentComponent_; }
    void setResizable(bool resizable, bool useCornerResizer);
    bool isResizable() const { return resizable_; }
    void setResizeLimits(int minW, int minH, int maxW, int maxH);
    ComponentBoundsConstrainer& getConstrainer() { return constrainer_; }
    ResizableCornerComponent* getCornerResizer() const { return resizableCorner_.get(); }
    void setMinimised(bool shouldMinimise);
    bool isMinimised() const;
    void setFullScreen(bool shouldBeFullScreen);
    bool isFullScreen() const;

    void paint(Graphics& g) override;
    void resized() override;
    void childBoundsChanged(Component* child) override;

private:
    float contentScale() const;

    SafePointer contentComponent_;
    std::unique_ptr<Component> ownedContent_;
    bool resizeToFitContent_ = false;
    bool resizable_ = false;
    ComponentBoundsConstrainer constrainer_;
    std::unique_ptr<ResizableCornerComponent> resizableCorner_;
};

// The desktop window of the main window, floating panels and dialogs.
class DocumentWindow : public ResizableWindow {
public:
    static constexpr int minimiseButton = 1;
    static constexpr int maximiseButton = 2;
    static constexpr int closeButton = 4;
    static constexpr int allButtons = 7;

    DocumentWindow(const std::string& name, Colour background, int requiredButtons, bool addToDesktop = true);

    int getDesktopWindowStyleFlags() const override;
    void setUsingNativeTitleBar(bool useNative);
    bool isUsingNativeTitleBar() const { return useNativeTitleBar_; }
    virtual void closeButtonPressed() {}
    void userTriedToCloseWindow() override { closeButtonPressed(); }

private:
    int requiredButtons_;
    bool useNativeTitleBar_ = true;
};

} // namespace pelorin
