/*
 * Declares the element that all on-screen widgets derive from, together with the listener
 * interfaces it calls and the image it can cache itself in. Components form a tree through plain
 * pointers, so lifetime is the caller's concern, and SafePointer is the means to notice a
 * deletion. Input arrives from the ComponentPeer of the top component, which finds a target and
 * then climbs getParentComponent until a handler takes a key or text. Most virtual hooks have
 * empty bodies or return false, so a subclass overrides just what it needs.
 */
#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/RectangleList.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/MouseEvent.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

class Component;
class ComponentPeer;
class LookAndFeel;

// The mouse callbacks shared by components and their extra listeners; all do nothing by default.
class MouseListener {
public:
    virtual ~MouseListener() = default;
    virtual void mouseMove(const MouseEvent&) {}
    virtual void mouseEnter(const MouseEvent&) {}
    virtual void mouseExit(const MouseEvent&) {}
    virtual void mouseDown(const MouseEvent&) {}
    virtual void mouseDrag(const MouseEvent&) {}
    virtual void mouseUp(const MouseEvent&) {}
    virtual void mouseDoubleClick(const MouseEvent&) {}
    virtual void mouseWheelMove(const MouseEvent&, const MouseWheelDetails&) {}
    virtual void mouseMagnify(const MouseEvent&, float /*scaleFactor*/) {}
};

// Each callback passes the component concerned, so one listener can serve several components and
// tell them apart by reference. The empty bodies let an implementer override a single
// notification.
class ComponentListener {
public:
    virtual ~ComponentListener() = default;
    virtual void componentMovedOrResized(Component&, bool /*wasMoved*/, bool /*wasResized*/) {}
    virtual void componentBroughtToFront(Component&) {}
    virtual void componentVisibilityChanged(Component&) {}
    virtual void componentChildrenChanged(Component&) {}
    virtual void componentParentHierarchyChanged(Component&) {}
    virtual void componentNameChanged(Component&) {}
    virtual void componentBeingDeleted(Component&) {}
    virtual void componentEnablementChanged(Component&) {}
};

// Offered each key press that reaches its component, before the component's own keyPressed.
class KeyListener {
public:
    virtual ~KeyListener() = default;
    // True when the key was used.
    virtual bool keyPressed(const KeyPress& key, Component* originatingComponent) = 0;
};

// The pixels a component keeps of itself at the display's pixel scale, re-rendered only where dirty.
struct CachedComponentImage {
    Image image;
    float scale = 1.0f;
    RectangleList dirty;

    // The component comes in as an argument because this struct keeps no pointer back to its
    // owner; it is a friend of Component so that it can reach the private parts.
    void paint(Component& c, Graphics& g);
};

// The user-interface element: a rectangle in a parent with ordered children, an optional transform,
// visibility, enablement, colours, a look-and-feel, listeners and, at the top, a native window. A
// component never owns its children. Message thread only.
class Component : public MouseListener {
public:
    // A copyable reference that reads null once its component is deleted.
    class SafePointer {
    public:
        SafePointer() = default;
        // Copies the component's shared cell, not its address, so all references to one component
        // see the same change at the same moment. The cell outlives the component for as long as a
        // reference holds it. A null argument gives an empty cell, which also reads as null.
        SafePointer(Component* c) : cell_(c ? c->selfReference_ : nullptr) {}
        Component* getComponent() const { return cell_ ? *cell_ : nullptr; }
        // The implicit conversion lets a reference be compared with or assigned to a plain
        // pointer. The plain pointer gets no protection: read it again after any call that could
        // delete the component.
        operator Component*() const { return getComponent(); }
        // Gives a null pointer once the component is gone, so test getComponent before using the
        // arrow.
        Component* operator->() const { return getComponent(); }
        // Null in two cases that the caller cannot tell apart: the component is gone, or it is not
        // a T.
        template <typename T>
        T* as() const
        {
            return dynamic_cast<T*>(getComponent());
        }

    private:
        std::shared_ptr<Component*> cell_;
    };

    Component();
    explicit Component(std::string name);
    ~Component() override;
    // Parents, children and safe references know a component by its address, so a copy could not
    // take its place in the tree.
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Forwarded to the parent in its space while the parent and all above it are enabled.
    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& wheel) override;
    void mouseMagnify(const MouseEvent& e, float scaleFactor) override;

    virtual void setName(const std::string& newName);
    virtual bool hitTest(int x, int y);
    virtual void setVisible(bool shouldBeVisible);
    virtual void paint(Graphics&) {}
    virtual void paintOverChildren(Graphics&) {}
    virtual void resized() {}
    virtual void moved() {}
    virtual void childrenChanged() {}
    virtual void childBoundsChanged(Component* /*child*/) {}
    virtual void parentSizeChanged() {}
    virtual void parentHierarchyChanged() {}
    virtual void visibilityChanged() {}
    virtual void enablementChanged() {}
    virtual void lookAndFeelChanged() {}
    virtual void colourChanged() {}
    virtual void broughtToFront() {}
    virtual void userTriedToCloseWindow() {}
    // The peer calls this on the key's target and then on each parent in turn until one returns
    // true. Returning true for a key that was not used therefore hides it from the parents, from
    // the global key hook and from Tab navigation.
    virtual bool keyPressed(const KeyPress&) { return false; }
    // The peer passes false for a released key and climbs the parents in the same way; a press
    // goes to keyPressed.
    virtual bool keyStateChanged(bool /*isKeyDown*/) { return false; }
    // Receives text from which the peer has already dropped control characters, so Return or Tab
    // has to be handled in keyPressed. True stops the climb to the parents.
    virtual bool textInput(const std::string& /*utf8*/) { return false; }
    virtual void modifierKeysChanged(ModifierKeys modifiers);
    virtual void focusGained(int /*cause*/) {}
    virtual void focusLost(int /*cause*/) {}
    virtual void focusOfChildComponentChanged(int /*cause*/) {}
    virtual void addToDesktop(int styleFlags, void* nativeParent = nullptr);
    virtual bool canModalEventBeSentToComponent(const Component* /*target*/) { return false; }
    // Called by the peer on the blocking modal component when a press or a close request lands on
    // something it blocks, so a dialog can draw attention to itself or dismiss itself.
    virtual void inputAttemptWhenModal();
    virtual std::unique_ptr<AccessibilityHandler> createAccessibilityHandler();

    // Tree.
    void addChildComponent(Component& child, int zOrder = -1);
    void addAndMakeVisible(Component& child, int zOrder = -1);
    void removeChildComponent(Component* child);
    Component* removeChildComponentAt(int index);
    void removeAllChildren();
    Component* getParentComponent() const { return parent_; }
    // This is the live list, not a copy. A loop whose body can add, remove or delete children must
    // walk a copy, or its iterators may become invalid.
    const std::vector<Component*>& getChildren() const { return children_; }
    int getNumChildComponents() const { return int(children_.size()); }
    Component* getChildComponent(int index) const;
    int getIndexOfChildComponent(const Component* child) const;
    Component* getTopLevelComponent() const;
    bool isParentOf(const Component* other) const;
    void toFront(bool shouldGrabFocus);
    void setAlwaysOnTop(bool onTop, std::uint8_t level = 0);
    bool isAlwaysOnTop() const { return alwaysOnTop_; }

    // Geometry.
    void setBounds(Rectangle<int> r);
    // The size and position setters on these lines all end in the Rectangle overload, so a bounds
    // change has a single path. setSize keeps the position and setTopLeftPosition keeps the size.
    void setBounds(int x, int y, int width, int height) { setBounds(Rectangle<int> {x, y, width, height}); }
    void setSize(int width, int height) { setBounds({bounds_.x, bounds_.y, width, height}); }
    void setTopLeftPosition(int x, int y) { setBounds({x, y, bounds_.width, bounds_.height}); }
    void setSizeCentred(int width, int height);
    Rectangle<int> getBounds() const { return bounds_; }
    // The same size moved to the origin: bounds of {10, 20, 300, 200} give {0, 0, 300, 200}.
    // Painting and repaint areas are expressed in this space.
    Rectangle<int> getLocalBounds() const { return {0, 0, bounds_.width, bounds_.height}; }
    int getX() const { return bounds_.x; }
    int getY() const { return bounds_.y; }
    int getWidth() const { return bounds_.width; }
    int getHeight() const { return bounds_.height; }
    void setTransform(const AffineTransform& t);
    const AffineTransform& getTransform() const { return transform_; }
    Rectangle<int> getBoundsInParent() const;
    Rectangle<int> getScreenBounds() const;
    Point<float> localPointToGlobal(Point<float> p) const;
    Point<int> localPointToGlobal(Point<int> p) const;
    // Takes a point in the space of source and gives it in this component's space. The peer uses
    // it to turn window positions into positions relative to the event's target.
    Point<float> getLocalPoint(const Component* source, Point<float> p) const;
    Point<int> getLocalPoint(const Component* source, Point<int> p) const;
    Rectangle<int> getLocalArea(const Component* source, Rectangle<int> area) const;
    Point<int> getMousePositionRelative() const;
    bool containsPoint(Point<float> p);
    Component* getComponentAt(Point<float> p);
    Component* getComponentAt(int x, int y) { return getComponentAt(Point<float> {float(x), float(y)}); }
    void setInterceptsMouseClicks(bool allowClicks, bool allowClicksOnChildren);
    bool getInterceptsMouseClicks() const { return allowClicks_; }
    bool getInterceptsMouseClicksOnChildren() const { return allowClicksOnChildren_; }

    // State.
    bool isVisible() const { return visible_; }
    bool isShowing() const;
    void setEnabled(bool shouldBeEnabled);
    bool isEnabled() const;
    const std::string& getName() const { return name_; }
    void setTitle(std::string t) { title_ = std::move(t); }
    const std::string& getTitle() const { return title_; }
    void setDescription(std::string d) { description_ = std::move(d); }
    const std::string& getDescription() const { return description_; }
    void setHelpText(std::string h) { helpText_ = std::move(h); }
    const std::string& getHelpText() const { return helpText_; }
    // Hands out the map itself, so changes made through it take effect at once and no listener is
    // told of them.
    std::map<std::string, std::string>& getProperties() { return properties_; }
    void setAlpha(float newAlpha);
    float getAlpha() const { return alpha_; }
    // Only records the flag and asks for no repaint. For a window's top component it also makes
    // the peer skip the background fill, so an opaque component has to cover its whole area in
    // paint or old pixels may show.
    void setOpaque(bool shouldBeOpaque) { opaque_ = shouldBeOpaque; }
    bool isOpaque() const { return opaque_; }
    // When set, the peer repaints the component before each mouse event aimed at it, moves and
    // drags included, which is costly for a component that is slow to paint.
    void setRepaintsOnMouseActivity(bool shouldRepaint) { repaintOnMouseActivity_ = shouldRepaint; }
    bool getRepaintsOnMouseActivity() const { return repaintOnMouseActivity_; }

    // Colours and look-and-feel.
    void setColour(int colourId, Colour colour);
    Colour findColour(int colourId, bool inheritFromParent = false) const;
    // Whether this component's own map holds the id (the look-and-feel not asked).
    bool isColourSpecified(int colourId) const { return colours_.count(colourId) != 0; }
    void setLookAndFeel(LookAndFeel* newLookAndFeel);
    LookAndFeel& getLookAndFeel() const;
    void sendLookAndFeelChange();

    // Listeners.
    void addMouseListener(MouseListener* listener, bool wantsEventsForAllNestedChildComponents);
    void removeMouseListener(MouseListener* listener);
    // With the flag false a listener hears events aimed at this very component; with it true, also
    // those aimed at components nested inside it. The listener is held by plain pointer and has to
    // be removed before it is destroyed.
    struct MouseListenerEntry {
        MouseListener* listener;
        bool wantsEventsForAllNestedChildComponents;
    };
    // The live list. The peer copies it before calling out and checks hasMouseListener before each
    // delivery, since a listener may remove itself or others.
    const std::vector<MouseListenerEntry>& getMouseListeners() const { return mouseListeners_; }
    bool hasMouseListener(const MouseListener* listener) const;
    void addComponentListener(ComponentListener* listener);
    void removeComponentListener(ComponentListener* listener);
    void addKeyListener(KeyListener* listener);
    void removeKeyListener(KeyListener* listener);
    // Also the live list, and the peer again walks a copy and looks each listener up here before
    // calling it.
    const std::vector<KeyListener*>& getKeyListeners() const { return keyListeners_; }

    // Mouse.
    void setMouseCursor(int kind);
    int getMouseCursor() const { return mouseCursor_; }
    bool isMouseOver(bool includeChildren = false) const;
    bool isMouseButtonDown(bool includeChildren = false) const;

    // Desktop.
    ComponentPeer* getPeer() const;
    // True just for a component that has its own window. A nested component answers false here
    // even while getPeer finds the window it lies in.
    bool isOnDesktop() const { return peer_ != nullptr; }
    void removeFromDesktop();

    // Painting.
    void repaint();
    void repaintArea(Rectangle<int> area);
    void internalRepaint(Rectangle<int> area);
    void paintEntireComponent(Graphics& g, bool ignoreAlphaLevel);
    void paintWithChildren(Graphics& g);
    // The area is a non-const reference, so it needs a named variable, whose value may differ
    // after the call.
    Image snapshotToImage(Rectangle<int>& area, bool clipToComponentBounds, float scale = 1.0f);
    // Keeps a cached image of the component (or drops it).
    void setBufferedToImage(bool shouldBeBuffered);
    // Null while the component is not buffered. The pointer stays owned by the component, so do
    // not keep it.
    CachedComponentImage* getCachedComponentImage() const { return cachedImage_.get(); }

    // Keyboard focus.
    void setWantsKeyboardFocus(bool wants) { wantsKeyboardFocus_ = wants; }
    bool getWantsKeyboardFocus() const { return wantsKeyboardFocus_; }
    // While on, which is the default, a press gives focus to the nearest enabled component from
    // the target upwards that wants it, and clears focus held in that window if there is none.
    // Turn it off for buttons that should leave a text field focused.
    void setMouseClickGrabsKeyboardFocus(bool grabs) { mouseClickGrabsKeyboardFocus_ = grabs; }
    bool getMouseClickGrabsKeyboardFocus() const { return mouseClickGrabsKeyboardFocus_; }
    void setFocusContainerKind(int kind) { focusContainerKind_ = kind; }
    int getFocusContainerKind() const { return focusContainerKind_; }
    void setExplicitFocusOrder(int order) { explicitFocusOrder_ = order; }
    int getExplicitFocusOrder() const { return explicitFocusOrder_; }
    void grabKeyboardFocus();
    bool hasFocus(bool includeChildren = false) const;
    static Component* getCurrentlyFocusedComponent();
    static void clearKeyboardFocus();
    void moveFocusToNeighbour(bool forward);
    // Adds to the caller's vector, so several subtrees can be collected into one list.
    void addFocusableDescendants(std::vector<Component*>& out) const;
    Component* getNextFocusable();
    Component* getPreviousFocusable();

    // Modal state.
    void enterModalState(bool shouldTakeFocus, std::function<void(int)> callback = {},
                         bool deleteWhenDismissed = false);
    void exitModalState(int returnValue);
    bool isModal(bool onlyTopmost = true) const;
    static int getNumModalComponents();
    bool isCurrentlyBlockedByAnotherModalComponent() const;

    // Every change of focus in this system gives this cause.
    static constexpr int focusChangedDirectly = 2;

private:
    friend class ComponentPeer;
    friend struct CachedComponentImage;

    void internalHierarchyChanged();
    void sendEnablementChangeMessage();
    void giveAwayFocusOnHideOrDisable();
    std::size_t insertionLimit(bool forAlwaysOnTop) const;
    Point<float> toParentSpace(Point<float> p) const;
    Point<float> fromParentSpace(Point<float> p) const;
    static void clearFocusSilentlyIfInside(const Component& c);
    template <typename Call>
    void callComponentListeners(Call call);

    std::string name_, title_, description_, helpText_;
    std::map<std::string, std::string> properties_;
    Component* parent_ = nullptr;
    std::vector<Component*> children_;
    // Relative to the parent. For a component with its own window the position becomes (0, 0) and
    // the window carries the place: {120, 80, 400, 300} turns into {0, 0, 400, 300} in a window at
    // 120, 80.
    Rectangle<int> bounds_;
    AffineTransform transform_;
    float alpha_ = 1.0f;
    // A new component starts hidden, so adding it to a parent is not enough to show it;
    // addAndMakeVisible or setVisible is needed.
    bool visible_ = false;
    bool enabled_ = true;
    bool opaque_ = false;
    bool alwaysOnTop_ = false;
    std::uint8_t alwaysOnTopLevel_ = 0;
    bool allowClicks_ = true;
    bool allowClicksOnChildren_ = true;
    bool wantsKeyboardFocus_ = false;
    bool mouseClickGrabsKeyboardFocus_ = true;
    bool repaintOnMouseActivity_ = false;
    int focusContainerKind_ = 0;
    int explicitFocusOrder_ = 0;
    // Not 0, so a new component settles the cursor itself and does not take its parent's until
    // setMouseCursor(0) is called.
    int mouseCursor_ = 2;
    // A plain pointer that is not owned, so the look-and-feel has to outlive its use here.
    LookAndFeel* lookAndFeel_ = nullptr;
    std::map<int, Colour> colours_;
    // Owned and set only on a component that is on the desktop. Deleting the component destroys
    // its peer too, which is why the peer rechecks that it still exists after calling a handler.
    std::unique_ptr<ComponentPeer> peer_;
    std::unique_ptr<CachedComponentImage> cachedImage_;
    std::vector<MouseListenerEntry> mouseListeners_;
    std::vector<ComponentListener*> componentListeners_;
    std::vector<KeyListener*> keyListeners_;
    // The cell shared with every SafePointer to this component. It holds the component's address
    // while the component lives.
    std::shared_ptr<Component*> selfReference_;
};

bool isIdentityTransform(const AffineTransform& t);
// The next (+1) or previous (-1) component in focus order within N's focus scope, wrapping.
Component* findFocusNeighbour(Component* n, int delta);
Component* findFirstFocusable(Component* c);

} // namespace pelorin
