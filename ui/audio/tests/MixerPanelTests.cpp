// The audio track mixer: its fader law, its strips under the mouse, its menu and its meters.

#include "ui/audio/MixerPanel.h"

#include "base/Translations.h"
#include "pelorin/widgets/DialogWindow.h"
#include "pelorin/widgets/PopupMenu.h"
#include "pelorin/widgets/PopupMenuWindow.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "testsupport/CountingNew.h"
#include "testsupport/GoldenImage.h"
#include "ui/audio/AudioChainWindow.h"
#include "ui/project/tests/PanelFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo::test {
namespace {

using Mods = pelorin::ModifierKeys;

// Checks the mixer's plain functions first (fader law, value texts, hit test), then drives a
// MixerPanel inside a test window. The fixture turns mouse events into gestures on a panel 420
// pixels high; the panel writes to the editor's sequence, and the tests read back the values and
// the names left on the undo stack. Meter levels arrive from the engine through timerCallback, or
// are set directly when only the painting matters. The interface language is shared state, so
// tests that switch it to Turkish put English back.
TEST(MixerFaderLaw, PositionsAndBack)
{
    struct Case {
        double db, position;
    };
    // The cases from -60 to 0 dB fit 0.75 * (1 - sqrt(-db / 60)): -6 dB gives 0.75 * (1 - 0.3162)
    // = 0.5128. The top quarter of the travel holds 0 to +6 dB. -80 and 9 lie outside the range
    // and land on the ends.
    const Case cases[] = {{-60, 0.0}, {-6, 0.75 * (1.0 - std::sqrt(0.1))}, {0, 0.75}, {6, 1.0}, {-80, 0.0}, {9, 1.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(mixer::faderPosition(c.db), c.position, 1e-12) << c.db;
        // The way back cannot recover a level outside the range: -80 dB went to position 0, which
        // returns as -60, hence the clamp on the expected side.
        EXPECT_NEAR(mixer::faderLevel(c.position), std::clamp(c.db, -60.0, 6.0), 1e-9) << c.db;
    }
    EXPECT_NEAR(mixer::faderPosition(-6), 0.5128, 1e-4);
    EXPECT_EQ(mixer::faderLevel(-1.0), -60.0);
    EXPECT_EQ(mixer::faderLevel(2.0), 6.0);

    EXPECT_EQ(mixer::volumeText(6), "+6.0 dB");
    EXPECT_EQ(mixer::volumeText(0), "+0.0 dB");
    EXPECT_EQ(mixer::volumeText(-12.5), "-12.5 dB");
    EXPECT_EQ(mixer::volumeText(-59.8), "-59.8 dB");
    // The floor's text begins slightly above -60: -59.95 already reads as -inf, while -59.8 is
    // still a number.
    EXPECT_EQ(mixer::volumeText(-59.95), "-inf");
    EXPECT_EQ(mixer::volumeText(-60), "-inf");
}

TEST(MixerPanText, CentreOrSideAndHowFarInEachLanguage)
{
    struct Case {
        double pan;
        const char* english;
        const char* turkish;
    };
    // The value is rounded to a whole unit before a side is chosen: -0.4 and 0.49 become 0 and
    // read as centre, -0.6 becomes 1 to the left.
    const Case cases[] = {
        {-0.4, "C", "Orta"},   {0.49, "C", "Orta"},     {-0.6, "L1", "Sol1"},      {-50.0, "L50", "Sol50"},
        {30.0, "R30", "Sağ30"}, {100.0, "R100", "Sağ100"}, {-100.0, "L100", "Sol100"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mixer::panText(c.pan), c.english) << c.pan;
        setLanguage(Language::turkish);
        EXPECT_EQ(mixer::panText(c.pan), c.turkish) << c.pan;
        // Reset inside the loop, because the next case begins with its English text.
        setLanguage(Language::english);
    }
}

TEST(MixerGeometry, HitsAndGaps)
{
    struct Case {
        float x, y;
        int h, strips;
        int strip;
        mixer::Control control;
    };
    using C = mixer::Control;
    // Strips start at x 6 and repeat every 90 pixels, so 93 and 95 fall in a gap and 96 opens
    // strip 1. The strip count includes the master, which comes last: with three strips, x 200 is
    // strip 2, where the mute and pan spots answer as plain strip. At height 420 the travel runs
    // from y 94 to 382; the fader still answers at 389 but no longer at 390.
    const Case cases[] = {
        {20, 70, 420, 3, 0, C::mute},       {60, 70, 420, 3, 0, C::solo},      {50, 40, 420, 3, 0, C::pan},
        {20, 200, 420, 3, 0, C::fader},     {80, 200, 420, 3, 0, C::strip},    {93, 200, 420, 3, -1, C::none},
        {95, 200, 420, 3, -1, C::none},     {96, 200, 420, 3, 1, C::strip},    {6, 413, 420, 3, 0, C::strip},
        {6, 414, 420, 3, -1, C::none},      {20, 5, 420, 3, -1, C::none},      {5, 200, 420, 3, -1, C::none},
        {200, 70, 420, 3, 2, C::strip},     {200, 40, 420, 3, 2, C::strip},    {200, 200, 420, 3, 2, C::fader},
        {300, 200, 420, 3, -1, C::none},    {20, 389, 420, 3, 0, C::fader},    {20, 390, 420, 3, 0, C::strip},
        // Without travel there is no fader to hit.
        {20, 95, 133, 1, 0, C::fader},      {20, 95, 132, 1, 0, C::strip},     {20, 90, 100, 1, 0, C::strip},
    };
    for (const Case& c : cases) {
        const mixer::Hit hit = mixer::hitTest(c.x, c.y, c.h, c.strips);
        EXPECT_EQ(hit.strip, c.strip) << c.x << "," << c.y << " h " << c.h;
        EXPECT_EQ(hit.control, c.control) << c.x << "," << c.y << " h " << c.h;
    }
}

// A panel of 500 by 420 pixels over a sequence with three audio tracks. The tests rely on that
// number: it puts the master at strip 3.
class MixerTest : public SidePanelTest<MixerPanel> {
protected:
    static constexpr int h = 420;
    void SetUp() override
    {
        SidePanelTest<MixerPanel>::SetUp();
        show(500, h);
    }
    void press(float x, float y, int flags = 0, int clicks = 1)
    {
        // The button follows from the modifier flags, so a caller asks for a right click with the
        // flag alone; release derives it the same way and must be given the same flags.
        const int button = (flags & Mods::rightButtonModifier) != 0 ? 1 : 0;
        window->move(x, y);
        window->press(x, y, button, flags, clicks);
    }
    void release(float x, float y, int flags = 0)
    {
        window->release(x, y, (flags & Mods::rightButtonModifier) != 0 ? 1 : 0, flags);
        // Handles the messages the gesture queued, so that checks after a release see its full
        // effect.
        drain();
    }
    void click(float x, float y, int flags = 0)
    {
        press(x, y, flags);
        release(x, y, flags);
    }
    void drag(float x, float fromY, float toY, int flags = 0)
    {
        // One press, one move and one release make a single gesture, which is expected to leave a
        // single undo entry. The press itself already acts on a fader, so fromY matters as well as
        // toY.
        press(x, fromY, flags);
        window->move(x, toY, flags);
        release(x, toY, flags);
    }
    std::vector<std::string> menuItems()
    {
        // The labels are copied before the menu is dismissed, since the items belong to its
        // window. The list stays empty when no menu is open, and on return none is left to catch
        // the next press.
        std::vector<std::string> labels;
        const auto& windows = pelorin::PopupMenuWindow::getActiveWindows();
        if (!windows.empty())
            for (const auto& item : windows.front()->getItems())
                labels.push_back(item.text);
        pelorin::PopupMenu::dismissAllActiveMenus();
        drain();
        return labels;
    }
    // The fader's y for a level, on strip i's travel.
    static float faderY(double db) { return float(94 + (h - 132) - mixer::faderPosition(db) * (h - 132)); }
    Track& track(int i) { return editor->sequence.audio[std::size_t(i)]; }
    // Names of the undo entries from index `from` on, oldest first. Taking the stack's size at the
    // start of a test keeps entries from the set-up out of the comparison.
    std::vector<std::string> namesSince(std::size_t from)
    {
        std::vector<std::string> names;
        for (std::size_t i = from; i < editor->undoStack.size(); ++i)
            names.push_back(editor->undoStack[i].name);
        return names;
    }
};

TEST_F(MixerTest, FaderAndKnobGestures)
{
    const std::size_t from = editor->undoStack.size();
    // The very top of the travel is +6 dB, its bottom -60 dB.
    click(20, 94);
    EXPECT_EQ(track(0).volume, 6.0);
    click(20, float(94 + h - 132));
    EXPECT_EQ(track(0).volume, -60.0);
    // A drag from 0 dB: 20 px up, and the same with Shift, which moves a fifth as far along the travel.
    editor->perform("Zero", [](Sequence& s) { s.audio[0].volume = 0.0; });
    // 0 dB lies at y 382 - 0.75 * 288 = 166. Twenty pixels of the 288 are 0.069 of the travel, so
    // the plain drag ends near position 0.819 and the Shift drag near 0.764.
    drag(20, faderY(0), faderY(0) - 20);
    const double plain = track(0).volume;
    editor->perform("Zero", [](Sequence& s) { s.audio[0].volume = 0.0; });
    drag(20, faderY(0), faderY(0) - 20, Mods::shiftModifier);
    // Compared as positions, not decibels: the fifth applies to the distance along the travel, and
    // the law between position and level is not linear.
    EXPECT_NEAR(mixer::faderPosition(track(0).volume) - 0.75, (mixer::faderPosition(plain) - 0.75) / 5.0, 1e-9);
    // Beyond the travel it holds at the ends.
    drag(20, faderY(0), -400);
    EXPECT_EQ(track(0).volume, 6.0);

    // The pan knob: one unit per pixel upwards, clamped.
    drag(43, 44, 14);
    EXPECT_EQ(track(0).pan, 30.0);
    // The knob moves relative to the value it had at the press, so it goes back to 0 first; 150
    // pixels upwards would then give 150 and must stop at 100.
    editor->perform("Centre", [](Sequence& s) { s.audio[0].pan = 0.0; });
    drag(43, 44, -106);
    EXPECT_EQ(track(0).pan, 100.0);

    // A drag that began on no control does nothing.
    const Sequence before = editor->sequence;
    // x 80 is inside strip 0 but beside its controls. Comparing the whole sequence also catches a
    // change to some other track.
    drag(80, 200, 100);
    EXPECT_EQ(editor->sequence, before);
    // The master fader moves the master volume.
    const float master = float(mixer::stripX(3) + 20);
    drag(master, faderY(0), faderY(-6));
    // Near -6 dB one pixel of travel is worth about 0.18 dB, so the tolerance allows roughly one
    // pixel.
    EXPECT_NEAR(editor->sequence.master, -6.0, 0.2);

    const auto names = namesSince(from);
    // One name per gesture, however the mouse moved in it; the drag that began on no control is
    // absent. "Zero" and "Centre" are the test's own edits.
    EXPECT_EQ(names, (std::vector<std::string> {"Track Volume", "Track Volume", "Zero", "Track Volume", "Zero", "Track Volume",
                                                "Track Volume", "Track Pan", "Centre", "Track Pan", "Master Volume"}));
}

TEST_F(MixerTest, ButtonsDoubleClicksAndTheirUndoNames)
{
    const std::size_t from = editor->undoStack.size();
    click(20, 70);
    EXPECT_TRUE(track(0).muted);
    // The solo spot of strip 0 moved right by one strip pitch of 90 pixels.
    click(60 + 90, 70);
    EXPECT_TRUE(track(1).solo);
    drag(43, 44, 24);
    // The double click's first click sets the level where it lands, then the double click resets it.
    press(43, 44, 0, 2);
    release(43, 44);
    EXPECT_EQ(track(0).pan, 0.0);
    // y 200 is below the 0 dB mark at 166, so the click leaves a level under 0 dB and the reset
    // that follows has something to change.
    click(20, 200);
    press(20, 200, 0, 2);
    release(20, 200);
    EXPECT_EQ(track(0).volume, 0.0);
    const float master = float(mixer::stripX(3) + 20);
    click(master, 200);
    press(master, 200, 0, 2);
    release(master, 200);
    EXPECT_EQ(editor->sequence.master, 0.0);
    // The press with a click count of two adds its own "Reset" entry after that of the first click
    // or drag, so undoing once brings back the value from before the reset.
    EXPECT_EQ(namesSince(from), (std::vector<std::string> {"Mute Track", "Solo Track", "Track Pan", "Reset Pan", "Track Volume",
                                                            "Reset Volume", "Master Volume", "Reset Volume"}));
    // Undoing down to the starting size must take the button presses back too, not only the
    // levels.
    while (editor->undoStack.size() > from)
        editor->undo();
    EXPECT_FALSE(track(0).muted);
    EXPECT_FALSE(track(1).solo);
}

TEST_F(MixerTest, TheMenuOfTracksAndBuses)
{
    // The menu opens on the press, so its items are read before the button is released.
    press(20, 200, Mods::rightButtonModifier);
    EXPECT_EQ(menuItems(), (std::vector<std::string> {"Track Effects and Sends...", "Add Reverb Bus", "Add Delay Bus"}));
    release(20, 200, Mods::rightButtonModifier);
    // In turn: the gap between strips 0 and 1, the first row below the strips, the margin left of
    // them and the margin above.
    for (const auto& [x, y] : {std::pair {93.0f, 200.0f}, {20.0f, float(h - 6)}, {5.0f, 200.0f}, {20.0f, 3.0f}}) {
        press(x, y, Mods::rightButtonModifier);
        EXPECT_TRUE(menuItems().empty()) << x << "," << y;
        release(x, y, Mods::rightButtonModifier);
    }

    // "Add Reverb Bus" on the master adds the bus and opens its window.
    const float master = float(mixer::stripX(3) + 40);
    press(master, 200, Mods::rightButtonModifier);
    const auto& windows = pelorin::PopupMenuWindow::getActiveWindows();
    ASSERT_FALSE(windows.empty());
    const auto& items = windows.front()->getItems();
    // Checked with ASSERT because the next step triggers by index: item 0 is "Add Reverb Bus" only
    // while the track item is left out.
    ASSERT_EQ(items.size(), 2u) << "no track item on the master";
    windows.front()->triggerItem(0);
    drain();
    release(master, 200, Mods::rightButtonModifier);
    ASSERT_EQ(editor->sequence.buses.size(), 1u);
    EXPECT_EQ(editor->sequence.buses[0].effects.at(0).type, EffectType::reverb);
    auto& modal = pelorin::ModalComponentManager::getInstance();
    ASSERT_GT(modal.getNumModalComponents(), 0);
    auto* dialog = dynamic_cast<pelorin::DialogWindow*>(modal.getModalComponent(0));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Audio Bus");
    auto* chain = dynamic_cast<AudioChainWindow*>(dialog->getContentComponent());
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->title(), "Bus: Reverb");
    // The dialog is modal and would keep the next right click from reaching the panel.
    pelorin::testing::endAllModalStates();

    // Once a bus exists, the track menu lists it between the track's own item and the two that add
    // buses.
    press(20, 200, Mods::rightButtonModifier);
    EXPECT_EQ(menuItems(), (std::vector<std::string> {"Track Effects and Sends...", "Bus: Reverb...", "Add Reverb Bus", "Add Delay Bus"}));
    release(20, 200, Mods::rightButtonModifier);
}

// At a height of 132 or less the travel is gone: no fader and no meters, and nothing divides by it.
TEST_F(MixerTest, WithoutTravelThereIsNoFader)
{
    // The travel is height - 132, so these give 0, -1 and -32: the exact edge, just past it and
    // far past it.
    for (const int height : {132, 131, 100}) {
        panel->setSize(500, height);
        window->frame();
        const Sequence before = editor->sequence;
        const std::size_t entries = editor->undoStack.size();
        drag(20, 95, 90);
        press(20, 95, 0, 2);
        release(20, 95);
        EXPECT_EQ(editor->sequence, before) << height;
        EXPECT_EQ(editor->undoStack.size(), entries) << height;
        // Where the meter would be the strip's own colour shows.
        if (96 < height - 6) {
            EXPECT_EQ(pixel(mixer::stripX(0) + 59, 96), 0xff222222u) << height;
        }
    }
    // Non-finite values from files or agents are neither drawn nor written.
    panel->setSize(500, h);
    editor->perform("Bad", [](Sequence& s) {
        s.audio[0].volume = std::numeric_limits<double>::infinity();
        s.audio[0].pan = -std::numeric_limits<double>::infinity();
    });
    // Painting has to get through an infinite volume and pan without failing.
    window->frame();
    editor->beginLiveEdit("Track Volume");
    // The flag selects the value: false writes the volume, true the pan. Both calls must leave
    // track 1 at its 0.0 values.
    panel->setValue(1, false, std::nan(""));
    panel->setValue(1, true, -std::numeric_limits<double>::infinity());
    editor->endLiveEdit();
    EXPECT_EQ(track(1).volume, 0.0);
    EXPECT_EQ(track(1).pan, 0.0);
    drag(43, 44, 34);
    EXPECT_EQ(track(0).pan, 10.0) << "a drag from a value that cannot be read starts from the centre";
}

TEST_F(MixerTest, MetersReadTheEngineAndRepaintOnlyWhenTheyMove)
{
    using Levels = std::array<MixerPanel::Level, mixer::masterSlot + 1>;
    // Forty tracks: the first 32 have meters, the master keeps its own slot.
    while (editor->sequence.audio.size() < 40)
        editor->addTrack(TrackType::audio);
    // Track and master peaks differ, so a level read from the wrong slot would show.
    const auto setMeters = [this](float left, float right) {
        editor->engine.setPeaksForTesting(left, right);
        for (int k = 0; k < 40; ++k)
            editor->engine.setTrackPeaksForTesting(k, 0.1f, 0.2f);
    };
    setMeters(0.5f, 0.25f);
    panel->timerCallback();
    // A reference, so later checks through it see the levels as they stand after each
    // timerCallback.
    const Levels& shown = panel->shownLevels();
    EXPECT_EQ(shown[mixer::masterSlot], (MixerPanel::Level {0.5f, 0.25f}));
    EXPECT_EQ(shown[31], (MixerPanel::Level {0.1f, 0.2f}));
    EXPECT_EQ(shown[0], (MixerPanel::Level {0.1f, 0.2f}));

    // Unchanged levels: no allocation and nothing to paint.
    window->frame();
    // Counted after the frame, which has already painted the first change; what follows belongs to
    // the second timerCallback alone.
    const std::size_t allocations = lirvo::testing::allocationCount();
    panel->timerCallback();
    EXPECT_EQ(lirvo::testing::allocationCount(), allocations);
    EXPECT_TRUE(window->peer().takeDirtyRegion().isEmpty());
    // A change within 0.001 is not one either.
    setMeters(0.5005f, 0.25f);
    panel->timerCallback();
    EXPECT_TRUE(window->peer().takeDirtyRegion().isEmpty());
    // The stored level stays at the value last painted; it does not creep to 0.5005 without a
    // repaint.
    EXPECT_EQ(shown[mixer::masterSlot].first, 0.5f);
}

TEST_F(MixerTest, MeterBarsFollowTheFaderLaw)
{
    using Levels = std::array<MixerPanel::Level, mixer::masterSlot + 1>;
    // Levels are linear peaks, left then right: 1.0 is 0 dB, 0.5 is -6.02 dB and 0.25 is -12.04
    // dB.
    Levels levels {};
    levels[0] = {1.0f, 0.5f};
    levels[mixer::masterSlot] = {0.25f, 0.0f};
    panel->setShownLevelsForTesting(levels);
    panel->repaint();
    window->frame();
    const int length = h - 132;
    // The top of each bar: 0 dB at three quarters of the travel in red, -6.02 dB in green.
    struct Case {
        int x;
        double db;
        std::uint32_t colour;
    };
    const int left = mixer::stripX(0) + 59, right = mixer::stripX(0) + 68, master = mixer::stripX(3) + 59;
    for (const Case& c : {Case {left, 0.0, 0xffe04040u}, Case {right, 20 * std::log10(0.5), 0xff3fbf5fu},
                          Case {master, 20 * std::log10(0.25), 0xff3fbf5fu}}) {
        // With a travel of 288 the tops fall at y 166, 234 and 263. Sampling one pixel below and
        // two above leaves room for rounding at the edge itself.
        const int top = int(std::lround(94 + length - mixer::faderPosition(c.db) * length));
        EXPECT_EQ(pixel(c.x, top + 1), c.colour) << c.x;
        EXPECT_EQ(pixel(c.x, top - 2), 0xff111111u) << c.x;
    }
    EXPECT_EQ(pixel(mixer::stripX(3) + 68, 94 + length - 1), 0xff111111u) << "a silent channel draws no bar";
}

TEST_F(MixerTest, TheMasterStripIsNamedInTheInterfaceLanguage)
{
    setLanguage(Language::turkish);
    pelorin::Image picture(pelorin::Image::ARGB, panel->getWidth(), panel->getHeight());
    pelorin::testing::RecordingContext context(picture);
    pelorin::Graphics g(context);
    panel->paint(g);
    // English returns before the checks, so the language does not depend on how they end.
    setLanguage(Language::english);
    std::vector<std::string> texts;
    for (const auto& entry : context.log)
        if (entry.kind == "text")
            texts.push_back(entry.text);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Ana"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Master"), texts.end());
}

// Each knob's value is drawn whole beside it and inside its own strip, the longer Turkish words too.
TEST_F(MixerTest, PanValuesStayInsideTheirStrips)
{
    // Full left and full right give the longest texts, such as "Sol100", and 0 gives the word for
    // the centre.
    editor->perform("Pan", [](Sequence& s) {
        s.audio[0].pan = 0.0;
        s.audio[1].pan = -100.0;
        s.audio[2].pan = 100.0;
    });
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        pelorin::Image picture(pelorin::Image::ARGB, panel->getWidth(), panel->getHeight());
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        panel->paint(g);
        // Built while the language under test is still set, because panText follows the current
        // language.
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i)
            expected.push_back(mixer::panText(track(i).pan));
        // Must come before the ASSERT below, which leaves the test at once on failure and would
        // otherwise hand Turkish to the tests after it.
        setLanguage(Language::english);
        for (int i = 0; i < 3; ++i) {
            // Matches the complete text, so a value that was shortened or split over several draws
            // is not found.
            const auto drawn = std::ranges::find(context.log, expected[std::size_t(i)], &pelorin::testing::RecordedFill::text);
            ASSERT_NE(drawn, context.log.end()) << expected[std::size_t(i)] << " drawn whole";
            EXPECT_GT(drawn->glyphBox.x, float(mixer::stripX(i) + 57)) << drawn->text << ": clear of the knob";
            EXPECT_LE(drawn->glyphBox.getRight(), float(mixer::stripX(i) + mixer::stripWidth)) << drawn->text;
        }
    }
}

TEST_F(MixerTest, Picture)
{
    // Gives each strip a different look in one image: muted, soloed with a lowered fader, panned
    // left above 0 dB, and a master at the bottom of its travel.
    editor->perform("Look", [](Sequence& s) {
        s.audio[0].muted = true;
        s.audio[1].solo = true;
        s.audio[1].volume = -12.5;
        s.audio[2].pan = -50.0;
        s.audio[2].volume = 4.0;
        s.master = -60.0;
    });
    std::array<MixerPanel::Level, mixer::masterSlot + 1> levels {};
    levels[0] = {0.9f, 0.4f};
    levels[1] = {0.05f, 0.06f};
    levels[2] = {1.0f, 0.7f};
    levels[mixer::masterSlot] = {0.6f, 0.55f};
    panel->setShownLevelsForTesting(levels);
    panel->repaint();
    window->frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "audio_mixer_three_tracks"), "");
}

} // namespace
} // namespace lirvo::test
