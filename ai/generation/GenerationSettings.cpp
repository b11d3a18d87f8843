/*
 * Converts the generation settings between their JSON section and the Settings struct, and loads
 * and saves that section in the settings file. The service key is sealed on the way out and opened
 * on the way in; one that cannot be opened is carried along as stored. The usage counters defined
 * here belong to the whole process, not to a Settings object.
 */
#include "ai/generation/GenerationSettings.h"

#include "ai/generation/GenerationRequests.h"
#include "ai/settings/SettingsFile.h"
#include "pelorin/core/ClampedInt.h"

#include <cstdlib>

namespace lirvo::gen {

using pelorin::Var;

namespace {

// Passed to both protectSecret and unprotectSecret; the two calls must keep using the same text.
constexpr const char* kKeyPurpose = "ai.json elevenlabs";

// The cast loses nothing as long as most fits in 32 bits; the largest passed here is 2000000. A
// stored maxImages of 5000 becomes 1000.
std::int32_t clampedLimit(const Var& value, std::int64_t most)
{
    return static_cast<std::int32_t>(pelorin::clampedInt(value, 0, most));
}

} // namespace

std::mutex SessionUsage::mutex;
std::int32_t SessionUsage::images = 0;
std::int32_t SessionUsage::videos = 0;
std::int32_t SessionUsage::speechCharacters = 0;

Settings Settings::fromVar(const Var& section)
{
    Settings s;
    if (section.kind() != Var::kindObject)
        return s;
    // Three outcomes: plain text is taken as the key, a sealed one is opened, and one that fails
    // to open goes to unreadableElevenKey, leaving elevenKey empty.
    if (section.has("elevenKey")) {
        const std::string stored = textOf(section.get("elevenKey"));
        if (!isProtectedForm(stored))
            s.elevenKey = stored; // a plain key, protected at the next save
        else if (auto key = unprotectSecret(stored, kKeyPurpose))
            s.elevenKey = std::move(*key);
        else
            s.unreadableElevenKey = stored;
    }
    // A field that is present replaces the default here even when empty, unlike the model names
    // and language below, where empty text keeps the default.
    if (section.has("elevenBaseUrl"))
        s.elevenBaseUrl = textOf(section.get("elevenBaseUrl"));
    if (section.has("voiceId"))
        s.voiceId = textOf(section.get("voiceId"));
    for (auto [key, field] : {std::pair {"speechModel", &s.speechModel}, std::pair {"language", &s.language},
                              std::pair {"openaiImageModel", &s.openaiImageModel},
                              std::pair {"geminiImageModel", &s.geminiImageModel}, std::pair {"videoModel", &s.videoModel}})
        if (std::string text = textOf(section.get(key)); !text.empty())
            *field = std::move(text);
    // Any text other than "gemini", or none, selects OpenAI.
    s.imageProvider = textOf(section.get("imageProvider")) == "gemini" ? ImageProvider::Gemini : ImageProvider::OpenAI;
    s.maxImages = clampedLimit(section.getOr("maxImages", s.maxImages), 1000);
    s.maxVideos = clampedLimit(section.getOr("maxVideos", s.maxVideos), 200);
    s.maxSpeechCharacters = clampedLimit(section.getOr("maxSpeechCharacters", s.maxSpeechCharacters), 2000000);
    return s;
}

Var Settings::toVar() const
{
    // Starts from the unreadable key so that saving other settings does not erase it; a usable
    // elevenKey takes its place.
    std::string storedKey = unreadableElevenKey;
    if (!elevenKey.empty()) {
        auto sealed = protectSecret(elevenKey, kKeyPurpose);
        // The empty Var tells saveSettings() that sealing failed, so the key is never written in
        // plain form instead.
        if (!sealed)
            return {};
        storedKey = std::move(*sealed);
    }
    return Var::makeObject({{"elevenKey", storedKey},
                            {"elevenBaseUrl", elevenBaseUrl},
                            {"voiceId", voiceId},
                            {"speechModel", speechModel},
                            {"language", language},
                            {"imageProvider", imageProvider == ImageProvider::Gemini ? "gemini" : "openai"},
                            {"openaiImageModel", openaiImageModel},
                            {"geminiImageModel", geminiImageModel},
                            {"videoModel", videoModel},
                            {"maxImages", maxImages},
                            {"maxVideos", maxVideos},
                            {"maxSpeechCharacters", maxSpeechCharacters}});
}

Settings loadSettings(const pelorin::File& file) { return Settings::fromVar(readSettingsDocument(file).get("generation")); }

bool saveSettings(const Settings& settings, const pelorin::File& file)
{
    // Built before the file is touched: if the key cannot be sealed, the document stays as it was.
    const Var section = settings.toVar();
    if (section.kind() != Var::kindObject)
        return false;
    // Only the "generation" entry is set, leaving the document's other sections to their owners.
    return updateSettingsDocument(file, [&section](Var& document) {
        document.set("generation", section);
        return true;
    });
}

// The configured key wins over the environment variable. An unreadable stored key does not count
// as configured, so the variable is used then; the result is empty when neither exists.
std::string elevenApiKey(const Settings& settings)
{
    if (!settings.elevenKey.empty())
        return settings.elevenKey;
    const char* variable = std::getenv("ELEVENLABS_API_KEY");
    return variable ? std::string(variable) : std::string();
}

} // namespace lirvo::gen
