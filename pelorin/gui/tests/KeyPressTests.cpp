/*
 * Checks how key presses are parsed from text, printed, built from native key ids and tracked
 * while held. Parsing and printing are tested by a table of cases and then by a full sweep over
 * native ids and modifier sets, whose text is compared with the output of a python script. The
 * same sweep is repeated under a Turkish locale, where letter case folds differently. The held-key
 * list is static state shared by the whole process, so its test clears it at both ends.
 */
#include "pelorin/gui/KeyPress.h"
#include "testsupport/CommaLocale.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

constexpr int shift = ModifierKeys::shiftModifier, ctrl = ModifierKeys::ctrlModifier, alt = ModifierKeys::altModifier,
              cmd = ModifierKeys::commandModifier;

// One text with the key it must parse to. The printed form is the normalised one, so it often
// differs from the text, and it is empty when no key was found.
struct DescriptionCase {
    const char* text;
    int code;
    int modifiers;
    const char* printed;
};

// Case and spacing do not matter, and the words for ctrl and command both set both flags. Function
// keys count up from F1 at 0x10201, so F4 is 0x10204 and F12 is 0x1020C; numbers outside 1 to 12
// give no key, even when they overflow an int. Of several single characters the first wins, while
// a key name beats a character wherever it stands. A plus sign is both the separator and a key.
const DescriptionCase descriptionCases[] = {
    {"cmd + shift + Z", 'Z', shift | ctrl | cmd, "ctrl + shift + Z"},
    {"cmd + shift + z", 'Z', shift | ctrl | cmd, "ctrl + shift + Z"},
    {"CMD + SHIFT + Z", 'Z', shift | ctrl | cmd, "ctrl + shift + Z"},
    {"control+shift+Z", 'Z', shift | ctrl | cmd, "ctrl + shift + Z"},
    {"command + option + x", 'X', alt | ctrl | cmd, "ctrl + alt + X"},
    {"  alt  +  F4 ", 0x10204, alt, "alt + F4"},
    {"shift + space", ' ', shift, "shift + space"},
    {"page down", KeyPress::pageDownKey, 0, "page down"},
    {"Page Up", KeyPress::pageUpKey, 0, "page up"},
    {"F5", 0x10205, 0, "F5"},
    {"f5", 0x10205, 0, "F5"},
    {"F12", 0x1020C, 0, "F12"},
    {"F13", 0, 0, ""},
    {"F0", 0, 0, ""},
    {"F2147483648", 0, 0, ""},
    {"F99999999999999999999", 0, 0, ""},
    {"ctrl++", '+', ctrl | cmd, "ctrl + +"},
    {"ctrl + +", '+', ctrl | cmd, "ctrl + +"},
    {"+", '+', 0, "+"},
    {"a + b", 'A', 0, "A"},
    {"a + tab", KeyPress::tabKey, 0, "tab"},
    {"tab + a", KeyPress::tabKey, 0, "tab"},
    {"home + end", KeyPress::endKey, 0, "end"}, // a later name replaces an earlier one
    {"banana", 0, 0, ""},
    {"", 0, 0, ""},
    {"shift", 0, shift, ""},
    {"meta + K", 'K', 0, "K"}, // no word for meta
    {"insert", KeyPress::insertKey, 0, "insert"},
    {"cmd + delete", KeyPress::deleteKey, ctrl | cmd, "ctrl + delete"},
    {"\xC3\xA9", 0, 0, ""}, // one character, but not one ASCII byte
};

TEST(KeyDescriptions, ParseAndPrint)
{
    for (const DescriptionCase& c : descriptionCases) {
        const KeyPress k = KeyPress::fromDescription(c.text);
        EXPECT_EQ(k.getKeyCode(), c.code) << '"' << c.text << '"';
        EXPECT_EQ(k.getModifiers().getRawFlags(), c.modifiers) << '"' << c.text << '"';
        // A description names a key and not typed text, so the character stays 0.
        EXPECT_EQ(k.getTextCharacter(), 0);
        EXPECT_EQ(k.getTextDescription(), c.printed) << '"' << c.text << '"';
    }
}

TEST(KeyDescriptions, CtrlOrCommandAlonePrintsAsCtrl)
{
    // Keys made by hand may carry one of the two flags; on this platform both mean the Ctrl key.
    for (const int flags : {ctrl, cmd, ctrl | cmd})
        EXPECT_EQ(KeyPress('Z', ModifierKeys(flags | shift), 0).getTextDescription(), "ctrl + shift + Z") << flags;
    EXPECT_EQ(KeyPress::fromDescription("ctrl + Z"), KeyPress::fromDescription("cmd + Z"));
}

TEST(KeyDescriptions, CodesOutsideEveryTablePrintAsNumbers)
{
    EXPECT_EQ(KeyPress(0x1000A).getTextDescription(), "#65546");
    // 0x10201 + 12 is 66061, one past F12, so it has no name and prints as its decimal code.
    EXPECT_EQ(KeyPress(0x10201 + 12).getTextDescription(), "#66061");
    EXPECT_EQ(KeyPress('Q', ModifierKeys(ctrl)).getTextDescription(), "ctrl + Q") << "ctrl alone, made elsewhere";
    EXPECT_EQ(KeyPress().getTextDescription(), "");
}

// Everything the view can report, printed and parsed, against a transcription of the tables in python.
std::string describeEveryNativeKey()
{
    std::ostringstream out;
    // Covers 81 ids with 16 modifier sets, 1296 lines in all. Meta is left out because it has no
    // word and would be lost when the text is parsed again.
    for (int id = 0; id <= 80; ++id)
        for (int mask = 0; mask < 16; ++mask) {
            ModifierState m;
            m.shift = (mask & 1) != 0;
            m.ctrl = (mask & 2) != 0;
            m.alt = (mask & 4) != 0;
            m.cmd = (mask & 8) != 0;
            const KeyPress k = KeyPress::fromNativeKey(id, m);
            // The code is printed in hex, the rest in decimal; std::dec is needed because std::hex
            // stays set on the stream.
            out << id << ' ' << mask << ' ' << std::hex << k.getKeyCode() << std::dec << ' '
                << k.getModifiers().getRawFlags() << ' ' << k.getTextDescription() << '\n';
            // A valid key must survive printing and parsing unchanged. An id without a key must
            // give the default KeyPress, with no modifiers left in it.
            if (k.isValid())
                EXPECT_EQ(KeyPress::fromDescription(k.getTextDescription()), k) << k.getTextDescription();
            else
                EXPECT_EQ(k, KeyPress()) << "id " << id;
        }
    return out.str();
}

TEST(NativeKeys, EveryIdAndModifierSetMatchesThePythonTranscription)
{
    const auto judge = lirvo::testing::runProcess(
        {lirvo::testing::python3(), std::string(GUI_TEST_DATA_DIR) + "/key_descriptions.py"});
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    // Compared as one text, so a change to the line format above needs the same change in the
    // script.
    EXPECT_EQ(describeEveryNativeKey(), judge.out);
}

TEST(NativeKeys, MetaIsKeptButHasNoWord)
{
    ModifierState m;
    m.meta = true;
    // Letter ids start at 38 for A, so K is 38 + 10 = 48.
    const KeyPress k = KeyPress::fromNativeKey(38 + ('K' - 'A'), m);
    EXPECT_EQ(k.getModifiers().getRawFlags(), ModifierKeys::metaModifier);
    EXPECT_EQ(k.getTextDescription(), "K");
    // Ids without a key, negative ones included, give an empty KeyPress even while meta is held.
    EXPECT_EQ(KeyPress::fromNativeKey(0, m), KeyPress());
    EXPECT_EQ(KeyPress::fromNativeKey(76, m), KeyPress());
    EXPECT_EQ(KeyPress::fromNativeKey(-1, m), KeyPress());
}

TEST(NativeKeys, ATurkishLocaleFoldsCaseLikeC)
{
    // Must be taken before the locale is switched, as the reference for the second sweep.
    const std::string underC = describeEveryNativeKey();
    lirvo::testing::CommaLocale turkish("tr_TR");
    if (!turkish.active())
        GTEST_SKIP() << "no Turkish locale could be made";
    EXPECT_EQ(describeEveryNativeKey(), underC);
    EXPECT_EQ(KeyPress::fromDescription("SHIFT + I"), KeyPress('I', ModifierKeys(shift)));
    EXPECT_EQ(KeyPress::fromDescription("ctrl + i"), KeyPress('I', ModifierKeys(ctrl | cmd)));
    EXPECT_EQ(KeyPress::fromDescription("INSERT"), KeyPress(KeyPress::insertKey));
    EXPECT_EQ(KeyPress::fromDescription("F2147483648").getKeyCode(), 0);
}

TEST(PressedKeys, LettersFoldAndListsHoldNoDuplicates)
{
    KeyPress::clearKeyStates();
    KeyPress::recordKeyState('a', true);
    // The same key in the other case must not add a second entry, or the single release below
    // would leave one behind.
    KeyPress::recordKeyState('A', true);
    EXPECT_TRUE(KeyPress::isKeyCurrentlyDown('A'));
    EXPECT_TRUE(KeyPress::isKeyCurrentlyDown('a'));
    KeyPress::recordKeyState('a', false);
    EXPECT_FALSE(KeyPress::isKeyCurrentlyDown('A')) << "one release undoes both presses";
    KeyPress::recordKeyState(KeyPress::F1Key, true);
    // Releasing a key that was never pressed must leave the others held.
    KeyPress::recordKeyState(KeyPress::F1Key + 1, false);
    EXPECT_TRUE(KeyPress::isKeyCurrentlyDown(KeyPress::F1Key));
    KeyPress::clearKeyStates();
    EXPECT_FALSE(KeyPress::isKeyCurrentlyDown(KeyPress::F1Key));
}

} // namespace
