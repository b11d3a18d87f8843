#include "editor/Editor.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// At or below this level a send feeds nothing.
constexpr double kSilentSendDb = -59.95;
// The loudest send a strip offers; levels from files or agents are held to it, so that the mix never turns
// a huge number into an infinite gain.
constexpr double kMaxSendDb = 24.0;

} // namespace

void Editor::setTrackAudio(std::int32_t audioTrack, std::vector<Effect> effects, std::vector<double> sends)
{
    if (audioTrack < 0 || static_cast<std::size_t>(audioTrack) >= sequence.audio.size())
        return;
    if (!std::all_of(sends.begin(), sends.end(), [](double level) { return !std::isnan(level); }))
        return;
    for (double& level : sends)
        level = std::min(level, kMaxSendDb);
    while (!sends.empty() && sends.back() <= kSilentSendDb)
        sends.pop_back();
    perform("Track Effects", [&](Sequence& s) {
        Track& track = s.audio[static_cast<std::size_t>(audioTrack)];
        track.effects = std::move(effects);
        track.sends = std::move(sends);
    });
}

std::int32_t Editor::addBus(EffectType type)
{
    const EffectInfo& info = effectInfo(type);
    AudioBus bus;
    bus.name = tr(info.name); // stored as the user reads it
    Effect effect = makeEffect(type);
    for (std::size_t i = 0; i < info.params.size() && i < effect.params.size(); ++i)
        if (info.params[i].name == "Mix")
            effect.params[i].value = 100.0;
    bus.effects.push_back(std::move(effect));
    const auto index = static_cast<std::int32_t>(sequence.buses.size());
    perform("Add Bus", [&](Sequence& s) { s.buses.push_back(std::move(bus)); });
    return index;
}

void Editor::setBus(std::int32_t index, AudioBus bus)
{
    if (index < 0 || static_cast<std::size_t>(index) >= sequence.buses.size())
        return;
    perform("Audio Bus", [&](Sequence& s) { s.buses[static_cast<std::size_t>(index)] = std::move(bus); });
}

void Editor::removeBus(std::int32_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= sequence.buses.size())
        return;
    const auto at = static_cast<std::size_t>(index);
    perform("Delete Bus", [&](Sequence& s) {
        s.buses.erase(s.buses.begin() + static_cast<std::ptrdiff_t>(at));
        // Later sends move down with their buses and keep feeding the same ones.
        for (Track& track : s.audio)
            if (track.sends.size() > at)
                track.sends.erase(track.sends.begin() + static_cast<std::ptrdiff_t>(at));
    });
}

} // namespace lirvo
