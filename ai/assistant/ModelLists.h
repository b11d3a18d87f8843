#pragma once

#include "ai/settings/AiSettings.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

// The names this program knows for a provider, before anything is fetched.
std::vector<std::string> builtinModels(AiProvider provider, AiProviderMode mode);
// The built-in names, then the names fetched this run that are not among them, in the order first fetched.
std::vector<std::string> knownModels(AiProvider provider, AiProviderMode mode);
// Asks the provider for its models (blocking, for a worker thread) and remembers the ones a turn can use.
// Empty on failure, with the reason in `error`; `abort`, when given, ends the request early.
std::vector<std::string> fetchModels(const AiSettings& settings, AiProvider provider, std::string* error = nullptr,
                                     const std::atomic<bool>* abort = nullptr);

// The names of a model-list reply that a turn can use, in reply order, added to the run's cache; what
// fetchModels does with a successful reply's body.
std::vector<std::string> keepModels(AiProvider provider, std::string_view body);

} // namespace lirvo
