#pragma once

#include "pelorin/graphics/Point.h"
#include "pelorin/gui/Component.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelorin {

class ComponentPeer;

// The process-wide stack of modal components. Ending a modal state never runs its callback inline:
// the callback is posted and runs at the next turn of the message loop, so no nested loop is needed.
class ModalComponentManager {
public:
    struct Entry {
        Component::SafePointer safeComponent;
        Component* component = nullptr; // identity, still comparable once the component is gone
        std::function<void(int)> callback;
        std::function<void(bool)> ownerGoneCallback;
        bool deleteWhenDismissed = false;
    };

    static ModalComponentManager& getInstance();

    void startModal(Component* c, std::function<void(int)> callback, bool deleteWhenDismissed);
    bool isModal(const Component* c) const;
    // From the top: 0 is the topmost living modal component.
    Component* getModalComponent(int index) const;
    int getNumModalComponents() const;
    void endModal(Component* c, int returnValue);
    void componentDeleted(Component* c);
    void setOwnerGoneCallback(const Component* c, std::function<void(bool)> callback);
    static Component* getWindowStackRoot(const Component* c);
    Component* findTopModalFor(const Component* c) const;
    void dismissDependants(const Component* p, bool beingDeleted);
    void windowDeactivated(const Component* windowComponent);

private:
    ModalComponentManager() = default;
    std::shared_ptr<Entry> takeEntry(const Component* c);
    void dismissEntry(const std::shared_ptr<Entry>& entry, bool flag);

    std::vector<std::shared_ptr<Entry>> stack_;
};

// Where the mouse is, process-wide: the component under it, the one holding its button and the last
// position on the screen.
class MouseTracker {
public:
    static MouseTracker& getInstance();

    Component::SafePointer componentUnderMouse;
    Component::SafePointer componentHoldingButton;
    Point<float> lastScreenPosition;

    void componentRemoved(Component* c);
    void peerRemoved(ComponentPeer* p);

private:
    MouseTracker() = default;
};

} // namespace pelorin
