#pragma once

#include "ai/settings/SettingsFile.h"

#include "pelorin/core/File.h"

#include <array>
#include <string>
#include <vector>

namespace lirvo {

enum class AiProvider : int { Claude = 0, Codex = 1, Gemini = 2 };
enum class AiProviderMode : int { ApiKey = 0, LocalSession = 1 };

struct AiProviderSettings {
    AiProviderMode mode = AiProviderMode::LocalSession;
    std::string apiKey; // in clear in memory only; stored protected
    std::string model;  // empty: defaultAiModel
    std::string cliPath;
    std::string extraArgs;
    std::string baseUrl; // empty: defaultAiBaseUrl
    // A stored key this user can no longer open (another machine's key file, say): written back as it
    // was while `apiKey` stays empty, so that a save does not throw it away.
    std::string unreadableKey;
};

struct AiSettings {
    AiProvider provider = AiProvider::Claude;
    std::array<AiProviderSettings, 3> providers; // by AiProvider
    std::string instructions;

    const AiProviderSettings& of(AiProvider p) const;
    AiProviderSettings& of(AiProvider p);
};

// The provider table; every value other than Claude and Codex reads as Gemini.
const char* aiProviderName(AiProvider provider);
const char* aiProviderId(AiProvider provider);
const char* defaultAiModel(AiProvider provider);
const char* apiKeyVariable(AiProvider provider);
const char* defaultAiBaseUrl(AiProvider provider);

// The setting, else the provider's variable, else (Gemini only) GOOGLE_API_KEY; empty when none.
std::string apiKeyFor(const AiSettings& settings, AiProvider provider);
std::string modelFor(const AiSettings& settings, AiProvider provider);
// The base URL setting, else the public endpoint; request paths are appended unchanged.
std::string baseUrlFor(const AiSettings& settings, AiProvider provider);

// Never fails: what is missing or malformed reads as the defaults.
AiSettings loadAiSettings(const pelorin::File& file);
// Leaves every other member of the file ("generation" among them) where it stands. False, with nothing
// written, when a key cannot be protected or the file cannot be replaced.
bool saveAiSettings(const AiSettings& settings, const pelorin::File& file);

// The words of the agent's extra arguments: blanks, tabs and line feeds separate; quotes group.
std::vector<std::string> splitCommandLine(std::string_view text);

} // namespace lirvo
