// The track and bus effect-chain window: opened on a stub desktop, typed into and applied as the user does.

#include "ui/audio/AudioChainWindow.h"

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/audio/ParameterChoice.h"
#include "testsupport/GoldenImage.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <cmath>
#include <limits>

namespace lirvo::test {
namespace {

using Window = AudioChainWindow;

// Gives each test a project with three buses and sends to them, opens the chain window through
// showAudioChainWindow, and works its controls by the labels the user sees. The helpers look the
// window up anew at each call, so they follow whichever dialog is open.
class ChainWindowTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        // Must come first: the editor changed below belongs to the base fixture.
        EditingDialogTest::SetUp();
        // The three sends differ, so a level that ends up on the wrong bus shows in its value.
        editor->perform("Buses", [](Sequence& s) {
            s.buses = {AudioBus {"Room", {}, 0.0, false}, AudioBus {"Echo", {}, -3.0, false}, AudioBus {"Hall", {}, 0.0, true}};
            s.audio[0].sends = {-6.0, -12.0, -3.25};
        });
        // The undo depth after the project is filled; tests compare with it to count only the
        // entries they cause themselves.
        entries = editor->undoStack.size();
    }
    static Window* window() { return content<Window>(); }
    void open(bool bus, int index) { showAudioChainWindow(*editor, nullptr, bus, index); }

    // Fields by their label, in the order they are shown.
    static pelorin::TextEditor* fieldAfter(const std::string& label)
    {
        // A field belongs to the label whose line starts 1 px above it. Where several effects show
        // the same label, the first one down the window is returned.
        const Window* w = window();
        for (const auto& b : w->getBindings())
            if (b.text && lineAt(b.text->getY() - 1) == label)
                return b.text.get();
        ADD_FAILURE() << "no field " << label;
        return nullptr;
    }
    static std::string lineAt(int y)
    {
        // Headers are skipped, so a section title is not taken for a field's label.
        for (const auto& line : window()->getContent().lines)
            if (line.y == y && !line.header)
                return line.text;
        return {};
    }
    static std::vector<std::string> headers()
    {
        std::vector<std::string> out;
        for (const auto& line : window()->getContent().lines)
            if (line.header)
                out.push_back(line.text);
        return out;
    }
    // Types into the field as the keyboard does: focus, clear, text input through the dialog's window.
    static void type(pelorin::TextEditor* field, const std::string& text)
    {
        // A failed ASSERT leaves only this helper, not the test that called it; here it stops a
        // label that was not found from being used as a null pointer.
        ASSERT_NE(field, nullptr);
        field->grabKeyboardFocus();
        field->setText("", false);
        if (!text.empty())
            dialog()->getPeer()->handleTextInput(text);
        // Confirms that the input reached this field and was not altered on the way, so a later
        // mismatch comes from how the window reads the text.
        ASSERT_EQ(field->getText(), text);
    }
    static void pickEffect(const std::string& name)
    {
        pelorin::ComboBox& box = window()->getAddEffectBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText(i) == name) {
                // The notification is synchronous: the effect is in the window's working chain
                // when this returns, and callers read the chain at once.
                box.setSelectedId(box.getItemId(i), pelorin::sendNotificationSync);
                return;
            }
        ADD_FAILURE() << name;
    }
    static void clickApply()
    {
        // Calls the button's handler directly, then drains the message loop so that what the click
        // posted has run before the test reads the sequence or opens another window.
        window()->getApplyButton().onClick();
        drain();
    }

    std::size_t entries = 0;
};

// Checks the two conversions between a field's text and its number, without a window.
TEST(ChainWindowNumbers, ParseAndFormat)
{
    struct Parse {
        const char* text;
        double fallback, expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The fallback differs from the expected value wherever a number should be read, so reading a
    // 0 and reading nothing cannot be confused: "0xg" gives 0 although the fallback is 7. Text
    // after the number is ignored, a comma counts as the decimal point, and a number too large or
    // too small for a double counts as unreadable. In "0x1,8" the 8 is eight sixteenths, hence
    // 1.5; in "0x1p+-2" the broken exponent is left out and 1 remains.
    const Parse parses[] = {
        {"-6 dB", 0, -6}, {"  3,5", 0, 3.5}, {"+2", 0, 2}, {"1e3x", 0, 1000}, {"0x10", 0, 16}, {"abc", 7, 7},
        {"", 7, 7}, {"-", 7, 7}, {"--1", 7, 7}, {"nan", 7, 7}, {"inf", 7, 7}, {"-inf", 7, 7}, {"infinity", 7, 7},
        {"1e999", 7, 7}, {"1e-999", 7, 7}, {".5", 0, 0.5},
        // A "0x" that starts no hexadecimal number is the 0 before the x.
        {"0xg", 7, 0}, {"0x.p1", 7, 0}, {"0xp3", 7, 0}, {"-0x", 7, 0}, {"0x1p+-2", 7, 1}, {"0x1,8", 7, 1.5},
    };
    for (const Parse& p : parses)
        EXPECT_EQ(parseNumber(p.text, p.fallback), p.expected) << p.text;

    struct Format {
        double value;
        const char* expected;
    };
    // Whole numbers show no decimals and others show two. A value within a tiny distance of a
    // whole number counts as whole, so 2.999999999999 reads "3", and a tiny negative one reads "0"
    // without a minus sign.
    const Format formats[] = {{-6, "-6"}, {0, "0"}, {-6.5, "-6.50"}, {-0.0000000001, "0"}, {2.999999999999, "3"},
                              {-3.25, "-3.25"}, {inf, "inf"}, {-inf, "-inf"}};
    for (const Format& f : formats)
        EXPECT_EQ(formatNumber(f.value), f.expected) << f.value;
    // Beyond the exact integers and for NaN the integer path is not taken (UBSan watches the casts).
    EXPECT_EQ(formatNumber(1e300).substr(0, 4), "1000");
    // 9.3e18 is just above the largest 64-bit signed integer, about 9.22e18, so it must take the
    // path with two decimals.
    EXPECT_EQ(formatNumber(9.3e18), "9300000000000000000.00");
    EXPECT_EQ(formatNumber(std::nan("")), "nan");
}

// Pins the window's geometry, the order of the effect list and how the bottom row gives way in a
// narrow window.
TEST_F(ChainWindowTest, LayoutAndTheAddList)
{
    open(true, 0);
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(dialog()->getName(), "Audio Bus");
    Window& w = *window();
    EXPECT_EQ(w.getWidth(), 480);
    EXPECT_EQ(w.getHeight(), 600);
    // The list, the viewport and Apply all end at x 464, which leaves a 16 px margin in the 480 px
    // window; Cancel ends 8 px before Apply.
    EXPECT_EQ(w.getAddEffectBox().getBounds(), (pelorin::Rectangle<int> {284, 10, 180, 24}));
    EXPECT_EQ(w.getViewport().getBounds(), (pelorin::Rectangle<int> {16, 44, 448, 504}));
    EXPECT_EQ(w.getApplyButton().getBounds(), (pelorin::Rectangle<int> {364, 560, 100, 28}));
    EXPECT_EQ(w.getCancelButton().getBounds(), (pelorin::Rectangle<int> {266, 560, 90, 28}));
    EXPECT_EQ(w.getDeleteBusButton().getBounds(), (pelorin::Rectangle<int> {16, 560, 110, 28}));
    EXPECT_TRUE(w.getDeleteBusButton().isVisible());
    EXPECT_EQ(w.title(), "Bus: Room");

    std::vector<std::string> items;
    for (int i = 0; i < w.getAddEffectBox().getNumItems(); ++i)
        items.push_back(w.getAddEffectBox().getItemText(i));
    EXPECT_EQ(items, (std::vector<std::string> {"Gain", "Parametric EQ", "Dynamics (Compressor)", "DeNoise", "DeEsser",
                                                "Hard Limiter", "Reverb", "Delay", "Chorus / Flanger", "Phaser",
                                                "Saturation", "Noise Gate"}));
    EXPECT_EQ(w.getAddEffectBox().textWhenNothingSelected, "Add Effect...");
    pickEffect("Reverb");
    EXPECT_EQ(w.getAddEffectBox().getSelectedId(), 0) << "the list shows Add Effect... again";
    EXPECT_EQ(headers(), (std::vector<std::string> {"Bus", "1. Reverb"}));
    pelorin::testing::endAllModalStates();

    // A narrow window shrinks the buttons, never below nothing.
    Window narrow(*editor, true, 0);
    // At 150 px Apply keeps its 100 px and starts at 34. Cancel ends 8 px before that, at 26, and
    // has 10 px left after the 16 px margin, which leaves nothing for Delete Bus. At 20 px even
    // Apply has no room.
    narrow.setSize(150, 200);
    EXPECT_EQ(narrow.getApplyButton().getBounds(), (pelorin::Rectangle<int> {34, 160, 100, 28}));
    EXPECT_EQ(narrow.getCancelButton().getWidth(), 10);
    EXPECT_EQ(narrow.getDeleteBusButton().getWidth(), 0);
    narrow.setSize(20, 200);
    EXPECT_EQ(narrow.getApplyButton().getWidth(), 0);
}

// Types each text into the first send and checks the level that Apply stores.
TEST_F(ChainWindowTest, TypedSendsAreStoredAsTheMixReadsThem)
{
    struct Case {
        const char* typed;
        double stored; // -60: off, which the editor drops from the end of the list
    };
    // Text that is no finite number turns the send off, and numbers are held to -60 … 12: "-70"
    // becomes -60 and "20" becomes 12.
    const Case cases[] = {
        {"", -60}, {"-", -60}, {"off", -60}, {"OFF", -60}, {"abc", -60}, {"-70", -60}, {"20", 12}, {"3,5", 3.5},
        {"-6 dB", -6}, {"nan", -60}, {"inf", -60}, {"-inf", -60}, {"1e999", -60},
    };
    for (const Case& c : cases) {
        open(false, 0);
        type(fieldAfter("Room"), c.typed);
        clickApply();
        const auto& sends = editor->sequence.audio[0].sends;
        // An off send at the front stays in the list as -60, because a send finds its bus by
        // position; dropping it would move the other two levels to the wrong buses.
        ASSERT_EQ(sends.size(), 3u) << c.typed;
        EXPECT_EQ(sends[0], c.stored) << c.typed;
        EXPECT_EQ(sends[1], -12.0) << c.typed;
    }
    EXPECT_EQ(editor->undoStack.back().name, "Track Effects");
}

TEST_F(ChainWindowTest, SendsShowOffAsEmptyAndATrackWithoutBusesShowsTheNotice)
{
    // -59.97 is just above the off level: the field shows it as empty, and Apply then stores
    // exactly -60.
    editor->perform("Sends", [](Sequence& s) { s.audio[0].sends = {-59.97, -12.0, -3.25}; });
    open(false, 0);
    EXPECT_EQ(dialog()->getName(), "Track Effects and Sends");
    EXPECT_EQ(window()->title(), "Track Effects: A1");
    EXPECT_FALSE(window()->getDeleteBusButton().isVisible());
    EXPECT_EQ(fieldAfter("Room")->getText(), "");
    EXPECT_EQ(fieldAfter("Echo")->getText(), "-12");
    EXPECT_EQ(fieldAfter("Hall")->getText(), "-3.25");
    EXPECT_EQ(lineAt(0), "No effects. Add one with the list above.");
    clickApply();
    EXPECT_EQ(editor->sequence.audio[0].sends, (std::vector<double> {-60.0, -12.0, -3.25}));

    // With no bus and no stored send, the window shows its notice in place of the fields, and
    // Apply must not make up any sends.
    editor->perform("No buses", [](Sequence& s) { s.buses.clear(); s.audio[1].sends.clear(); });
    open(false, 1);
    EXPECT_EQ(headers(), (std::vector<std::string> {"Sends (dB, after the fader; empty: off)"}));
    EXPECT_EQ(lineAt(56), "No buses. Add one in Sequence > Audio Buses.");
    clickApply();
    EXPECT_TRUE(editor->sequence.audio[1].sends.empty());
}

// On a track the effect blends into the sound; a bus receives a copy of sound the track already
// plays dry, so the Mix starts at 100 there.
TEST_F(ChainWindowTest, TimeEffectsStartWetOnABusOnly)
{
    struct Case {
        const char* name;
        double onTrack, onBus;
    };
    const Case cases[] = {{"Reverb", 30, 100}, {"Delay", 30, 100}, {"Chorus / Flanger", 50, 100}, {"Phaser", 50, 100}};
    for (const bool bus : {false, true}) {
        open(bus, 1);
        for (const Case& c : cases)
            pickEffect(c.name);
        pickEffect("Saturation");
        const auto& effects = window()->workingEffects();
        ASSERT_EQ(effects.size(), 5u);
        for (std::size_t i = 0; i < 4; ++i) {
            const auto& params = effectInfo(effects[i].type).params;
            // The Mix is found by its name, so the test does not depend on where each effect keeps
            // it among its parameters.
            for (std::size_t p = 0; p < params.size(); ++p) {
                if (params[p].name == "Mix") {
                    EXPECT_EQ(effects[i].params[p].value, bus ? cases[i].onBus : cases[i].onTrack) << cases[i].name;
                }
            }
        }
        // Saturation, the control case, keeps its catalogue defaults on the track and on the bus.
        EXPECT_EQ(effects[4], makeEffect(EffectType::saturation));
        clickApply();
    }
    // The loop applies the track first and the bus second, so the bus's entry is on top of the
    // undo stack.
    EXPECT_EQ(editor->undoStack.back().name, "Audio Bus");
    EXPECT_EQ(editor->undoStack[editor->undoStack.size() - 2].name, "Track Effects");
}

TEST_F(ChainWindowTest, TypedValuesSurviveAddingAndRemovingAndRemoveRenumbers)
{
    open(true, 0);
    pickEffect("Gain");
    pickEffect("Reverb");
    pickEffect("Delay");
    type(fieldAfter("Name"), "Plate");
    type(fieldAfter("Return Level (dB)"), "-4,5");
    type(fieldAfter("Mix (%)"), "150"); // the Reverb's, the first Mix shown
    // Adding an effect first takes in what the fields hold and then shows it again, which is why
    // the texts below come back normalised: "-4,5" as "-4.50".
    pickEffect("Phaser");
    EXPECT_EQ(fieldAfter("Name")->getText(), "Plate");
    EXPECT_EQ(fieldAfter("Return Level (dB)")->getText(), "-4.50");
    EXPECT_EQ(fieldAfter("Mix (%)")->getText(), "100") << "150 clamps to the range 0 … 100";
    type(fieldAfter("Mix (%)"), "nan");

    // Remove the first of four: the rest are numbered from 1, and the Remove button outlives its own click.
    const FlatButton* first = window()->getRemoveButtons().front().get();
    // Removing the Gain also takes in the fields. The "nan" typed just before cannot be read, so
    // the Mix stays at the 100 it was clamped to.
    first->onClick();
    EXPECT_EQ(headers(), (std::vector<std::string> {"Bus", "1. Reverb", "2. Delay", "3. Phaser"}));
    EXPECT_EQ(fieldAfter("Mix (%)")->getText(), "100") << "an unreadable number keeps the value";
    drain();
    clickApply();
    const AudioBus& bus = editor->sequence.buses[0];
    EXPECT_EQ(bus.name, "Plate");
    EXPECT_EQ(bus.volume, -4.5);
    ASSERT_EQ(bus.effects.size(), 3u);
    EXPECT_EQ(bus.effects[0].type, EffectType::reverb);

    // An empty name keeps the old one; the mute switch is read.
    open(true, 0);
    type(fieldAfter("Name"), "");
    // A bus's bindings begin with its name and return level; the mute switch is the third.
    auto* mute = window()->getBindings()[2].toggle.get();
    ASSERT_NE(mute, nullptr);
    // Set without a notification, so Apply has to read the state from the switch itself.
    mute->setToggleState(true, pelorin::dontSendNotification);
    clickApply();
    EXPECT_EQ(editor->sequence.buses[0].name, "Plate");
    EXPECT_TRUE(editor->sequence.buses[0].muted);
}

TEST_F(ChainWindowTest, ChoiceValuesAreShownAndStoredByTheirItem)
{
    // The DeNoise's "Hum" is a choice of three; a two-item choice is found in the catalogue.
    const auto findChoice = [](std::size_t minItems, std::size_t maxItems) -> std::pair<EffectType, std::size_t> {
        // Looks for the first audio effect with a choice of the wanted number of items; motion as
        // the result means that none was found.
        for (const EffectInfo& info : effectCatalogue())
            if (!info.video && !info.builtIn)
                for (std::size_t i = 0; i < info.params.size(); ++i)
                    if (const auto& c = info.params[i].choices) {
                        // Items are separated by bars, so "Split|Wide" has one bar and two items.
                        const std::size_t items = std::size_t(std::count(c->begin(), c->end(), '|')) + 1;
                        if (items >= minItems && items <= maxItems)
                            return {info.type, i};
                    }
        return {EffectType::motion, 0};
    };
    const auto [three, threeAt] = findChoice(3, 100);
    const auto [two, twoAt] = findChoice(2, 2);
    ASSERT_NE(three, EffectType::motion);
    struct Case {
        EffectType type;
        std::size_t param;
        double value;
        int shownId; // 0: no item
        double stored;
    };
    // An item's id is its index plus 1: 1.6 rounds to index 2, shows id 3 and is stored as 2. For
    // the three-item choice, -1, NaN and 1e300 select nothing and are stored as 0.
    const Case cases[] = {{three, threeAt, 1.6, 3, 2.0}, {three, threeAt, -1.0, 0, 0.0}, {three, threeAt, 0.0, 1, 0.0},
                          {three, threeAt, std::nan(""), 0, 0.0}, {three, threeAt, 1e300, 0, 0.0}};
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // 7 is a plausible index that a two-item choice does not have. Its id would be 8; no item is
    // shown, yet the value is kept as it was.
    if (two != EffectType::motion)
        all.push_back({two, twoAt, 7.0, 8, 7.0});
    for (const Case& c : all) {
        editor->perform("Set", [&c](Sequence& s) {
            Effect e = makeEffect(c.type);
            e.params[c.param].value = c.value;
            s.audio[2].effects = {e};
        });
        open(false, 2);
        const pelorin::ComboBox* box = nullptr;
        for (const auto& b : window()->getBindings())
            if (b.param == std::int32_t(c.param) && b.choice)
                box = b.choice.get();
        ASSERT_NE(box, nullptr);
        // The box may hold an id that no item has, so the id counts as shown only if an item with
        // it exists. The expected 8 is turned into 0 to match.
        EXPECT_EQ(box->indexOfItemId(box->getSelectedId()) >= 0 ? box->getSelectedId() : 0, c.shownId == 8 ? 0 : c.shownId)
            << c.value;
        EXPECT_EQ(box->getText().empty(), c.shownId == 0 || c.shownId == 8) << c.value;
        clickApply();
        EXPECT_EQ(editor->sequence.audio[2].effects[0].params[c.param].value, c.stored) << c.value;
    }
}

// The window keeps a choice no item has (from a file or an agent); the effect's device reads it as its
// last item.
TEST_F(ChainWindowTest, AKeptOutOfRangeChoiceReachesTheDeviceAsItsLastItem)
{
    editor->perform("Set", [](Sequence& s) {
        Effect e = makeEffect(EffectType::deEsser);
        e.params[3].value = 7.0; // "Mode": Split|Wide
        s.audio[2].effects = {e};
    });
    open(false, 2);
    clickApply();
    const double kept = editor->sequence.audio[2].effects[0].params[3].value;
    EXPECT_EQ(kept, 7.0);
    // A choice with the same two items as the Mode takes the kept 7 to its normalised form and
    // back; the result is the last index, 1.
    const pelorin::ParameterChoice mode("mode", "Mode", {"Split", "Wide"}, 0);
    EXPECT_EQ(mode.indexFromNormalised(mode.toNormalised(float(kept))), 1);
}

// Each way out is tried after an effect was added and a send retyped from -6 to 0, so anything
// written by mistake would show in the sequence.
TEST_F(ChainWindowTest, CancelEscapeAndTheCloseButtonChangeNothing)
{
    for (const Dismissal how : {Dismissal::cancel, Dismissal::escapeOffTheFields, Dismissal::closeButton}) {
        const Sequence before = editor->sequence;
        open(false, 0);
        pickEffect("Gain");
        type(fieldAfter("Room"), "0");
        switch (how) {
        case Dismissal::cancel: window()->getCancelButton().onClick(); break;
        case Dismissal::closeButton: dialog()->getPeer()->handleCloseRequest(); break;
        case Dismissal::escapeOffTheFields:
            // The focus leaves the text field first, so that Escape is pressed with the effect
            // list focused.
            window()->getAddEffectBox().grabKeyboardFocus();
            press(pelorin::KeyPress::escapeKey);
            break;
        }
        drain();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(editor->sequence, before);
        // Not even an undo entry without a change may be left behind.
        EXPECT_EQ(editor->undoStack.size(), entries);
    }
}

TEST_F(ChainWindowTest, DeleteBusKeepsEveryOtherSendOnItsBus)
{
    open(true, 1);
    window()->getDeleteBusButton().onClick();
    drain();
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_EQ(editor->sequence.buses.size(), 2u);
    EXPECT_EQ(editor->sequence.buses[1].name, "Hall");
    // Echo's -12 goes with its bus, and Hall's -3.25 moves from place 2 to place 1 along with
    // Hall.
    EXPECT_EQ(editor->sequence.audio[0].sends, (std::vector<double> {-6.0, -3.25}));
    EXPECT_EQ(editor->undoStack.back().name, "Delete Bus");
    // The bus and its sends go in a single entry, so one undo brings back both.
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
}

// The loop runs while the window is open: an agent may reorder or remove tracks and buses meanwhile.
TEST_F(ChainWindowTest, ApplyAndDeleteFindTheirTargetAgain)
{
    // The track moved: Apply writes the track it opened on, its sends onto the buses they were typed for.
    open(false, 0);
    pickEffect("Gain");
    type(fieldAfter("Room"), "-1");
    type(fieldAfter("Hall"), "-2");
    // The edit is made while the window is open: the track it shows is now second, Hall and Room
    // have changed places, and Echo is gone.
    editor->perform("Agent", [](Sequence& s) {
        std::swap(s.audio[0], s.audio[1]);
        std::swap(s.buses[0], s.buses[2]); // Hall, Echo, Room
        s.buses.erase(s.buses.begin() + 1); // Hall, Room
    });
    clickApply();
    EXPECT_TRUE(editor->sequence.audio[0].effects.empty());
    ASSERT_EQ(editor->sequence.audio[1].effects.size(), 1u);
    EXPECT_EQ(editor->sequence.audio[1].name, "A1");
    // Typed as Room -1 and Hall -2, stored in the new bus order Hall, Room. The level shown for
    // Echo has no bus left and is dropped.
    EXPECT_EQ(editor->sequence.audio[1].sends, (std::vector<double> {-2.0, -1.0}));

    // The bus was changed elsewhere: neither Apply nor Delete Bus touches another one.
    const auto barrier = editor->undoStack.size();
    for (const bool remove : {false, true}) {
        open(true, 0);
        type(fieldAfter("Name"), "Mine");
        // The lower volume makes the bus differ from the one the window opened on, so the window
        // can no longer tell that it is the same bus.
        editor->perform("Agent", [](Sequence& s) { s.buses[0].volume -= 1.0; });
        const Sequence before = editor->sequence;
        if (remove)
            window()->getDeleteBusButton().onClick();
        else
            window()->getApplyButton().onClick();
        drain();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(editor->sequence, before) << remove;
    }
    // Two rounds with one edit each; a refused Apply or Delete Bus adds no entry.
    EXPECT_EQ(editor->undoStack.size(), barrier + 2) << "only the agent's edits";

    // A bus that moved but is unchanged is found where it went.
    open(true, 1); // Room
    // Room moves from place 1 to place 0 unchanged. Deleting by the old index would remove Hall
    // instead.
    editor->perform("Agent", [](Sequence& s) { std::swap(s.buses[0], s.buses[1]); });
    window()->getDeleteBusButton().onClick();
    drain();
    ASSERT_EQ(editor->sequence.buses.size(), 1u);
    EXPECT_EQ(editor->sequence.buses[0].name, "Hall");

    // Indices that name nothing: no title, and Apply and Delete Bus change nothing.
    for (const int bad : {-1, 9}) {
        // -1 and 9 lie before and beyond both lists, so neither a track nor a bus may be read
        // through them.
        for (const bool bus : {false, true}) {
            Window w(*editor, bus, bad);
            EXPECT_EQ(w.title(), "") << bad;
            EXPECT_TRUE(w.workingEffects().empty());
        }
        const Sequence before = editor->sequence;
        open(true, bad);
        window()->getDeleteBusButton().onClick();
        drain();
        open(false, bad);
        clickApply();
        EXPECT_EQ(editor->sequence, before);
    }
}

// Compares the drawn window with stored images for a bus, a track with effects and sends, and a
// track with nothing to list.
TEST_F(ChainWindowTest, Pictures)
{
    // A bus with a Reverb, and a track with two effects and three sends.
    editor->perform("Chains", [](Sequence& s) {
        Effect reverb = makeEffect(EffectType::reverb);
        s.buses[0].effects = {reverb};
        s.audio[0].effects = {makeEffect(EffectType::gain), makeEffect(EffectType::deNoise)};
    });
    struct Case {
        bool bus;
        const char* golden;
    };
    for (const Case c : {Case {true, "audio_chain_bus_reverb"}, Case {false, "audio_chain_track_two_effects"}}) {
        // Built directly on the editor, without the dialog around it, and shown at the 480 × 600
        // that the dialog gives it, so the images hold the window's content alone.
        Window w(*editor, c.bus, 0);
        pelorin::testing::TestWindow shown(w, 480, 600);
        shown.frame();
        EXPECT_EQ(lirvo::testing::compareWithGolden(shown.image(), c.golden), "");
    }
    // Nothing to list: both notices read to their end.
    editor->perform("No buses", [](Sequence& s) { s.buses.clear(); });
    // The second track was given no effects, and the buses are gone by now, so both notices appear
    // in one picture.
    Window empty(*editor, false, 1);
    pelorin::testing::TestWindow shown(empty, 480, 600);
    shown.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(shown.image(), "audio_chain_track_empty"), "");
}

} // namespace
} // namespace lirvo::test
