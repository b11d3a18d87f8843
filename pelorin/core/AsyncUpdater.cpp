#include "pelorin/core/AsyncUpdater.h"

#include "pelorin/core/MessageLoop.h"

#include <atomic>
#include <mutex>

namespace pelorin {

struct AsyncUpdater::State {
    explicit State(AsyncUpdater* updater) : owner(updater) {}

    std::atomic<bool> pending {false};
    std::mutex mutex;
    AsyncUpdater* owner; // guarded by mutex; cleared by the destructor
};

AsyncUpdater::AsyncUpdater() : state_(std::make_shared<State>(this)) {}

AsyncUpdater::~AsyncUpdater()
{
    std::lock_guard lock(state_->mutex);
    state_->owner = nullptr;
}

void AsyncUpdater::triggerAsyncUpdate()
{
    // An exchange rather than a plain load: a stale `true` would lose an update the handler has
    // already passed.
    if (state_->pending.exchange(true))
        return;
    MessageLoop::instance().callAsync([weak = std::weak_ptr<State>(state_)] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || !state->pending.exchange(false))
            return;
        AsyncUpdater* owner = nullptr;
        {
            std::lock_guard lock(state->mutex);
            owner = state->owner;
        }
        // Outside the lock: the handler may trigger again, cancel, or destroy its owner.
        if (owner)
            owner->handleAsyncUpdate();
    });
}

void AsyncUpdater::cancelPendingUpdate()
{
    state_->pending.store(false);
}

} // namespace pelorin
