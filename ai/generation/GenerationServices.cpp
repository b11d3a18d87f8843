/*
 * Holds the one process-wide Services object behind a mutex, and a cancel flag for each thread.
 * services() and installServices() read and swap the shared object; by default it forwards each
 * call to the free function of the same name. The flag is separate from that object: a caller
 * reads it and passes it on as an argument.
 */
#include "ai/generation/GenerationServices.h"

#include "ai/generation/Image.h"
#include "ai/generation/Speech.h"
#include "ai/generation/Video.h"


#include <mutex>
#include <utility>

namespace lirvo::gen {

namespace {

// The clients of the outside services.
class ServiceClients final : public Services {
public:
    Result<std::vector<Voice>> listVoices(const Settings& settings, const std::string& search,
                                          const std::string& language) override
    {
        // The gen:: qualifier is needed: inside the class the plain name finds this method, which
        // would call itself without end.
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
    Result<Media> generateVideo(const Settings& settings, const lirvo::AiSettings& ai, const std::string& prompt,
                                const std::string& aspect, std::int32_t seconds, const std::vector<std::uint8_t>& startImage,
                                const std::string& startImageType, const std::atomic<bool>* cancel) override
    {
        return gen::generateVideo(settings, ai, prompt, aspect, seconds, startImage, startImageType, cancel);
    }
};

std::mutex& servicesLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a reference to the shared pointer itself, so hold servicesLock() for as long as it is
// used.
std::shared_ptr<Services>& installed()
{
    static std::shared_ptr<Services> current = std::make_shared<ServiceClients>();
    return current;
}

} // namespace

std::shared_ptr<Services> services()
{
    const std::lock_guard<std::mutex> guard(servicesLock());
    // The copy keeps the object alive for the caller, even if installServices() swaps it during a
    // long call.
    return installed();
}

void installServices(std::shared_ptr<Services> replacement)
{
    const std::lock_guard<std::mutex> guard(servicesLock());
    // When this drops the last reference, the old object is destroyed under the lock, so its
    // destructor must not call services().
    installed() = replacement ? std::move(replacement) : std::make_shared<ServiceClients>();
}

namespace {
thread_local const std::atomic<bool>* turnCancelFlag = nullptr;
} // namespace

const std::atomic<bool>* currentCancelFlag() { return turnCancelFlag; }

// The old flag is saved before it is overwritten, so scopes can nest; they must end in reverse
// order on the same thread.
ScopedCancelFlag::ScopedCancelFlag(const std::atomic<bool>* flag) : previous_(turnCancelFlag) { turnCancelFlag = flag; }

ScopedCancelFlag::~ScopedCancelFlag() { turnCancelFlag = previous_; }

} // namespace lirvo::gen
