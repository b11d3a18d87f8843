#pragma once

#include "pelorin/graphics/Path.h"
#include "pelorin/gui/Component.h"

#include <functional>
#include <memory>

namespace pelorin {

class KeyPress;

// A modal pop-over: a rounded body holding one content component, with an arrow pointing at an area
// of its parent. It lives as an always-on-top child of the parent, follows the content's and the
// parent's size, and closes on Escape or a click outside its body.
class CallOutBox : public Component, private ComponentListener {
public:
    static constexpr int backgroundColourId = 0x1007200, outlineColourId = 0x1007201;

    // Drawing and metrics a look-and-feel may supply; the box falls back to its own defaults.
    class LookAndFeelMethods {
    public:
        virtual ~LookAndFeelMethods() = default;
        virtual void drawCallOutBoxBackground(Graphics& g, CallOutBox& box, const Path& outline);
        virtual int getCallOutBoxBorderSize(const CallOutBox& box);
        virtual float getCallOutBoxCornerSize(const CallOutBox& box);
    };

    enum ArrowDirection : int { boxBelow = 0, boxAbove = 1, boxRight = 2, boxLeft = 3 };

    CallOutBox(std::unique_ptr<Component> content, Rectangle<int> targetArea, Component* parent);
    ~CallOutBox() override;

    // The target's bounds in its top-level component, which becomes the parent.
    static CallOutBox* launchForComponent(std::unique_ptr<Component> content, Component& target,
                                          std::function<void()> onDismissed);
    static CallOutBox* launch(std::unique_ptr<Component> content, Rectangle<int> targetArea, Component* parent,
                              std::function<void()> onDismissed);

    std::function<void()> onDismissed;

    void dismiss();
    void updatePosition(Rectangle<int> targetArea);

    Component* getContent() const { return content_.get(); }
    Rectangle<int> getTargetArea() const { return targetArea_; }
    Rectangle<int> getBodyArea() const { return bodyArea_; }
    int getArrowDirection() const { return arrowDirection_; }
    Point<float> getArrowTip() const { return arrowTip_; }
    const Path& getOutline() const { return outline_; }
    bool isDismissed() const { return dismissed_; }

    float arrowSize = 12.0f;

    void paint(Graphics& g) override;
    void resized() override;
    bool hitTest(int x, int y) override;
    bool keyPressed(const KeyPress& key) override;
    void childBoundsChanged(Component* child) override;
    void inputAttemptWhenModal() override;

private:
    LookAndFeelMethods& methods();
    void rebuildOutline();
    void componentMovedOrResized(Component& c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted(Component& c) override;

    std::unique_ptr<Component> content_;
    // Weak: a floating panel may be deleted while its picker is open; the box outlives it until the
    // modal manager deletes it, and must not touch it then.
    SafePointer parent_;
    Rectangle<int> targetArea_;
    Rectangle<int> bodyArea_;
    int arrowDirection_ = boxBelow;
    Point<float> arrowTip_;
    Path outline_;
    bool dismissed_ = false;
    bool isUpdatingPosition_ = false;
};

} // namespace pelorin
