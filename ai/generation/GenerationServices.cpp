#include "ai/generation/GenerationServices.h"

#include "model/io/Translate.h"

#include <mutex>
#include <utility>

namespace lirvo::gen {

namespace {

// Without keys every service stops at its key check, with the texts the settings window points to.
class KeylessServices final : public Services {
public:
    Result<std::vector<Voice>> listVoices(const Settings&, const std::string&, const std::string&) override
    {
        return missingSpeechKey();
    }
    Result<SpeechResult> generateSpeech(const Settings&, const std::string&, const std::string&,
                                        const std::atomic<bool>*) override
    {
        return missingSpeechKey();
    }
    Result<Output> generateImage(const Settings& settings, const lirvo::AiSettings&, const std::string&, const std::string&,
                                 bool, const std::atomic<bool>*) override
    {
        const char* provider = settings.imageProvider == ImageProvider::Gemini ? "Gemini" : "OpenAI";
        return trFormat("{} API key is missing: image generation uses the assistant's {} key (AI Settings).", provider,
                        provider);
    }
    Result<Output> generateVideo(const Settings&, const lirvo::AiSettings&, const std::string&, const std::string&,
                                 std::int32_t, const std::vector<std::uint8_t>&, const std::string&,
                                 const std::atomic<bool>*) override
    {
        return tr(std::string_view("Gemini API key is missing: video generation uses the assistant's Gemini key (AI Settings)."));
    }

private:
    static std::string missingSpeechKey()
    {
        return tr(std::string_view("ElevenLabs API key is missing (AI Settings > Generation)."));
    }
};

std::mutex& servicesLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<Services>& installed()
{
    static std::shared_ptr<Services> current = std::make_shared<KeylessServices>();
    return current;
}

} // namespace

std::shared_ptr<Services> services()
{
    const std::lock_guard<std::mutex> guard(servicesLock());
    return installed();
}

void installServices(std::shared_ptr<Services> replacement)
{
    const std::lock_guard<std::mutex> guard(servicesLock());
    installed() = replacement ? std::move(replacement) : std::make_shared<KeylessServices>();
}

namespace {
thread_local const std::atomic<bool>* turnCancelFlag = nullptr;
} // namespace

const std::atomic<bool>* currentCancelFlag() { return turnCancelFlag; }

ScopedCancelFlag::ScopedCancelFlag(const std::atomic<bool>* flag) : previous_(turnCancelFlag) { turnCancelFlag = flag; }

ScopedCancelFlag::~ScopedCancelFlag() { turnCancelFlag = previous_; }

} // namespace lirvo::gen
