#include "pelorin/audio/AudioProcessorParameter.h"

#include "pelorin/audio/AudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

namespace pelorin {

namespace {

constexpr std::uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr std::uint32_t kFnvPrime = 16777619u;
constexpr std::uint32_t kHashMask = 0x7FFFFFFFu; // hashes stay non-negative as signed 32-bit integers
constexpr int kMaxListedSteps = 512;             // more would make a list nobody can choose from

} // namespace

AudioProcessorParameter::AudioProcessorParameter(std::string id, std::string name, std::string label)
    : id_(std::move(id)), name_(std::move(name)), label_(std::move(label)), idHash_(hashId(id_))
{
}

AudioProcessorParameter::~AudioProcessorParameter() = default;

std::int32_t AudioProcessorParameter::hashId(std::string_view id)
{
    std::uint32_t h = kFnvOffsetBasis;
    for (const char c : id)
        h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
    return static_cast<std::int32_t>(h & kHashMask);
}

std::vector<std::string> AudioProcessorParameter::getAllValueStrings() const
{
    std::vector<std::string> texts;
    const int steps = getNumSteps();
    if (steps < 2 || steps > kMaxListedSteps)
        return texts;
    texts.reserve(static_cast<std::size_t>(steps));
    for (int i = 0; i < steps; ++i)
        texts.push_back(getText(static_cast<float>(i) / static_cast<float>(steps - 1), 0));
    return texts;
}

void AudioProcessorParameter::setValue(float normalisedValue)
{
    if (std::isnan(normalisedValue))
        return;
    const float v = std::clamp(normalisedValue, 0.0f, 1.0f);
    const float previous = value_.exchange(v);
    if (previous == v || numListeners_.load(std::memory_order_acquire) == 0)
        return;
    notificationsInProgress_.fetch_add(1);
    for (auto& slot : listeners_)
        if (Listener* listener = slot.load())
            listener->parameterValueChanged(*this, v);
    notificationsInProgress_.fetch_sub(1);
}

void AudioProcessorParameter::setValueNotifying(float normalisedValue)
{
    if (std::isnan(normalisedValue))
        return;
    const float v = std::clamp(normalisedValue, 0.0f, 1.0f);
    setValue(v);
    if (processor_ != nullptr)
        if (AudioProcessor::HostListener* host = processor_->getHostListener())
            host->parameterChanged(*this, v);
}

bool AudioProcessorParameter::addListener(Listener& listener)
{
    for (auto& slot : listeners_) {
        Listener* expected = nullptr;
        if (slot.compare_exchange_strong(expected, &listener)) {
            numListeners_.fetch_add(1, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void AudioProcessorParameter::removeListener(Listener& listener)
{
    for (auto& slot : listeners_) {
        Listener* expected = &listener;
        if (slot.compare_exchange_strong(expected, nullptr)) {
            numListeners_.fetch_sub(1, std::memory_order_release);
            break;
        }
    }
    while (notificationsInProgress_.load() != 0)
        std::this_thread::yield();
}

} // namespace pelorin
