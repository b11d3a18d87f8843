#include "audio/MixSnapshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace lirvo::mix {

namespace {

constexpr int kBlock = MixSnapshot::kBlock;
constexpr std::uint64_t kPageFrames = AudioStream::pageFrames;
// Fractions below this read the sample itself, so integer positions are bit-exact.
const double kIntegerFraction = static_cast<double>(1e-6f);
// Offline, pages around a block's source range are loaded first, this many frames either side.
constexpr double kMarginBefore = 2.0, kMarginAfter = 3.0;
// A page the pool evicted between loading and reading is loaded again, at most this often.
constexpr int kReloads = 8;
// Frames beyond this cannot be represented exactly; positions past it are treated as out of range.
constexpr double kMaxFrame = 9.0e18;

std::int64_t frameOf(double seconds, double fps)
{
    const double f = std::floor(seconds * fps);
    if (!(f > -kMaxFrame))
        return f < 0 ? static_cast<std::int64_t>(-kMaxFrame) : 0; // -inf or NaN
    return static_cast<std::int64_t>(std::min(f, kMaxFrame));
}

// The page of the frame being read, and the direction the read is travelling for read-ahead.
struct PageCursor {
    const AudioData& source;
    bool offline;
    int direction;
    std::uint64_t page = ~std::uint64_t(0);
    const float* left = nullptr;
    const float* right = nullptr;

    const float* fetch(int channel, std::uint64_t index) const
    {
        const float* p = source.pagePointer(channel, index);
        if (offline && source.stream != nullptr)
            for (int i = 0; p == nullptr && i < kReloads; ++i) {
                source.stream->loadPage(index);
                p = source.pagePointer(channel, index);
            }
        return p;
    }

    void moveTo(std::uint64_t index)
    {
        page = index;
        left = fetch(0, index);
        right = fetch(1, index);
        if (source.stream != nullptr) {
            // Ahead in the direction of travel: backwards play needs the pages before this one.
            const std::uint64_t pages = source.stream->numPages();
            for (int k = 1; k <= 2; ++k) {
                const auto ahead = static_cast<std::int64_t>(index) + direction * k;
                if (ahead >= 0 && static_cast<std::uint64_t>(ahead) < pages)
                    source.stream->prefetch(static_cast<std::uint64_t>(ahead));
            }
        }
    }

    // A neighbour's samples, 0 when its page is not in memory.
    void neighbour(std::uint64_t frame, float& l, float& r) const
    {
        const std::uint64_t p = frame / kPageFrames, i = frame % kPageFrames;
        const float* pl = p == page ? left : fetch(0, p);
        const float* pr = p == page ? right : fetch(1, p);
        l = pl != nullptr ? pl[i] : 0.0f;
        r = pr != nullptr ? pr[i] : 0.0f;
    }
};

float cubic(float ym1, float y0, float y1, float y2, float t)
{
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

float envelope(const MixClip& m, double t)
{
    double env = 1.0;
    if (t < m.fadeInEnd && m.fadeInEnd > m.fadeInStart) {
        const double w = std::clamp((t - m.fadeInStart) / (m.fadeInEnd - m.fadeInStart), 0.0, 1.0);
        env = m.fadeInPower ? std::sin(w * std::numbers::pi / 2) : w;
    }
    if (m.fadeOutStart < m.fadeOutEnd && t > m.fadeOutStart) {
        const double w = std::clamp((t - m.fadeOutStart) / (m.fadeOutEnd - m.fadeOutStart), 0.0, 1.0);
        env *= m.fadeOutPower ? std::cos(w * std::numbers::pi / 2) : 1.0 - w;
    }
    return static_cast<float>(env);
}

// Reads `count` samples of the clip from timeline time x into the buffers; whether any sounded.
bool readClip(const MixSnapshot& snap, const MixClip& m, double x, int count, double ratio, float* outL,
              float* outR)
{
    std::fill(outL, outL + count, 0.0f);
    std::fill(outR, outR + count, 0.0f);
    const AudioData& src = *m.source;
    const double a = x + count * ratio;
    const double mid = (x + a) / 2;
    const std::int64_t f = frameOf(mid - m.origin, m.fps);
    double g = 1.0;
    float panL = 1.0f, panR = 1.0f;
    if (m.volumeOn) {
        g = dbToGain(m.level.valueAt(f));
        panLaw(m.pan.valueAt(f), panL, panR);
    }
    for (const Param& p : m.gains)
        g *= dbToGain(p.valueAt(f));
    for (const NestLevel& n : m.nestLevels) {
        const std::int64_t f2 = frameOf(mid - n.origin, n.fps);
        if (n.volumeOn)
            g *= dbToGain(n.level.valueAt(f2));
        for (const Param& p : n.gains)
            g *= dbToGain(p.valueAt(f2));
    }
    const auto gain = static_cast<float>(g);
    const std::uint64_t frames = src.numFrames();
    const double rate = src.sampleRate;

    if (snap.offline && src.stream != nullptr) {
        const double s0 = rate * (m.sourceIn + m.speed * (x - m.origin));
        const double s1 = rate * (m.sourceIn + m.speed * (a - m.origin));
        const double lo = std::max(0.0, std::min(s0, s1) - kMarginBefore);
        const double hi = std::max(0.0, std::max(s0, s1) + kMarginAfter);
        if (lo < static_cast<double>(frames))
            src.ensureLoaded(static_cast<std::uint64_t>(lo),
                             static_cast<std::uint64_t>(std::min(hi, static_cast<double>(frames - 1))));
    }

    const double travel = m.speed * ratio;
    PageCursor cursor{src, snap.offline, travel < 0 ? -1 : 1};
    bool produced = false;
    const double last = static_cast<double>(frames) - 1.0;
    for (int i = 0; i < count; ++i) {
        const double t = x + i * ratio;
        if (!(m.start <= t && t < m.end))
            continue;
        const double h = ((t - m.origin) * m.speed + m.sourceIn) * rate;
        if (!(h >= 0.0) || !(h + 1.0 < last + 1.0)) // the last source frame is never played
            continue;
        // h is at least 0 and below the source's length, so truncation is the floor.
        auto l = static_cast<std::uint64_t>(static_cast<std::int64_t>(h));
        double frac = h - static_cast<double>(l);
        // A position a rounding error below a whole sample is that sample, as one just above it is.
        if (frac > 1.0 - kIntegerFraction) {
            ++l;
            frac = 0.0;
        }
        if (l + 1 >= frames)
            continue;
        const std::uint64_t page = l / kPageFrames;
        if (page != cursor.page)
            cursor.moveTo(page);
        if (cursor.left == nullptr || cursor.right == nullptr)
            continue;
        const std::uint64_t at = l % kPageFrames;
        float yl, yr;
        if (frac < kIntegerFraction) {
            yl = cursor.left[at];
            yr = cursor.right[at];
        } else {
            float ml, mr, pl, pr, ql, qr;
            cursor.neighbour(l > 0 ? l - 1 : 0, ml, mr);
            cursor.neighbour(l + 1, pl, pr);
            cursor.neighbour(std::min(l + 2, frames - 1), ql, qr);
            const auto tf = static_cast<float>(frac);
            yl = cubic(ml, cursor.left[at], pl, ql, tf);
            yr = cubic(mr, cursor.right[at], pr, qr, tf);
        }
        const float env = envelope(m, t);
        outL[i] = yl * env * gain * panL;
        outR[i] = yr * env * gain * panR;
        produced = true;
    }
    return produced;
}

bool follows(const FxClock& c, double o, double rate, double sampleRate)
{
    return std::abs(c.lastEnd - o) < 2.0 / sampleRate && c.lastRate == rate;
}

void runChain(std::vector<ChainStage>& chain, float* l, float* r, int n, bool continuous, double sampleRate,
              std::int64_t frame)
{
    processChain(chain.data(), chain.data() + chain.size(), l, r, n, continuous, sampleRate, frame);
}

float peakOf(const float* x, int n)
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

void renderClip(MixSnapshot& snap, MixClip& m, double o, double e, double rate, double ratio, int n,
                double sampleRate, float* left, float* right, float* trackPeaks, bool useScratch)
{
    if (m.end <= std::min(o, e) || m.start >= std::max(o, e))
        return;
    if (m.source == nullptr || m.source->numFrames() <= 1)
        return;
    const bool validTrack = m.track >= 0 && static_cast<std::size_t>(m.track) < snap.tracks.size();
    float tg = 1.0f, tl = 1.0f, tr = 1.0f;
    if (validTrack) {
        const MixTrack& t = snap.tracks[static_cast<std::size_t>(m.track)];
        tg = t.gain, tl = t.panLeft, tr = t.panRight;
    }
    const std::int64_t frame = frameOf((o + e) / 2 - m.origin, m.fps);
    FxClock& clock = *m.clock;
    const bool continuous = follows(clock, o, rate, sampleRate);
    float bufL[kBlock], bufR[kBlock];
    const int latency = chainLatency(m.effects, sampleRate);
    if (latency > 0) {
        if (!continuous)
            for (int off = 0; off < latency; off += kBlock) {
                const int count = std::min(latency - off, kBlock);
                readClip(snap, m, o + off * ratio, count, ratio, bufL, bufR);
                runChain(m.effects, bufL, bufR, count, off > 0, sampleRate, frame);
            }
        readClip(snap, m, o + latency * ratio, n, ratio, bufL, bufR);
        runChain(m.effects, bufL, bufR, n, true, sampleRate, frame);
    } else {
        const bool produced = readClip(snap, m, o, n, ratio, bufL, bufR);
        if (!produced && m.effects.empty())
            return;
        if (!m.effects.empty())
            runChain(m.effects, bufL, bufR, n, continuous, sampleRate, frame);
    }
    clock = {e, rate};

    if (useScratch && validTrack) {
        float* tl0 = snap.scratch->data() + static_cast<std::size_t>(m.track) * 2 * kBlock;
        float* tr0 = tl0 + kBlock;
        for (int k = 0; k < n; ++k) {
            tl0[k] += bufL[k];
            tr0[k] += bufR[k];
        }
        return;
    }
    const float fl = tg * tl * snap.masterGain, fr = tg * tr * snap.masterGain;
    float pl = 0.0f, pr = 0.0f;
    for (int k = 0; k < n; ++k) {
        const float l = bufL[k] * fl, r = bufR[k] * fr;
        left[k] += l;
        right[k] += r;
        pl = std::max(pl, std::abs(l));
        pr = std::max(pr, std::abs(r));
    }
    if (trackPeaks != nullptr && validTrack) {
        float* p = trackPeaks + 2 * m.track;
        p[0] = std::max(p[0], pl);
        p[1] = std::max(p[1], pr);
    }
}

} // namespace

void renderMix(MixSnapshot& snap, double start, double rate, std::int32_t frames, double sampleRate, float* left,
               float* right, float* trackPeaks)
{
    if (rate == 0.0 || frames < 1 || !std::isfinite(rate) || !std::isfinite(start) || !(sampleRate > 0.0) ||
        !std::isfinite(sampleRate))
        return;
    const double ratio = rate / sampleRate;
    const std::size_t nt = snap.tracks.size(), nb = snap.buses.size();
    const bool useScratch = snap.scratch != nullptr && snap.scratch->size() >= (nt + nb) * 2 * kBlock;
    for (std::int32_t i = 0; i < frames; i += kBlock) {
        const int n = std::min<std::int32_t>(kBlock, frames - i);
        const double o = start + i * ratio;
        const double e = o + n * ratio;
        float* outL = left + i;
        float* outR = right + i;
        if (useScratch)
            std::fill(snap.scratch->begin(), snap.scratch->end(), 0.0f);
        for (MixClip& m : snap.clips)
            renderClip(snap, m, o, e, rate, ratio, n, sampleRate, outL, outR, trackPeaks, useScratch);
        if (!useScratch)
            continue;
        float* scratch = snap.scratch->data();
        for (std::size_t j = 0; j < nt; ++j) {
            MixTrack& t = snap.tracks[j];
            if (!t.audible)
                continue;
            float* tl = scratch + j * 2 * kBlock;
            float* tr = tl + kBlock;
            if (!t.effects.empty()) {
                runChain(t.effects, tl, tr, n, follows(*t.clock, o, rate, sampleRate), sampleRate, 0);
                *t.clock = {e, rate};
            }
            const float gl = t.gain * t.panLeft, gr = t.gain * t.panRight;
            for (int k = 0; k < n; ++k) {
                tl[k] *= gl;
                tr[k] *= gr;
                outL[k] += snap.masterGain * tl[k];
                outR[k] += snap.masterGain * tr[k];
            }
            if (trackPeaks != nullptr) {
                trackPeaks[2 * j] = std::max(trackPeaks[2 * j], snap.masterGain * peakOf(tl, n));
                trackPeaks[2 * j + 1] = std::max(trackPeaks[2 * j + 1], snap.masterGain * peakOf(tr, n));
            }
            const std::size_t sends = std::min(t.sends.size(), nb);
            for (std::size_t b = 0; b < sends; ++b) {
                const float s = t.sends[b];
                if (!(s > 0.0f))
                    continue;
                float* bl = scratch + (nt + b) * 2 * kBlock;
                float* br = bl + kBlock;
                for (int k = 0; k < n; ++k) {
                    bl[k] += tl[k] * s;
                    br[k] += tr[k] * s;
                }
            }
        }
        for (std::size_t b = 0; b < nb; ++b) {
            MixBus& bus = snap.buses[b];
            if (!bus.audible)
                continue;
            float* bl = scratch + (nt + b) * 2 * kBlock;
            float* br = bl + kBlock;
            runChain(bus.effects, bl, br, n, follows(*bus.clock, o, rate, sampleRate), sampleRate, 0);
            *bus.clock = {e, rate};
            const float g = bus.gain * snap.masterGain;
            for (int k = 0; k < n; ++k) {
                outL[k] += bl[k] * g;
                outR[k] += br[k] * g;
            }
        }
    }
}

} // namespace lirvo::mix
