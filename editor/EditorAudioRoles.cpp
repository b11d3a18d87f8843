// Audio types, repair and clarity controls, loudness matching and ducking of the selected audio clips.

#include "editor/Editor.h"
#include "audio/LoudnessMeter.h"
#include "audio/Mixdown.h"
#include "base/UndoNames.h"
#include "model/records/DisplayNames.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <immintrin.h>

namespace lirvo {

namespace {

// The activity analysis' window: short enough to follow syllables, long enough to average a pitch period.
constexpr double kActivityWindowSeconds = 0.03;
// How far ahead, in the direction the windows go, sound held in memory is asked for (4 KiB a channel).
constexpr std::ptrdiff_t kPrefetchFloats = 1024;
// Added to the mean square so that digital silence gives a finite level.
constexpr double kPowerFloor = 1e-12;
// A clip measured at or below this is silence: no gain would bring it to a target.
constexpr double kSilentLufs = -70.0;

// The mean square of the mid signal (the channels' average). Four sums of four floats, so that the adds
// do not wait on each other, folded into a double every block so that long windows lose no precision.
// The sound `ahead` floats on (negative: back) is asked for as it goes: over sound held in memory the
// processor's own prefetching alone leaves the sums waiting on memory. A hint only, it never faults.
double meanSquareOfMid(const float* left, const float* right, std::size_t count, std::ptrdiff_t ahead)
{
    const auto prefetch = [ahead](const float* at) {
        const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(at) +
                                       static_cast<std::uintptr_t>(ahead * static_cast<std::ptrdiff_t>(sizeof(float)));
        _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
    };
    constexpr std::size_t kStep = 16;
    constexpr std::size_t kBlock = 1024;
    const __m128 half = _mm_set1_ps(0.5f);
    const auto square = [&](std::size_t at) {
        const __m128 mid = _mm_mul_ps(half, _mm_add_ps(_mm_loadu_ps(left + at), _mm_loadu_ps(right + at)));
        return _mm_mul_ps(mid, mid);
    };
    double total = 0.0;
    std::size_t k = 0;
    while (k + kStep <= count) {
        __m128 sums[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        const std::size_t end = k + std::min(kBlock, (count - k) / kStep * kStep);
        for (; k < end; k += kStep) {
            prefetch(left + k);
            prefetch(right + k);
            sums[0] = _mm_add_ps(sums[0], square(k));
            sums[1] = _mm_add_ps(sums[1], square(k + 4));
            sums[2] = _mm_add_ps(sums[2], square(k + 8));
            sums[3] = _mm_add_ps(sums[3], square(k + 12));
        }
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, _mm_add_ps(_mm_add_ps(sums[0], sums[1]), _mm_add_ps(sums[2], sums[3])));
        total += static_cast<double>(lanes[0]) + static_cast<double>(lanes[1]) + static_cast<double>(lanes[2]) +
                 static_cast<double>(lanes[3]);
    }
    for (; k < count; ++k) {
        const double mid = 0.5 * (static_cast<double>(left[k]) + static_cast<double>(right[k]));
        total += mid * mid;
    }
    return total / static_cast<double>(count);
}

// The frames [first, last) of the clip's sound, at the audio's own rate: the source range its length covers
// at its speed, backwards too.
std::pair<std::uint64_t, std::uint64_t> sourceFrames(const Clip& clip, const AudioData& audio, double fps)
{
    const double span = static_cast<double>(clip.dur) / fps * clip.speed * (clip.reversed ? -1.0 : 1.0);
    const double lo = std::min(clip.in, clip.in + span);
    const double hi = std::max(clip.in, clip.in + span);
    const auto total = static_cast<double>(audio.numFrames());
    const double first = std::min(std::max(0.0, lo * audio.sampleRate), total);
    const double last = std::min(std::max(first, hi * audio.sampleRate), total);
    return {static_cast<std::uint64_t>(first), static_cast<std::uint64_t>(last)};
}

// The static Volume level a clip plays at, when its Volume effect is on.
double volumeLevel(const Clip& clip)
{
    const Effect* volume = clip.findEffect(EffectType::volume);
    return volume != nullptr && volume->on && !volume->params.empty() ? volume->params[0].value : 0.0;
}

} // namespace

std::vector<std::int32_t> Editor::selectedAudioClips() const
{
    std::vector<std::int32_t> ids;
    for (const std::int32_t id : selectedClipIds())
        if (const Clip* clip = sequence.findClip(id); clip != nullptr && clip->kind == ClipKind::audio)
            ids.push_back(id);
    return ids;
}

std::vector<std::int32_t> Editor::editableAudioClips() const { return unlockedClipIds(selectedAudioClips()); }

void Editor::setAudioRole(AudioRole role)
{
    const std::vector<std::int32_t> ids = editableAudioClips();
    if (ids.empty())
        return;
    const std::string_view name = audioRoleName(role);
    perform(name.empty() ? std::string("Clear Audio Type") : undoName(undo_format::audioType, name),
            [&ids, role](Sequence& s) {
                for (const std::int32_t id : ids)
                    if (Clip* clip = s.findClip(id))
                        clip->audioType = role;
            });
}

std::optional<AudioRole> Editor::selectedAudioRole() const
{
    const std::vector<std::int32_t> ids = selectedAudioClips();
    if (ids.empty())
        return std::nullopt;
    const AudioRole first = sequence.findClip(ids.front())->audioType;
    for (const std::int32_t id : ids)
        if (sequence.findClip(id)->audioType != first)
            return std::nullopt;
    return first;
}

void Editor::setSoundControl(sound::Control control, double amount)
{
    const std::vector<std::int32_t> ids = editableAudioClips();
    if (ids.empty() || std::isnan(amount))
        return;
    const Edit edit = [ids, control, amount](Sequence& s) {
        for (const std::int32_t id : ids)
            if (Clip* clip = s.findClip(id))
                clip->applySoundControl(control, amount);
    };
    // A slider drag is one gesture: its steps go into the open transaction, not the history.
    if (liveEditActive)
        updateLiveEdit(edit);
    else
        perform(undoName(undo_format::soundControl, sound::controlName(control)), edit);
}

double Editor::selectedSoundControl(sound::Control control) const
{
    const std::vector<std::int32_t> ids = selectedAudioClips();
    return ids.empty() ? 0.0 : sound::controlAmount(*sequence.findClip(ids.front()), control);
}

void Editor::setDeHum(int hz)
{
    const std::vector<std::int32_t> ids = editableAudioClips();
    if (ids.empty())
        return;
    perform("Vizezivev Izizo: DeHum", [&ids, hz](Sequence& s) {
        for (const std::int32_t id : ids)
            if (Clip* clip = s.findClip(id))
                clip->setDeHum(hz);
    });
}

int Editor::selectedDeHum() const
{
    const std::vector<std::int32_t> ids = selectedAudioClips();
    return ids.empty() ? 0 : sound::deHumFrequency(*sequence.findClip(ids.front()));
}

dsp::LoudnessResult Editor::measureLoudness()
{
    return mix::measureMixLoudness(sequence, mediaPool, 0, sequence.duration(), sequencesSnapshot().get(), nullptr);
}

std::int32_t Editor::normalizeClipLoudness(double targetLufs)
{
    if (!std::isfinite(targetLufs))
        return 0;
    return matchLoudness(undoName(undo_format::normalizeLoudness, targetLufs), [targetLufs](const Clip&) { return targetLufs; });
}

std::int32_t Editor::autoMatchLoudness()
{
    return matchLoudness("Auto-Match Loudness", [](const Clip& clip) { return sound::loudnessTarget(clip.audioType); });
}

std::int32_t Editor::matchLoudness(const std::string& name, const std::function<double(const Clip&)>& targetOf)
{
    const double fps = playbackFps();
    std::vector<std::pair<std::int32_t, double>> gains;
    for (const std::int32_t id : editableAudioClips()) {
        const Clip* clip = sequence.findClip(id);
        const std::shared_ptr<AudioData> audio = mediaPool.audio(clip->media);
        if (!audio || audio->numFrames() == 0 || !(audio->sampleRate > 0))
            continue;
        const auto [first, last] = sourceFrames(*clip, *audio, fps);
        // Measured a block at a time, so that a long clip costs no more memory than a short one.
        dsp::LoudnessMeter meter;
        meter.prepare(audio->sampleRate);
        const auto block = static_cast<std::uint64_t>(std::max(1.0, audio->sampleRate));
        std::vector<float> left(block), right(block);
        for (std::uint64_t at = first; at < last; at += block) {
            const std::uint64_t n = std::min(block, last - at);
            audio->readFrames(at, n, left.data(), right.data());
            meter.process(left.data(), right.data(), static_cast<std::int64_t>(n));
        }
        const double lufs = meter.result().integrated;
        if (lufs <= kSilentLufs)
            continue;
        // The Gain effect's own range bounds what one clip may be lifted or cut.
        gains.emplace_back(id, std::clamp(targetOf(*clip) - lufs - volumeLevel(*clip), -30.0, 30.0));
    }
    if (gains.empty())
        return 0;
    perform(name, [&gains](Sequence& s) {
        for (const auto& [id, gain] : gains)
            if (Clip* clip = s.findClip(id)) {
                Effect& effect = clip->effectOfKind(EffectType::gain);
                effect.on = true;
                if (!effect.params.empty()) {
                    effect.params[0].value = gain;
                    effect.params[0].keys.clear();
                }
            }
    });
    return static_cast<std::int32_t>(gains.size());
}

std::vector<sound::Range> Editor::activityRegions(const Clip& clip, double sensitivity) const
{
    if (clip.kind != ClipKind::audio || !clip.enabled || clip.dur < 1 || std::isnan(sensitivity))
        return {};
    const std::shared_ptr<AudioData> audio = mediaPool.audio(clip.media);
    if (!audio || audio->numFrames() == 0 || !(audio->sampleRate > 0))
        return {};
    const double fps = playbackFps();
    const double c = static_cast<double>(clip.start) / fps;
    const auto windows = static_cast<std::size_t>(std::floor(static_cast<double>(clip.dur) / fps / kActivityWindowSeconds));
    const auto total = static_cast<double>(audio->numFrames());
    std::vector<double> levels(windows, -120.0);
    std::vector<float> left, right;
    for (std::size_t i = 0; i < windows; ++i) {
        const double t = c + kActivityWindowSeconds * static_cast<double>(i);
        const double a = clip.sourceTimeAt(fps * t, fps);
        const double b = clip.sourceTimeAt(fps * (t + kActivityWindowSeconds), fps);
        const double first = std::min(std::max(0.0, std::min(a, b) * audio->sampleRate), total);
        const double last = std::min(std::max(first, std::max(a, b) * audio->sampleRate), total);
        const auto from = static_cast<std::uint64_t>(first);
        const auto count = static_cast<std::uint64_t>(last) - from;
        if (count < 1)
            continue;
        const float* l = nullptr;
        const float* r = nullptr;
        std::ptrdiff_t ahead = 0;
        if (audio->stream) {
            left.resize(count);
            right.resize(count);
            audio->readFrames(from, count, left.data(), right.data());
            l = left.data();
            r = right.data();
        } else {
            // Sound held in memory is measured where it lies: a copy would cost as much as the measuring.
            l = audio->left.data() + from;
            r = audio->right.data() + from;
            ahead = clip.reversed ? -kPrefetchFloats : kPrefetchFloats;
        }
        levels[i] = 10.0 * std::log10(meanSquareOfMid(l, r, static_cast<std::size_t>(count), ahead) + kPowerFloor);
    }
    const double clamped = std::clamp(sensitivity, 0.0, 10.0);
    std::vector<sound::Range> regions = sound::detectActivity(levels, kActivityWindowSeconds, clamped);
    for (sound::Range& r : regions) {
        r.start += c;
        r.end += c;
    }
    return regions;
}

std::int32_t Editor::generateDucking(const std::vector<AudioRole>& roles, const sound::DuckOptions& options,
                                     std::map<std::int32_t, std::vector<sound::Range>>* analysed)
{
    if (std::isnan(options.sensitivity) || std::isnan(options.reduce) || std::isnan(options.fade))
        return 0;
    std::vector<std::int32_t> music;
    for (const std::int32_t id : selectedAudioClips())
        if (sequence.findClip(id)->audioType == AudioRole::music)
            music.push_back(id);
    if (music.empty())
        for (const Track& track : sequence.audio)
            for (const Clip& clip : track.clips)
                if (clip.audioType == AudioRole::music)
                    music.push_back(clip.id);
    // Clips on locked tracks keep their levels.
    music = unlockedClipIds(music);
    if (music.empty())
        return 0;

    std::vector<sound::Range> regions;
    for (const Track& track : sequence.audio) {
        if (track.muted)
            continue;
        for (const Clip& clip : track.clips)
            if (clip.audioType != AudioRole::music && std::find(roles.begin(), roles.end(), clip.audioType) != roles.end()) {
                std::vector<sound::Range> found = activityRegions(clip, options.sensitivity);
                regions.insert(regions.end(), found.begin(), found.end());
                if (analysed != nullptr)
                    (*analysed)[clip.id] = std::move(found);
            }
    }
    regions = sound::mergeRanges(std::move(regions), 0.0);

    // Tried on copies first, so that nothing is recorded when no clip would change.
    const double fps = playbackFps();
    std::vector<Clip> changedClips;
    for (const std::int32_t id : music) {
        Clip copy = *sequence.findClip(id);
        if (sound::applyDucking(copy, regions, options, fps))
            changedClips.push_back(std::move(copy));
    }
    if (changedClips.empty())
        return 0;
    perform("Generate Ducking Keyframes", [&changedClips](Sequence& s) {
        for (const Clip& changed : changedClips)
            if (Clip* clip = s.findClip(changed.id))
                clip->effects = changed.effects;
    });
    return static_cast<std::int32_t>(changedClips.size());
}

} // namespace lirvo
