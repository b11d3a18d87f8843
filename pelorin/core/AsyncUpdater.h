#pragma once

#include <memory>

namespace pelorin {

// Calls `handleAsyncUpdate` once on the message thread after any number of triggers from any thread.
// Destroy on the message thread.
class AsyncUpdater {
public:
    AsyncUpdater();
    virtual ~AsyncUpdater();

    AsyncUpdater(const AsyncUpdater&) = delete;
    AsyncUpdater& operator=(const AsyncUpdater&) = delete;

    virtual void handleAsyncUpdate() = 0;

    // Cheap when an update is already pending. Any thread.
    void triggerAsyncUpdate();

    // A callback already posted then does nothing.
    void cancelPendingUpdate();

    // The mutable part, reached by the posted callback only weakly.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace pelorin
