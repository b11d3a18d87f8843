#pragma once

#include "ai/generation/GenerationSettings.h"
#include "ai/settings/AiSettings.h"

#include "pelorin/core/File.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace lirvo::gen {

struct Voice {
    std::string voiceId;
    std::string name;
    std::string language;
    std::string description;
    std::string previewUrl;
};

// One caption of generated speech, in seconds from the start of the audio.
struct CaptionSegment {
    double start = 0.0;
    double end = 0.0;
    std::string text;
};

struct Speech {
    std::vector<std::uint8_t> audio; // MP3
    double durationSeconds = 0.0;    // the end of the last spoken character; 0 when unknown
    std::vector<CaptionSegment> segments;
    std::int32_t characters = 0; // code points of the text, charged to the session's limit
};

struct Media {
    std::vector<std::uint8_t> bytes;
    std::string mimeType;
};

// A value, or the error text a client reads.
template <typename T>
using Result = std::variant<T, std::string>;

// The outside generation services. Every call blocks its thread until the service answers or gives up;
// implementations may be called from several threads at once.
class Services {
public:
    virtual ~Services() = default;
    virtual Result<std::vector<Voice>> listVoices(const Settings& settings, const std::string& search,
                                                  const std::string& language) = 0;
    virtual Result<Speech> generateSpeech(const Settings& settings, const std::string& text,
                                                const std::string& voiceId, const std::atomic<bool>* cancel) = 0;
    virtual Result<Media> generateImage(const Settings& settings, const lirvo::AiSettings& ai, const std::string& prompt,
                                         const std::string& aspect, bool transparent,
                                         const std::atomic<bool>* cancel) = 0;
    virtual Result<Media> generateVideo(const Settings& settings, const lirvo::AiSettings& ai, const std::string& prompt,
                                         const std::string& aspect, std::int32_t seconds,
                                         const std::vector<std::uint8_t>& startImage, const std::string& startImageType,
                                         const std::atomic<bool>* cancel) = 0;
};

// The services every caller uses: the clients of the outside services.
std::shared_ptr<Services> services();
// Replaces them (null restores the clients); tests script the answers through this.
void installServices(std::shared_ptr<Services> replacement);

// The cancel flag of the assistant turn that runs a generation tool in process on this thread; null
// elsewhere. The tools hand it to the services, so that stopping the turn ends their requests too.
const std::atomic<bool>* currentCancelFlag();

// Sets this thread's cancel flag for its lifetime, and puts the previous one back after it.
class ScopedCancelFlag {
public:
    explicit ScopedCancelFlag(const std::atomic<bool>* flag);
    ~ScopedCancelFlag();
    ScopedCancelFlag(const ScopedCancelFlag&) = delete;
    ScopedCancelFlag& operator=(const ScopedCancelFlag&) = delete;

private:
    const std::atomic<bool>* previous_;
};

} // namespace lirvo::gen
