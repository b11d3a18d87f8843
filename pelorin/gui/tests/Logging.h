/*
 * Records component callbacks as plain strings in a log the test supplies, so a test can compare a
 * whole sequence of notifications with one vector. The component and the listener each format
 * their entries in a private note() and may write to the same log, which shows how their calls
 * interleave. Both can also run test code from inside a callback. The log is held by reference and
 * must outlive them.
 */
#pragma once

#include "pelorin/gui/Component.h"

#include <functional>
#include <string>
#include <vector>

namespace pelorin::testing {

using Log = std::vector<std::string>;

// Logs every notification it receives as "name.callback".
class LoggingComponent : public Component {
public:
    LoggingComponent(std::string name, Log& log) : Component(std::move(name)), log_(log) {}

    void resized() override { note("resized"); }
    void moved() override { note("moved"); }
    void childrenChanged() override { note("childrenChanged"); }
    void childBoundsChanged(Component* c) override { note("childBoundsChanged " + c->getName()); }
    void parentSizeChanged() override { note("parentSizeChanged"); }
    void parentHierarchyChanged() override { note("parentHierarchyChanged"); }
    void visibilityChanged() override { note("visibilityChanged"); }
    void enablementChanged() override { note("enablementChanged"); }
    void lookAndFeelChanged() override { note("lookAndFeelChanged"); }
    void colourChanged() override { note("colourChanged"); }
    void broughtToFront() override { note("broughtToFront"); }
    void focusGained(int) override { note("focusGained"); }
    void focusLost(int) override { note("focusLost"); }
    void focusOfChildComponentChanged(int) override { note("focusOfChildComponentChanged"); }

    // Runs once inside the named callback, then forgets itself.
    std::function<void()> onNext;
    // Matched as a prefix of the text after the dot: "childBoundsChanged" fits whichever child
    // name follows. While this is empty, onNext never runs.
    std::string onNextCallback;

private:
    void note(const std::string& what)
    {
        log_.push_back(getName() + "." + what);
        if (!onNextCallback.empty() && what.rfind(onNextCallback, 0) == 0 && onNext) {
            // Both fields are reset before the call, so a notification that f() causes on this
            // component is logged without running f() again, and f() may set a new pair.
            auto f = std::move(onNext);
            onNext = nullptr;
            onNextCallback.clear();
            f();
        }
    }
    Log& log_;
};

class LoggingListener : public ComponentListener {
public:
    LoggingListener(std::string name, Log& log) : name_(std::move(name)), log_(log) {}

    void componentMovedOrResized(Component& c, bool m, bool r) override
    {
        // A bool prints as 1 or 0: a move without a resize logs "movedOrResized 10".
        note(c, "movedOrResized " + std::to_string(m) + std::to_string(r));
    }
    void componentBroughtToFront(Component& c) override { note(c, "broughtToFront"); }
    void componentVisibilityChanged(Component& c) override { note(c, "visibilityChanged"); }
    void componentChildrenChanged(Component& c) override { note(c, "childrenChanged"); }
    void componentParentHierarchyChanged(Component& c) override { note(c, "parentHierarchyChanged"); }
    void componentNameChanged(Component& c) override { note(c, "nameChanged"); }
    void componentBeingDeleted(Component& c) override { note(c, "beingDeleted"); }
    void componentEnablementChanged(Component& c) override { note(c, "enablementChanged"); }

    std::function<void(Component&)> onCall;

private:
    void note(Component& c, const std::string& what)
    {
        log_.push_back(name_ + ":" + c.getName() + "." + what);
        // Unlike onNext this stays set, so it runs after each later entry too.
        if (onCall)
            onCall(c);
    }
    std::string name_;
    Log& log_;
};

} // namespace pelorin::testing
