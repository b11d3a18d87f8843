/*
 * Keeps the listeners of a menu model and tells them of changes in one later pass, during which
 * listeners may come and go.
 */
#include "pelorin/widgets/MenuBarModel.h"

#include <algorithm>

namespace pelorin {

MenuBarModel::~MenuBarModel() { cancelPendingUpdate(); }

void MenuBarModel::addListener(Listener* l)
{
    if (l != nullptr && std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void MenuBarModel::removeListener(Listener* l)
{
    const auto it = std::find(listeners_.begin(), listeners_.end(), l);
    if (it == listeners_.end())
        return;
    const std::size_t removed = std::size_t(it - listeners_.begin());
    listeners_.erase(it);
    // With A, B, C registered and B being called, the index is already 2. If B removes itself it
    // drops to 1, where C now stands; removing C leaves it at 2 and the pass ends.
    for (std::size_t* index : activeIterations_)
        if (removed < *index)
            --*index;
}

void MenuBarModel::handleAsyncUpdate()
{
    std::size_t index = 0;
    activeIterations_.push_back(&index);
    while (index < listeners_.size()) {
        Listener* l = listeners_[index++];
        l->menuBarItemsChanged(this);
    }
    activeIterations_.erase(std::remove(activeIterations_.begin(), activeIterations_.end(), &index),
                            activeIterations_.end());
}

} // namespace pelorin
