#include "editor/tests/EditorFixture.h"

namespace lirvo::test {
namespace {

using Generated = EditorTest;

std::int32_t trackOf(const Editor& e, std::int32_t id)
{
    return e.sequence.locateClip(id).trackIndex;
}

TEST_F(Generated, TitlesLastFiveSecondsAndGoAboveThePicture)
{
    struct Case {
        double fps;
        std::int64_t frames;
    };
    for (const Case c : {Case{25, 125}, Case{29.97, 150}}) {
        editor->sequence.fps = c.fps;
        const std::int32_t id = editor->newTitle(-1, 10, 20);
        EXPECT_EQ(lastStep(), "New Title");
        EXPECT_EQ(editor->sequence.findClip(id)->dur, c.frames);
        EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{id}));
    }
    const Clip* title = editor->sequence.findClip(*editor->selectedClips.begin());
    EXPECT_DOUBLE_EQ(title->text.size, 86.4);
    EXPECT_EQ(title->findEffect(EffectType::motion)->params[0].value, 10);

    struct Placement {
        bool lockV2;
        bool fillV3;
        std::int32_t track;
    };
    for (const Placement p : {Placement{false, false, 2}, Placement{true, false, 2}, Placement{false, true, 3}}) {
        editor->newProject();
        addClip(0, 0, 500);
        addClip(1, 0, 500);
        if (p.fillV3)
            addClip(2, 0, 500);
        editor->sequence.video[1].locked = p.lockV2;
        const std::int32_t id = editor->newTitle(100, 0, 0);
        EXPECT_EQ(trackOf(*editor, id), p.track);
    }
    editor->newProject();
    editor->perform("One", [](Sequence& s) { s.video.resize(1); s.height = 240; });
    const std::int32_t only = editor->newTitle(0, 0, 0);
    EXPECT_EQ(trackOf(*editor, only), 0);
    EXPECT_DOUBLE_EQ(editor->sequence.findClip(only)->text.size, 24.0);
}

TEST_F(Generated, ADrawnShapeIsPlacedByItsCentre)
{
    const std::int32_t id = editor->newShape(ShapeType::rectangle, 0, pelorin::Rectangle<double>{100, 100, 200, 100});
    EXPECT_EQ(lastStep(), "New Shape");
    const Clip* shape = editor->sequence.findClip(id);
    EXPECT_EQ(shape->findEffect(EffectType::motion)->params[0].value, -760);
    EXPECT_EQ(shape->findEffect(EffectType::motion)->params[1].value, -390);
    EXPECT_EQ(shape->shape.w, 200);
    const std::int32_t circle = editor->newShape(ShapeType::ellipse, 0);
    EXPECT_EQ(editor->sequence.findClip(circle)->shape.w, editor->sequence.findClip(circle)->shape.h);
}

TEST_F(Generated, MattesAndAdjustmentLayersRespectLocks)
{
    const std::int32_t under = addClip(0, 0, 500);
    editor->sequence.video[0].locked = true;
    const std::size_t steps = editor->historyNames().size();
    EXPECT_EQ(editor->newColorMatte(0xFF00FF00), 0);
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->sequence.video[0].locked = false;
    const std::int32_t matte = editor->newColorMatte(0xFF00FF00);
    EXPECT_EQ(lastStep(), "Color Matte");
    EXPECT_EQ(trackOf(*editor, matte), 0);
    EXPECT_EQ(editor->sequence.findClip(under)->start, editor->sequence.findClip(matte)->dur);

    // The adjustment layer's track is chosen without looking at locks; a locked one refuses it. -1: none made.
    struct Case {
        bool fillTop, lockV2, lockAll;
        std::int32_t track;
    };
    const Case cases[] = {
        {false, false, false, 1}, {true, false, false, 3}, {false, true, false, -1},
        {false, false, true, -1}, // every track free and locked: V1 would be written
        {true, false, true, 3},   // the top one busy: a new track, which no lock covers
    };
    for (const Case c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fillTop << c.lockV2 << c.lockAll);
        editor->newProject();
        editor->playhead = 40;
        addClip(0, 0, 500);
        if (c.fillTop)
            addClip(2, 0, 500);
        editor->sequence.video[1].locked = c.lockV2;
        for (Track& t : editor->sequence.video)
            t.locked = t.locked || c.lockAll;
        const Sequence before = editor->sequence;
        const auto history = editor->historyNames();
        const std::int32_t layer = editor->newAdjustmentLayer(c.lockAll ? 250 : -1);
        if (c.track < 0) {
            EXPECT_EQ(layer, 0);
            EXPECT_EQ(editor->sequence, before);
            EXPECT_EQ(editor->historyNames(), history);
            if (c.lockAll) {
                EXPECT_EQ(editor->newColorMatte(0xFF00FF00, 300), 0) << "the matte follows the same rule";
                EXPECT_EQ(editor->sequence, before);
            }
            continue;
        }
        EXPECT_EQ(lastStep(), "Adjustment Layer");
        EXPECT_EQ(trackOf(*editor, layer), c.track);
        EXPECT_EQ(editor->sequence.findClip(layer)->start, c.lockAll ? 250 : 40);
        EXPECT_EQ(editor->playhead, 40) << "a frame given places the clip, not the playhead";
    }
}

TEST_F(Generated, PresetsSkipAudioClips)
{
    const auto [picture, sound] = addPair(0, 0, 0, 30);
    editor->linkedSelection = false;
    editor->setSelection({sound}, false);
    const std::size_t steps = editor->historyNames().size();
    editor->applyPreset(GraphicPreset::fadeInAndOut);
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->setSelection({picture, sound}, false);
    editor->applyPreset(GraphicPreset::fadeInAndOut);
    EXPECT_EQ(lastStep(), "Fade In && Out");
    EXPECT_FALSE(editor->sequence.findClip(picture)->findEffect(EffectType::opacity)->params[0].keys.empty());
}

} // namespace
} // namespace lirvo::test
