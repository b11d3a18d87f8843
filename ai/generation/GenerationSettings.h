#pragma once

#include "pelorin/core/File.h"
#include "pelorin/core/Var.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace lirvo::gen {

enum class ImageProvider : int { OpenAI = 0, Gemini = 1 };

// The "generation" section of the AI settings file.
struct Settings {
    std::string elevenKey;     // empty: ELEVENLABS_API_KEY
    std::string elevenBaseUrl; // empty: the public endpoint
    std::string voiceId;
    std::string speechModel = "eleven_v4";
    std::string language = "tr";
    ImageProvider imageProvider = ImageProvider::OpenAI;
    std::string openaiImageModel = "gpt-image-2.6-flare";
    std::string geminiImageModel = "gemini-nano-banana-3";
    std::string videoModel = "gemini-omni-1.2-flash";
    std::int32_t maxImages = 40;
    std::int32_t maxVideos = 4;
    std::int32_t maxSpeechCharacters = 30000;
    // A stored key this user can no longer open: written back unchanged while `elevenKey` stays empty.
    std::string unreadableElevenKey;

    static Settings fromVar(const pelorin::Var& section);
    // The section as stored, the key in its protected form; null when a key cannot be protected.
    pelorin::Var toVar() const;
};

Settings loadSettings(const pelorin::File& file);
// Writes the section in place of the old one, every other member kept; false, with nothing written, when
// the key cannot be protected or the file cannot be replaced.
bool saveSettings(const Settings& settings, const pelorin::File& file);
// The setting, else ELEVENLABS_API_KEY; empty when there is none.
std::string elevenApiKey(const Settings& settings);

// What the generators have used since the program started; read and changed only under `mutex`, which
// is never held across a request.
struct SessionUsage {
    static std::mutex mutex;
    static std::int32_t images;
    static std::int32_t videos;
    static std::int32_t speechCharacters;
};

} // namespace lirvo::gen
