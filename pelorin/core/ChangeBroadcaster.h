#pragma once

#include "pelorin/core/AsyncUpdater.h"

#include <cstddef>
#include <vector>

namespace pelorin {

class ChangeBroadcaster;

class ChangeListener {
public:
    virtual ~ChangeListener() = default;
    virtual void changeListenerCallback(ChangeBroadcaster* source) = 0;
};

// Tells its listeners on the message thread that something changed; any number of changes before the
// message thread gets to them give one call per listener. Listeners are added, removed and called on the
// message thread.
class ChangeBroadcaster {
public:
    ChangeBroadcaster();
    virtual ~ChangeBroadcaster();

    ChangeBroadcaster(const ChangeBroadcaster&) = delete;
    ChangeBroadcaster& operator=(const ChangeBroadcaster&) = delete;

    void addChangeListener(ChangeListener* listener);
    void removeChangeListener(ChangeListener* listener);

    // Any thread.
    void sendChangeMessage();

private:
    class Updater final : public AsyncUpdater {
    public:
        explicit Updater(ChangeBroadcaster& owner) : owner_(owner) {}
        void handleAsyncUpdate() override { owner_.callListeners(); }

    private:
        ChangeBroadcaster& owner_;
    };

    void callListeners();

    Updater updater_;
    std::vector<ChangeListener*> listeners_;
    // The positions of the walks in progress (a listener may remove listeners or send again while called),
    // so that a removal neither skips a listener nor calls one twice.
    std::vector<std::size_t*> iterations_;
};

} // namespace pelorin
