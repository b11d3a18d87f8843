/*
 * Checks the list of layers that collectLayers builds for one moment of a sequence, and the
 * helpers around it for captions, nested sequences, blend modes, track mattes and showing a single
 * track. Tracks and clips are written as JSON by small helpers, sequenceOf turns the text into a
 * Sequence, and the tests pass that to the functions they check. Tables of cases carry the
 * expected values, and SCOPED_TRACE names the row that fails. Caption ids are compared with a
 * separate calculation in Python, so that test needs a working interpreter.
 */
#include "renderlist/RenderList.h"
#include "renderlist/TextLayout.h"

#include "model/io/ProjectFileSequence.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace lirvo {
namespace {

// The frame size given to collectLayers matches the width and height that sequenceOf writes, and
// the pixel values expected below are worked out from it.
constexpr int kW = 1920, kH = 1080;

// A 1920 x 1080, 25 fps sequence whose video tracks are the given JSON objects.
Sequence sequenceOf(const std::string& videoTracks, const std::string& settings = "")
{
    // The settings text goes in front of the video key, so when it isn't empty it has to end with
    // a comma.
    const std::string text = R"({"id": 1, "width": 1920, "height": 1080, "fps": 25, )" + settings +
                             R"("video": [)" + videoTracks + R"(], "audio": [{"id": 90}]})";
    const pelorin::JsonTree tree = pelorin::JsonTree::parse(text);
    // EXPECT is used because the fatal ASSERT macros return without a value, which a function
    // returning a Sequence can't do. A failure prints the JSON text with the error.
    EXPECT_TRUE(tree.ok()) << tree.error() << "\n" << text;
    auto result = sequenceFromJson(tree.root());
    EXPECT_TRUE(result.ok()) << result.error << "\n" << text;
    // If the reader fails, the test goes on with an empty Sequence, so one bad text can bring
    // further failures after it.
    return result.ok() ? *result.value : Sequence{};
}

std::string track(int id, const std::string& clips, bool muted = false)
{
    // The muted key is written only when it is set, so the other tracks rely on the reader's
    // default. Several clips are joined by commas, with none at the end.
    return "{\"id\": " + std::to_string(id) + (muted ? ", \"muted\": true" : "") + ", \"clips\": [" + clips + "]}";
}

// Clip A on [0, 100) and clip B on [100, 200), B's start transition of 20 frames centred on the cut.
std::string centredPair(const std::string& type)
{
    // Only B names the transition. Its 20 frames run from 90 to 110, so time 95 is 0.25 of the way
    // through, 100 is 0.5 and 105 is 0.75.
    return R"({"id": 11, "kind": "color", "start": 0, "dur": 100},
              {"id": 12, "kind": "color", "start": 100, "dur": 100, "tin": {"type": ")" + type + R"(", "dur": 20}})";
}

// One clip on [0, 100) with transitions of 20 frames inside it.
std::string lone(const std::string& tin, const std::string& tout = "")
{
    // An empty type leaves its key out altogether. The opening transition covers [0, 20) and the
    // closing one [80, 100), so time 5 is 0.25 into the first and time 95 is 0.75 into the second.
    std::string clip = R"({"id": 21, "kind": "color", "start": 0, "dur": 100)";
    if (!tin.empty())
        clip += R"(, "tin": {"type": ")" + tin + R"(", "dur": 20})";
    if (!tout.empty())
        clip += R"(, "tout": {"type": ")" + tout + R"(", "dur": 20})";
    return clip + "}";
}

// What a test expects of one layer; fields left at their defaults are expected at the defaults.
struct Want {
    // The order of the fields matters: short rows such as {12, 0.25f} give the id and the opacity
    // by position, and rows that name their fields must follow the declared order too.
    int clip;
    float opacity = 1.0f;
    float offsetX = 0.0f;
    float zoom = 1.0f;
    // A layer is expected to carry -1 unless its transition brings a mode of its own; the film
    // dissolve rows expect 9.
    int blend = -1;
    float iris = 0.0f;
    bool morphOut = false, morphIn = false;
    float morphProgress = 0.0f;
    // Left, top, width and height in pixels. Four zeros are expected of a layer that no wipe or
    // box iris cuts.
    std::vector<float> rect = {0, 0, 0, 0};
    std::uint32_t dipColour = 0;
    float dip = 0.0f;
};

struct Case {
    const char* name;
    std::string tracks;
    // A position in frames, not seconds.
    double time;
    std::vector<Want> layers;
};

TEST(RenderList, TransitionsAndVisibility)
{
    // Half the diagonal, about 1101.5 pixels, is the distance from the centre to a corner, so a
    // round iris of that radius uncovers the whole frame. At 0.25 the radius is about 275.4.
    const float diagonal = std::sqrt(float(kW) * kW + float(kH) * kH);
    // With p as the progress, a centred dissolve leaves the outgoing layer at 1 and gives the
    // incoming one p. A centred dip is 2p before the cut and 2(1 - p) after it, so 0.5 at both 95
    // and 105. The push at p = 0.25 moves A by -0.25 * 1920 = -480 and B by 0.75 * 1920 = 1440.
    // The zooms are 1 + 1.5 * 0.25 = 1.375 and 1 + 1.5 * 0.75 = 2.125. At time 5 the clip of 10
    // frames is 5/8 into its start and 3/8 into its end.
    const std::vector<Case> cases = {
        {"centred dissolve at 0.25", track(1, centredPair("Cross Dissolve")), 95.0, {{11}, {12, 0.25f}}},
        {"centred dissolve at 0.75", track(1, centredPair("Cross Dissolve")), 105.0, {{11}, {12, 0.75f}}},
        {"dissolve in, not centred", track(1, lone("Cross Dissolve")), 5.0, {{21, 0.25f}}},
        {"dissolve out, not centred", track(1, lone("", "Cross Dissolve")), 95.0, {{21, 0.25f}}},
        {"short clip dissolving in and out",
         track(1, R"({"id": 31, "kind": "color", "start": 0, "dur": 10, "tin": {"type": "Cross Dissolve", "dur": 8},
                      "tout": {"type": "Cross Dissolve", "dur": 8}})"),
         5.0, {{31, 0.625f * (1.0f - 0.375f)}}},
        {"short clip dipping in and out keeps the outgoing dip",
         track(1, R"({"id": 32, "kind": "color", "start": 0, "dur": 10, "tin": {"type": "Dip to White", "dur": 8},
                      "tout": {"type": "Dip to Black", "dur": 8}})"),
         5.0, {{.clip = 32, .dipColour = 0xFF000000, .dip = 0.375f}}},
        {"centred dip to black, middle", track(1, centredPair("Dip to Black")), 100.0,
         {{.clip = 12, .dipColour = 0xFF000000, .dip = 1.0f}}},
        {"centred dip to black, first half", track(1, centredPair("Dip to Black")), 95.0,
         {{.clip = 11, .dipColour = 0xFF000000, .dip = 0.5f}}},
        {"centred dip to white, second half", track(1, centredPair("Dip to White")), 105.0,
         {{.clip = 12, .dipColour = 0xFFFFFFFF, .dip = 0.5f}}},
        {"dip to white in, not centred", track(1, lone("Dip to White")), 5.0,
         {{.clip = 21, .dipColour = 0xFFFFFFFF, .dip = 0.75f}}},
        {"centred wipe", track(1, centredPair("Wipe")), 100.0, {{11}, {.clip = 12, .rect = {0, 0, 960, 1080}}}},
        {"wipe out, not centred", track(1, lone("", "Wipe")), 95.0, {{.clip = 21, .rect = {1440, 0, 480, 1080}}}},
        {"centred push moves both", track(1, centredPair("Push")), 95.0,
         {{.clip = 11, .offsetX = -480.0f}, {.clip = 12, .offsetX = 1440.0f}}},
        {"centred slide moves the incoming only", track(1, centredPair("Slide")), 95.0,
         {{11}, {.clip = 12, .offsetX = 1440.0f}}},
        {"centred cross zoom", track(1, centredPair("Cross Zoom")), 95.0,
         {{.clip = 11, .zoom = 1.375f}, {.clip = 12, .opacity = 0.25f, .zoom = 2.125f}}},
        {"iris box in", track(1, lone("Iris Box")), 5.0, {{.clip = 21, .rect = {720, 405, 480, 270}}}},
        {"film dissolve in", track(1, lone("Film Dissolve")), 5.0, {{.clip = 21, .opacity = 0.25f, .blend = 9}}},
        {"film dissolve out", track(1, lone("", "Film Dissolve")), 85.0, {{.clip = 21, .opacity = 0.75f, .blend = 9}}},
        {"iris round in", track(1, lone("Iris Round")), 5.0, {{.clip = 21, .iris = 0.25f * 0.5f * diagonal}}},
        {"iris round at its start is half a pixel", track(1, lone("Iris Round")), 0.0, {{.clip = 21, .iris = 0.5f}}},
        {"centred morph cut pairs the two", track(1, centredPair("Morph Cut")), 95.0,
         {{.clip = 11, .morphOut = true}, {.clip = 12, .morphIn = true, .morphProgress = 0.25f}}},
        {"morph cut in, not centred, dissolves", track(1, lone("Morph Cut")), 5.0, {{21, 0.25f}}},
        {"muted track contributes nothing", track(1, lone("")) + "," + track(2, lone(""), true), 50.0, {{21}}},
        {"disabled clip is skipped, its track's others stay",
         track(1, R"({"id": 41, "kind": "color", "start": 0, "dur": 100, "enabled": false})") + "," +
             track(2, R"({"id": 42, "kind": "color", "start": 0, "dur": 100})"),
         50.0, {{42}}},
        {"clip with its Opacity effect off is still listed",
         track(1, R"({"id": 43, "kind": "color", "start": 0, "dur": 100,
                      "effects": [{"type": "Opacity", "on": false, "params": [{"v": 0}, {"v": 2}]}]})"),
         50.0, {{43}}},
        {"bottom track first", track(1, lone("")) + "," + track(2, R"({"id": 44, "kind": "color", "start": 0, "dur": 100})"),
         50.0, {{21}, {44}}},
        {"nothing after the last clip", track(1, lone("")), 100.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Sequence sequence = sequenceOf(c.tracks);
        const RenderList layers = collectLayers(sequence, c.time, kW, kH);
        // The loop below indexes the expected layers with the same i, so a different count has to
        // stop here. ASSERT leaves the whole test, and the cases after the failing one aren't run.
        ASSERT_EQ(layers.size(), c.layers.size());
        for (std::size_t i = 0; i < layers.size(); ++i) {
            const Layer& l = layers[i];
            const Want& w = c.layers[i];
            SCOPED_TRACE(i);
            ASSERT_NE(l.clip, nullptr);
            EXPECT_EQ(l.clip->id, w.clip);
            EXPECT_FLOAT_EQ(l.opacity, w.opacity);
            EXPECT_FLOAT_EQ(l.offsetX, w.offsetX);
            EXPECT_FLOAT_EQ(l.zoom, w.zoom);
            EXPECT_EQ(l.blendMode, w.blend);
            // The radius comes from a square root and several products, so it gets a fixed
            // tolerance instead of the few units in the last place that EXPECT_FLOAT_EQ allows.
            EXPECT_NEAR(l.irisRadius, w.iris, 1e-3);
            EXPECT_EQ(l.morphOut, w.morphOut);
            EXPECT_EQ(l.morphIn, w.morphIn);
            EXPECT_FLOAT_EQ(l.morphProgress, w.morphProgress);
            // The box iris at 0.25 is 480 x 270 and centred, so its left is (1920 - 480) / 2 = 720
            // and its top (1080 - 270) / 2 = 405. The closing wipe at 0.75 keeps the last quarter
            // of the width, from 1440 on.
            EXPECT_FLOAT_EQ(l.clipRect.x, w.rect[0]);
            EXPECT_FLOAT_EQ(l.clipRect.y, w.rect[1]);
            EXPECT_FLOAT_EQ(l.clipRect.width, w.rect[2]);
            EXPECT_FLOAT_EQ(l.clipRect.height, w.rect[3]);
            EXPECT_EQ(l.dipColour, w.dipColour);
            EXPECT_FLOAT_EQ(l.dipAmount, w.dip);
            // Layers for the sequence's own clips leave the holder empty; a caption layer fills
            // it.
            EXPECT_FALSE(l.holder);
        }
    }
}

TEST(RenderList, MorphPairQuestion)
{
    // At 95 both clips overlap in the transition. At 50 only A is there, and one layer makes no
    // pair.
    const Sequence pair = sequenceOf(track(1, centredPair("Morph Cut")));
    EXPECT_TRUE(hasMorphCut(collectLayers(pair, 95.0, kW, kH)));
    EXPECT_FALSE(hasMorphCut(collectLayers(pair, 50.0, kW, kH)));
}

// The caption ids python's FNV-1a gives: -(h mod 1000000) - 1000.
std::vector<int> pythonCaptionIds(const std::vector<std::string>& texts)
{
    // Each text ends in a line feed; the script splits on it and drops the empty piece at the end.
    // A text with a line feed inside would therefore give two ids.
    std::string input;
    for (const auto& t : texts)
        input += t + "\n";
    // The hash runs over bytes, so a letter such as ü counts as two, and the mask keeps Python's
    // unbounded integers to 64 bits. The ids lie between -1000999 and -1000, apart from the
    // positive ids that the clips have here.
    const auto result = testing::runPython(R"(
import sys
for line in sys.stdin.buffer.read().split(b"\n")[:-1]:
    h = 0xcbf29ce484222325
    for b in line:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    print(-(h % 1000000) - 1000)
)", input);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<int> ids;
    for (double v : testing::numbersIn(result.out))
        ids.push_back(int(v));
    return ids;
}

TEST(RenderList, CaptionsBecomeTheTopLayer)
{
    // The colour 4294901760 is 0xFFFF0000 and the background 16777215 is 0x00FFFFFF. The first and
    // third captions share their text so that their ids can be compared.
    const std::string captions = R"("captions": [{"start": 0, "end": 50, "text": "Merhaba dünya"},
        {"start": 50, "end": 60, "text": ""}, {"start": 60, "end": 80, "text": "Merhaba dünya"},
        {"start": 80, "end": 90, "text": "second line"}],
        "captionStyle": {"size": 60, "colour": 4294901760, "background": 16777215, "margin": 0.1}, )";
    const Sequence sequence = sequenceOf(track(1, lone("")), captions);
    const std::vector<int> ids = pythonCaptionIds({"Merhaba dünya", "second line"});
    ASSERT_EQ(ids.size(), 2u);

    const RenderList first = collectLayers(sequence, 10.5, kW, kH);
    ASSERT_EQ(first.size(), 2u);
    const Layer& caption = first.back();
    ASSERT_TRUE(caption.holder);
    // The caption's clip is made for the list and isn't one of the sequence's clips, so the layer
    // has to own it, and the plain pointer must refer to that same object.
    EXPECT_EQ(caption.clip, caption.holder.get());
    const Clip& c = *caption.clip;
    EXPECT_EQ(c.id, ids[0]);
    EXPECT_EQ(c.kind, ClipKind::text);
    EXPECT_EQ(c.start, 0);
    EXPECT_EQ(c.dur, 50);
    EXPECT_EQ(c.text.text, "Merhaba dünya");
    EXPECT_DOUBLE_EQ(c.text.size, 60.0);
    EXPECT_EQ(c.text.colour, 0xFFFF0000u);
    EXPECT_FALSE(c.text.bold);
    EXPECT_DOUBLE_EQ(c.text.leading, 1.15);
    EXPECT_FALSE(c.text.bg); // the background's alpha is 0
    // The order is fixed, motion and then opacity, and the position check below reads effects[0].
    ASSERT_EQ(c.effects.size(), 2u);
    EXPECT_EQ(c.effects[0].type, EffectType::motion);
    EXPECT_EQ(c.effects[1].type, EffectType::opacity);
    // The block's bottom sits the margin above the frame's bottom.
    const pelorin::Rectangle<float> box = textShapeBounds(c);
    EXPECT_GT(box.height, 50.0f);
    // The value is an offset from the frame's centre at 540. For a box whose bottom is 30 below
    // its own centre it is 540 - 108 - 30 = 402, which puts the bottom at 540 + 402 + 30 = 972,
    // 108 above the frame's edge. The floats are widened before they are added, since a sum in
    // float could round differently.
    EXPECT_DOUBLE_EQ(c.effects[0].params[1].value, 540.0 - 0.1 * 1080.0 - (double(box.y) + double(box.height)));

    EXPECT_EQ(collectLayers(sequence, 55.5, kW, kH).size(), 1u) << "an empty caption shows nothing";
    const RenderList again = collectLayers(sequence, 70.5, kW, kH);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again.back().clip->id, ids[0]) << "equal texts, equal ids";
    // The temporary list lives until the end of the statement, so the clip that its layer holds
    // can still be read.
    EXPECT_EQ(collectLayers(sequence, 85.5, kW, kH).back().clip->id, ids[1]);

    Sequence hidden = sequence;
    hidden.captionsVisible = false;
    EXPECT_EQ(collectLayers(hidden, 10.5, kW, kH).size(), 1u);

    Sequence boxed = sequence;
    // An alpha of 1 out of 255 is enough to turn the box on.
    boxed.captionStyle.background = 0x01000000;
    EXPECT_TRUE(captionClipAt(boxed, 10)->text.bg);
}

TEST(RenderList, NestedSequencesAndAngles)
{
    SequenceMap map;
    Sequence multicam = sequenceOf(track(1, lone("")) + "," + track(2, lone("")) + "," + track(3, lone("")));
    multicam.id = 7;
    multicam.fps = 50;
    map[7] = multicam;
    Clip nest;
    nest.kind = ClipKind::nest;
    nest.sequence = 7;
    Sequence scratch;
    // While no angle is chosen, the result points at the map's own sequence and scratch plays no
    // part.
    EXPECT_EQ(nestedSequence(nest, &map, scratch), &map[7]);
    EXPECT_EQ(nestedSequence(nest, nullptr, scratch), nullptr);
    // The angle is an index from 0 into the video tracks, so 1 leaves video[1] showing and mutes
    // the other two. The altered copy is put in scratch, which has to outlive the use of the
    // returned pointer.
    nest.angle = 1;
    const Sequence* angle = nestedSequence(nest, &map, scratch);
    ASSERT_EQ(angle, &scratch);
    EXPECT_TRUE(angle->video[0].muted);
    EXPECT_FALSE(angle->video[1].muted);
    EXPECT_TRUE(angle->video[2].muted);
    EXPECT_FALSE(map[7].video[0].muted) << "the map's own sequence is untouched";
    nest.sequence = 8;
    EXPECT_EQ(nestedSequence(nest, &map, scratch), nullptr);
    // Sequence 7 is in the map, so it is the clip's default kind that rules it out.
    Clip video;
    video.sequence = 7;
    EXPECT_EQ(nestedSequence(video, &map, scratch), nullptr);
}

TEST(RenderList, NestedFrames)
{
    // Parent at 25 fps, the nest starting at frame 10 with its source from 1 s, nested sequence at 50 fps:
    // at parent time 20.5 the clip has run 10.5 frames, 0.42 s.
    struct Row {
        const char* name;
        std::string clip;
        std::int64_t frame;
    };
    // The frame is the source time times 50: plain (1 + 0.42) * 50 = 71, speed 2 (1 + 0.84) * 50 =
    // 92, reversed (1 - 0.42) * 50 = 29. Hold takes 3 * 50 = 150 and leaves the elapsed time out.
    // From 0.1 s the reversed source would reach -0.32 s, which is limited to frame 0. Remapping
    // at 50 % gives (1 + 0.21) * 50 = 60.5, and the half is dropped.
    const std::vector<Row> rows = {
        {"plain", R"("kind": "nest", "in": 1.0)", 71},
        {"speed 2", R"("kind": "nest", "in": 1.0, "speed": 2)", 92},
        {"reversed", R"("kind": "nest", "in": 1.0, "reversed": true)", 29},
        {"hold", R"("kind": "nest", "in": 1.0, "hold": 3.0)", 150},
        {"reversed past the start is frame 0", R"("kind": "nest", "in": 0.1, "reversed": true)", 0},
        {"time remapping at 50 %",
         R"("kind": "video", "in": 1.0, "effects": [{"type": "Time Remapping", "on": true, "params": [{"v": 50}]}])", 60},
    };
    Sequence nested;
    nested.fps = 50;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Sequence parent = sequenceOf(track(1, R"({"id": 5, "start": 10, "dur": 100, )" + row.clip + "}"));
        EXPECT_EQ(nestedFrame(parent.video[0].clips[0], parent, nested, 20.5), row.frame);
    }
}

TEST(RenderList, BlendModeFromTheOpacityEffect)
{
    struct Row {
        std::string opacity;
        int mode;
    };
    // The value is rounded, 2.5 going to 3, and kept within 0 to 8, so 8.6 gives 8 and not 9. For
    // 1e300 the limit has to be applied before the conversion to int, which is undefined for so
    // large a value. With keyframes from 1 to 7 the plain value 5 still counts, and an effect that
    // is off gives 0.
    const std::vector<Row> rows = {
        {R"({"type": "Opacity", "params": [{"v": 100}, {"v": 8.6}]})", 8},
        {R"({"type": "Opacity", "params": [{"v": 100}, {"v": -0.4}]})", 0},
        {R"({"type": "Opacity", "params": [{"v": 100}, {"v": 2.5}]})", 3},
        {R"({"type": "Opacity", "params": [{"v": 100}, {"v": 1e300}]})", 8},
        {R"({"type": "Opacity", "on": false, "params": [{"v": 100}, {"v": 2}]})", 0},
        {R"({"type": "Opacity", "params": [{"v": 100}, {"v": 5, "k": [[0, 1.0], [10, 7.0]]}]})", 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opacity);
        const Sequence s = sequenceOf(track(1, R"({"id": 5, "kind": "color", "dur": 10, "effects": [)" + row.opacity + "]}"));
        EXPECT_EQ(blendMode(s.video[0].clips[0]), row.mode);
    }
    EXPECT_EQ(blendMode(Clip{}), 0);
}

TEST(RenderList, TrackMattes)
{
    struct Row {
        const char* name;
        std::string key;
        std::optional<TrackMatte> matte;
    };
    // The track is passed as text so that a row can write 2.6.
    const auto key = [](const std::string& trackValue, int luma, int reverse, bool on = true) {
        return R"({"type": "Track Matte Key", "on": )" + std::string(on ? "true" : "false") + R"(, "params": [{"v": )" +
               trackValue + "}, {\"v\": " + std::to_string(luma) + "}, {\"v\": " + std::to_string(reverse) + "}]}";
    };
    // Tracks count from 1 in the effect and from 0 in the result, so 3 becomes index 2. The clip
    // sits on the second of three tracks, which makes 2 its own track and 4 one too many.
    const std::vector<Row> rows = {
        {"V3 by alpha", key("3", 0, 0), TrackMatte{2, false, false}},
        {"V1 by luma, reversed", key("1", 1, 1), TrackMatte{0, true, true}},
        {"2.6 rounds to V3", key("2.6", 0, 1), TrackMatte{2, false, true}},
        {"0 means none", key("0", 0, 0), std::nullopt},
        {"beyond the last track", key("4", 0, 0), std::nullopt},
        {"its own track", key("2", 0, 0), std::nullopt},
        {"disabled", key("3", 0, 0, false), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Sequence s = sequenceOf(track(1, lone("")) + "," +
                                      track(2, R"({"id": 5, "kind": "color", "dur": 10, "effects": [)" + row.key + "]}") +
                                      "," + track(3, R"({"id": 6, "kind": "color", "dur": 10})"));
        EXPECT_EQ(trackMatteFor(s, s.video[1].clips[0], 0), row.matte);
    }
}

TEST(RenderList, OnlyOneVideoTrack)
{
    Sequence s = sequenceOf(track(1, lone("")) + "," + track(2, lone(""), true) + "," + track(3, lone("")),
                            R"("captions": [{"start": 0, "end": 50, "text": "hi"}], )");
    // The index counts from 0, so 1 picks the track that is muted in s. The result is a separate
    // copy, and s keeps its captions.
    const Sequence copy = withOnlyVideoTrack(s, 1);
    EXPECT_TRUE(copy.video[0].muted);
    EXPECT_FALSE(copy.video[1].muted) << "shown even when the user muted it";
    EXPECT_TRUE(copy.video[2].muted);
    EXPECT_FALSE(copy.captionsVisible);
    EXPECT_TRUE(s.captionsVisible);
    // At 10.5 the other two tracks and the caption all have something to show, so a single layer
    // proves that they are left out.
    EXPECT_EQ(collectLayers(copy, 10.5, kW, kH).size(), 1u);
}

} // namespace
} // namespace lirvo
