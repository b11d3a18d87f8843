// The read-only views: project, media, timeline, clip and effect objects and the catalogue.

#include "ToolFixture.h"

#include "mcp/ClipViews.h"
#include "mcp/ProjectViews.h"
#include "model/catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace lirvo::test {
namespace {

using pelorin::Var;
using ViewToolTest = ToolTest;

// The whole answer is pinned as text, so member order and number form count too: fps is written as
// 30.0, while frame counts have no fraction. Unset in and out points give no members at all, so
// the object ends with can_redo.
TEST_F(ViewToolTest, ProjectOverviewOfAFreshProject)
{
    EXPECT_EQ(ok("get_project"),
              R"({"project_file":"","unsaved_changes":false,"sequences":[{"id":1,"name":"Sequence 01","active":true,)"
              R"("multicam":false,"duration":0,"width":1920,"height":1080,"fps":30.0}],"active_sequence":{"id":1,)"
              R"("name":"Sequence 01","width":1920,"height":1080,"fps":30.0,"duration":0,"video_tracks":3,)"
              R"("audio_tracks":3},"playhead":0,"playhead_timecode":"00:00:00:00","playing":false,)"
              R"("selected_clip_ids":[],"media_count":0,"can_undo":false,"can_redo":false})");
}

TEST_F(ViewToolTest, ProjectOverviewOrdersSequencesSelectionAndMarks)
{
    const std::int32_t a = addClip(0, 0, 10);
    const auto [video, audio] = addPair(1, 0, 20, 10);
    editor->selectedClips = {video, a}; // partners are not added
    Sequence three = makeDefaultSequence();
    three.id = 3;
    Sequence one = makeDefaultSequence();
    one.id = 1;
    // The active sequence lives in editor->sequence, apart from the others in editor->sequences.
    // With 2 active and 3 and 1 stored in that order, the view has to merge and sort them to give
    // 1, 2, 3.
    editor->sequence.id = 2;
    editor->sequences = {three, one};
    // Only the in point is set, so in_point must appear and out_point must not.
    editor->sequence.in = 5;
    const Var view = okJson("get_project");
    std::vector<std::int64_t> ids;
    for (std::size_t i = 0; i < view.get("sequences").size(); ++i) {
        ids.push_back(view.get("sequences").at(i).get("id").toInt());
        EXPECT_EQ(view.get("sequences").at(i).get("active").toBool(), ids.back() == 2);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 3}));
    // a was added first and has the lower id; selectedClips is a set, so the ids come out
    // ascending whatever order they were given in.
    EXPECT_EQ(pelorin::toJson(view.get("selected_clip_ids")), "[" + std::to_string(a) + "," + std::to_string(video) + "]");
    EXPECT_TRUE(view.get("unsaved_changes").toBool());
    EXPECT_TRUE(view.get("can_undo").toBool());
    // members keeps its order, so back() is the member written last. in_point follows can_redo,
    // which ends the object when no point is set.
    const auto& members = view.getObject()->members;
    EXPECT_EQ(members.back().first, "in_point");
    EXPECT_FALSE(view.has("out_point"));
    (void)audio;
}

TEST_F(ViewToolTest, MediaListShowsOnlyTheFieldsAnItemHas)
{
    addMedia(MediaItem::video, 4.0, 25.0);
    addMedia(MediaItem::audio, 2.5);
    addMedia(MediaItem::image, 0.0);
    // Audio has no width, height or fps members, while an image has them and a duration of 0.0.
    // The items are numbered from 1 in the order they were added.
    EXPECT_EQ(ok("list_media"),
              R"({"media":[{"id":1,"name":"item1","kind":"video","path":"/media/item1.mov","duration_seconds":4.0,)"
              R"("has_video":true,"has_audio":true,"offline":true,"width":1280,"height":720,"fps":25.0},)"
              R"({"id":2,"name":"item2","kind":"audio","path":"/media/item2.wav","duration_seconds":2.5,)"
              R"("has_video":false,"has_audio":true,"offline":true},)"
              R"({"id":3,"name":"item3","kind":"image","path":"/media/item3.png","duration_seconds":0.0,)"
              R"("has_video":true,"has_audio":false,"offline":true,"width":1280,"height":720,"fps":25.0}]})");
    EXPECT_EQ(okJson("get_project").get("media_count").toInt(), 3);
}

TEST_F(ViewToolTest, TimelineTracksMarkersAndCaptions)
{
    // Timecodes at 29.97 fps count 30 frames to the second: the 90 frames of the clip read as
    // 00:00:03:00.
    editor->sequence.fps = 29.97;
    addClip(0, 0, 90);
    editor->perform("Setup", [](Sequence& s) {
        // An empty track name leaves the name member out: the first video track shows four members
        // where the second, still named, shows five.
        s.audio[0].name = "";
        s.video[0].name = "";
        s.audio[1].name = "Music";
        // The third field comes out as the colour, eight hex digits with alpha first, so 0 reads
        // #00000000. The fourth comes out as the duration.
        s.markers.push_back(Marker{12, "m", 0xFF3CB371u, 0, "c"});
        s.markers.push_back(Marker{40, "", 0, 5, ""});
        s.captions.push_back(Caption{0, 30, "Hello"});
    });
    const Var view = okJson("get_timeline");
    EXPECT_EQ(pelorin::toJson(view.get("sequence")),
              R"({"id":1,"name":"Sequence 01","width":1920,"height":1080,"fps":29.97,"duration":90,)"
              R"("duration_timecode":"00:00:03:00"})");
    const Var tracks = view.get("tracks");
    // Three video tracks come before three audio tracks, so index 3 is A1 and index 4 is A2. The
    // assert stops the test before the indices below are used.
    ASSERT_EQ(tracks.size(), 6u);
    EXPECT_EQ(tracks.at(0).get("track").toString(), "V1");
    EXPECT_EQ(tracks.at(0).size(), 4u); // a video track without a name
    EXPECT_EQ(tracks.at(1).size(), 5u);
    EXPECT_EQ(pelorin::toJson(tracks.at(3)), R"({"track":"A1","muted":false,"locked":false,"clips":[],"solo":false,)"
                                             R"("volume_db":0.0,"pan":0.0})");
    EXPECT_EQ(tracks.at(4).get("name").toString(), "Music");
    EXPECT_EQ(pelorin::toJson(view.get("markers")),
              R"([{"index":0,"frame":12,"name":"m","comment":"c","duration":0,"colour":"#FF3CB371"},)"
              R"({"index":1,"frame":40,"name":"","comment":"","duration":5,"colour":"#00000000"}])");
    EXPECT_EQ(pelorin::toJson(view.get("captions")), R"([{"index":0,"start":0,"end":30,"text":"Hello"}])");
}

TEST_F(ViewToolTest, TimelineDetailOnlyForTheTextTrueOrTheBooleanTrue)
{
    addClip(0, 0, 10);
    struct Case {
        const char* value;
        bool detailed;
    };
    EXPECT_EQ(fails("get_timeline", R"({"include_effects":"yes"})"), R"(include_effects: expected true or false, got "yes")");
    for (const Case& c : {Case{"true", true}, Case{"\"true\"", true}, Case{"false", false}, Case{"null", false}}) {
        // null counts as not given and leaves the short form; the text "true" works like the
        // boolean.
        const Var clip = okJson("get_timeline", std::string(R"({"include_effects":)") + c.value + "}")
                             .get("tracks").at(0).get("clips").at(0);
        EXPECT_EQ(clip.has("position"), c.detailed) << c.value;
        // An absent member gives a Var that is no array, so this one test covers both the detailed
        // and the short form.
        EXPECT_EQ(clip.get("effects").kind() == Var::kindArray, c.detailed) << c.value;
    }
}

// Every kind of clip and member a timeline shows, with and without effects, byte for byte as the fixture
// holds them: hostile texts, non-finite and out-of-range parameter values, choices, colours and files.
TEST_F(ViewToolTest, TimelineOfEveryClipKindKeepsItsText)
{
    const std::int32_t media = addMedia(MediaItem::video, 40.0);
    editor->perform("Setup", [&](Sequence& s) {
        s.fps = 29.97;
        s.video[1].name = "Top \"one\"";
        s.audio[0].volume = -3.5;
        s.audio[0].solo = true;
        Clip video = s.newClip(ClipKind::video);
        video.media = media;
        // The space after \x01 ends the hex escape. The line break, the quotes and the control
        // character must be escaped for the answer to stay one line of valid JSON.
        video.name = "line\nbreak \"quoted\" \x01 é";
        video.start = 30;
        video.dur = 60;
        video.in = 1.25;
        video.speed = 2.0;
        // At double speed, 60 frames at 29.97 fps cover about 4.0 seconds of source. Reversed,
        // they run back from 1.25, so the source end is negative, about -2.75.
        video.reversed = true;
        video.link = 4;
        video.tin = {TransitionType::crossDissolve, 10, 0, 0};
        video.tout = {TransitionType::dipToBlack, 8, 0, 0};
        video.effects[1].params[1].value = 99.0; // a blend mode past the choices
        Effect blur = makeEffect(EffectType::gaussianBlur);
        blur.params[0].keys = {Keyframe{0, 0.0}, Keyframe{25, 10.5}, Keyframe{59, -0.0}};
        blur.on = false;
        video.effects.push_back(blur);
        Effect tint = makeEffect(EffectType::tint);
        // JSON has no number form for NaN or infinity, so the fixture holds what the view writes
        // in their place, for a plain value and in a keyframe.
        tint.params[0].value = std::nan("");
        tint.params[1].value = 1e300;
        tint.params[2].value = std::numeric_limits<double>::infinity();
        tint.params[2].keys = {Keyframe{3, std::nan("")}, Keyframe{4, 1e-300}};
        video.effects.push_back(tint);
        Effect lut = makeEffect(EffectType::lut);
        lut.text = "/luts/a \"b\".cube";
        video.effects.push_back(lut);
        Effect sparse = makeEffect(EffectType::crop);
        // The effect now holds fewer entries than a fresh crop, so the view has to go by the
        // parameters present and not index past them.
        sparse.params.resize(1); // from a file that holds fewer parameters
        video.effects.push_back(sparse);
        // The clip is moved into the track, so every field has to be set before this call.
        edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(video));

        Clip title = s.newClip(ClipKind::text);
        title.start = 0;
        title.dur = 20;
        title.text.text = "Hello\tworld";
        title.text.align = 2;
        // Clips sharing a track are laid end to end: V2 holds 0 to 20, 20 to 25 and 25 to 30, V3
        // holds 30 to 35 and 35 to 40, so none of them overlaps another when placed.
        edit::placeClip(s, TrackRef{TrackType::video, 1}, std::move(title));
        Clip shape = s.newClip(ClipKind::shape);
        shape.start = 20;
        shape.dur = 5;
        shape.shape.type = ShapeType::ellipse;
        edit::placeClip(s, TrackRef{TrackType::video, 1}, std::move(shape));
        Clip matte = s.newClip(ClipKind::color);
        matte.start = 25;
        matte.dur = 5;
        matte.hold = 0.5;
        edit::placeClip(s, TrackRef{TrackType::video, 1}, std::move(matte));
        Clip nest = s.newClip(ClipKind::nest);
        nest.start = 30;
        nest.dur = 5;
        nest.sequence = 9;
        edit::placeClip(s, TrackRef{TrackType::video, 2}, std::move(nest));
        Clip adjustment = s.newClip(ClipKind::adjustment);
        adjustment.start = 35;
        adjustment.dur = 5;
        adjustment.effects.push_back(makeEffect(EffectType::invert));
        edit::placeClip(s, TrackRef{TrackType::video, 2}, std::move(adjustment));

        Clip sound = s.newClip(ClipKind::audio);
        sound.media = media;
        sound.start = 30;
        sound.dur = 60;
        sound.speed = 0.5;
        sound.link = 4;
        sound.audioType = AudioRole::music;
        sound.effects.push_back(makeEffect(EffectType::reverb));
        edit::placeClip(s, TrackRef{TrackType::audio, 0}, std::move(sound));

        s.markers.push_back(Marker{12, "m \"1\"", 0xFF3CB371u, 3, "two\nlines"});
        s.captions.push_back(Caption{0, 30, "Hello & \"you\""});
    });
    // The first line is the answer without effects, the second the one with them. getline drops
    // the line break, and breaks inside texts are escaped in JSON, so each answer fits on one
    // line.
    std::ifstream in(LIRVO_MCP_TESTS_DIR "/testdata/timeline_views.jsonl");
    std::string summary, detailed;
    // A missing or short file stops the test here, before empty strings are compared with real
    // answers.
    ASSERT_TRUE(std::getline(in, summary) && std::getline(in, detailed));
    EXPECT_EQ(ok("get_timeline"), summary);
    EXPECT_EQ(ok("get_timeline", R"({"include_effects":true})"), detailed);
}

// One clip of a test sequence at 25 fps, changed by `shape`, as its summary object.
std::string summaryOf(void (*shape)(Clip&), ClipKind kind = ClipKind::video)
{
    // shape is a plain function pointer, so the lambdas passed in can capture nothing; it runs
    // after the defaults are set and can override them. The object is built from the copy that
    // sits in the sequence on V2, found again by its id.
    Sequence s = makeDefaultSequence();
    s.fps = 25.0;
    Clip clip = s.newClip(kind);
    clip.start = 50;
    clip.dur = 50;
    clip.in = 1.0;
    clip.media = kind == ClipKind::video || kind == ClipKind::audio ? 4 : 0;
    clip.name = "c";
    shape(clip);
    const std::int32_t id = clip.id;
    s.video[1].clips.push_back(clip);
    return pelorin::toJson(mcp::clipToVar(s, *s.findClip(id), false));
}

TEST(ClipObject, SummaryMembersByCondition)
{
    // The first clip of a default sequence gets id 7. Frame 50 at 25 fps is 2 seconds, and 50
    // frames at normal speed read 2 seconds of source, from 1.0 to 3.0.
    const std::string plain = R"({"id":7,"name":"c","kind":"video","track":"V2","start":50,"end":100,"duration":50,)"
                              R"("start_timecode":"00:00:02:00","enabled":true,"media_id":4,"source_in_seconds":1.0,)"
                              R"("source_out_seconds":3.0})";
    EXPECT_EQ(summaryOf([](Clip&) {}), plain);
    struct Case {
        const char* name;
        void (*shape)(Clip&);
        const char* tail; // what follows the plain members' common part
    };
    // The source end is in + dur / fps * speed, subtracted when reversed and not held at 0:
    // reversed gives 1 - 2 = -1, double speed 1 + 4 = 5, both together 1 - 4 = -3. A speed 5e-10
    // off normal shows no percent, though it still moves the end. A hold of 0.0 is a real hold and
    // a negative one is none. A transition of length 0 counts as absent, and built-in effects are
    // not listed.
    const Case cases[] = {
        {"reversed", [](Clip& c) { c.reversed = true; },
         R"("source_out_seconds":-1.0,"speed_percent":-100.0})"},
        {"nearly normal speed", [](Clip& c) { c.speed = 1.0 + 5e-10; },
         R"("source_out_seconds":3.000000001})"},
        {"double speed", [](Clip& c) { c.speed = 2.0; }, R"("source_out_seconds":5.0,"speed_percent":200.0})"},
        {"double speed reversed", [](Clip& c) { c.speed = 2.0; c.reversed = true; },
         R"("source_out_seconds":-3.0,"speed_percent":-200.0})"},
        {"half speed", [](Clip& c) { c.speed = 0.5; }, R"("source_out_seconds":2.0,"speed_percent":50.0})"},
        {"hold at 0", [](Clip& c) { c.hold = 0.0; }, R"("source_out_seconds":3.0,"frame_hold_seconds":0.0})"},
        {"no hold", [](Clip& c) { c.hold = -1.0; }, R"("source_out_seconds":3.0})"},
        {"linked music", [](Clip& c) { c.link = 3; c.audioType = AudioRole::music; },
         R"("source_out_seconds":3.0,"link_id":3,"audio_type":"music"})"},
        {"unknown audio type", [](Clip& c) { c.audioType = static_cast<AudioRole>(-2); },
         R"("source_out_seconds":3.0,"audio_type":"none"})"},
        {"transitions", [](Clip& c) { c.tin = {TransitionType::wipe, 10, 0, 0}; c.tout = {TransitionType::push, 0, 0, 0}; },
         R"("source_out_seconds":3.0,"transition_in":{"type":"Wipe","duration":10}})"},
        {"added effect", [](Clip& c) { c.effects.push_back(makeEffect(EffectType::gaussianBlur)); },
         R"("source_out_seconds":3.0,"effects":["Gaussian Blur"]})"},
    };
    // Cutting before source_out_seconds keeps the members that no case changes; each tail starts
    // with that member.
    const std::string common = plain.substr(0, plain.find(R"("source_out_seconds")"));
    for (const Case& c : cases)
        EXPECT_EQ(summaryOf(c.shape), common + c.tail) << c.name;
}

TEST(ClipObject, GeneratedKinds)
{
    EXPECT_EQ(summaryOf([](Clip& c) { c.colour = 0xFFFF0000u; }, ClipKind::color),
              R"({"id":7,"name":"c","kind":"color","track":"V2","start":50,"end":100,"duration":50,)"
              R"("start_timecode":"00:00:02:00","enabled":true,"colour":"#FFFF0000"})");
    // 1 is the centre; 7 is no known alignment and falls back to it.
    for (const std::int32_t align : {1, 7}) {
        Sequence s = makeDefaultSequence();
        Clip clip = s.newClip(ClipKind::text);
        clip.text.align = align;
        s.video[0].clips.push_back(clip);
        EXPECT_EQ(pelorin::toJson(mcp::clipToVar(s, s.video[0].clips[0], false).get("text")),
                  R"({"text":"Title","font":"","font_size":96.0,"colour":"#FFFFFFFF","bold":true,"italic":false,)"
                  R"("align":"center"})");
    }
    Sequence s = makeDefaultSequence();
    Clip shape = s.newClip(ClipKind::shape);
    shape.shape.type = ShapeType::ellipse;
    Clip nest = s.newClip(ClipKind::nest);
    nest.sequence = 9;
    nest.start = 1000;
    s.video[0].clips = {shape, nest};
    EXPECT_EQ(pelorin::toJson(mcp::clipToVar(s, s.video[0].clips[0], false).get("shape")),
              R"({"type":"ellipse","width":600.0,"height":200.0,"corner":32.0,"filled":true,"fill":"#FF2D8CEB",)"
              R"("stroke_width":0.0,"stroke_colour":"#FFFFFFFF"})");
    EXPECT_EQ(mcp::clipToVar(s, s.video[0].clips[1], false).get("sequence_id").toInt(), 9);
    // A clip that is on no track of the sequence reports V1; a copy of one that is, that clip's track.
    Clip loose = s.newClip(ClipKind::video);
    EXPECT_EQ(mcp::clipToVar(s, loose, false).get("track").toString(), "V1");
    s.audio[2].clips = {s.newClip(ClipKind::audio)};
    // The copy sits at another address with the same id, so the track must be found by id and not
    // by comparing pointers.
    const Clip copy = s.audio[2].clips[0];
    EXPECT_EQ(mcp::clipToVar(s, copy, false).get("track").toString(), "A3");
    EXPECT_EQ(mcp::clipToVar(s, s.audio[2].clips[0], false).get("track").toString(), "A3");
}

TEST(ClipObject, DetailedFormHasEveryEffectAndThePositionOfVisualClips)
{
    Sequence s = makeDefaultSequence();
    Clip picture = s.newClip(ClipKind::video);
    // Position is reported in frame pixels, as an offset from the centre: 1920 / 2 + 100 = 1060. y
    // has keyframes and is taken at the clip's first frame, 1080 / 2 - 40 = 500.
    picture.effects[0].params[0].value = 100.0;
    picture.effects[0].params[1].keys = {Keyframe{0, -40.0}, Keyframe{10, 40.0}};
    Clip sound = s.newClip(ClipKind::audio);
    s.video[0].clips.push_back(picture);
    s.audio[0].clips.push_back(sound);
    const Var video = mcp::clipToVar(s, s.video[0].clips[0], true);
    EXPECT_EQ(pelorin::toJson(video.get("position")), R"({"x":1060.0,"y":500.0})");
    // The size is compared with the clip's own list, so built-in effects count in the detailed
    // form, unlike in the summary.
    EXPECT_EQ(video.get("effects").size(), picture.effects.size());
    EXPECT_EQ(pelorin::toJson(video.get("effects").at(0).get("params").at(1).get("keyframes")),
              R"([{"frame":0,"value":-40.0},{"frame":10,"value":40.0}])");
    const Var audio = mcp::clipToVar(s, s.audio[0].clips[0], true);
    EXPECT_FALSE(audio.has("position"));
    EXPECT_EQ(audio.get("effects").size(), sound.effects.size());
    EXPECT_GT(audio.get("effects").size(), 0u); // built-in Volume included
}

TEST(EffectObject, ChoicesColoursAndFiles)
{
    Effect flip = makeEffect(EffectType::flip); // one choice: Horizontal|Vertical|Both
    struct Case {
        double value;
        const char* shown;
    };
    // A choice value is rounded to the nearest index: 1.5 gives 2, Both, and -0.4 gives 0,
    // Horizontal. Outside the list the number itself is shown as text. flip keeps the last value,
    // -3, which the full object below relies on.
    for (const Case& c : {Case{1.5, "\"Both\""}, Case{-0.4, "\"Horizontal\""}, Case{7.0, "\"7\""}, Case{-3.0, "\"-3\""}}) {
        flip.params[0].value = c.value;
        EXPECT_EQ(pelorin::toJson(mcp::effectToVar(flip, 2).get("params").at(0).get("value")), c.shown) << c.value;
    }
    flip.text = "/luts/a.cube";
    EXPECT_EQ(pelorin::toJson(mcp::effectToVar(flip, 2)),
              R"({"index":2,"name":"Flip","enabled":true,"intrinsic":false,"params":[{"name":"Direction","value":"-3"}],)"
              R"("file":"/luts/a.cube"})");

    // The first colour parameter of the catalogue.
    for (const EffectInfo& info : effectCatalogue()) {
        // The search ends at the first colour parameter found, whichever effect has it. Running
        // through the whole catalogue without a match means nothing was tested, and that counts as
        // a failure.
        for (std::size_t i = 0; i < info.params.size(); ++i) {
            if (!info.params[i].colour)
                continue;
            Effect effect = makeEffect(info.type);
            // Parameters are doubles, which hold every 32-bit colour exactly, so the value comes
            // back digit for digit.
            effect.params[i].value = static_cast<double>(0xFFFF0000u);
            EXPECT_EQ(mcp::effectToVar(effect, 0).get("params").at(static_cast<std::size_t>(i)).get("value").toString(),
                      "#FFFF0000");
            effect.params[i].value = 1e300; // only a hand-edited file holds that; it must not be narrowed blindly
            EXPECT_EQ(mcp::effectToVar(effect, 0).get("params").at(static_cast<std::size_t>(i)).get("value").toString(),
                      "#00000000");
            return;
        }
    }
    ADD_FAILURE() << "no colour parameter in the catalogue";
}

TEST(EffectObject, SplitChoicesKeepsEmptyPieces)
{
    // An empty piece still takes up an index, so dropping it would shift the names after it. A
    // missing list gives no pieces, while "a|" gives two.
    EXPECT_EQ(mcp::splitChoices("a||b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(mcp::splitChoices("a|"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(mcp::splitChoices(std::nullopt).empty());
}

TEST_F(ViewToolTest, EffectCatalogueAndOneClip)
{
    const Var catalogue = okJson("list_effects");
    EXPECT_EQ(catalogue.get("effects").size(), effectCatalogue().size());
    EXPECT_TRUE(catalogue.get("effects").at(0).get("intrinsic").toBool());
    const Var transitions = catalogue.get("transitions");
    ASSERT_EQ(transitions.size(), 13u);
    // The audio transitions come last, at 11 and 12.
    for (std::size_t i = 0; i < 13; ++i)
        EXPECT_EQ(transitions.at(i).get("audio").toBool(), i >= 11) << i;
    EXPECT_EQ(pelorin::toJson(transitions.at(0)), R"({"name":"Cross Dissolve","audio":false})");
    // The answer lists the effects in catalogue order, so the distance from begin to the flip
    // entry is also its index there.
    const Var flip = catalogue.get("effects").at(static_cast<std::size_t>(
        std::find_if(effectCatalogue().begin(), effectCatalogue().end(),
                     [](const EffectInfo& e) { return e.type == EffectType::flip; }) -
        effectCatalogue().begin()));
    EXPECT_EQ(pelorin::toJson(flip.get("params")),
              R"([{"name":"Direction","default":0.0,"min":0.0,"max":2.0,"choices":["Horizontal","Vertical","Both"]}])");

    const std::int32_t id = addClip(0, 0, 10);
    EXPECT_EQ(okJson("get_clip", R"({"clip_id":)" + std::to_string(id) + "}").get("id").toInt(), id);
    EXPECT_EQ(fails("get_clip", R"({"clip_id":0})"), "clip_id: No clip with id 0 in the active sequence");
    // 1e300 fits no 32-bit integer and is refused for its range, while 0 above is well formed but
    // names no clip. null, below, counts as not given.
    EXPECT_EQ(fails("get_clip", R"({"clip_id":1e300})"), "clip_id: expected an integer from -2147483648 to 2147483647, got 1e+300");
    EXPECT_EQ(fails("get_clip", R"({"clip_id":null})"), "Missing required argument: clip_id");
}

} // namespace
} // namespace lirvo::test
