#pragma once

#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/Component.h"
#include "ui/dialogs/DialogFrame.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

// Where the entry a dialog was opened on is now: at its old index while that still holds the same
// entry, else the first equal one (others may have been added or removed meanwhile); none when it was
// changed or removed, so that OK touches nothing it did not show.
template <typename Entry>
std::optional<int> findEntryAtOpening(const std::vector<Entry>& entries, int index, const Entry& opened)
{
    if (index >= 0 && static_cast<std::size_t>(index) < entries.size() && entries[static_cast<std::size_t>(index)] == opened)
        return index;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == opened)
            return static_cast<int>(i);
    return std::nullopt;
}

// Ends the dialog holding `inDialog` unchanged and then tells why over `parent`. The notice waits until
// the window is gone: shown now, it would open inside the closing window and go with it.
inline void closeWithNotice(pelorin::Component* inDialog, pelorin::Component::SafePointer parent, std::string title,
                            std::string message)
{
    closeParentDialog(inDialog, dialogCancelled);
    pelorin::MessageLoop::instance().callAsync(
        [parent, title = std::move(title), message = std::move(message)] { showMessage(parent, title, message); });
}

} // namespace lirvo
