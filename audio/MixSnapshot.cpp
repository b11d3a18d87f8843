#include "audio/MixSnapshot.h"

#include "media/MediaPool.h"
#include "pelorin/core/Logger.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace lirvo::mix {

namespace {

// A send at or below this is off (a little below the general silence floor, as the faders show it).
constexpr double kSendFloorDb = -59.95;
constexpr double kSilenceDb = -59.9;

struct Build {
    const AudioLookup& audio;
    const SequenceMap* sequences;
    double sampleRate;
    std::vector<std::int32_t> path; // sequences being expanded, outermost first: a nest of one of them is a cycle
    std::size_t total = 0;          // mix clips made so far, nests included
    std::size_t expansions = 0;     // nest clips expanded: bounded too, as nests without audio cost as much
    bool capped = false;
};

void noteCap(Build& b)
{
    static std::atomic<bool> logged{false};
    b.capped = true;
    if (!logged.exchange(true))
        pelorin::Logger::writeToLog("Mix: too many nested clips; the rest stay silent");
}

struct VolumeOf {
    Param level;
    Param pan;
    bool on = true;
    std::vector<Param> gains;
};

VolumeOf volumeOf(const Clip& clip)
{
    VolumeOf v;
    if (const Effect* volume = clip.findEffect(EffectType::volume)) {
        v.on = volume->on;
        if (!volume->params.empty())
            v.level = volume->params[0];
        if (volume->params.size() > 1)
            v.pan = volume->params[1];
    }
    for (const Effect& e : clip.effects)
        if (e.type == EffectType::gain && e.on && !e.params.empty())
            v.gains.push_back(e.params[0]);
    return v;
}

std::vector<ChainStage> withoutGain(std::vector<ChainStage> chain)
{
    std::erase_if(chain, [](const ChainStage& s) { return s.type == EffectType::gain; });
    return chain;
}

bool joined(const Clip& earlier, const Clip& later)
{
    return earlier.start + earlier.dur == later.start;
}

void audioClip(Build& b, const Sequence& seq, const Track& track, std::size_t index, std::int32_t t,
               std::vector<MixClip>& out)
{
    const Clip& c = track.clips[index];
    auto source = b.audio(c.media);
    if (source == nullptr || source->numFrames() == 0)
        return;
    const double fps = seq.fps;
    MixClip m;
    m.source = std::move(source);
    m.origin = static_cast<double>(c.start) / fps;
    double from = 0, to = 0;
    track.clipExtent(index, from, to);
    m.start = from / fps;
    m.end = to / fps;
    m.sourceIn = c.in;
    m.speed = c.reversed ? -c.speed : c.speed;
    m.fps = fps;
    VolumeOf v = volumeOf(c);
    m.volumeOn = v.on;
    m.level = std::move(v.level);
    m.pan = std::move(v.pan);
    m.gains = std::move(v.gains);
    m.effects = withoutGain(buildEffectChain(c.effects, b.sampleRate));
    m.track = t;
    m.clock = std::make_shared<FxClock>();

    if (c.tin.type != TransitionType::none && c.tin.dur > 0) {
        const double d = static_cast<double>(c.tin.dur) / fps;
        m.fadeInStart = index > 0 && joined(track.clips[index - 1], c) ? m.origin - d / 2 : m.origin;
        m.fadeInEnd = m.fadeInStart + d;
        m.fadeInPower = c.tin.type != TransitionType::constantGain;
    }
    const Clip* next = index + 1 < track.clips.size() ? &track.clips[index + 1] : nullptr;
    const double endTime = static_cast<double>(c.start + c.dur) / fps;
    if (next != nullptr && next->tin.type != TransitionType::none && next->tin.dur > 0 && joined(c, *next)) {
        const double d = static_cast<double>(next->tin.dur) / fps;
        m.fadeOutStart = endTime - d / 2;
        m.fadeOutEnd = endTime + d / 2;
        m.fadeOutPower = next->tin.type != TransitionType::constantGain;
    } else if (c.tout.type != TransitionType::none && c.tout.dur > 0) {
        const double d = static_cast<double>(c.tout.dur) / fps;
        m.fadeOutStart = endTime - d;
        m.fadeOutEnd = endTime;
        m.fadeOutPower = c.tout.type != TransitionType::constantGain;
    }
    if (b.total >= kMaxMixClips) {
        noteCap(b);
        return;
    }
    ++b.total;
    out.push_back(std::move(m));
}

void buildInto(Build& b, const Sequence& seq, int depth, MixSnapshot& snap);

void nestClip(Build& b, const Sequence& seq, const Track& track, std::size_t index, std::int32_t t, int depth,
              std::vector<MixClip>& out)
{
    const Clip& c = track.clips[index];
    const auto found = b.sequences->find(c.sequence);
    if (found == b.sequences->end())
        return;
    // A sequence already being expanded would sound once more at every level: it stays silent.
    if (std::find(b.path.begin(), b.path.end(), c.sequence) != b.path.end())
        return;
    if (++b.expansions > kMaxMixClips) {
        noteCap(b);
        return;
    }
    MixSnapshot inner;
    b.path.push_back(c.sequence);
    buildInto(b, found->second, depth + 1, inner);
    b.path.pop_back();

    const double fps = seq.fps;
    const double offset = static_cast<double>(c.start) / fps - c.in;
    double from = 0, to = 0;
    track.clipExtent(index, from, to);
    const double xs = from / fps, xe = to / fps;
    VolumeOf v = volumeOf(c);
    for (MixClip& m : inner.clips) {
        m.track = t;
        m.origin += offset;
        m.start = std::max(m.start + offset, xs);
        m.end = std::min(m.end + offset, xe);
        if (!(m.start < m.end)) {
            --b.total;
            continue;
        }
        if (m.fadeInStart < m.fadeInEnd) {
            m.fadeInStart += offset;
            m.fadeInEnd += offset;
        }
        if (m.fadeOutStart < m.fadeOutEnd) {
            m.fadeOutStart += offset;
            m.fadeOutEnd += offset;
        }
        for (NestLevel& level : m.nestLevels)
            level.origin += offset;
        NestLevel level;
        level.level = v.level;
        level.gains = v.gains;
        level.volumeOn = v.on;
        level.origin = static_cast<double>(c.start) / fps;
        level.fps = fps;
        m.nestLevels.push_back(std::move(level));
        out.push_back(std::move(m));
    }
}

void buildInto(Build& b, const Sequence& seq, int depth, MixSnapshot& snap)
{
    const bool anySolo = std::any_of(seq.audio.begin(), seq.audio.end(), [](const Track& t) { return t.solo; });
    for (const Track& track : seq.audio) {
        MixTrack mt;
        mt.gain = dbToGain(track.volume);
        panLaw(track.pan, mt.panLeft, mt.panRight);
        mt.audible = !track.muted && (!anySolo || track.solo);
        mt.clock = std::make_shared<FxClock>();
        if (depth == 0) {
            mt.effects = buildEffectChain(track.effects, b.sampleRate);
            for (std::size_t i = 0; i < seq.buses.size(); ++i) {
                const double send = i < track.sends.size() ? track.sends[i] : -INFINITY;
                mt.sends.push_back(send <= kSendFloorDb || std::isnan(send)
                                       ? 0.0f
                                       : static_cast<float>(std::pow(10.0, send / 20.0)));
            }
        }
        snap.tracks.push_back(std::move(mt));
    }
    if (depth == 0)
        for (const AudioBus& bus : seq.buses) {
            MixBus mb;
            mb.gain = dbToGain(bus.volume);
            mb.audible = !bus.muted;
            mb.effects = buildEffectChain(bus.effects, b.sampleRate);
            mb.clock = std::make_shared<FxClock>();
            snap.buses.push_back(std::move(mb));
        }
    snap.masterGain = static_cast<float>(std::pow(10.0, seq.master / 20.0));
    const bool nesting = depth <= kMaxNestDepth && b.sequences != nullptr;
    for (std::size_t ti = 0; ti < seq.audio.size(); ++ti) {
        const Track& track = seq.audio[ti];
        if (track.muted || (anySolo && !track.solo))
            continue;
        for (std::size_t ci = 0; ci < track.clips.size() && !b.capped; ++ci) {
            const Clip& c = track.clips[ci];
            if (!c.enabled)
                continue;
            if (c.kind == ClipKind::audio)
                audioClip(b, seq, track, ci, static_cast<std::int32_t>(ti), snap.clips);
            else if (c.kind == ClipKind::nest && nesting)
                nestClip(b, seq, track, ci, static_cast<std::int32_t>(ti), depth, snap.clips);
        }
    }
}

} // namespace

float dbToGain(double db)
{
    if (!(db > kSilenceDb))
        return 0.0f;
    return static_cast<float>(std::pow(10.0, std::min(db, 600.0) / 20.0));
}

void panLaw(double pan, float& left, float& right)
{
    const double p = std::isnan(pan) ? 0.0 : std::clamp(pan / 100.0, -1.0, 1.0);
    left = static_cast<float>(std::min(1.0, 1.0 - p));
    right = static_cast<float>(std::min(1.0, 1.0 + p));
}

std::shared_ptr<MixSnapshot> buildMixSnapshot(const Sequence& sequence, const MediaPool& pool,
                                              const SequenceMap* sequences, double sampleRate)
{
    const AudioLookup audio = [&pool](std::int32_t media) { return std::shared_ptr<const AudioData>(pool.audio(media)); };
    return buildMixSnapshot(sequence, audio, sequences, sampleRate);
}

std::shared_ptr<MixSnapshot> buildMixSnapshot(const Sequence& sequence, const AudioLookup& audio,
                                              const SequenceMap* sequences, double sampleRate)
{
    auto snap = std::make_shared<MixSnapshot>();
    snap->sampleRate = sampleRate;
    Build b{audio, sequences, sampleRate, {sequence.id}};
    buildInto(b, sequence, 0, *snap);
    snap->scratch = std::make_shared<std::vector<float>>((snap->tracks.size() + snap->buses.size()) * 2 *
                                                         MixSnapshot::kBlock);
    return snap;
}

std::shared_ptr<MixSnapshot> buildSourceMixSnapshot(std::shared_ptr<const AudioData> audio, double sampleRate)
{
    auto snap = std::make_shared<MixSnapshot>();
    snap->sampleRate = sampleRate;
    snap->scratch = std::make_shared<std::vector<float>>();
    if (audio == nullptr || audio->numFrames() < 2 || !(audio->sampleRate > 0.0))
        return snap;
    MixClip m;
    m.end = static_cast<double>(audio->numFrames()) / audio->sampleRate;
    m.source = std::move(audio);
    m.clock = std::make_shared<FxClock>();
    snap->clips.push_back(std::move(m));
    return snap;
}

void prepareMixSnapshot(MixSnapshot& snapshot, double sampleRate)
{
    if (snapshot.sampleRate == sampleRate || !(sampleRate > 0.0))
        return;
    const auto prepare = [sampleRate](std::vector<ChainStage>& chain, const std::shared_ptr<FxClock>& clock) {
        for (ChainStage& stage : chain)
            if (stage.device != nullptr)
                stage.device->prepare(sampleRate);
        // Whatever the effects remembered belongs to the old rate: the next block starts afresh.
        if (clock != nullptr)
            *clock = FxClock{};
    };
    for (MixClip& clip : snapshot.clips)
        prepare(clip.effects, clip.clock);
    for (MixTrack& track : snapshot.tracks)
        prepare(track.effects, track.clock);
    for (MixBus& bus : snapshot.buses)
        prepare(bus.effects, bus.clock);
    snapshot.sampleRate = sampleRate;
}

} // namespace lirvo::mix
