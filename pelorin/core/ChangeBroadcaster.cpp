/*
 * Keeps a list of listeners without duplicates or nulls and calls them from the updater's
 * callback, in the order they were added. The list may change during a walk, so each walk
 * registers its position and removals correct it. Listeners are not owned and must be removed
 * before they die.
 */
#include "pelorin/core/ChangeBroadcaster.h"

#include <algorithm>

namespace pelorin {

ChangeBroadcaster::ChangeBroadcaster() : updater_(*this) {}

ChangeBroadcaster::~ChangeBroadcaster()
{
    updater_.cancelPendingUpdate();
}

void ChangeBroadcaster::addChangeListener(ChangeListener* listener)
{
    if (listener != nullptr && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
        listeners_.push_back(listener);
}

void ChangeBroadcaster::removeChangeListener(ChangeListener* listener)
{
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end())
        return;
    const auto index = static_cast<std::size_t>(found - listeners_.begin());
    listeners_.erase(found);
    // With A, B, C and B being called, the position is 2; removing A moves C to index 1, so the
    // position must drop to 1.
    for (std::size_t* position : iterations_)
        if (index < *position)
            --*position;
}

void ChangeBroadcaster::sendChangeMessage()
{
    updater_.triggerAsyncUpdate();
}

void ChangeBroadcaster::callListeners()
{
    std::size_t next = 0;
    iterations_.push_back(&next);
    while (next < listeners_.size()) {
        ChangeListener* listener = listeners_[next];
        // Advanced before the call, so that a listener removing itself counts as already passed.
        ++next;
        listener->changeListenerCallback(this);
    }
    iterations_.erase(std::find(iterations_.begin(), iterations_.end(), &next));
}

} // namespace pelorin
