/*
 * Keeps a stack of modal components, newest at the back, and settles which of them go when they
 * end, are deleted or lose their window. An ended entry leaves the stack at once, while a shared
 * pointer carries it to the message loop for its callback. Dismissals first collect the entries
 * concerned, then end them from the top down, since callbacks may change the stack meanwhile.
 * Entries are matched to windows by following peer owners to a root.
 */
#include "pelorin/gui/ModalComponentManager.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/ComponentPeer.h"

#include <algorithm>

namespace pelorin {

namespace {

// Owner chains longer than this count as a loop.
constexpr int maxOwnerSteps = 15;

} // namespace

ModalComponentManager& ModalComponentManager::getInstance()
{
    static ModalComponentManager* instance = new ModalComponentManager(); // entries outlive static teardown
    return *instance;
}

void ModalComponentManager::startModal(Component* c, std::function<void(int)> callback, bool deleteWhenDismissed)
{
    // A component that is already modal keeps its first entry; the new callback is dropped.
    if (c == nullptr || isModal(c))
        return;
    auto entry = std::make_shared<Entry>();
    entry->safeComponent = Component::SafePointer(c);
    entry->component = c;
    entry->callback = std::move(callback);
    entry->deleteWhenDismissed = deleteWhenDismissed;
    stack_.push_back(std::move(entry));
}

bool ModalComponentManager::isModal(const Component* c) const
{
    // Comparing addresses is not enough: a new component may be allocated where a deleted one was,
    // so the entry's own component must still be alive.
    return c != nullptr && std::any_of(stack_.begin(), stack_.end(), [c](const std::shared_ptr<Entry>& e) {
               return e->component == c && e->safeComponent.getComponent() != nullptr;
           });
}

Component* ModalComponentManager::getModalComponent(int index) const
{
    if (index < 0)
        return nullptr;
    // Entries whose component is gone are skipped without using up the index. With A, a dead entry
    // and C on the stack, index 1 passes C, skips the dead one and returns A.
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it)
        if (Component* c = (*it)->safeComponent.getComponent())
            if (index-- == 0)
                return c;
    return nullptr;
}

int ModalComponentManager::getNumModalComponents() const
{
    return int(std::count_if(stack_.begin(), stack_.end(),
                             [](const std::shared_ptr<Entry>& e) { return e->safeComponent.getComponent() != nullptr; }));
}

// Taking the entry out before anything is posted means a second end for the same component finds
// nothing, so one entry's callback is not posted twice.
std::shared_ptr<ModalComponentManager::Entry> ModalComponentManager::takeEntry(const Component* c)
{
    const auto it = std::find_if(stack_.begin(), stack_.end(),
                                 [c](const std::shared_ptr<Entry>& e) { return e->component == c; });
    if (it == stack_.end())
        return nullptr;
    auto entry = *it;
    stack_.erase(it);
    return entry;
}

void ModalComponentManager::endModal(Component* c, int returnValue)
{
    auto entry = takeEntry(c);
    if (entry == nullptr)
        return;
    MessageLoop::instance().callAsync([entry, returnValue] {
        if (entry->callback)
            entry->callback(returnValue);
        // The callback has already run and may have deleted the component, in which case the safe
        // pointer yields null and nothing is deleted twice.
        if (entry->deleteWhenDismissed)
            if (Component* live = entry->safeComponent.getComponent())
                delete live;
    });
}

void ModalComponentManager::componentDeleted(Component* c)
{
    auto entry = takeEntry(c);
    if (entry == nullptr)
        return;
    // The component is already being destroyed, so its entry gives up the deletion; the callback
    // still hears of the end, with 0 as the result.
    entry->deleteWhenDismissed = false;
    if (entry->callback)
        MessageLoop::instance().callAsync([entry] { entry->callback(0); });
}

void ModalComponentManager::setOwnerGoneCallback(const Component* c, std::function<void(bool)> callback)
{
    for (auto& e : stack_)
        if (e->component == c && e->safeComponent.getComponent() != nullptr) {
            e->ownerGoneCallback = std::move(callback);
            return;
        }
}

// Climbs from the component's window through the owners of its peers. The result is non-null only
// when the climb ends at an embedded peer; a missing peer, a root that is not embedded or a chain
// needing more than 15 hops gives null.
Component* ModalComponentManager::getWindowStackRoot(const Component* c)
{
    if (c == nullptr)
        return nullptr;
    Component* r = c->getTopLevelComponent();
    ComponentPeer* p = r->getPeer();
    if (p == nullptr)
        return nullptr;
    for (int steps = 0; p != nullptr && p->getOwnerComponent() != nullptr; ++steps) {
        if (steps == maxOwnerSteps)
            return nullptr;
        r = p->getOwnerComponent()->getTopLevelComponent();
        p = r->getPeer();
    }
    return p != nullptr && p->isEmbedded() ? r : nullptr;
}

Component* ModalComponentManager::findTopModalFor(const Component* c) const
{
    if (c == nullptr || stack_.empty())
        return nullptr;
    // The key may be null, and then matches modals whose own root is null too.
    Component* key = getWindowStackRoot(c);
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
        Component* m = (*it)->safeComponent.getComponent();
        if (m != nullptr && m->isShowing() && getWindowStackRoot(m) == key)
            return m;
    }
    return nullptr;
}

void ModalComponentManager::dismissEntry(const std::shared_ptr<Entry>& entry, bool flag)
{
    const auto inStack = [&] { return std::find(stack_.begin(), stack_.end(), entry) != stack_.end(); };
    if (!inStack())
        return;
    if (entry->ownerGoneCallback) {
        // The copy keeps the function alive while it runs, even if it replaces the entry's
        // callback.
        auto copy = entry->ownerGoneCallback;
        copy(flag);
    }
    // The callback may have ended this entry itself. Without the second check, endModal, which
    // searches by component, could end a newer entry for the same component.
    if (inStack())
        endModal(entry->component, 0);
}

void ModalComponentManager::dismissDependants(const Component* p, bool beingDeleted)
{
    if (p == nullptr || stack_.empty())
        return;
    std::vector<std::shared_ptr<Entry>> collected;
    for (const auto& e : stack_) {
        Component* c = e->safeComponent.getComponent();
        if (c == nullptr)
            continue;
        bool depends = (c == p && !beingDeleted) || p->isParentOf(c);
        Component* r = c->getTopLevelComponent();
        // Not a child of p, so look for p among the windows that own this one, directly or through
        // other owners.
        for (int steps = 0; !depends && r != nullptr; ++steps) {
            if (r == p)
                depends = true;
            ComponentPeer* peer = r->getPeer();
            if (steps == maxOwnerSteps || peer == nullptr || peer->getOwnerComponent() == nullptr)
                break;
            r = peer->getOwnerComponent()->getTopLevelComponent();
        }
        // The component itself is never its own dependant while it is being deleted.
        if (depends && !(beingDeleted && c == p))
            collected.push_back(e);
    }
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        dismissEntry(*it, beingDeleted);
}

void ModalComponentManager::windowDeactivated(const Component* w)
{
    if (w == nullptr || stack_.empty())
        return;
    Component* key = getWindowStackRoot(w);
    std::vector<std::shared_ptr<Entry>> collected;
    // Entries without an owner-gone callback stay modal when their window stack is deactivated.
    for (const auto& e : stack_) {
        Component* c = e->safeComponent.getComponent();
        if (c != nullptr && e->ownerGoneCallback && getWindowStackRoot(c) == key)
            collected.push_back(e);
    }
    for (auto it = collected.rbegin(); it != collected.rend(); ++it)
        dismissEntry(*it, false);
}

MouseTracker& MouseTracker::getInstance()
{
    static MouseTracker tracker;
    return tracker;
}

void MouseTracker::componentRemoved(Component* c)
{
    // A held component inside the removed one is let go as well.
    for (Component::SafePointer* p : {&componentUnderMouse, &componentHoldingButton})
        if (Component* held = p->getComponent(); held == c || (c != nullptr && c->isParentOf(held)))
            *p = Component::SafePointer();
}

void MouseTracker::peerRemoved(ComponentPeer* peer)
{
    // The match asks the held component for its peer, so it must still be attached when this is
    // called.
    for (Component::SafePointer* p : {&componentUnderMouse, &componentHoldingButton})
        if (Component* held = p->getComponent(); held != nullptr && held->getPeer() == peer)
            *p = Component::SafePointer();
}

} // namespace pelorin
