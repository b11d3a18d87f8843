#include "ai/generation/GenerationServices.h"

#include "ai/generation/Image.h"
#include "ai/generation/Speech.h"

#include "model/io/Translate.h"

#include <mutex>
#include <utility>

namespace lirvo::gen {

namespace {

// Speech, voices and pictures call their services; movies still stop at the key check, with the text the
// settings window points to.
class ServiceClients final : public Services {
public:
    Result<std::vector<Voice>> listVoices(const Settings& settings, const std::string& search,
                                          const std::string& language) override
    {
        return gen::listVoices(settings, search, language);
    }
    Result<Speech> generateSpeech(const Settings& settings, const std::string& text, const std::string& voiceId,
                                  const std::atomic<bool>* cancel) override
    {
        return gen::generateSpeech(settings, text, voiceId, cancel);
    }
    Result<Media> generateImage(const Settings& settings, const lirvo::AiSettings& ai, const std::string& prompt,
                                const std::string& aspect, bool transparent, const std::atomic<bool>* cancel) override
    {
        return gen::generateImage(settings, ai, prompt, aspect, transparent, cancel);
    }
    Result<Media> generateVideo(const Settings&, const lirvo::AiSettings&, const std::string&, const std::string&,
                                 std::int32_t, const std::vector<std::uint8_t>&, const std::string&,
                                 const std::atomic<bool>*) override
    {
        return tr(std::string_view("Gemini API key is missing: video generation uses the assistant's Gemini key (AI Settings)."));
    }
};

std::mutex& servicesLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<Services>& installed()
{
    static std::shared_ptr<Services> current = std::make_shared<ServiceClients>();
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
    installed() = replacement ? std::move(replacement) : std::make_shared<ServiceClients>();
}

namespace {
thread_local const std::atomic<bool>* turnCancelFlag = nullptr;
} // namespace

const std::atomic<bool>* currentCancelFlag() { return turnCancelFlag; }

ScopedCancelFlag::ScopedCancelFlag(const std::atomic<bool>* flag) : previous_(turnCancelFlag) { turnCancelFlag = flag; }

ScopedCancelFlag::~ScopedCancelFlag() { turnCancelFlag = previous_; }

} // namespace lirvo::gen
