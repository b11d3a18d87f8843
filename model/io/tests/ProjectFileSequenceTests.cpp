/*
 * Checks how a sequence and its clips are written as JSON and read back, and what becomes of
 * settings, ids and clips that are missing, out of range or in conflict. Reading tests splice
 * fragments into a small valid object with sequenceText and parse it through readSequence or
 * readClip; writing tests compare the text that jsonOf gets from writeSequence or writeClip.
 * Broken frame settings and missing tracks are errors, while odd values elsewhere are replaced by
 * defaults or held to a range. The last test joins both directions and expects an equal sequence.
 * The tests share no state.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFileSequence.h"
#include "model/io/tests/JsonTextOf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lirvo {
namespace {

using lirvo::testing::jsonOf;
using lirvo::testing::readJson;

// A valid sequence object with one clip object on V1; `settings` and `clip` are spliced in.
std::string sequenceText(const std::string& settings, const std::string& clip = "{}")
{
    // The comma goes in only when there are settings, so an empty string still gives valid JSON.
    // The video track has id 1 and the audio track id 2, which the tests about ids count on.
    return R"({"width": 1920, "height": 1080, "fps": 25)" + std::string(settings.empty() ? "" : ", ") + settings +
           R"(, "video": [{"id": 1, "clips": [)" + clip + R"(]}], "audio": [{"id": 2}]})";
}

Sequence readSequence(const std::string& text)
{
    // A failed read is reported together with the text that caused it, and a default sequence is
    // returned so that the calling test can go on.
    projectfile::ReadResult<Sequence> result = readJson(sequenceFromJson, text);
    EXPECT_TRUE(result.ok()) << result.error << "\n" << text;
    return result.ok() ? *result.value : Sequence{};
}

// at() throws when the track or clip is absent, which fails the test instead of reading past the
// end of a vector.
Clip readClip(const std::string& clip) { return readSequence(sequenceText("", clip)).video.at(0).clips.at(0); }

TEST(ProjectFileSequence, OptionalSettingsMembers)
{
    Sequence sequence = makeDefaultSequence();
    // Settings at their defaults are left out of the text. The colour pattern includes the opening
    // quote of its value, so a numeric colour, as clips write it, would not match.
    std::string text = jsonOf(writeSequence, sequence);
    for (const char* absent : {"\"master\"", "\"colour\":\"", "\"highPrecision\"", "\"buses\"", "\"captionsHidden\""})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;

    sequence.colour = Sequence::Colour::hlg;
    sequence.master = -3.5;
    sequence.highPrecision = true;
    sequence.captionsVisible = false;
    text = jsonOf(writeSequence, sequence);
    // Matching one unbroken stretch also fixes the order of the members and that whole numbers
    // held as doubles keep their ".0".
    EXPECT_NE(text.find(R"("fps":30.0,"master":-3.5,"colour":"hlg","highPrecision":true,"audioRate":48000)"), std::string::npos);
    // The flag is stored inverted: captionsVisible false becomes captionsHidden true, and true
    // writes nothing.
    EXPECT_TRUE(text.ends_with(R"("margin":0.08},"captionsHidden":true})")) << text;
    sequence.colour = Sequence::Colour::pq;
    EXPECT_NE(jsonOf(writeSequence, sequence).find(R"("colour":"pq")"), std::string::npos);
}

TEST(ProjectFileSequence, SettingsDefaultsWhenReading)
{
    // Colour names are matched with their case, so "HLG" is unknown and reads as sdr, although
    // "hlg" is what the writer produces.
    const Sequence sequence = readSequence(sequenceText(R"("colour": "HLG", "captionsHidden": false)"));
    EXPECT_EQ(sequence.id, 1);
    EXPECT_EQ(sequence.colour, Sequence::Colour::sdr);
    EXPECT_TRUE(sequence.captionsVisible);
    EXPECT_EQ(sequence.audioRate, 48000);
    // An absent in or out reads as -1, not 0, because 0 is a valid frame.
    EXPECT_EQ(sequence.in, -1);
    EXPECT_EQ(sequence.out, -1);
    EXPECT_EQ(sequence.srcV, 0);
    EXPECT_EQ(sequence.srcA, 0);
    EXPECT_EQ(sequence.captionStyle, CaptionStyle{});
    // A partial style is filled up member by member: the size comes from the text, the two colours
    // and the margin from the defaults.
    EXPECT_TRUE(readSequence(sequenceText(R"("captionStyle": {"size": 40})")).captionStyle ==
                (CaptionStyle{40.0, 0xFFFFFFFF, 0xA0000000, 0.08}));
    // The text gives this track nothing but an id, so its kind follows from the list it stands in.
    const Track& track = sequence.audio.at(0);
    EXPECT_EQ(track.kind, TrackType::audio);
    EXPECT_TRUE(track.targeted);
    EXPECT_TRUE(track.syncLock);
}

TEST(ProjectFileSequence, InvalidSettingsAndMissingTracks)
{
    // Valid tracks are added to the rows with bad settings, so that the settings alone can be the
    // reason for the refusal.
    const std::string tracks = R"("video": [{}], "audio": [{}])";
    struct Case {
        std::string object;
        const char* error;
    };
    // Each row spoils one thing. 1e999 is beyond the range of a double, and "nan" is a string
    // where a number belongs. The two rows about tracks show that a missing audio list and an
    // empty video list are both refused, so a sequence needs at least one track of each kind.
    const Case cases[] = {
        {R"({"width": 1920, "height": 1080, "fps": 0, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 0, "height": 1080, "fps": 25, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "fps": 25, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "height": 1080, "fps": -25, )" + tracks + "}", "Invalid sequence settings"},
        // Beyond any usable frame or rate: would reach frame buffers and time divisions.
        {R"({"width": 4000000, "height": 1080, "fps": 25, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "height": 1080, "fps": 1e999, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "height": 1080, "fps": "nan", )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "height": 1080, "fps": 1000000, )" + tracks + "}", "Invalid sequence settings"},
        // Slower than any sequence can sensibly run: timebases of 0 and absurd caption times follow.
        {R"({"width": 1920, "height": 1080, "fps": 1e-300, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "height": 1080, "fps": 0.0001, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "height": 1080, "fps": 0.99, )" + tracks + "}", "Invalid sequence settings"},
        {R"({"width": 1920, "height": 1080, "fps": 29.97, "video": [{}]})", "Sequence has no tracks"},
        {R"({"width": 1920, "height": 1080, "fps": 29.97, "video": [], "audio": [{}]})", "Sequence has no tracks"},
        {"[]", "Invalid sequence settings"},
    };
    // The checks do not stop at the first failure, so one run names every object that is read
    // wrongly.
    for (const Case& c : cases) {
        const projectfile::ReadResult<Sequence> result = readJson(sequenceFromJson, c.object);
        EXPECT_FALSE(result.ok()) << c.object;
        EXPECT_EQ(result.error, c.error) << c.object;
    }
}

TEST(ProjectFileSequence, AudioRateOutsideDeviceRatesFallsBackToDefault)
{
    // A rate out of range is replaced by 48000, not moved to the nearest limit. 2000000000 still
    // fits the 32-bit member, so it is the range check that turns it down. 96000.7 loses its
    // fraction and is then accepted.
    const std::pair<const char*, std::int32_t> cases[] = {
        {R"("audioRate": 44100)", 44100}, {R"("audioRate": 0)", 48000}, {R"("audioRate": -48000)", 48000},
        {R"("audioRate": 2000000000)", 48000}, {R"("audioRate": 96000.7)", 96000},
    };
    for (const auto& [settings, rate] : cases)
        EXPECT_EQ(readSequence(sequenceText(settings)).audioRate, rate) << settings;
}

TEST(ProjectFileSequence, NextIdIsRaisedAboveEveryId)
{
    const std::string clips = R"({"id": 40}, {"id": 7, "start": 100})";
    // The ids in use are 1 and 2 for the tracks and 40 and 7 for the clips, so the next free one
    // is 41. A stored 12 is raised to that, while 90 is already above every id and is kept.
    const std::pair<const char*, std::int32_t> cases[] = {{"", 41}, {R"("nextId": 12)", 41}, {R"("nextId": 90)", 90}};
    for (const auto& [settings, next] : cases)
        EXPECT_EQ(readSequence(sequenceText(settings, clips)).nextId, next) << settings;
}

TEST(ProjectFileSequence, RepeatedIdsGetNewOnes)
{
    // Track 1 and the first clip 7 keep theirs; the second 7 and the clip repeating the track's id do not.
    const Sequence sequence = readSequence(
            sequenceText(R"("nextId": 20)", R"({"id": 7}, {"id": 7, "start": 10}, {"id": 1, "start": 20})"));
    std::vector<std::int32_t> ids;
    for (const Clip& clip : sequence.video.at(0).clips)
        ids.push_back(clip.id);
    // Tracks and clips draw on one set of ids. The second 7 takes 20 from nextId, the clip that
    // repeats track id 1 takes 21, and nextId ends at 22.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{7, 20, 21}));
    EXPECT_EQ(sequence.audio.at(0).id, 2);
    EXPECT_EQ(sequence.nextId, 22);
}

TEST(ProjectFileSequence, IdsNearTheTopAreNumberedAfresh)
{
    // Left as they are, the next clip an edit made would have no id to take.
    for (const char* settings : {R"("nextId": 2147483647)", ""}) {
        // 2147483000 is only 647 below the largest std::int32_t, so this clip alone is enough to
        // cause the renumbering when the text has no nextId.
        const Sequence sequence = readSequence(sequenceText(settings, R"({"id": 2147483000}, {"id": 5, "start": 10})"));
        // New ids are given in order: the video track, its clips, then the audio track. That makes
        // 1, 2, 3 and 4, and leaves 5 as the next.
        EXPECT_EQ(sequence.video.at(0).id, 1) << settings;
        EXPECT_EQ(sequence.video.at(0).clips.at(0).id, 2) << settings;
        EXPECT_EQ(sequence.video.at(0).clips.at(1).id, 3) << settings;
        EXPECT_EQ(sequence.audio.at(0).id, 4) << settings;
        EXPECT_EQ(sequence.nextId, 5) << settings;
    }
}

TEST(ProjectFileSequence, ClipsAreSortedStablyByStart)
{
    // Of the two clips at 50 the one first in the file stays; the other overlaps it and moves.
    const Sequence sequence = readSequence(
        sequenceText("", R"({"id": 10, "start": 100}, {"id": 11, "start": 0}, {"id": 12, "start": 50}, {"id": 13, "start": 50})"));
    std::vector<std::int32_t> ids;
    for (const Clip& clip : sequence.video.at(0).clips)
        ids.push_back(clip.id);
    // The clips have no length in the text and are read as one frame long, so 12 and 13 both cover
    // frame 50 and cannot share a track.
    EXPECT_EQ(ids, (std::vector<std::int32_t>{11, 12, 10}));
    // The text has a single video track, so the second one was added while reading to take the
    // clip that moved. The sizes are asserted first because the lines after them index without a
    // check.
    ASSERT_EQ(sequence.video.size(), 2u);
    ASSERT_EQ(sequence.video[1].clips.size(), 1u);
    EXPECT_EQ(sequence.video[1].clips[0].id, 13);
}

TEST(ProjectFileSequence, ClipValueReading)
{
    const Clip plain = readClip(R"({"id": 3, "dur": 10})");
    EXPECT_EQ(plain.speed, 1.0);
    // A missing hold reads as -1.0, since 0.0 is a hold the writer stores.
    EXPECT_EQ(plain.hold, -1.0);
    EXPECT_EQ(plain.angle, -1);
    EXPECT_EQ(plain.colour, 0xFF2060C0u);
    EXPECT_TRUE(plain.enabled);
    EXPECT_TRUE(plain.effects.empty());

    struct Case {
        const char* member;
        double speed;
        std::int64_t dur;
    };
    // Speed is held to what the speed edits allow, and every clip covers at least one frame.
    const Case cases[] = {
        {R"("speed": 2.5, "dur": 10)", 2.5, 10}, {R"("speed": 100, "dur": 10)", 20.0, 10},
        {R"("speed": 0, "dur": 10)", 0.05, 10},  {R"("speed": -3, "dur": 0)", 0.05, 1},
        {R"("speed": "nan", "dur": -8)", 1.0, 1},
    };
    // A number out of range goes to the nearest limit, so 100 gives 20.0 and -3 gives 0.05. The
    // string "nan" is no number at all and gives the default 1.0 instead.
    for (const Case& c : cases) {
        const Clip clip = readClip(std::string("{") + c.member + "}");
        EXPECT_EQ(clip.speed, c.speed) << c.member;
        EXPECT_EQ(clip.dur, c.dur) << c.member;
    }

    // Role names are matched with their case too; an unknown or empty name means no role and does
    // not fail the read.
    const std::pair<const char*, AudioRole> roles[] = {
        {"SFX", AudioRole::sfx}, {"sfx", AudioRole::none}, {"Dialogue", AudioRole::dialogue}, {"", AudioRole::none}};
    for (const auto& [name, role] : roles)
        EXPECT_EQ(readClip(std::string(R"({"audioType": ")") + name + "\"}").audioType, role) << name;
    // "optical" is only part of what the mode is called in code, not its stored name "flow", so it
    // falls back to frame sampling.
    const std::pair<const char*, TimeInterpolation> modes[] = {{"flow", TimeInterpolation::opticalFlow},
                                                               {"blend", TimeInterpolation::frameBlending},
                                                               {"optical", TimeInterpolation::frameSampling}};
    for (const auto& [name, mode] : modes)
        EXPECT_EQ(readClip(std::string(R"({"interpolation": ")") + name + "\"}").interpolation, mode) << name;

    // The shape is read even though the clip is a video, and a string in place of the text object
    // leaves the default text.
    const Clip video = readClip(R"({"kind": "video", "shape": {"type": 2, "w": 10}, "text": "not an object"})");
    EXPECT_EQ(video.shape.type, ShapeType::ellipse);
    EXPECT_EQ(video.shape.w, 10.0);
    EXPECT_EQ(video.text, ClipText{});
}

TEST(ProjectFileSequence, ClipMembersByKind)
{
    Clip clip;
    clip.id = 5;
    clip.media = 2;
    // The whole text is compared, so a new member written for a plain clip would show up here.
    // Colours are written as unsigned decimals: 4280312000 is 0xFF2060C0.
    EXPECT_EQ(jsonOf(writeClip, clip), R"({"id":5,"kind":"video","media":2,"name":"","start":0,"dur":0,"in":0.0,)"
                                       R"("speed":1.0,"srcLen":0.0,"link":0,"enabled":true,"colour":4280312000,"effects":[]})");

    // A value with no name of its own is written as "video", so the text still holds a kind.
    clip.kind = static_cast<ClipKind>(7);
    EXPECT_NE(jsonOf(writeClip, clip).find(R"("kind":"video")"), std::string::npos);

    // A nest has its sequence and angle written, the angle even at -1. The other members appear
    // because they differ from their defaults, and the transition leaves out its two zeros.
    clip.kind = ClipKind::nest;
    clip.sequence = 4;
    clip.hold = 0.0;
    clip.reversed = true;
    clip.audioType = AudioRole::music;
    clip.interpolation = TimeInterpolation::opticalFlow;
    clip.tout = {TransitionType::dipToBlack, 10, 0, 0};
    EXPECT_NE(jsonOf(writeClip, clip).find(R"("colour":4280312000,"sequence":4,"angle":-1,"reversed":true,)"
                                           R"("audioType":"Music","hold":0.0,"interpolation":"flow","effects":[],)"
                                           R"("tout":{"type":"Dip to Black","dur":10}})"),
              std::string::npos)
        << jsonOf(writeClip, clip);

    // Text members are written for a text clip and shape members for a shape clip, each as the
    // last object of the clip.
    Clip title;
    title.kind = ClipKind::text;
    EXPECT_TRUE(jsonOf(writeClip, title).ends_with(R"("shadowBlur":8.0}})"));
    EXPECT_EQ(jsonOf(writeClip, title).find("\"shape\""), std::string::npos);
    Clip shape;
    shape.kind = ClipKind::shape;
    EXPECT_TRUE(jsonOf(writeClip, shape).ends_with(R"("strokeColour":4294967295}})"));
}

TEST(ProjectFileSequence, TrackMembersAndRoundTrip)
{
    Sequence sequence = makeDefaultSequence();
    EXPECT_EQ(jsonOf(writeSequence, sequence).find("\"volume\""), std::string::npos);

    // This reference stays valid only while no track is added to sequence.audio. The values set
    // through it are meant to differ from the defaults, since a default lost on the way would be
    // filled in again and go unnoticed.
    Track& a1 = sequence.audio[0];
    a1.volume = -6.0;
    a1.pan = 25.0;
    a1.sends = {-3.0, -60.0};
    a1.effects = {makeEffect(EffectType::deEsser)};
    a1.height = 80;
    a1.solo = true;
    a1.targeted = false;
    // The clip comes from newClip because an id that is repeated, or not below nextId, would
    // change something on reading and break the comparison.
    Clip clip = sequence.newClip(ClipKind::audio);
    clip.dur = 48;
    clip.in = 1.25;
    clip.link = 3;
    a1.clips.push_back(clip);
    sequence.buses = {{"Dialogue", {makeEffect(EffectType::dynamics)}, -2.0, true}};
    sequence.markers = {{10, "Cue", 0xFFFF0000, 5, "check"}};
    // These two captions overlap on purpose: reading keeps them as they are and removes neither.
    sequence.captions = {{0, 48, "Merhaba"}, {20, 30, "overlap"}};
    sequence.in = 5;
    sequence.out = 90;
    sequence.srcV = -1;

    const Sequence back = readSequence(jsonOf(writeSequence, sequence));
    EXPECT_EQ(back, sequence);
}

} // namespace
} // namespace lirvo
