/*
 * Checks the 64-bit key that stands for the look of one frame of a sequence, and the rule for
 * which frames need rendering. A key starts from a hash of the sequence settings and folds in the
 * layers showing at that frame; 0 means that nothing shows. The tests approach it from three
 * sides: a Python script recomputes the hashes, a table of edits states which ones must change the
 * key, and random sequences compare the key with one built from the full render list. The helpers
 * at the top build the clips, tracks and effects that these tests share.
 */
#include "media/MediaPool.h"
#include "media/RenderKey.h"
#include "model/io/ProjectFile.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

namespace lirvo::testing {
namespace {

// Start and duration are in frames, and the end is exclusive: start 0 with dur 100 covers frames 0
// to 99. Media 0 leaves the clip without a pool item.
Clip clipOf(std::int32_t id, ClipKind kind, std::int64_t start, std::int64_t dur, std::int32_t media = 0)
{
    Clip clip;
    clip.id = id;
    clip.kind = kind;
    clip.start = start;
    clip.dur = dur;
    clip.media = media;
    clip.name = "clip " + std::to_string(id);
    return clip;
}

Track trackOf(std::int32_t id, std::vector<Clip> clips, TrackType kind = TrackType::video, bool muted = false)
{
    Track track;
    track.id = id;
    track.kind = kind;
    track.muted = muted;
    track.clips = std::move(clips);
    return track;
}

// For a LUT effect the text holds the path of the cube file.
Effect effectOf(EffectType type, std::string text = {}, bool on = true)
{
    Effect effect;
    effect.type = type;
    effect.on = on;
    effect.text = std::move(text);
    return effect;
}

// A sequence over two media files and a LUT file: on V1 a movie clip A (frames 0-99, graded by the LUT)
// and a colour clip C later on; on V2 a nest of sequence 5, which nests sequence 6, which nests 5 again;
// a muted V3 and an audio track whose clips cover the same frames.
struct Project {
    // Declared first because members are initialised in order and the paths below are written
    // through it.
    ScratchFolder folder;
    MediaPool pool;
    std::string movie = folder.write("a.mov", "movie bytes").getPath();
    std::string sound = folder.write("e.wav", "sound bytes").getPath();
    std::string cube = folder.write("look.cube", "LUT_3D_SIZE 2").getPath();
    Sequence sequence;
    SequenceMap sequences;

    Project()
    {
        MediaItem a;
        a.id = 1;
        a.path = movie;
        pool.insert(a);
        MediaItem e;
        e.id = 2;
        e.path = sound;
        pool.insert(e);

        Clip clipA = clipOf(1, ClipKind::video, 0, 100, 1);
        clipA.effects.push_back(effectOf(EffectType::lut, cube));
        Clip nest = clipOf(2, ClipKind::nest, 0, 100);
        // Only the id of the nested sequence is stored; it is looked up in the sequences table,
        // which key() passes along.
        nest.sequence = 5;
        sequence.video.push_back(trackOf(1, {clipA, clipOf(3, ClipKind::color, 200, 50)}));
        sequence.video.push_back(trackOf(2, {nest}));
        sequence.video.push_back(trackOf(3, {clipOf(4, ClipKind::color, 0, 100)}, TrackType::video, true));
        sequence.audio.push_back(trackOf(4, {clipOf(5, ClipKind::audio, 0, 100, 2)}, TrackType::audio));

        Sequence five;
        five.id = 5;
        Clip inner = clipOf(50, ClipKind::nest, 0, 100);
        inner.sequence = 6;
        five.video.push_back(trackOf(51, {inner}));
        Sequence six;
        six.id = 6;
        Clip back = clipOf(61, ClipKind::nest, 0, 100);
        back.sequence = 5; // a cycle: must end, not recurse for ever
        six.video.push_back(trackOf(62, {clipOf(60, ClipKind::color, 0, 100), back}));
        sequences[5] = five;
        sequences[6] = six;
    }

    // Builds a new RenderKey on each call, so edits to the sequences, the pool or the files since
    // the last call are taken in. The default frame 10 lies inside clip A, the nest, the muted
    // clip and the audio clip, but not in clip C at 200.
    std::uint64_t key(std::int64_t frame = 10) const { return RenderKey(sequence, pool, &sequences).frameKey(frame); }
    Clip& clip(int track, int index) { return sequence.video[static_cast<std::size_t>(track)].clips[static_cast<std::size_t>(index)]; }
};

TEST(RenderKey, SettingsTextAndHashesAsAnOutsideHashComputesThem)
{
    ScratchFolder folder;
    MediaPool pool;
    MediaItem item;
    item.id = 1;
    item.path = folder.write("clip.mov", "0123456789").getPath();
    pool.insert(item);
    Sequence sequence;
    sequence.video.push_back(trackOf(1, {clipOf(7, ClipKind::video, 5, 100, 1)}));
    EXPECT_EQ(RenderKey::settingsText(sequence), "1920x1080|30|0|false|v1");
    Sequence other = sequence;
    other.fps = 29.97;
    other.colour = Sequence::Colour::pq;
    other.highPrecision = true;
    EXPECT_EQ(RenderKey::settingsText(other), "1920x1080|29.97|2|true|v1");

    const RenderKey key(sequence, pool);
    // The script splits on the first two line breaks only, so a line break inside the clip's JSON
    // would survive, but one in the path would not.
    const std::string input = RenderKey::settingsText(sequence) + "\n" + item.path + "\n" + clipJson(sequence.video[0].clips[0]);
    // Each hash goes byte by byte, and a second argument carries on from an earlier hash, so order
    // matters: path before size and time, clip JSON before the media hash, settings before the
    // layer. The frame then adds the clip hash, the offset into the clip (12 - 5 = 7), seven
    // floats and a 32-bit colour, all little-endian. A change to the order or width of any of
    // these in the key has to be made here too.
    const ProcessResult judged = runPython(R"PY(
import os, struct, sys
settings, path, clip = sys.stdin.buffer.read().split(b'\n', 2)
def fnv(data, h=0x14650fb0739d0383):
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return h
st = os.stat(path)
ticks = st.st_mtime_ns // 100 + 116444736000000000
media = fnv(struct.pack('<QQ', st.st_size, ticks), fnv(path))
clipHash = fnv(struct.pack('<Q', media), fnv(clip))
frame = fnv(struct.pack('<Qq', clipHash, 12 - 5) + struct.pack('<7fI', 1, 0, 0, 0, 0, 0, 0, 0), fnv(settings))
print(fnv(settings), media, clipHash, frame)
)PY", input);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_EQ(judged.out, fmt::format("{} {} {} {}\n", key.baseHash(), RenderKey::mediaFingerprint(pool, 1),
                                      key.clipHashes().at(7), key.frameKey(12)));
    // An id that is not in the pool gives 0 instead of failing.
    EXPECT_EQ(RenderKey::mediaFingerprint(pool, 9), 0u);
}

TEST(RenderKey, EditsThatChangeWhatAFrameShowsChangeItsKey)
{
    struct Case {
        const char* edit;
        bool changes;
        std::function<void(Project&)> apply;
        std::function<void(Project&)> before = {}; // the state the key is first taken in
    };
    // The cases run at frame 10. The rewritten files differ in length from the first ones (11
    // bytes become 17 for the movie), so a fingerprint of size and time changes even if both
    // writes get the same time stamp.
    const Case cases[] = {
        {"width", true, [](Project& p) { p.sequence.width = 1280; }},
        {"height", true, [](Project& p) { p.sequence.height = 720; }},
        {"fps", true, [](Project& p) { p.sequence.fps = 25.0; }},
        {"colour mode", true, [](Project& p) { p.sequence.colour = Sequence::Colour::hlg; }},
        {"high precision", true, [](Project& p) { p.sequence.highPrecision = true; }},
        {"the clip's JSON", true, [](Project& p) { p.clip(0, 0).name = "renamed"; }},
        {"the clip moved", true, [](Project& p) { p.clip(0, 0).start = 2; }},
        {"its media rewritten", true, [](Project& p) { p.folder.write("a.mov", "other movie bytes"); }},
        {"its media relinked", true, [](Project& p) {
             MediaItem moved = *p.pool.find(1);
             // The same bytes under a new path and the same id: the clip itself is untouched, so
             // the change has to reach the key through the pool item.
             moved.path = p.folder.write("b.mov", "movie bytes").getPath();
             p.pool.insert(moved);
         }},
        {"a transition on it", true, [](Project& p) {
             p.clip(0, 0).tin.type = TransitionType::crossDissolve;
             p.clip(0, 0).tin.dur = 30;
         }},
        {"its LUT file rewritten", true, [](Project& p) { p.folder.write("look.cube", "LUT_3D_SIZE 33"); }},
        {"an edit two nests down", true, [](Project& p) { p.sequences[6].video[0].clips[0].colour = 0xFF00FF00; }},
        {"the first nest's sequence", true, [](Project& p) { p.sequences[5].name = "Renamed"; }},
        {"a clip at other frames", false, [](Project& p) { p.clip(0, 1).name = "renamed"; }},
        {"a clip on an audio track", false, [](Project& p) { p.sequence.audio[0].clips[0].name = "renamed"; }},
        {"an audio file rewritten", false, [](Project& p) { p.folder.write("e.wav", "other sound bytes"); }},
        {"a clip on a muted track", false, [](Project& p) { p.clip(2, 0).colour = 0xFF00FF00; }},
        {"a disabled LUT's file", false, [](Project& p) { p.folder.write("look.cube", "LUT_3D_SIZE 33"); },
         [](Project& p) { p.clip(0, 0).effects[0].on = false; }},
    };
    for (const Case& c : cases) {
        // A new project for each case keeps one edit from leaking into the next.
        Project project;
        if (c.before)
            c.before(project);
        const std::uint64_t before = project.key();
        // With a key of 0 the frame would be empty, and the cases that expect no change would pass
        // without testing anything.
        ASSERT_NE(before, 0u);
        c.apply(project);
        if (c.changes)
            EXPECT_NE(project.key(), before) << c.edit;
        else
            EXPECT_EQ(project.key(), before) << c.edit;
    }
}

TEST(RenderKey, FramesOffsetsAndEmptyFrames)
{
    Project project;
    const RenderKey key(project.sequence, project.pool, &project.sequences);
    // Clip A ends at 99 and clip C starts at 200.
    EXPECT_EQ(key.frameKey(150), 0u); // nothing shows between the clips
    // The same clips show in both frames; the offset into them is what tells the keys apart.
    EXPECT_NE(key.frameKey(10), key.frameKey(11));
    EXPECT_NE(key.frameKey(210), 0u);
    // Clips 1 and 3 on V1, 2 on V2 and 4 on V3. The audio clip and the clips inside nested
    // sequences have no entry of their own.
    EXPECT_EQ(key.clipHashes().size(), 4u); // every video clip, muted track included

    // Without a table a nest counts by its own text only: edits inside it change nothing.
    const RenderKey blind(project.sequence, project.pool);
    const std::uint64_t before = blind.frameKey(10);
    project.sequences[5].name = "Renamed";
    EXPECT_EQ(RenderKey(project.sequence, project.pool).frameKey(10), before);
}

// The key as the whole sequence's render list gives it, for checking the windows the key collects from.
std::uint64_t keyFromWholeSequence(const RenderKey& key, const Sequence& sequence, std::int64_t frame)
{
    // Samples the middle of the frame, so frame 10 is asked for at 10.5 and never falls on a
    // clip's edge.
    const RenderList layers = collectLayers(sequence, static_cast<double>(frame) + 0.5, sequence.width, sequence.height);
    if (layers.empty())
        return 0;
    KeyHash hash;
    hash.value = key.baseHash();
    // The hash depends on order, so layers are mixed in just as the render list gives them.
    for (const Layer& layer : layers) {
        // A layer whose clip has no stored hash is keyed by its JSON instead.
        const auto it = key.clipHashes().find(layer.clip->id);
        if (it != key.clipHashes().end())
            hash.mix64(it->second);
        else
            hash.mix(clipJson(*layer.clip));
        hash.mix64(static_cast<std::uint64_t>(frame - layer.clip->start));
        // These values and their order match the seven floats in the Python script above, with the
        // dip colour last.
        for (const float value : {layer.opacity, layer.offsetX, layer.clipRect.x, layer.clipRect.y,
                                  layer.clipRect.width, layer.clipRect.height, layer.dipAmount})
            hash.mixFloat(value);
        hash.mix32(layer.dipColour);
    }
    // 0 is taken by empty frames, so a real hash that happens to be 0 becomes 1.
    return hash.value == 0 ? 1 : hash.value;
}

TEST(RenderKey, FramesKeyAsTheWholeSequenceWouldKeyThem)
{
    // A fixed seed makes a failing round and frame come up again on the next run with the same
    // standard library.
    std::mt19937 random(11);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
    MediaPool pool;
    for (int round = 0; round < 6; ++round) {
        Sequence sequence;
        std::int32_t id = 1;
        for (int t = 0; t < 4; ++t) {
            std::vector<Clip> clips;
            // May be negative, so clips that start before frame 0 are covered too.
            std::int64_t at = pick(-50, 50);
            for (int c = 0; c < 40; ++c) {
                Clip clip = clipOf(id++, ClipKind::color, at, pick(1, 400));
                if (pick(0, 1) == 0) { // a transition at its head, joined when it abuts the one before
                    clip.tin.type = static_cast<TransitionType>(pick(1, 4));
                    clip.tin.dur = pick(1, 60);
                }
                if (pick(0, 4) == 0) {
                    clip.tout.type = TransitionType::crossDissolve;
                    clip.tout.dur = pick(1, 30);
                }
                clip.enabled = pick(0, 9) != 0;
                // Two times in three the next clip abuts this one; otherwise a gap of 1 to 1500
                // frames follows.
                at += clip.dur + (pick(0, 2) != 0 ? 0 : pick(1, 1500));
                clips.push_back(std::move(clip));
            }
            if (round == 5 && t == 0)
                clips.back().dur = 5'000'000'000LL; // reaches past any window budget
            // The third track is muted in rounds 0, 2 and 4.
            sequence.video.push_back(trackOf(100 + t, std::move(clips), TrackType::video, t == 2 && round % 2 == 0));
        }
        // Captions last at most 90 frames and start at least 100 apart, so they never overlap.
        for (std::int64_t start = 0; start < 30000; start += pick(100, 3000))
            sequence.captions.push_back({start, start + pick(1, 90), "line " + std::to_string(start)});
        const RenderKey key(sequence, pool);
        // Starts before the earliest possible clip start, -50. One key object answers all 30,100
        // frames of a round, and the first mismatch ends the test.
        for (std::int64_t frame = -100; frame < 30000; ++frame)
            ASSERT_EQ(key.frameKey(frame), keyFromWholeSequence(key, sequence, frame)) << round << " " << frame;
    }
}

TEST(RenderKey, WhatNeedsRendering)
{
    struct Case {
        const char* what;
        std::vector<Clip> clips;
        bool needs;
    };
    Clip plain = clipOf(1, ClipKind::color, 0, 100);
    Clip blurred = plain;
    blurred.effects.push_back(effectOf(EffectType::gaussianBlur));
    Clip blurOff = plain;
    blurOff.effects.push_back(effectOf(EffectType::gaussianBlur, {}, false));
    Clip keyed = plain;
    keyed.effects.push_back(effectOf(EffectType::chromaKey));
    Clip steadied = plain;
    steadied.effects.push_back(effectOf(EffectType::stabilizer));
    Clip graded = plain;
    // No such file is written here: the answer rests on the effect, not on whether its LUT can be
    // read.
    graded.effects.push_back(effectOf(EffectType::lut, "x.cube"));
    Clip inverted = plain;
    inverted.effects.push_back(effectOf(EffectType::invert));
    // Plain layers are the only thing counted by number: two are still cheap, three are not.
    const Case cases[] = {
        {"nothing", {}, false},
        {"one plain clip", {plain}, false},
        {"two plain clips", {plain, plain}, false},
        {"three plain clips", {plain, plain, plain}, true},
        {"a blur", {blurred}, true},
        {"a blur switched off", {blurOff}, false},
        {"a chroma key", {keyed}, true},
        {"a stabiliser", {steadied}, true},
        {"a LUT", {graded}, true},
        {"a cheap effect", {inverted}, false},
        {"a nest", {clipOf(1, ClipKind::nest, 0, 100)}, true},
        {"an adjustment", {clipOf(1, ClipKind::adjustment, 0, 100)}, true},
    };
    MediaPool pool;
    for (const Case& c : cases) {
        Sequence sequence;
        std::int32_t id = 1;
        // Takes a copy, so that repeated clips can get ids of their own; the clip hashes are
        // looked up by id.
        for (Clip clip : c.clips) {
            clip.id = id;
            // One track per clip puts them all on frame 10 at once, so three clips make three
            // layers.
            sequence.video.push_back(trackOf(id++, {clip}));
        }
        EXPECT_EQ(RenderKey(sequence, pool).needsRender(10), c.needs) << c.what;
    }
}

} // namespace
} // namespace lirvo::testing
