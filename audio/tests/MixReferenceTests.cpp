/*
 * Checks the mixer against a second renderer written in Python with numpy. RandomProject makes a
 * project from a seed, and renderBoth builds its snapshot, writes the snapshot as JSON and the
 * sources as raw floats, and runs both renderers over the same stretch of time. The reference
 * works in blocks of 1024 frames and takes clip gains once, at the middle of each block. One test
 * allows a small rounding difference; the other restricts the projects so that the samples must
 * agree bit for bit.
 */
#include "audio/MixSnapshot.h"

#include "audio/tests/MixFixtures.h"

#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>
#include <random>
#include <string>

using lirvo::Clip;
using lirvo::EffectType;
using lirvo::TransitionType;
using lirvo::testing::MixProject;
using lirvo::testing::effectWith;

namespace {

// Without a precision, to_chars writes the shortest text that reads back as the same double, so
// Python computes with identical numbers. JSON has no infinity, but 1e999 overflows to one when
// Python parses it.
std::string num(double v)
{
    if (std::isinf(v))
        return v > 0 ? "1e999" : "-1e999";
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// A comma before every item but the first.
void separate(std::string& s, std::size_t i)
{
    if (i > 0)
        s += ',';
}

// A fixed value of -6 becomes {"v":-6,"k":[]}. With keys, "k" holds [frame, value] pairs in their
// stored order, which the reference expects to ascend, and "v" goes unused there.
std::string param(const lirvo::Param& p)
{
    std::string s = "{\"v\":" + num(p.value) + ",\"k\":[";
    for (std::size_t i = 0; i < p.keys.size(); ++i) {
        separate(s, i);
        s += '[';
        s += std::to_string(p.keys[i].frame);
        s += ',';
        s += num(p.keys[i].value);
        s += ']';
    }
    return s + "]}";
}

std::string params(const std::vector<lirvo::Param>& ps)
{
    std::string s = "[";
    for (std::size_t i = 0; i < ps.size(); ++i) {
        separate(s, i);
        s += param(ps[i]);
    }
    return s + "]";
}

// The snapshot as the reference reads it; sources by their index in `sources`.
std::string describe(const lirvo::mix::MixSnapshot& snap, const std::vector<const lirvo::AudioData*>& sources)
{
    // The key names are a contract with the script below: a key renamed or added here needs the
    // same change there.
    std::string s = "{\"master\":" + num(snap.masterGain) + ",\"clips\":[";
    for (std::size_t i = 0; i < snap.clips.size(); ++i) {
        const auto& m = snap.clips[i];
        // Sources are matched by address, not by content, so `sources` must hold the very objects
        // the snapshot plays. One that is not found gets the index sources.size(), which lies
        // outside the script's list and makes it fail.
        const auto src = std::find(sources.begin(), sources.end(), m.source.get()) - sources.begin();
        separate(s, i);
        s += std::string("{\"src\":") + std::to_string(src) + ",\"origin\":" + num(m.origin) +
             ",\"start\":" + num(m.start) + ",\"end\":" + num(m.end) + ",\"in\":" + num(m.sourceIn) +
             ",\"speed\":" + num(m.speed) + ",\"fps\":" + num(m.fps) + ",\"level\":" + param(m.level) +
             ",\"pan\":" + param(m.pan) + ",\"gains\":" + params(m.gains) + ",\"volumeOn\":" +
             (m.volumeOn ? "true" : "false") + ",\"fade\":[" + num(m.fadeInStart) + "," + num(m.fadeInEnd) + "," +
             num(m.fadeOutStart) + "," + num(m.fadeOutEnd) + "],\"power\":[" + (m.fadeInPower ? "1" : "0") + "," +
             (m.fadeOutPower ? "1" : "0") + "],\"track\":" + std::to_string(m.track) + ",\"nests\":[";
        // One entry for each sequence the clip is nested in. Each carries its own origin and frame
        // rate, because the keys of a nest clip count frames of the sequence that clip lies in.
        for (std::size_t k = 0; k < m.nestLevels.size(); ++k) {
            const auto& n = m.nestLevels[k];
            separate(s, k);
            s += std::string("{\"level\":") + param(n.level) + ",\"gains\":" + params(n.gains) +
                 ",\"on\":" + (n.volumeOn ? "true" : "false") + ",\"origin\":" + num(n.origin) + ",\"fps\":" +
                 num(n.fps) + "}";
        }
        s += "]}";
    }
    s += "],\"tracks\":[";
    // Order matters here: a clip names its track by its index in this array, and a track's sends
    // are matched to the buses by position.
    for (std::size_t i = 0; i < snap.tracks.size(); ++i) {
        const auto& t = snap.tracks[i];
        separate(s, i);
        s += std::string("{\"gain\":") + num(t.gain) + ",\"l\":" + num(t.panLeft) + ",\"r\":" +
             num(t.panRight) + ",\"audible\":" + (t.audible ? "true" : "false") + ",\"sends\":[";
        for (std::size_t b = 0; b < t.sends.size(); ++b) {
            separate(s, b);
            s += num(t.sends[b]);
        }
        s += "]}";
    }
    s += "],\"buses\":[";
    for (std::size_t i = 0; i < snap.buses.size(); ++i) {
        separate(s, i);
        s += std::string("{\"gain\":") + num(snap.buses[i].gain) + ",\"audible\":" +
             (snap.buses[i].audible ? "true" : "false") + "}";
    }
    return s + "]}";
}

// The renderer again, sample by sample in numpy, from the description above.
const char* const kReference = R"(
import sys, json, math, numpy as np
f32 = np.float32
desc = json.load(open(sys.argv[1]))
start, rate, frames, fs = float(sys.argv[3]), float(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
raw = np.fromfile(sys.argv[2], dtype=np.float32)
sources, at = [], 0
for n, r in zip(desc['sizes'], desc['rates']):
    sources.append((raw[at:at + n], raw[at + n:at + 2 * n], r)); at += 2 * n
def value(p, f):
    k = p['k']
    if not k: return p['v']
    if f <= k[0][0]: return k[0][1]
    if f >= k[-1][0]: return k[-1][1]
    for (f0, v0), (f1, v1) in zip(k, k[1:]):
        if f0 <= f < f1:
            span = float(f1 - f0) if f1 - f0 >= 2 else 1.0
            return v0 + (v1 - v0) * (float(f - f0) / span)
def db(x): return f32(0) if not x > -59.9 else f32(10.0 ** (x / 20.0))
def pan(p):
    q = min(max(p / 100.0, -1.0), 1.0); return f32(min(1.0, 1.0 - q)), f32(min(1.0, 1.0 + q))
def cubic(ym1, y0, y1, y2, t):
    c1 = f32(0.5) * (y1 - ym1); c2 = ym1 - f32(2.5) * y0 + f32(2.0) * y1 - f32(0.5) * y2
    c3 = f32(0.5) * (y2 - ym1) + f32(1.5) * (y0 - y1)
    return ((c3 * t + c2) * t + c1) * t + y0
def read(m, x, c, ratio):
    L, R, sr = sources[m['src']]; N = len(L)
    a = x + c * ratio; mid = (x + a) / 2; f = math.floor((mid - m['origin']) * m['fps'])
    g, pl, pr = 1.0, f32(1), f32(1)
    if m['volumeOn']:
        g = float(db(value(m['level'], f))); pl, pr = pan(value(m['pan'], f))
    for p in m['gains']: g *= float(db(value(p, f)))
    for n in m['nests']:
        f2 = math.floor((mid - n['origin']) * n['fps'])
        if n['on']: g *= float(db(value(n['level'], f2)))
        for p in n['gains']: g *= float(db(value(p, f2)))
    g = f32(g)
    oL, oR = np.zeros(c, np.float32), np.zeros(c, np.float32)
    fis, fie, fos, foe = m['fade']
    for i in range(c):
        t = x + i * ratio
        if not (m['start'] <= t < m['end']): continue
        h = ((t - m['origin']) * m['speed'] + m['in']) * sr
        if h < 0: continue
        l = math.floor(h)
        fr = h - l
        if fr > 1.0 - float(f32(1e-6)): l, fr = l + 1, 0.0  # a rounding error below a sample is that sample
        if l + 1 >= N: continue
        if fr < float(f32(1e-6)):
            yl, yr = L[l], R[l]
        else:
            lm, l2 = max(l - 1, 0), min(l + 2, N - 1); tf = f32(fr)
            yl = cubic(L[lm], L[l], L[l + 1], L[l2], tf); yr = cubic(R[lm], R[l], R[l + 1], R[l2], tf)
        env = 1.0
        if t < fie and fie > fis:
            w = min(max((t - fis) / (fie - fis), 0.0), 1.0); env = math.sin(w * math.pi / 2) if m['power'][0] else w
        if fos < foe and t > fos:
            w = min(max((t - fos) / (foe - fos), 0.0), 1.0); env *= math.cos(w * math.pi / 2) if m['power'][1] else 1 - w
        e = f32(env)
        oL[i] = yl * e * g * pl; oR[i] = yr * e * g * pr
    return oL, oR
ratio = rate / fs
outL, outR = np.zeros(frames, np.float32), np.zeros(frames, np.float32)
master = f32(desc['master']); T = desc['tracks']; B = desc['buses']
for i in range(0, frames, 1024):
    n = min(1024, frames - i); o = start + i * ratio; e = o + n * ratio
    tL = [np.zeros(n, np.float32) for _ in T]; tR = [np.zeros(n, np.float32) for _ in T]
    bL = [np.zeros(n, np.float32) for _ in B]; bR = [np.zeros(n, np.float32) for _ in B]
    for m in desc['clips']:
        if m['end'] <= min(o, e) or m['start'] >= max(o, e): continue
        cl, cr = read(m, o, n, ratio)
        tL[m['track']] += cl; tR[m['track']] += cr
    for j, t in enumerate(T):
        if not t['audible']: continue
        l = tL[j] * (f32(t['gain']) * f32(t['l'])); r = tR[j] * (f32(t['gain']) * f32(t['r']))
        outL[i:i + n] += master * l; outR[i:i + n] += master * r
        for b, s in enumerate(t['sends'][:len(B)]):
            if s > 0: bL[b] += l * f32(s); bR[b] += r * f32(s)
    for b, bus in enumerate(B):
        if not bus['audible']: continue
        g = f32(bus['gain']) * master
        outL[i:i + n] += bL[b] * g; outR[i:i + n] += bR[b] * g
sys.stdout.buffer.write(outL.tobytes() + outR.tobytes())
)";

// A project drawn from a seed, with what the reference needs to find its sources. `sources` holds
// bare pointers to audio that p.media keeps alive; medium m stands at index m - 1. `sizes` and
// `rates` list frame counts and sample rates in the same order, separated by commas, ready to go
// into a JSON array.
struct RandomProject {
    MixProject p;
    std::vector<const lirvo::AudioData*> sources;
    std::string sizes, rates;

    // `wholeSamples`: every read lands on a whole sample at one static gain (one rate, speed 1, no keys or
    // fades), where the renderer must give the reference's bits exactly.
    explicit RandomProject(unsigned seed, bool wholeSamples = false)
    {
        // Every choice about the project comes from this one generator, so a draw added or removed
        // changes all that follow it for the same seed.
        std::mt19937 random(seed);
        const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
        const auto chance = [&](double odds) { return uniform(0, 1) < odds; };
        const auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(random); };
        for (int m = 1; m <= 3; ++m) {
            // Medium 2 runs at 44.1 kHz in the general case, so that resampling is tested too.
            // Seeds seven apart leave room for three media, so no two projects share a noise seed.
            p.media[m] = lirvo::testing::noiseAudio(static_cast<std::uint64_t>(48000 * 8), m == 2 && !wholeSamples ? 44100 : 48000,
                                                    seed * 7 + static_cast<unsigned>(m));
            sources.push_back(p.media[m].get());
            separate(sizes, static_cast<std::size_t>(m - 1));
            sizes += std::to_string(p.media[m]->left.size());
            separate(rates, static_cast<std::size_t>(m - 1));
            rates += num(p.media[m]->sampleRate);
        }
        // Lays one to three clips on each track, one after another. `nestInto` is the sequence
        // that nest clips play; 0 allows audio clips only, which ends the nesting.
        const auto fill = [&](lirvo::Sequence& s, int nestInto) {
            for (auto& track : s.audio) {
                std::int64_t at = pick(0, 20);
                for (int c = pick(1, 3); c > 0; --c) {
                    const std::int64_t dur = pick(20, 60);
                    // Whole frames of 24, 25 or 30 fps are whole samples at 48 kHz.
                    const double in = wholeSamples ? pick(0, 25) / 25.0 : uniform(0, 1);
                    Clip& clip = nestInto > 0 && chance(0.4) ? MixProject::nestClip(track, nestInto, at, dur, in)
                                                            : MixProject::audioClip(track, pick(1, 3), at, dur,
                                                                                    wholeSamples ? in : uniform(0, 2));
                    // Nest clips keep the speed and direction they were made with; only audio
                    // clips get random ones.
                    if (clip.kind == lirvo::ClipKind::audio && !wholeSamples) {
                        // The first draw only chooses the range: above 2, in about 53 % of cases,
                        // the clip runs slow at 0.25 to 1, otherwise at 1 to 2.
                        clip.speed = uniform(0.25, 4) > 2 ? uniform(0.25, 1) : uniform(1, 2);
                        clip.reversed = chance(0.3);
                        // A reversed clip reads backwards from `in`, so it has to begin well
                        // inside the source. From near zero it would run out of sound at once.
                        if (clip.reversed)
                            clip.in = uniform(3, 6);
                    }
                    lirvo::Effect volume = effectWith(EffectType::volume, {uniform(-12, 6), uniform(-100, 100)});
                    // The keys span the clip, from its first frame to the frame at its end. A
                    // moving level takes its value from the middle of a block, so it is kept out
                    // of the whole-sample projects.
                    if (chance(0.5) && !wholeSamples)
                        volume.params[0].keys = {{0, uniform(-20, 0)}, {dur, uniform(-20, 6)}};
                    clip.effects = {volume};
                    if (chance(0.5))
                        clip.effects.push_back(effectWith(EffectType::gain, {uniform(-6, 6)}));
                    // The new clip is already in the track, so its predecessor is at size() - 2.
                    // It gets a fade in only where the two touch: a clip at 5 lasting 20 frames
                    // ends at 25, and the next must start at 25.
                    if (chance(0.5) && track.clips.size() > 1 && !wholeSamples) {
                        const bool adjacent = track.clips[track.clips.size() - 2].start +
                                                  track.clips[track.clips.size() - 2].dur == at;
                        if (adjacent)
                            clip.tin = {chance(0.5) ? TransitionType::constantPower : TransitionType::constantGain,
                                        pick(2, 10)};
                    }
                    // Unlike the fade in, this one needs no neighbour.
                    if (chance(0.3) && !wholeSamples)
                        clip.tout = {chance(0.5) ? TransitionType::constantPower : TransitionType::constantGain, pick(2, 10)};
                    // Half the clips follow on directly and the rest leave a gap of 1 to 10
                    // frames. Clips on one track therefore never overlap.
                    at += dur + (chance(0.5) ? 0 : pick(1, 10));
                }
            }
        };
        // Three sequences are nested by id: 1 may play 2, and 2 may play 3. Their frame rates of
        // 25, 24 and 30 differ, so a frame number worked out with the wrong sequence's rate gives
        // another gain wherever keys move.
        auto& innermost = p.sequence(3, pick(1, 2), 30);
        fill(innermost, 0);
        auto& middle = p.sequence(2, pick(1, 2), 24);
        fill(middle, 3);
        auto& top = p.sequence(1, pick(1, 8), 25);
        // The buses come before the tracks' settings because the loop below adds one send for each
        // bus.
        top.buses.resize(static_cast<std::size_t>(pick(0, 2)));
        for (auto& bus : top.buses) {
            bus.volume = uniform(-6, 3);
            bus.muted = chance(0.2);
        }
        for (auto& track : top.audio) {
            track.volume = uniform(-6, 3);
            track.pan = uniform(-100, 100);
            for (std::size_t b = 0; b < top.buses.size(); ++b)
                track.sends.push_back(chance(0.7) ? uniform(-20, 0) : -60);
        }
        top.master = uniform(-3, 3);
        fill(top, 2);
    }
};

// Ours and the reference's samples of one render, left then right.
struct Rendered {
    std::vector<float> ours, reference;
};

// Renders 0.75 s of sequence 1 with both renderers, beginning at `start` seconds. If the reference
// writes the wrong amount of data, the failure is recorded and both vectors come back empty.
Rendered renderBoth(const RandomProject& project, const lirvo::testing::ScratchFolder& folder, double start,
                    double rate)
{
    constexpr int kFrames = 36000;
    std::string raw;
    // Each source is written as its whole left channel and then its whole right one, in the order
    // of `sources`. The script cuts the file up again by the sizes alone.
    for (const auto* s : project.sources)
        raw += lirvo::testing::rawBytes(s->left) + lirvo::testing::rawBytes(s->right);
    const auto rawFile = folder.write("sources.f32", raw);
    // A new snapshot for each call keeps one render's state out of the next.
    auto snap = project.p.build(1);
    std::string desc = describe(*snap, project.sources);
    // Goes in before the closing brace of the description, so sizes and rates become two more
    // members of the same JSON object.
    desc.insert(desc.size() - 1, ",\"sizes\":[" + project.sizes + "],\"rates\":[" + project.rates + "]");
    const auto descFile = folder.write("project.json", desc);
    const auto out = lirvo::testing::render(*snap, start, rate, kFrames);
    // The arguments follow the script's sys.argv from 1 on: description, samples, start, rate,
    // frames, output rate. The last must equal the default rate that build and render used above.
    const auto judged = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", kReference, descFile.getPath(),
                                                    rawFile.getPath(), num(start), num(rate),
                                                    std::to_string(kFrames), "48000"});
    Rendered r;
    EXPECT_EQ(judged.exitCode, 0) << judged.err;
    // Two channels of 36000 floats make 288000 bytes. The copy below relies on exactly that many,
    // so any other size stops here.
    if (judged.out.size() != 2u * kFrames * sizeof(float)) {
        ADD_FAILURE() << "the reference wrote " << judged.out.size() << " bytes";
        return r;
    }
    r.reference.resize(2 * kFrames);
    std::memcpy(r.reference.data(), judged.out.data(), judged.out.size());
    // Both sides now hold the left channel in elements 0 to 35999 and the right one after it, as
    // the script writes them.
    r.ours = out.left;
    r.ours.insert(r.ours.end(), out.right.begin(), out.right.end());
    return r;
}

} // namespace

TEST(MixReferenceTest, RandomProjectsRenderAsTheNumpyReference)
{
    lirvo::testing::ScratchFolder folder;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const RandomProject project(seed);
        for (const double rate : {1.0, -1.0, 2.0, -2.0}) {
            // Backward renders start later so that they have time to run into: at rate -2 the 0.75
            // s of output cover 3.9 s down to 2.4 s.
            const Rendered r = renderBoth(project, folder, rate > 0 ? 0.3 : 3.9, rate);
            ASSERT_EQ(r.ours.size(), r.reference.size());
            double worst = 0;
            for (std::size_t k = 0; k < r.ours.size(); ++k)
                worst = std::max(worst, static_cast<double>(std::abs(r.ours[k] - r.reference[k])));
            // 2^-20 is about 0.00000095, which leaves room for rounding in the interpolation and
            // the gains but not for a wrong position or level.
            EXPECT_LE(worst, std::ldexp(1.0, -20)) << "seed " << seed << " rate " << rate;
            // Two silent renders would agree perfectly, so the reference must hold at least one
            // sample that is not zero.
            EXPECT_NE(std::count(r.reference.begin(), r.reference.end(), 0.0f),
                      static_cast<std::ptrdiff_t>(r.reference.size()))
                << "seed " << seed << " is silent";
        }
    }
}

TEST(MixReferenceTest, WholeSampleReadsAtStaticGainsAreBitEqualToTheReference)
{
    lirvo::testing::ScratchFolder folder;
    for (unsigned seed = 11; seed <= 13; ++seed) {
        // At 48 kHz the start of 0.3 s is sample 14400 and 3.9 s is sample 187200, and rates of 1
        // and 2 move by whole samples. The reference then takes source samples as they are,
        // without the cubic, whose rounding could differ.
        const RandomProject project(seed, true);
        for (const double rate : {1.0, -1.0, 2.0, -2.0}) {
            const Rendered r = renderBoth(project, folder, rate > 0 ? 0.3 : 3.9, rate);
            ASSERT_EQ(r.ours.size(), r.reference.size());
            std::size_t differing = 0;
            // Comparing bytes is stricter than ==, which would let 0.0 pass for -0.0.
            for (std::size_t k = 0; k < r.ours.size(); ++k)
                differing += std::memcmp(&r.ours[k], &r.reference[k], sizeof(float)) != 0 ? 1 : 0;
            EXPECT_EQ(differing, 0u) << "seed " << seed << " rate " << rate;
            EXPECT_NE(std::count(r.reference.begin(), r.reference.end(), 0.0f),
                      static_cast<std::ptrdiff_t>(r.reference.size()))
                << "seed " << seed << " is silent";
        }
    }
}
