#pragma once

#include "ai/settings/AiSettings.h"
#include "pelorin/widgets/ComboBox.h"

#include <functional>
#include <string>

namespace lirvo {

// The model boxes of the AI settings and the assistant panel: a default entry, the provider's known models
// and an entry that asks the provider for its list. Message thread only.
inline constexpr int kModelDefaultItem = 1;
inline constexpr int kModelRefreshItem = 1000;

// Replaces the items and selects `current` (the default entry when empty, its text when not listed),
// without a change notification.
void fillModelBox(pelorin::ComboBox& box, AiProvider provider, int mode, const std::string& current);
// The model chosen, empty for the default. While a refresh of the box runs, the model chosen before it.
std::string modelFromBox(const pelorin::ComboBox& box);
// Makes the refresh entry fetch the provider's list on a worker and refill the box, keeping the choice;
// every other change runs the box's change function as it was. `onStatus` gets the refresh's error text
// (empty on success), with the provider's key never in it.
void attachModelRefresh(pelorin::ComboBox& box, AiProvider provider, std::function<AiSettings()> getSettings,
                        std::function<void(const std::string&)> onStatus);
// Cancels the running refreshes and waits for their threads (at most about two seconds); the shutdown
// calls it before the message loop goes.
void stopModelRefreshes();

} // namespace lirvo
