/*
 * Saves and restores an effect device's state, links it to an editor, supplies a fallback tempo
 * and switches the processor mode that avoids denormals. Saving puts the parameters and the
 * device's own attributes into one XML element and wraps its text in a small binary envelope;
 * restoring checks the envelope and the tag before it changes a parameter. The editor comes from a
 * process-wide factory, so a device reports none until setEditorFactory has installed one.
 */
#include "tambrel/EffectBase.h"

#include "pelorin/core/NumberText.h"
#include "pelorin/core/XmlParser.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace tambrel {

namespace {

constexpr char kMagic[4] = {'V', 'C', '2', '!'};
constexpr std::size_t kHeaderSize = 8;

// The static is built on the first call, so a factory installed during another file's static
// initialisation still finds it constructed.
EditorFactory& editorFactory()
{
    static EditorFactory factory;
    return factory;
}

pelorin::BusesProperties stereoBuses()
{
    constexpr pelorin::ChannelSet kStereo{2, 2};
    pelorin::BusesProperties buses;
    buses.inputs.push_back({"Input", kStereo, true});
    buses.outputs.push_back({"Output", kStereo, true});
    return buses;
}

} // namespace

void setEditorFactory(EditorFactory factory)
{
    editorFactory() = std::move(factory);
}

EffectBase::EffectBase() : AudioProcessor(stereoBuses())
{
    currentSampleRate = 44100.0;
}

// No layout is refused, so a device's processBlock has to cope with channel counts other than two.
bool EffectBase::acceptsBusLayout(const pelorin::BusesLayout&) const
{
    return true;
}

void EffectBase::saveExtraState(pelorin::XmlElement&) const {}

void EffectBase::loadExtraState(const pelorin::XmlElement&) {}

void EffectBase::getStateInformation(std::vector<std::uint8_t>& destination)
{
    pelorin::XmlElement element(kStateTag);
    element.setAttribute("type", getName());
    for (const auto* parameter : getParameters()) {
        const float plain = parameter->fromNormalised(parameter->getValue());
        element.setAttribute(parameter->getId(), pelorin::formatDouble(static_cast<double>(plain), -1));
    }
    // Has to run before toString, or the device's own attributes would be missing from the text.
    saveExtraState(element);
    const std::string text = element.toString();
    const auto length = static_cast<std::uint32_t>(text.size());

    destination.clear();
    destination.reserve(text.size() + kHeaderSize + 1);
    destination.insert(destination.end(), kMagic, kMagic + 4);
    // Lowest byte first: a text of 300 bytes (0x12C) gives 2C 01 00 00. The length leaves out the
    // closing zero, so the whole state is then 8 + 300 + 1 = 309 bytes.
    for (int shift = 0; shift < 32; shift += 8)
        destination.push_back(static_cast<std::uint8_t>(length >> shift));
    destination.insert(destination.end(), text.begin(), text.end());
    destination.push_back(0);
}

void EffectBase::setStateInformation(const void* data, std::uint64_t size)
{
    if (data == nullptr || size < kHeaderSize)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (std::memcmp(bytes, kMagic, 4) != 0)
        return;
    const std::uint32_t length = static_cast<std::uint32_t>(bytes[4]) | static_cast<std::uint32_t>(bytes[5]) << 8 |
                                 static_cast<std::uint32_t>(bytes[6]) << 16 |
                                 static_cast<std::uint32_t>(bytes[7]) << 24;
    // The smaller of the declared length and the bytes present, so a truncated state is not read
    // past its end.
    const std::uint64_t available = std::min<std::uint64_t>(size - kHeaderSize, length);
    const char* text = reinterpret_cast<const char*>(bytes + kHeaderSize);
    const std::size_t textLength = std::string_view(text, static_cast<std::size_t>(available)).find('\0');

    const auto parsed = pelorin::parseXml(
        std::string_view(text, textLength == std::string_view::npos ? static_cast<std::size_t>(available) : textLength),
        pelorin::XmlParseOptions{});
    if (!parsed.ok || parsed.root == nullptr || parsed.root->getTag() != kStateTag)
        return;
    constexpr double kFloatMax = FLT_MAX;
    // An absent attribute leaves its parameter at the current value, not at a default.
    for (auto* parameter : getParameters())
        if (parsed.root->hasAttribute(parameter->getId())) {
            double value = parsed.root->getDoubleAttribute(parameter->getId());
            // Keeps a huge number finite in 32 bits; the range then limits it.
            if (!std::isnan(value))
                value = std::clamp(value, -kFloatMax, kFloatMax);
            params::setPlainValue(*parameter, static_cast<float>(value));
        }
    // Runs last, so a device's own loading sees the parameters already restored.
    loadExtraState(*parsed.root);
}

bool EffectBase::hasEditor() const
{
    return static_cast<bool>(editorFactory());
}

std::unique_ptr<pelorin::AudioProcessorEditor> EffectBase::createEditor()
{
    const auto& factory = editorFactory();
    return factory ? factory(*this) : nullptr;
}

double EffectBase::getHostTempo() const
{
    constexpr double kDefaultTempo = 120.0;
    // Position and tempo are both optional; a missing one, a NaN or a tempo of 1 or less falls
    // through to the default.
    if (const auto* playHead = getPlayHead())
        if (const auto position = playHead->getPosition(); position && position->bpm && *position->bpm > 1.0)
            return *position->bpm;
    return kDefaultTempo;
}

#if defined(__SSE__) || defined(__x86_64__)
// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
constexpr unsigned kNoDenormalBits = 0x8040;

ScopedNoDenormals::ScopedNoDenormals() : saved_(_mm_getcsr())
{
    // The OR keeps the other control bits, such as the rounding mode. MXCSR belongs to the thread,
    // so the guard must end on the thread that created it.
    _mm_setcsr(static_cast<unsigned>(saved_) | kNoDenormalBits);
}

ScopedNoDenormals::~ScopedNoDenormals()
{
    _mm_setcsr(static_cast<unsigned>(saved_));
}
#elif defined(__aarch64__)
// The flush-to-zero bit of FPCR.
constexpr std::uint64_t kFlushToZero = 1ULL << 24;

ScopedNoDenormals::ScopedNoDenormals()
{
    asm volatile("mrs %0, fpcr" : "=r"(saved_));
    const std::uint64_t mode = saved_ | kFlushToZero;
    asm volatile("msr fpcr, %0" : : "r"(mode));
}

ScopedNoDenormals::~ScopedNoDenormals()
{
    asm volatile("msr fpcr, %0" : : "r"(saved_));
}
#else
ScopedNoDenormals::ScopedNoDenormals() = default;
ScopedNoDenormals::~ScopedNoDenormals() = default;
#endif

namespace params {

void setPlainValue(pelorin::AudioProcessorParameter& parameter, float value)
{
    // A NaN stays NaN through the clamp, and the parameter ignores it.
    parameter.setValueNotifying(std::clamp(parameter.toNormalised(value), 0.0f, 1.0f));
}

} // namespace params

} // namespace tambrel
