#include "render/AudioSync.h"

#include "base/Log.h"
#include "media/AudioData.h"
#include "media/MediaPool.h"
#include "model/edit/EditMove.h"
#include "model/io/Translate.h"
#include "tambrel/Fft.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

namespace lirvo {
namespace {

// Hops read from the audio at a time, so that a long clip is never held whole.
constexpr std::uint64_t kHopsPerBlock = 256;
// The running mean that takes slow level changes out of the envelope spans this many points.
constexpr std::size_t kLevelWindow = 100;
// Keeps log10 finite on digital silence.
constexpr double kSilenceFloor = 1e-9;
// An envelope of this many points or fewer carries too little to correlate.
constexpr std::uint64_t kMinEnvelopeHops = 7;
// Correlation needs this many points on each side...
constexpr std::size_t kMinCorrelationPoints = 64;
// ...and more than this many lags with enough overlap to judge how far the best one stands out.
constexpr std::size_t kMinScoredLags = 15;
// At most this many source seconds of each clip are read: 180,000 points, a 2^19-point transform.
constexpr double kMaxEnvelopeSeconds = 900.0;
// A match moves a clip only when it stands out this far and the envelopes agree this well.
constexpr double kMinPeak = 3.0;
constexpr double kMinCorrelation = 0.4;

bool isPowerOfTwo(std::size_t n) { return n >= 2 && (n & (n - 1)) == 0; }

std::size_t nextPowerOfTwo(std::size_t n)
{
    std::size_t p = 2;
    while (p < n)
        p <<= 1;
    return p;
}

std::int64_t roundHalfAway(double value) { return std::llround(value); }

// Preparing a transform of 2^18 points takes longer than running it twice, and a synchronisation runs
// one size again and again: the last few engines are kept. Their transforms are const, so threads share them.
constexpr std::size_t kKeptTransforms = 2;

std::shared_ptr<const tambrel::Fft> transformOfSize(std::size_t n)
{
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const tambrel::Fft>> kept; // the most recently used last
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = std::find_if(kept.begin(), kept.end(), [n](const auto& fft) { return fft->getSize() == n; });
    std::shared_ptr<const tambrel::Fft> fft;
    if (found != kept.end()) {
        fft = *found;
        kept.erase(found);
    } else {
        fft = std::make_shared<const tambrel::Fft>(n);
        if (kept.size() >= kKeptTransforms)
            kept.erase(kept.begin());
    }
    kept.push_back(fft);
    return fft;
}

const char* kSpeedReason = "speed is not 100%";
const char* kNotLoadedReason = "its audio is not loaded";
const char* kSameTrackReason = "on the same track as the reference";
const char* kNoMatchReason = "no matching audio found";

std::string skipMessage(const Clip& clip, const char* reason) { return clip.name + ": " + tr(std::string_view(reason)); }

// The envelope of the source range the clip plays.
std::vector<float> clipEnvelope(const MediaPool& pool, const Clip& clip, double fps)
{
    const auto audio = pool.audio(clip.media);
    if (!audio)
        return {};
    const double span = static_cast<double>(clip.dur) / fps * (clip.reversed ? -clip.speed : clip.speed);
    const double a = clip.in, b = clip.in + span;
    return audioEnvelope(*audio, std::min(a, b), std::max(a, b), kMaxEnvelopeSeconds);
}

} // namespace

void fftInPlace(std::vector<std::complex<float>>& data, bool inverse)
{
    if (!isPowerOfTwo(data.size()))
        return;
    // The framework's transform reads its twiddles from a table made in double precision, so a long
    // transform does not drift the way one advanced by repeated float multiplication would.
    transformOfSize(data.size())->performComplex(reinterpret_cast<float*>(data.data()), inverse);
}

std::vector<float> audioEnvelope(const AudioData& audio, double start, double end, double maxLength)
{
    const double rate = audio.sampleRate;
    const std::uint64_t frames = audio.numFrames();
    if (!(rate > 0.0) || frames == 0)
        return {};
    const double duration = static_cast<double>(frames) / rate;
    const double from = std::clamp(std::isfinite(start) ? start : 0.0, 0.0, duration);
    double to = std::min(from + maxLength, end);
    to = std::clamp(std::isfinite(to) ? to : from, from, duration);
    const auto s0 = static_cast<std::uint64_t>(from * rate);
    const auto s1 = static_cast<std::uint64_t>(to * rate);
    const auto count = static_cast<std::uint64_t>(std::floor(static_cast<double>(s1 - s0) * kEnvelopeRate / rate));
    if (count <= kMinEnvelopeHops)
        return {};

    const double hopLength = rate / kEnvelopeRate;
    const auto hopStart = [&](std::uint64_t i) {
        return s0 + static_cast<std::uint64_t>(roundHalfAway(static_cast<double>(i) * hopLength));
    };

    std::vector<float> envelope(count);
    std::vector<float> left, right;
    std::vector<double> window(kLevelWindow, 0.0);
    double windowSum = 0.0;
    for (std::uint64_t block = 0; block < count; block += kHopsPerBlock) {
        const std::uint64_t last = std::min(count, block + kHopsPerBlock);
        const std::uint64_t first = hopStart(block);
        const std::uint64_t blockFrames = hopStart(last) - first;
        left.resize(blockFrames);
        right.resize(blockFrames);
        audio.readFrames(first, blockFrames, left.data(), right.data());
        for (std::uint64_t i = block; i < last; ++i) {
            const std::uint64_t a = hopStart(i) - first, b = hopStart(i + 1) - first;
            double energy = 0.0;
            for (std::uint64_t s = a; s < b; ++s) {
                const double mid = (static_cast<double>(left[s]) + static_cast<double>(right[s])) * 0.5;
                energy += mid * mid;
            }
            const double value = std::log10(energy / static_cast<double>(std::max<std::uint64_t>(b - a, 1)) + kSilenceFloor);
            double& slot = window[i % kLevelWindow];
            windowSum += value - slot;
            slot = value;
            const double held = static_cast<double>(std::min<std::uint64_t>(i + 1, kLevelWindow));
            envelope[i] = static_cast<float>(value - windowSum / held);
        }
    }
    return envelope;
}

SyncMatch correlateEnvelopes(const std::vector<float>& reference, const std::vector<float>& other, double rate)
{
    const std::size_t n1 = reference.size(), n2 = other.size();
    if (n1 < kMinCorrelationPoints || n2 < kMinCorrelationPoints || !(rate > 0.0) || !std::isfinite(rate))
        return {};
    const std::size_t n = nextPowerOfTwo(n1 + n2);

    // Both real envelopes ride one complex transform, the reference as the real part and the other as the
    // imaginary part; their spectra are taken apart by symmetry.
    std::vector<std::complex<float>> z(n);
    for (std::size_t i = 0; i < n1; ++i)
        z[i].real(reference[i]);
    for (std::size_t i = 0; i < n2; ++i)
        z[i].imag(other[i]);
    const std::shared_ptr<const tambrel::Fft> fft = transformOfSize(n);
    fft->performComplex(reinterpret_cast<float*>(z.data()), false);
    std::vector<std::complex<float>> product(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::complex<double> zk(z[k]), zm = std::conj(std::complex<double>(z[(n - k) & (n - 1)]));
        const std::complex<double> a = (zk + zm) * 0.5;
        const std::complex<double> b = (zk - zm) * std::complex<double>(0.0, -0.5);
        product[k] = std::complex<float>(a * std::conj(b));
    }
    fft->performComplex(reinterpret_cast<float*>(product.data()), true);

    const auto s1 = static_cast<std::int64_t>(n1), s2 = static_cast<std::int64_t>(n2);
    const double minOverlap = std::max(static_cast<double>(std::min(n1, n2) / 4), rate);
    std::size_t scored = 0;
    double sum = 0.0, sumSquares = 0.0, best = -HUGE_VAL;
    std::int64_t bestLag = 0;
    for (std::int64_t lag = 1 - s2; lag <= s1 - 1; ++lag) {
        const std::int64_t overlap = std::min(lag + s2, s1) - std::max<std::int64_t>(lag, 0);
        if (static_cast<double>(overlap) < minOverlap)
            continue;
        const auto index = static_cast<std::size_t>((static_cast<std::int64_t>(n) + lag) % static_cast<std::int64_t>(n));
        const double score = static_cast<double>(product[index].real()) / std::sqrt(static_cast<double>(overlap));
        ++scored;
        sum += score;
        sumSquares += score * score;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    if (scored <= kMinScoredLags)
        return {};
    const double mean = sum / static_cast<double>(scored);
    const double variance = std::max(sumSquares / static_cast<double>(scored) - mean * mean, 1e-20);

    double sa = 0.0, sb = 0.0, saa = 0.0, sbb = 0.0, sab = 0.0;
    const std::int64_t lo = std::max<std::int64_t>(bestLag, 0), hi = std::min(bestLag + s2, s1);
    for (std::int64_t l = lo; l < hi; ++l) {
        const double a = reference[static_cast<std::size_t>(l)];
        const double b = other[static_cast<std::size_t>(l - bestLag)];
        sa += a;
        sb += b;
        saa += a * a;
        sbb += b * b;
        sab += a * b;
    }
    const double k = static_cast<double>(hi - lo);
    const double va = saa - sa * sa / k, vb = sbb - sb * sb / k;
    const double r = va > 1e-12 && vb > 1e-12 ? (sab - sa * sb / k) / std::sqrt(va * vb) : 0.0;

    SyncMatch match;
    match.offset = static_cast<double>(bestLag) / rate;
    match.peak = (best - mean) / std::sqrt(variance);
    match.correlation = r;
    match.valid = true;
    return match;
}

std::string syncExclusion(const MediaPool& pool, const Clip& clip)
{
    const bool remapped = std::any_of(clip.effects.begin(), clip.effects.end(),
                                      [](const Effect& e) { return e.type == EffectType::timeRemapping; });
    if (clip.speed != 1.0 || clip.reversed || clip.hold >= 0.0 || remapped)
        return tr(std::string_view(kSpeedReason));
    const auto audio = pool.audio(clip.media);
    if (!audio || audio->numFrames() == 0)
        return tr(std::string_view(kNotLoadedReason));
    return {};
}

void logSyncLine(std::string_view clipName, std::string_view referenceName, std::size_t clipPoints,
                 std::size_t referencePoints, const SyncMatch& match)
{
    logMessage("Synchronize: '{}' against '{}': {} envelope points vs {}, offset {:.3f} s, peak {:.1f} sd, "
               "correlation {:.2f}",
               clipName, referenceName, clipPoints, referencePoints, match.valid ? match.offset : 0.0,
               match.valid ? match.peak : -1.0, match.valid ? match.correlation : 0.0);
}

SyncPlan synchronizeClips(const Sequence& sequence, const MediaPool& pool, const std::vector<std::int32_t>& selectedIds)
{
    struct Candidate {
        const Clip* clip;
        std::int32_t track;
    };
    std::vector<Candidate> candidates;
    for (const std::int32_t id : selectedIds) {
        const ClipLocation where = sequence.locateClip(id);
        if (where.clipIndex < 0 || where.kind != TrackType::audio)
            continue;
        const Clip* clip = sequence.findClip(id);
        if (clip && clip->kind == ClipKind::audio
            && std::none_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.clip == clip; }))
            candidates.push_back({clip, where.trackIndex});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.track != b.track ? a.track < b.track : a.clip->start < b.clip->start;
    });
    SyncPlan plan;
    if (candidates.size() < 2)
        return plan;

    const Clip& reference = *candidates.front().clip;
    if (const std::string reason = syncExclusion(pool, reference); !reason.empty()) {
        plan.messages.push_back(reference.name + ": " + reason);
        return plan;
    }
    plan.referenceId = reference.id;
    const double fps = sequence.fps;
    const std::vector<float> referenceEnvelope = clipEnvelope(pool, reference, fps);
    std::int64_t lowestStart = reference.start;

    for (std::size_t i = 1; i < candidates.size(); ++i) {
        const Clip& clip = *candidates[i].clip;
        if (candidates[i].track == candidates.front().track) {
            plan.messages.push_back(skipMessage(clip, kSameTrackReason));
            continue;
        }
        if (const std::string reason = syncExclusion(pool, clip); !reason.empty()) {
            plan.messages.push_back(clip.name + ": " + reason);
            continue;
        }
        const std::vector<float> envelope = clipEnvelope(pool, clip, fps);
        const SyncMatch match = correlateEnvelopes(referenceEnvelope, envelope, kEnvelopeRate);
        logSyncLine(clip.name, reference.name, envelope.size(), referenceEnvelope.size(), match);
        if (!match.valid || match.correlation < kMinCorrelation || match.peak < kMinPeak) {
            plan.messages.push_back(skipMessage(clip, kNoMatchReason));
            continue;
        }
        const std::int64_t newStart = reference.start + roundHalfAway(match.offset * fps);
        const std::int64_t delta = newStart - clip.start;
        plan.moves.push_back({clip.id, delta, match.peak});
        for (const std::int32_t linked : sequence.linkedClips(clip.id))
            if (const Clip* member = sequence.findClip(linked))
                lowestStart = std::min(lowestStart, member->start + delta);
    }
    if (lowestStart < 0)
        plan.shift = -lowestStart;
    return plan;
}

std::int32_t applySyncPlan(Sequence& sequence, const SyncPlan& plan)
{
    // How far each clip has moved in this apply: a clip linked to the reference or to an earlier clip of
    // the plan has already gone with its group and must not go again.
    std::map<std::int32_t, std::int64_t> moved;
    const auto moveGroup = [&](std::int32_t clipId, std::int64_t amount) {
        const std::vector<std::int32_t> group = sequence.linkedClips(clipId);
        if (group.empty())
            return false; // the clip has gone since the plan was made
        if (amount != 0 && !edit::moveClips(sequence, group, amount, 0, 0, false))
            return false;
        for (const std::int32_t id : group)
            moved.emplace(id, amount);
        return true;
    };
    if (plan.shift > 0 && plan.referenceId != 0)
        moveGroup(plan.referenceId, plan.shift);

    std::int32_t inSync = 0;
    for (const SyncMove& move : plan.moves) {
        const std::int64_t amount = plan.shift + move.delta;
        if (const auto already = moved.find(move.clipId); already != moved.end()) {
            if (already->second == amount)
                ++inSync;
            continue;
        }
        if (moveGroup(move.clipId, amount))
            ++inSync;
    }
    return inSync;
}

} // namespace lirvo
