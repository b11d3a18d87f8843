// The timeline's pictures: the texts it draws, the waveform, the overlays, and the whole panel against
// golden pictures; stored extremes paint without undefined behaviour.

#include "ui/timeline/tests/TimelineScene.h"

#include "audio/CaptureBackend.h"
#include "base/Translations.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "testsupport/CutText.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/PollUntil.h"
#include "testsupport/PythonJudge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace lirvo::test {
namespace {

// Text in pictures comes from the own rasteriser, whatever the machine's text settings; read once per
// process, so set before any test runs.
[[maybe_unused]] const bool ownTextRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    return true;
}();

const TrackRef V1 {TrackType::video, 0};
const TrackRef V2 {TrackType::video, 1};
const TrackRef V3 {TrackType::video, 2};
const TrackRef A1 {TrackType::audio, 0};
const TrackRef A2 {TrackType::audio, 1};

// Compares whole texts, so a name with a suffix or a shortened name is not a match. A check for a
// bare name therefore also shows that it carries no suffix.
bool has(const std::vector<std::string>& texts, const std::string& wanted)
{
    return std::find(texts.begin(), texts.end(), wanted) != texts.end();
}

// The device-space box of a recorded fill.
pelorin::Rectangle<float> boxOf(const pelorin::testing::RecordedFill& f)
{
    return f.outline.getBounds();
}

// A capture back end that reports a fixed time and preview.
class StillCapture final : public CaptureBackend {
public:
    // The assignment is also the result: starting succeeds and leaves the error text alone.
    bool start(const pelorin::ScreenRecorder::Options&, std::string&) override { return recording = true; }
    // The completion function is not called, so whatever is to follow a finished recording does
    // not run with this back end.
    void stop(std::function<void(std::string)>) override { recording = false; }
    bool isRecording() const override { return recording; }
    double elapsedSeconds() const override { return 65.4; }
    pelorin::Image previewFrame() const override { return {}; }
    bool recording = false;
};

TEST_F(TimelineSceneTest, TheToolbarShowsTheSequenceAndClipsTheirNameSuffixes)
{
    addClipOf(ClipKind::video, V1, 0, 60, [](Clip& c) { c.speed = 0.5; });
    addClipOf(ClipKind::video, V2, 0, 60, [](Clip& c) { c.reversed = true; });
    // Has both a hold and time remapping, and its suffix must be "[Hold]": the hold wins.
    addClipOf(ClipKind::video, V3, 0, 60, [](Clip& c) {
        c.hold = 1.0;
        c.effectOfKind(EffectType::timeRemapping);
    });
    addClipOf(ClipKind::video, V3, 100, 60, [](Clip& c) { c.effectOfKind(EffectType::timeRemapping); });
    // The effect is present but switched off, so this clip must show its name without "[Time
    // Remap]".
    addClipOf(ClipKind::video, V2, 100, 60, [](Clip& c) { c.effectOfKind(EffectType::timeRemapping).on = false; });
    addClipOf(ClipKind::nest, V1, 100, 60, [](Clip& c) {
        // Angles count from 0 and are shown from 1: angle 1 reads "[MC2]".
        c.angle = 1;
        c.name = "cams";
    });
    // Ends at frame 300, which is the ten seconds at 30 fps in the toolbar's duration.
    addClipOf(ClipKind::video, V1, 200, 100, [](Clip& c) { c.name = "plain"; });
    const auto texts = textsDrawn();
    EXPECT_TRUE(has(texts, "Sequence 01  1920x1080  30 fps  duration 00:00:10:00"));
    EXPECT_TRUE(has(texts, "clip" + std::to_string(editor->sequence.video[0].clips[0].id) + " [50%]"));
    EXPECT_TRUE(has(texts, "clip" + std::to_string(editor->sequence.video[1].clips[0].id) + " [-100%]"));
    EXPECT_TRUE(has(texts, "clip" + std::to_string(editor->sequence.video[2].clips[0].id) + " [Hold]"));
    EXPECT_TRUE(has(texts, "clip" + std::to_string(editor->sequence.video[2].clips[1].id) + " [Time Remap]"));
    EXPECT_TRUE(has(texts, "clip" + std::to_string(editor->sequence.video[1].clips[1].id)));
    EXPECT_TRUE(has(texts, "[MC2] cams"));
    EXPECT_TRUE(has(texts, "plain"));
    EXPECT_TRUE(has(texts, "fx")) << "the time-remapped clips carry an effect the user added";
}

TEST_F(TimelineSceneTest, TheFrameRateShowsWithThreeSignificantDigits)
{
    addClipOf(ClipKind::video, V1, 0, 300);
    // 29.97 rounded to three digits is 30.0, shown as "30". The 300 frames still read as ten whole
    // seconds, since the timecode counts 30 frames to a second.
    editor->sequence.fps = 29.97;
    EXPECT_TRUE(has(textsDrawn(), "Sequence 01  1920x1080  30 fps  duration 00:00:10:00"));
}

// The timeline's widths in the Editing workspace at 1920 and 1600 px, then narrower still: the sequence's info
// is whole where it fits, else it gives up the name (the selector beside it shows it), then the duration,
// and is never drawn cut; in Turkish too.
TEST_F(TimelineSceneTest, TheToolbarInfoGivesWayByWholeParts)
{
    addClipOf(ClipKind::video, V1, 0, 300);
    struct Case {
        int width;
        std::string info;
    };
    const Case cases[] = {{925, "Sequence 01  1920x1080  30 fps  duration 00:00:10:00"},
                          {800, "1920x1080  30 fps  duration 00:00:10:00"},
                          {750, "1920x1080  30 fps"}};
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        for (const Case& c : cases) {
            panel->setBounds(0, 0, c.width, 300);
            const auto texts = textsDrawn();
            // The frame size is the part that stays at each of these widths and in both languages,
            // so it serves to find the line.
            const auto info = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
                return t.find("1920x1080") != std::string::npos;
            });
            ASSERT_NE(info, texts.end()) << c.width;
            // The expected strings hold English words. In Turkish the check is that the line is
            // not cut, whichever parts it kept.
            if (language == Language::english) {
                EXPECT_EQ(*info, c.info);
            }
            EXPECT_FALSE(lirvo::testing::looksCut(*info)) << *info;
        }
    }
    setLanguage(Language::english);
}

// A result line longer than the room beside the toolbar's buttons takes a second line: it read
// "...sequence created (2..." in a narrow timeline, its count lost.
TEST_F(TimelineSceneTest, AResultLineIsShownWholeInTheToolbar)
{
    // Compares the letters without the spaces, so it does not matter where the line was broken or
    // whether the break took a space with it.
    const auto squeezed = [](std::string t) {
        std::erase(t, ' ');
        return t;
    };
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        editor->analysisMessage = trFormat("Auto Reframe: sequence created ({} clips followed)", 2);
        editor->analysisMessageTime = now;
        // 750: the timeline of the Editing workspace in a window on a 1600 x 900 screen.
        for (const int width : {1000, 800, 750}) {
            SCOPED_TRACE(::testing::Message() << width << " " << editor->analysisMessage);
            panel->setBounds(0, 0, width, 300);
            const auto log = record();
            // The message is found by its colour with the alpha masked off, so its opacity plays
            // no part in the search.
            const auto line = std::find_if(log.begin(), log.end(), [](const auto& f) {
                return f.kind == "text" && (f.argb & 0xffffff) == 0xffc83c;
            });
            ASSERT_NE(line, log.end());
            EXPECT_EQ(squeezed(line->text), squeezed(editor->analysisMessage));
            // Both lines must stay inside the toolbar, with 3 px to spare below it, and end before
            // the panel's right edge.
            EXPECT_GE(line->glyphBox.y, 0.0f);
            EXPECT_LE(line->glyphBox.getBottom(), float(timeline::toolbarHeight) + 3.0f);
            EXPECT_LE(line->glyphBox.getRight(), float(width));
        }
    }
    setLanguage(Language::english);
}

TEST_F(TimelineSceneTest, ATransitionsNameReadsInTheInterfaceLanguage)
{
    // 150 frames are 600 px, so the block has ample room for the name and a missing text cannot be
    // blamed on its width.
    addClipOf(ClipKind::video, V1, 0, 300, [](Clip& c) { c.tout = {TransitionType::crossDissolve, 150}; });
    setLanguage(Language::turkish);
    const auto texts = textsDrawn();
    // The texts are already taken, so the language goes back before the checks.
    setLanguage(Language::english);
    EXPECT_TRUE(has(texts, "Çapraz Geçiş"));
    EXPECT_FALSE(has(texts, "Cross Dissolve"));
}

TEST_F(TimelineSceneTest, TheDraggedBandShowsItsValue)
{
    const std::int32_t sound = addClipOf(ClipKind::audio, A1, 0, 200, [](Clip& c) {
        c.findEffect(EffectType::volume)->params[0].value = 6.0;
    });
    const std::int32_t video = addClipOf(ClipKind::video, V1, 0, 200, [](Clip& c) {
        c.findEffect(EffectType::opacity)->params[0].value = 50.0;
    });
    // The drag is set directly on the panel instead of by a press. The label depends on the mode
    // and the clip of the band: volume for the sound, opacity for the video.
    panel->drag.mode = TimelinePanel::rubberLineDrag;
    panel->drag.rubber.clip = sound;
    panel->drag.pressFrame = 20.6;
    EXPECT_TRUE(has(textsDrawn(), "Volume +6.0 dB"));
    panel->drag.mode = TimelinePanel::rubberKeyDrag;
    panel->drag.rubber.clip = video;
    auto texts = textsDrawn();
    EXPECT_TRUE(has(texts, "Opacity 50%"));
    EXPECT_FALSE(has(texts, "Volume +6.0 dB"));
    // The band's clip is still set; leaving the drag mode alone must take the label away.
    panel->drag.mode = TimelinePanel::noDrag;
    EXPECT_FALSE(has(textsDrawn(), "Opacity 50%"));
}

TEST_F(TimelineSceneTest, TransitionNamesShowOnlyOnBlocksWiderThanForty)
{
    // 10 frames are 40 px, 11 are 44.
    addClipOf(ClipKind::video, V1, 0, 100, [](Clip& c) { c.tout = {TransitionType::crossDissolve, 10}; });
    // The limit is strict: the 40 px block above stays without a name and this one of 44 px shows
    // it.
    addClipOf(ClipKind::video, V2, 0, 100, [](Clip& c) { c.tout = {TransitionType::wipe, 11}; });
    const auto texts = textsDrawn();
    EXPECT_FALSE(has(texts, std::string(transitionName(TransitionType::crossDissolve))));
    EXPECT_TRUE(has(texts, std::string(transitionName(TransitionType::wipe))));
}

TEST_F(TimelineSceneTest, ADissolveCentredOnACutIsDrawnWholeWithItsNameOnlyWhereItFits)
{
    addClipOf(ClipKind::video, V1, 0, 100, [](Clip& c) { c.name = "First"; });
    addClipOf(ClipKind::video, V1, 100, 100, [](Clip& c) {
        c.name = "Second";
        // The clip abuts the one before, so the 30 frames are centred on the cut at 100 and run
        // from 85 to 115.
        c.tin = {TransitionType::crossDissolve, 30};
    });
    const std::string name(transitionName(TransitionType::crossDissolve));
    // The transition's fill at alpha 0.88, whatever lies under it: its widest box.
    const auto transitionBox = [this] {
        // Takes the widest fill of the transition's colour. If each clip drew its own half, the
        // widest would be 60 px instead of the 120 expected.
        pelorin::Rectangle<float> widest;
        for (const auto& f : record())
            if (f.kind == "fill" && (f.argb & 0xffffff) == 0x5a6fbf && boxOf(f).width > widest.width)
                widest = boxOf(f);
        return widest;
    };
    // Taken at 4 px a frame and used for the position there. After the zoom below it no longer
    // fits, so only the width is checked.
    const float cut = float(panel->xForFrame(100.0));
    // 4 px a frame: 120 px across the cut, the name whole.
    pelorin::Rectangle<float> box = transitionBox();
    EXPECT_NEAR(box.x, cut - 60.0f, 1.0f);
    EXPECT_NEAR(box.width, 120.0f, 1.0f);
    EXPECT_TRUE(has(textsDrawn(), name));
    // Painted on both sides of the cut alike (away from its diagonal and its name).
    const int y = int(box.y + box.height / 2);
    // The points lie 45 px either side of the cut, inside the block's 60 px halves. They are read
    // from the picture painted last, so nothing may be changed and painted in between.
    const pelorin::Colour before = picture.getPixelAt(int(cut) - 45, y), after = picture.getPixelAt(int(cut) + 45, y);
    // A tolerance of 2 a channel allows for rounding in the blend, but not for one half lying over
    // something else than the other.
    for (const auto& [a, b] : {std::pair {before.getRed(), after.getRed()}, std::pair {before.getGreen(), after.getGreen()},
                               std::pair {before.getBlue(), after.getBlue()}})
        EXPECT_NEAR(int(a), int(b), 2) << std::hex << before.getARGB() << " " << after.getARGB();
    // 1.5 px a frame: 45 px, too narrow for the name, and no piece of it either.
    panel->pixelsPerFrame = 1.5;
    box = transitionBox();
    EXPECT_NEAR(box.width, 45.0f, 1.0f);
    // Looks for the first word anywhere in a text, so a shortened form of the name is caught too.
    for (const std::string& text : textsDrawn())
        EXPECT_EQ(text.find("Cross"), std::string::npos) << text;
    // The clip's own name is still drawn, so the missing transition name is not the result of an
    // empty paint.
    EXPECT_TRUE(has(textsDrawn(), "Second"));
}

// The transitions' boxes are drawn over the clip: its badge and name keep between them. A dissolve hid
// the start of the incoming clip's name.
TEST_F(TimelineSceneTest, ABadgeAndNameStartAfterTheIncomingTransitionAndEndBeforeTheOutgoing)
{
    addClipOf(ClipKind::video, V1, 0, 100, [](Clip& c) { c.name = "First.mp4"; });
    addClipOf(ClipKind::video, V1, 100, 100, [](Clip& c) {
        c.name = "Second.mp4";
        c.tin = {TransitionType::crossDissolve, 30};
    });
    // No clip touches this one, so its in transition lies wholly inside it, at 50..70. The blur
    // gives it the "fx" badge, which takes its place between the box and the name.
    addClipOf(ClipKind::video, V2, 50, 100, [](Clip& c) {
        c.name = "Alone.mp4";
        c.tin = {TransitionType::crossDissolve, 20};
        c.effectOfKind(EffectType::gaussianBlur);
    });
    addClipOf(ClipKind::video, V3, 0, 100, [](Clip& c) {
        c.name = "Tail of a longer name.mp4";
        // The out transition covers 15..100, which leaves the name 15 frames or 60 px: too little
        // for it, so it is drawn shortened.
        c.tout = {TransitionType::crossDissolve, 85};
    });
    const auto x = [this](double frame) { return float(panel->xForFrame(frame)); };
    struct Case {
        const char* text; // what the drawn text starts with
        float from, to;   // where it must lie
    };
    const Case cases[] = {
        {"Second.mp4", x(115), x(200)}, // centred on the cut: 15 frames into the clip
        {"Alone.mp4", x(70) + 18, x(150)}, // after the box, and after the badge before it
        {"fx", x(70), x(70) + 22},
        {"Tail", x(0), x(15)},          // cut short before the outgoing box
    };
    const auto log = record();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = std::find_if(log.begin(), log.end(), [&](const auto& f) {
            // Matches by how the text starts, because a name that lacks room is not drawn in full.
            return f.kind == "text" && f.text.rfind(c.text, 0) == 0;
        });
        ASSERT_NE(found, log.end());
        const auto box = found->glyphBox;
        EXPECT_GE(box.x, c.from);
        EXPECT_LE(box.getRight(), c.to);
    }
}

TEST_F(TimelineSceneTest, TheRecordingBlockShowsOnlyOnTheSequenceItGoesInto)
{
    // Has to be in place before recording starts, so that the test reads the fixed 65.4 seconds,
    // shown as 01:05, and does not record the screen.
    editor->setCaptureBackend(std::make_unique<StillCapture>());
    // Points the recordings at the test's own folder; the variable is removed again at the end.
    setenv("LIRVO_CAPTURE_DIR", (folder.path() / "Captures").string().c_str(), 1);
    pelorin::ScreenRecorder::Options options;
    options.microphone = false;
    ASSERT_EQ(editor->startScreenRecording(options), "");
    ASSERT_TRUE(editor->screenRecording.has_value());
    const std::string label = "\u25CF REC 01:05";
    EXPECT_TRUE(has(textsDrawn(), label));
    // While stopping, the label keeps the time and changes its round sign for a square.
    editor->screenRecording->stopping = true;
    EXPECT_TRUE(has(textsDrawn(), "\u25A0 REC 01:05"));
    editor->screenRecording->stopping = false;

    // Copied before the sequence changes and put back after it, so the second paint sees the same
    // recording and only the open sequence differs.
    const auto recorded = *editor->screenRecording;
    editor->newSequence(); // the recording still belongs to the first sequence
    editor->screenRecording = recorded;
    EXPECT_FALSE(has(textsDrawn(), label));
    editor->screenRecording.reset();
    unsetenv("LIRVO_CAPTURE_DIR");
}

TEST_F(TimelineSceneTest, TheWaveformColumnsFollowThePeaksAndTheClipsLevel)
{
    const std::int32_t wave = squareWave();
    ASSERT_TRUE(editor->mediaPool.audio(wave));
    // Besides 0 and 6 dB these are values a stored project could hold: the huge ones are held to
    // 15 and -60 dB, and one that is not a number counts as 0 dB.
    for (const double db : {0.0, 6.0, 1e308, -1e308, double(NAN)}) {
        SCOPED_TRACE(db);
        // Each level gets a track with a single clip, so the columns counted below belong to that
        // one alone.
        editor->perform("Clear", [](Sequence& s) { s.audio[0].clips.clear(); });
        const std::int32_t id = addClipOf(ClipKind::audio, A1, 0, 120, [&](Clip& c) {
            c.media = wave;
            c.findEffect(EffectType::volume)->params[0].value = db;
        });
        const Clip& clip = *editor->sequence.findClip(id);
        const auto r = panel->clipBounds(clip, A1);
        // The top of the clip is kept free of the waveform, by 40% of its height but at most 16
        // px. A clip 40 px high leaves 24 px: the middle is 12 px into them and a full peak
        // reaches 0.45 * 24 = 10.8 px from it.
        const float s = std::min(0.4f * r.height, 16.0f);
        const float u = r.y + s, v = r.y + r.height - u;
        const float centre = u + v / 2, amplitude = 0.45f * v;
        const double level = std::isfinite(db) ? std::clamp(db, -60.0, 15.0) : 0.0;
        const float gain = float(std::pow(10.0, level / 20.0));
        // The wave's peaks are at half scale. At 6 dB they come to 0.998, just short of full
        // scale; at 15 dB they would be 2.81 and are held to 1. At -60 dB the column is thinner
        // than a pixel and is drawn 1 px high.
        const float top = std::min(0.5f * gain, 1.0f), bottom = std::max(-0.5f * gain, -1.0f);
        const pelorin::Colour colour = pelorin::Colour(0xff3a9a72).brighter(0.35f);
        int columns = 0;
        for (const auto& f : record()) {
            if (f.kind != "fill" || f.argb != colour.getARGB())
                continue;
            // Neighbouring columns of one extent come as one box a whole number of columns wide.
            const auto b = boxOf(f);
            if (b.width < 1.0f || b.width != std::floor(b.width))
                continue;
            columns += int(b.width);
            EXPECT_NEAR(b.y, centre - top * amplitude, 1e-3) << b.x;
            EXPECT_NEAR(b.height, std::max((top - bottom) * amplitude, 1.0f), 1e-3) << b.x;
        }
        EXPECT_EQ(columns, 480); // one a pixel over the clip's 120 frames
    }
}

TEST_F(TimelineSceneTest, OnlyTheVisibleColumnsOfALongSoundAreDrawn)
{
    const std::int32_t wave = squareWave();
    addClipOf(ClipKind::audio, A1, 0, 120, [&](Clip& c) { c.media = wave; });
    panel->scrollFrame = 100; // 20 frames left in view: x 168 … 248
    const pelorin::Colour colour = pelorin::Colour(0xff3a9a72).brighter(0.35f);
    int columns = 0;
    for (const auto& f : record())
        if (f.kind == "fill" && f.argb == colour.getARGB() && boxOf(f).width >= 1.0f) {
            columns += int(boxOf(f).width);
            // Columns of the frames scrolled out of view must not run into the area left of the
            // lanes.
            EXPECT_GE(boxOf(f).x, 168.0f);
        }
    EXPECT_EQ(columns, 80);
}

// At a zoom that puts the columns between pixels, a level stretch of the waveform is solid: each pixel is
// filled once, not blended twice by the two columns that share it.
TEST_F(TimelineSceneTest, ALevelWaveformIsSolidBetweenPixels)
{
    const std::int32_t wave = squareWave();
    const std::int32_t id = addClipOf(ClipKind::audio, A1, 3, 100, [&](Clip& c) {
        c.media = wave;
        c.effects.clear(); // no level line across the waveform
    });
    // Frame 3 at 1.1 px a frame lies at 168 + 3.3 = 171.3. The assertion below keeps the test from
    // passing on a clip that happens to start on a whole pixel.
    panel->pixelsPerFrame = 1.1;
    record();
    const auto r = panel->clipBounds(*editor->sequence.findClip(id), A1);
    ASSERT_NE(r.x, std::floor(r.x));
    const float s = std::min(0.4f * r.height, 16.0f);
    const float u = r.y + s, v = r.y + r.height - u;
    // The row through the middle of the waveform, found by the same layout as in the column test.
    const int y = int(u + v / 2);
    const auto colour = pelorin::Colour(0xff3a9a72).brighter(0.35f).getARGB();
    // Compares exactly, since a pixel blended from two partly covering columns would differ
    // slightly. The first and last 4 px are left out, where the clip's ends are.
    for (int x = int(r.x) + 4; x < int(r.x + r.width) - 4; ++x)
        ASSERT_EQ(picture.getPixelAt(x, y).getARGB(), colour) << x;
}

TEST_F(TimelineSceneTest, StoredExtremesPaintWithoutUndefinedBehaviour)
{
    const double huge = 1e308;
    // 2^61 leaves room for the sum of two such values, so the clip below that starts at it and is
    // as long ends at 2^62, still inside 64 bits. Any further scaling has to be done with care for
    // overflow.
    const std::int64_t far = std::int64_t(1) << 61;
    addClipOf(ClipKind::video, V1, 0, 100, [&](Clip& c) {
        Param& opacity = c.findEffect(EffectType::opacity)->params[0];
        opacity.keys = {{-far, -huge}, {0, huge}, {far, double(NAN)}};
        c.speed = huge;
        c.in = -huge;
    });
    addClipOf(ClipKind::audio, A1, 0, 100, [&](Clip& c) {
        c.findEffect(EffectType::volume)->params[0].value = huge;
        c.speed = -huge;
        c.reversed = true;
        c.hold = huge;
    });
    addClipOf(ClipKind::video, V2, far, far, [](Clip& c) { c.tin = {TransitionType::crossDissolve, std::int64_t(1) << 60}; });
    editor->perform("Extremes", [&](Sequence& s) {
        s.markers.push_back({far, "far", 0xffff0000, far, ""});
        s.captions.push_back({-far, far, "long"});
        s.in = 0;
        s.out = far;
    });
    editor->playhead = far;
    // Nothing is compared in this test: the paints have to finish. They cover the far end of the
    // time line, then its start at a very large and a very small zoom. A sanitizer build can
    // report overflow and bad conversions on the way.
    panel->scrollFrame = double(far) - 10;
    record();
    panel->scrollFrame = 0;
    panel->pixelsPerFrame = 60;
    record();
    panel->pixelsPerFrame = 0.01;
    record();
}

TEST_F(TimelineSceneTest, HugeStoredTrackHeightsPaintAtTheLargestRowHeight)
{
    const std::int32_t image = still();
    editor->applyWithoutUndo([&](Sequence& s) {
        s.video.clear();
        s.audio.clear();
        // 256 tracks of two thousand million pixels add up to far more than an int holds, so each
        // height has to be limited before the rows are added up.
        for (int i = 0; i < 128; ++i) {
            s.addTrack(TrackType::video);
            s.addTrack(TrackType::audio);
            s.video.back().height = 2'000'000'000;
            s.audio.back().height = 2'000'000'000;
        }
        Clip c = s.newClip(ClipKind::video);
        c.media = image;
        c.dur = 100;
        s.video[127].clips.push_back(c);
    });
    // A request far past the end is held to the scroll range, which must itself have come out of
    // the limited heights.
    panel->setVerticalScroll(1 << 30);
    EXPECT_EQ(panel->verticalScroll, panel->verticalScrollRange());
    panel->setVerticalScroll(0);
    record();
    // The picture asked of the pool is held to a size a row can show.
    // A still's thumbnail is made on the pool's worker: asked, then waited for.
    auto thumb = editor->mediaPool.thumbnail(image, 0.0, 2'000'000'000);
    // Asks again after each turn of the native loop, because the variable holds the answer to the
    // last request, and waits ten seconds at most.
    lirvo::testing::pollUntil([&] { return thumb.isValid(); }, std::chrono::seconds(10), [&] {
        lirvo::testing::runNativeLoop();
        thumb = editor->mediaPool.thumbnail(image, 0.0, 2'000'000'000);
    });
    ASSERT_TRUE(thumb.isValid());
    EXPECT_LE(thumb.getHeight(), MediaPool::maxThumbnailHeight);
}

TEST_F(TimelineSceneTest, LanesAlternateByRowAndThePlayheadShowsOnlyOverTheLanes)
{
    record();
    const auto rows = panel->trackRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows that reach below y 286 are left out, so each sample falls on a lane that is in
        // view.
        if (rows[i].y + rows[i].height > 286)
            continue;
        const auto c = picture.getPixelAt(600, rows[i].y + rows[i].height / 2);
        EXPECT_EQ(c.getARGB(), i % 2 ? 0xff1a1a1au : 0xff1d1d1du) << i;
        // The last pixel line of a row is its separator, in one colour for even and odd rows
        // alike.
        EXPECT_EQ(picture.getPixelAt(600, rows[i].y + rows[i].height - 1).getARGB(), 0xff141414u) << i;
    }
    struct Case {
        double scroll;
        bool shown;
    };
    editor->playhead = 10;
    // The playhead is at 168 + (10 - scroll) * 4. Scrolls of 10.25 and -198 put it at 167 and
    // 1000, which still show; 10.3 and -198.1 give 166.8 and 1000.4, which do not. It is
    // recognised by its colour.
    for (const Case c : {Case {0, true}, Case {10.25, true}, Case {10.3, false}, Case {-198, true}, Case {-198.1, false}}) {
        panel->scrollFrame = c.scroll;
        const auto log = record();
        const bool head = std::any_of(log.begin(), log.end(), [](const auto& f) { return f.argb == 0xff2d8cebu; });
        EXPECT_EQ(head, c.shown) << c.scroll;
    }
}

TEST_F(TimelineSceneTest, RulerTicksFollowTheStepListAtEveryZoom)
{
    // The first of 1, 2, 5, 10 frames, then 1, 2, 5, 10, 30, 60 seconds, 5, 10, 30 minutes and an hour
    // that is at least 80 px wide.
    struct Case {
        double zoom;
        std::int64_t step;
    };
    // At 4 px a frame, 10 frames are 40 px and too narrow, so the step is a second, 120 px. At
    // 0.03 a minute is 54 px, so it goes on to five minutes, 9000 frames.
    for (const Case c : {Case {60, 2}, Case {40, 2}, Case {16, 5}, Case {8, 10}, Case {4, 30}, Case {2, 60},
                         Case {0.6, 150}, Case {0.3, 300}, Case {0.1, 900}, Case {0.05, 1800}, Case {0.03, 9000},
                         Case {0.01, 9000}}) {
        SCOPED_TRACE(c.zoom);
        panel->pixelsPerFrame = c.zoom;
        // Starts the view halfway between two major ticks, so the ticks of a step that began
        // before the left edge are tested as well.
        panel->scrollFrame = 7.5 * double(c.step);
        std::vector<float> majors, minors;
        for (const auto& f : record()) {
            const auto b = boxOf(f);
            // Ticks are told from other fills by colour and box: major ones are 14 px high and
            // minor ones 6, both ending at y 58.
            if (f.kind == "fill" && f.argb == 0xff6a6a6au && b.y == 44 && b.height == 14 && b.width == 1)
                majors.push_back(b.x);
            if (f.kind == "fill" && f.argb == 0xff444444u && b.y == 52 && b.height == 6 && b.width == 1)
                minors.push_back(b.x);
        }
        std::vector<float> expected;
        // Starts at the tick before the view, since the one at 7 steps is drawn although it lies
        // half a step left of the lanes.
        for (std::int64_t tick = 7 * c.step; panel->xForFrame(double(tick)) < 1000; tick += c.step)
            expected.push_back(float(std::round(panel->xForFrame(double(tick)))));
        EXPECT_EQ(majors, expected);
        // Three minor ticks follow each major one and cut the step into quarters. The second of
        // them is at 7.5 steps, which is exactly where the view starts.
        EXPECT_EQ(minors.size(), 3 * expected.size());
        ASSERT_GE(minors.size(), 3u);
        EXPECT_FLOAT_EQ(minors[1], float(std::round(panel->xForFrame(7.5 * double(c.step)))));
    }
}

// The body colour of every kind, with and without a label, disabled and selected, against the HSB
// arithmetic of python's colorsys, each step kept to whole 8-bit channels as the colours are.
TEST_F(TimelineSceneTest, BodyColoursFollowKindLabelStateAndSelection)
{
    const std::int32_t image = still();
    const std::uint32_t label = labelColour(3);
    struct Kind {
        // The name is the key into the script's colour table and must hold no space, because the
        // script splits each line at spaces. A still is a video clip too, so it needs a flag to be
        // told from one.
        const char* name;
        ClipKind kind;
        bool still;
    };
    const Kind kinds[] = {{"video", ClipKind::video, false}, {"still", ClipKind::video, true},
                          {"audio", ClipKind::audio, false}, {"text", ClipKind::text, false},
                          {"color", ClipKind::color, false}, {"shape", ClipKind::shape, false},
                          {"nest", ClipKind::nest, false},   {"adjustment", ClipKind::adjustment, false}};
    std::string lines;
    for (const Kind& k : kinds)
        for (const bool labelled : {false, true})
            for (const bool disabled : {false, true})
                for (const bool selected : {false, true}) {
                    // Removes the clip of the round before, so the pixel sampled belongs to the
                    // new one.
                    editor->perform("Clear", [](Sequence& s) {
                        s.video[0].clips.clear();
                        s.audio[0].clips.clear();
                    });
                    const bool audio = k.kind == ClipKind::audio;
                    const std::int32_t id = addClipOf(k.kind, audio ? TrackRef {TrackType::audio, 0} : TrackRef {TrackType::video, 0},
                                                      10, 20, [&](Clip& c) {
                                                          // The sound clip borrows the still's media number
                                                          // because the label is looked up by media; the other
                                                          // kinds have none and must keep their own colour.
                                                          c.media = k.still || audio ? image : 0;
                                                          c.enabled = !disabled;
                                                          // Without a name or a title there is no lettering
                                                          // that could fall on the sampled pixel.
                                                          c.name = "";
                                                          c.text.text = "";
                                                      });
                    editor->labels[image] = labelled ? 3 : 0;
                    editor->setSelection(selected ? std::vector<std::int32_t> {id} : std::vector<std::int32_t> {}, false);
                    record();
                    // x 280 is frame 28, near the end of the clip at 10..30; y 190 is in the first
                    // video row and 242 in the first audio row.
                    const auto seen = picture.getPixelAt(280, audio ? 242 : 190).getARGB();
                    const bool takesLabel = labelled && (k.still || audio); // labels belong to media items
                    lines += fmt::format("{} {} {} {} {} {}\n", k.name, takesLabel ? label : 0u, int(disabled),
                                         int(selected), seen, int(audio));
                }
    // Works through the states in a fixed order: the shape's hue shift, then the label in place of
    // the base colour, then disabled, then selected. Every step rounds to whole channels, so
    // another order could give other values. A difference of 1 a channel is accepted.
    const std::string judge = R"(
import colorsys, sys
BASE = {"video": 0xff9285d6, "still": 0xffb58fd8, "audio": 0xff3a9a72, "text": 0xffd96f9f, "color": 0xffc79a42,
        "shape": 0xffd96f9f, "nest": 0xff5d9e4a, "adjustment": 0xff8f7fb8}
def hsv(c):
    return colorsys.rgb_to_hsv(((c >> 16) & 255) / 255, ((c >> 8) & 255) / 255, (c & 255) / 255)
def rgb(h, s, v):
    r, g, b = colorsys.hsv_to_rgb(h % 1.0, min(max(s, 0), 1), min(max(v, 0), 1))
    return (round(r * 255) << 16) | (round(g * 255) << 8) | round(b * 255)
def step(c, dh=0, fs=1, fv=1):
    h, s, v = hsv(c)
    return rgb(h + dh, s * fs, v * fv)
bad = 0
for line in sys.stdin:
    name, label, disabled, selected, seen, audio = line.split()
    c = BASE[name] & 0xffffff
    if name == "shape":
        c = step(c, dh=0.08)
    if int(label):
        c = step(int(label) & 0xffffff, fv=0.8 if int(audio) else 0.9)
    if int(disabled):
        c = step(step(c, fs=0.2), fv=0.6)
    c = step(c, fv=0.85 if int(selected) else 0.55)
    seen = int(seen) & 0xffffff
    if any(abs(((c >> k) & 255) - ((seen >> k) & 255)) > 1 for k in (0, 8, 16)):
        bad += 1
        print(f"{line.strip()}: want {c:06x} seen {seen:06x}")
print("bad", bad)
)";
    // 8 kinds by label, disabled and selected make 64 lines. A script that fails prints no "bad
    // 0", so it fails the test too, with its error text shown.
    const auto result = lirvo::testing::runPython(judge, lines);
    EXPECT_EQ(result.out, "bad 0\n") << result.err;
}

// Every clip kind and state, then the overlays, then the bars: three pictures of a panel 800 x 300.
class TimelineGoldenTest : public TimelineSceneTest {
protected:
    void SetUp() override
    {
        // The base class sets up the panel and editor used below, so it has to run first.
        TimelineSceneTest::SetUp();
        panel->setBounds(0, 0, 800, 300);
        image = still();
        wave = squareWave();
        editor->labels[image] = 0; // set per case
    }
    void clips()
    {
        editor->perform("Scene", [&](Sequence& s) {
            // Fills in the position and a default name before the shape function runs, so that
            // function can replace them, and places the clip last, once it is complete.
            auto put = [&](TrackRef t, ClipKind kind, std::int64_t start, std::int64_t dur, auto&& shape) {
                Clip c = s.newClip(kind);
                c.start = start;
                c.dur = dur;
                c.name = std::string(kind == ClipKind::audio ? "square.wav" : "still.png");
                shape(c);
                edit::placeClip(s, t, std::move(c));
            };
            auto none = [](Clip&) {};
            put(V1, ClipKind::video, 0, 40, [&](Clip& c) { c.media = image; });
            put(V1, ClipKind::video, 40, 30, [&](Clip& c) {
                c.media = image;
                // The clip abuts the one before at 40, so the 12 frames are centred there and
                // cover 34..46.
                c.tin = {TransitionType::crossDissolve, 12};
                c.effectOfKind(EffectType::gaussianBlur);
            });
            put(V1, ClipKind::color, 80, 25, [](Clip& c) {
                c.name = "Matte";
                c.colour = 0xff30a0e0;
                c.tout = {TransitionType::dipToBlack, 8};
            });
            put(V1, ClipKind::adjustment, 110, 25, [](Clip& c) { c.name = "Adjust"; });
            put(V2, ClipKind::text, 0, 45, [](Clip& c) {
                c.name = "Title";
                c.text.text = "Hello\nworld";
            });
            put(V2, ClipKind::shape, 50, 30, [](Clip& c) {
                c.name = "Shape";
                c.shape.type = ShapeType::ellipse;
            });
            put(V2, ClipKind::nest, 85, 35, [](Clip& c) {
                c.name = "Cams";
                c.angle = 0;
            });
            put(V3, ClipKind::nest, 0, 30, [](Clip& c) { c.name = "Nested"; });
            put(V3, ClipKind::video, 35, 30, [&](Clip& c) {
                c.media = image;
                c.enabled = false;
                c.name = "off";
            });
            put(A1, ClipKind::audio, 0, 70, [&](Clip& c) {
                c.media = wave;
                Param& level = c.findEffect(EffectType::volume)->params[0];
                level.setAnimated(true, 0);
                level.setValueAt(60, -20.0);
            });
            put(A2, ClipKind::audio, 20, 60, [&](Clip& c) {
                c.media = wave;
                c.speed = 2.0;
            });
            s.audio[1].locked = true;
            s.video[2].name = "Graphics";
            s.video[2].height = 62;
            s.video[0].height = 46;
            (void)none;
        });
        // Selected: the first still and the colour matte.
        const auto& v1 = editor->sequence.video[0].clips;
        // Done after the edit, when the clips have their ids. The positions 0 and 2 rely on the
        // track holding its clips in order of start.
        editor->setSelection({v1[0].id, v1[2].id}, false);
        editor->labels[image] = 3;
    }
    void check(const std::string& name)
    {
        // The still's picture is made by the thumbnail worker after the first paint asks for it: the
        // picture compared is the one with it in place, whatever the worker's speed.
        record();
        // Waits for the picture without painting; the second paint then has it at hand.
        lirvo::testing::pollUntil([&] { return editor->mediaPool.thumbnail(image, 0.0, 20).isValid(); }, std::chrono::seconds(10));
        record();
        // An empty result means the pictures agree; otherwise the text says what went wrong and is
        // shown by the failure.
        EXPECT_EQ(lirvo::testing::compareWithGolden(picture, name), "");
    }

    std::int32_t image = 0, wave = 0;
};

TEST_F(TimelineGoldenTest, ClipsOfEveryKind)
{
    clips();
    check("timeline-clips");
}

TEST_F(TimelineGoldenTest, RulerAndOverlays)
{
    clips();
    editor->perform("Marks", [](Sequence& s) {
        // One marker is a point and the other has a length of 15 frames, so both forms are in the
        // picture.
        s.markers.push_back({20, "a", 0xffe0c030, 0, ""});
        s.markers.push_back({90, "b", 0xff30c0e0, 15, ""});
        s.in = 30;
        s.out = 100;
    });
    editor->playhead = 55;
    // The overlays are set directly on the panel, so that states belonging to different gestures
    // can appear in a single picture: the snap line, the selection box, the razor's line and the
    // drop preview.
    panel->snapLineShown = true;
    panel->snapLineFrame = 70;
    panel->drag.mode = TimelinePanel::marqueeDrag;
    panel->drag.box = {420, 110, 120, 60};
    editor->setTool(int(EditTool::razor));
    panel->razorHoverX = 600;
    panel->dropPreview = {true, {560, 60, 100, 40}, {560, 210, 100, 40}, "bars.mp4"};
    check("timeline-overlays");
}

TEST_F(TimelineGoldenTest, CaptionsRenderStripRecordingAndBars)
{
    clips();
    editor->perform("Captions", [](Sequence& s) {
        s.captions.push_back({10, 40, "First line\nsecond"});
        s.captions.push_back({50, 80, "Selected caption"});
        // The added tracks make the rows taller than the panel. The vertical scroll is held to its
        // range, so without enough rows the 40 px asked for below could not be reached.
        for (int i = 0; i < 6; ++i)
            s.addTrack(TrackType::audio);
    });
    // Captions are counted from 0, so this selects the second one.
    editor->selectCaption(1);
    editor->setCaptureBackend(std::make_unique<StillCapture>());
    setenv("LIRVO_CAPTURE_DIR", (folder.path() / "Captures").string().c_str(), 1);
    pelorin::ScreenRecorder::Options options;
    options.microphone = false;
    options.systemAudio = true;
    editor->setPlayhead(150); // where V1 and A1 are free
    ASSERT_EQ(editor->startScreenRecording(options), "");
    // Makes sure the recording went to the first tracks; on others its block would be drawn in a
    // different row and the picture would differ for that reason.
    ASSERT_EQ(editor->screenRecording->videoTrack, 0);
    ASSERT_EQ(editor->screenRecording->audioTrack, 0);
    // At 3 px a frame and a scroll of 5, the recording's start at frame 150 is at x 603. At 30 fps
    // its 65.4 seconds run on past the right edge of the 800 px panel.
    panel->pixelsPerFrame = 3;
    panel->scrollFrame = 5;
    panel->setVerticalScroll(40);
    check("timeline-captions-bars");
    editor->screenRecording.reset();
    unsetenv("LIRVO_CAPTURE_DIR");
}

} // namespace
} // namespace lirvo::test
