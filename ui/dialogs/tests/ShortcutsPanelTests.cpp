/*
 * Checks the shortcuts panel from its layout and list rows through key capture and mouse clicks to
 * the saved file and its pictures. A key press travels through handleKey(): a capture started with
 * startCapture() either changes panel.workingCopy at once or, when another command holds the key,
 * waits in panel.pending for a confirmation. apply() then hands the bindings to the ShortcutMap
 * and writes the file. A binding that is absent means the command's default key, while an empty
 * one means no key, and many checks depend on that difference. The fixture points the shortcuts
 * file at a scratch folder, so the tests leave the user's own file alone.
 */
#include "ui/dialogs/ShortcutsPanel.h"

#include "model/io/Translate.h"
#include "pelorin/core/File.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/GoldenImage.h"
#include "ui/dialogs/tests/LayoutModels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace lirvo::test {
namespace {

using pelorin::KeyPress;
using pelorin::ModifierKeys;
using Kind = ShortcutsList::RowKind;

// Returns an empty string when the file cannot be opened, which suits its use as the message of a
// failed check.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class ShortcutsPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = std::string(::testing::TempDir()) + "lirvo-shortcuts-" + std::to_string(::getpid());
        // Removes leftovers first, since a process id can come round again after a run that ended
        // early.
        std::system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
        file = folder + "/Shortcuts.json";
        setenv("LIRVO_SHORTCUTS_FILE", file.c_str(), 1);
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise still name the deleted
        // file in later tests.
        unsetenv("LIRVO_SHORTCUTS_FILE");
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    static int count(const ShortcutsPanel& p, Kind kind)
    {
        int n = 0;
        for (const auto& row : p.list.rows)
            n += row.kind == kind ? 1 : 0;
        return n;
    }
    // The list row of a command, by id.
    static int rowOf(const ShortcutsPanel& p, std::string_view id)
    {
        for (int i = 0; i < static_cast<int>(p.list.rows.size()); ++i) {
            const auto& row = p.list.rows[static_cast<std::size_t>(i)];
            // The kind is tested first, so commandIndex is used as an index for command rows
            // alone.
            if (row.kind == Kind::command && ShortcutMap::commands()[static_cast<std::size_t>(row.commandIndex)].id == id)
                return i;
        }
        // Also the answer for a command that exists but is hidden by the search or the filter.
        return -1;
    }
    std::string folder, file;
    // The tests look for edits in panel.workingCopy and read this map after apply().
    ShortcutMap map;
};

TEST_F(ShortcutsPanelTest, LayoutAtTheDefaultSizeAndNoNegativeBoundsAtAnySize)
{
    ShortcutsPanel panel(map);
    // The numbers follow from a panel of 640 x 560: the inner width is 640 - 24 = 616, so the
    // reset button starts at 12 + 616 - 100 = 528. The filter button ends 8 px before it and
    // starts at 528 - 8 - 150 = 370, which leaves 350 px for the search field.
    EXPECT_EQ(panel.resetAllButton.getBounds(), (pelorin::Rectangle<int> {528, 10, 100, 28}));
    EXPECT_EQ(panel.showChangedButton.getBounds(), (pelorin::Rectangle<int> {370, 10, 150, 28}));
    EXPECT_EQ(panel.searchField.getBounds(), (pelorin::Rectangle<int> {12, 10, 350, 28}));
    EXPECT_EQ(panel.viewport.getBounds(), (pelorin::Rectangle<int> {12, 46, 616, 478}));
    EXPECT_EQ(panel.list.getWidth(), 606);
    // The layout steps, written out once more from their description, here and in a python model.
    pelorin::Var sizes = pelorin::Var::array();
    // Steps of 7 and 13 give 143 widths and 77 heights, 11011 sizes in all, including zero and
    // sizes smaller than the margins.
    for (int w = 0; w <= 1000; w += 7)
        for (int h = 0; h <= 1000; h += 13) {
            panel.setSize(w, h);
            // Collects the measured boxes of this size for the comparison with the second model
            // after the loops.
            sizes.append(pelorin::Var::makeObject(
                {{"W", w}, {"H", h},
                 {"placed", pelorin::Var::makeObject({{"reset", boxOf(panel.resetAllButton.getBounds())},
                                                      {"showChanged", boxOf(panel.showChangedButton.getBounds())},
                                                      {"search", boxOf(panel.searchField.getBounds())},
                                                      {"viewport", boxOf(panel.viewport.getBounds())},
                                                      {"listWidth", panel.list.getWidth()}})}}));
            // Each part takes its wish or what is left, whichever is smaller. At a width of 126
            // the inner width is 102: the reset button gets 100, the gap shrinks to 2, and the
            // filter button and search field get nothing.
            const int cw = std::max(w - 24, 0), ch = std::max(h - 20, 0), th = std::min(28, ch), rw = std::min(100, cw);
            const int r = cw - rw - std::min(cw - rw, 8), sw = std::min(r, 150), gap = std::min(ch - th, 8);
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            EXPECT_EQ(panel.resetAllButton.getBounds(), (pelorin::Rectangle<int> {12 + cw - rw, 10, rw, th}));
            EXPECT_EQ(panel.showChangedButton.getBounds(), (pelorin::Rectangle<int> {12 + r - sw, 10, sw, th}));
            EXPECT_EQ(panel.searchField.getWidth(), (r - sw) - std::min(r - sw, 8));
            // 26 px stay free below the viewport. At a height of 52 the inner height is 32, of
            // which the buttons take 28 and the gap 4, so the viewport height is held at 0 instead
            // of going negative.
            EXPECT_EQ(panel.viewport.getBounds(),
                      (pelorin::Rectangle<int> {12, 10 + th + gap, cw, std::max(ch - th - gap - 26, 0)}));
            for (const pelorin::Component* c : {static_cast<const pelorin::Component*>(&panel.resetAllButton),
                                                static_cast<const pelorin::Component*>(&panel.showChangedButton),
                                                static_cast<const pelorin::Component*>(&panel.searchField),
                                                static_cast<const pelorin::Component*>(&panel.viewport)})
                EXPECT_TRUE(c->getWidth() >= 0 && c->getHeight() >= 0 && c->getX() >= 0);
            // The list keeps a usable width even when the viewport has shrunk to nothing.
            EXPECT_GE(panel.list.getWidth(), 200);
        }
    // An empty string means that both models agree on all recorded sizes.
    EXPECT_EQ(disagreementWithLayoutModels(pelorin::Var::makeObject({{"shortcuts", sizes}})), "");
}

TEST_F(ShortcutsPanelTest, RowsByCategorySearchAndFilter)
{
    ShortcutsPanel panel(map);
    std::vector<std::string> headings;
    std::vector<int> perHeading;
    // Commands are counted under the heading last seen, so this relies on the list beginning with
    // a heading.
    for (const auto& row : panel.list.rows) {
        if (row.kind == Kind::heading) {
            headings.push_back(row.text);
            perHeading.push_back(0);
        } else
            ++perHeading.back();
    }
    EXPECT_EQ(headings, (std::vector<std::string> {"Playback", "Navigation", "Marking", "Editing", "Tools", "View", "File"}));
    EXPECT_EQ(perHeading, (std::vector<int> {8, 11, 8, 35, 14, 12, 6}));
    // The heights fit 30 px a command, 28 px a heading and 8 px extra: 94 * 30 + 7 * 28 + 8 =
    // 3024.
    EXPECT_EQ(panel.list.getHeight(), 3024);

    struct Case {
        const char* search;
        int commands;
        int height;
    };
    // The first search text is the left arrow in UTF-8, so the search has to match the caps of a
    // shortcut as well as command names. It finds 3 commands under 2 headings: 90 + 56 + 8 = 154.
    for (const Case& c : {Case {"\xE2\x86\x90", 3, 154}, Case {"ctrl", 30, 1020}, Case {"CTRL", 30, 1020},
                          Case {"no command has this", 0, 68}}) {
        SCOPED_TRACE(c.search);
        panel.searchField.setText(c.search, true);
        EXPECT_EQ(panel.searchText, c.search);
        EXPECT_EQ(count(panel, Kind::command), c.commands);
        EXPECT_EQ(panel.list.getHeight(), c.height);
    }
    // The last search found nothing, and the list then holds one placeholder row of 60 px, which
    // with the 8 px extra gives the 68 above.
    ASSERT_EQ(panel.list.rows.size(), 1u);
    EXPECT_EQ(panel.list.rows[0].height, 60);
    EXPECT_TRUE(panel.list.rows[0].text.empty());
    // "←" lists Playback and Editing commands.
    panel.setSearchText("\xE2\x86\x90");
    EXPECT_EQ(panel.list.rows[0].text, "Playback");
    EXPECT_EQ(count(panel, Kind::heading), 2);

    // Escape in the search field empties it and lists everything again.
    panel.searchField.onEscapePressed();
    EXPECT_EQ(panel.searchText, "");
    EXPECT_EQ(panel.list.getHeight(), 3024);
    panel.showChangedButton.onClick();
    EXPECT_TRUE(panel.showChangedButton.primary);
    // Nothing has been changed yet, so the filter leaves the placeholder row alone.
    EXPECT_EQ(panel.list.getHeight(), 68);
    // Writes past the capture steps, which is why changed() has to be called before the list takes
    // notice.
    panel.workingCopy.bindings.set("undo", "cmd + U");
    panel.changed();
    EXPECT_EQ(count(panel, Kind::command), 1);
}

TEST_F(ShortcutsPanelTest, SearchFoldsLettersBeyondAscii)
{
    // A Turkish interface: "çık" must find labels that begin "Çık".
    static const TranslationTable table {{"Clear Out", "\xC3\x87\xC4\xB1k\xC4\xB1\xC5\x9F\xC4\xB1 Temizle"}};
    // Has to be in place before the search, which compares against the translated labels.
    setTranslationTable(&table);
    ShortcutsPanel panel(map);
    // Begins with the small letter, while the label begins with the capital. Folding ASCII letters
    // alone would leave the two different.
    panel.setSearchText("\xC3\xA7\xC4\xB1k");
    // Taken back before the check, so that later tests see untranslated labels again; rowOf() goes
    // by id and does not need the table.
    setTranslationTable(nullptr);
    EXPECT_NE(rowOf(panel, "clearOut"), -1);
}

TEST(KeyCaps, PartsBecomeCaps)
{
    struct Case {
        const char* text;
        std::vector<std::string> caps;
    };
    // Names match in any letter case, and cmd, command and ctrl share one cap. Repeated parts are
    // not merged, an empty text gives no caps, and a lone ASCII letter is capitalised whereas
    // other letters stay as they are.
    const Case cases[] = {
        {"cmd + shift + left", {"Ctrl", "Shift", "\xE2\x86\x90"}},
        {"shift + delete", {"Shift", "Delete"}},
        {"/", {"/"}},
        {"", {}},
        {"CMD + Command + ctrl", {"Ctrl", "Ctrl", "Ctrl"}},
        {"alt + OPTION", {"Alt", "Alt"}},
        {"Cursor Left + right + cursor right", {"\xE2\x86\x90", "\xE2\x86\x92", "\xE2\x86\x92"}},
        {"up + Cursor Up + down + cursor down", {"\xE2\x86\x91", "\xE2\x86\x91", "\xE2\x86\x93", "\xE2\x86\x93"}},
        {"space + SPACEBAR + return", {"Space", "Space", "Enter"}},
        {"Backspace + escape + home + END", {"Backspace", "Esc", "Home", "End"}},
        {"j + F5", {"J", "F5"}},
        {"\xC3\xA7", {"\xC3\xA7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(keyCaps(c.text), c.caps);
    }
}

TEST_F(ShortcutsPanelTest, KeysFollowTheCaptureAndConfirmationStates)
{
    ShortcutsPanel panel(map);
    const KeyPress o('O');
    // Without a capture or an open question the panel reports the key as not handled.
    EXPECT_FALSE(panel.handleKey(o)); // idle

    panel.startCapture("markIn");
    // The small letter has to meet the conflict with O, the default key of markOut.
    EXPECT_TRUE(panel.handleKey(KeyPress('o')));
    ASSERT_TRUE(panel.pending);
    EXPECT_EQ(panel.pending->command, "markIn");
    EXPECT_EQ(panel.pending->conflictingCommand, "markOut");
    // The question takes the place of the capture, so the two states are not active together.
    EXPECT_EQ(panel.captureCommand, "");
    const int in = rowOf(panel, "markIn");
    // Guards the index of the next line, where the conflict row must follow directly below its
    // command.
    ASSERT_LT(in + 1, static_cast<int>(panel.list.rows.size()));
    EXPECT_EQ(panel.list.rows[static_cast<std::size_t>(in + 1)].kind, Kind::conflict);
    EXPECT_TRUE(panel.handleKey(KeyPress('X'))); // swallowed
    EXPECT_TRUE(panel.pending);
    // Escape cancels the question even with Shift held.
    EXPECT_TRUE(panel.handleKey(KeyPress(KeyPress::escapeKey, ModifierKeys(ModifierKeys::shiftModifier))));
    EXPECT_FALSE(panel.pending);
    // Nothing is stored while the question is open, so cancelling has nothing to undo.
    EXPECT_TRUE(panel.workingCopy.bindings.empty());

    panel.startCapture("markIn");
    panel.handleKey(o);
    EXPECT_TRUE(panel.handleKey(KeyPress(KeyPress::returnKey)));
    EXPECT_EQ(panel.workingCopy.keyFor("markIn"), "O");
    // The losing command gets an explicit empty binding; merely erasing it would bring its default
    // O back and with it the conflict.
    EXPECT_EQ(panel.workingCopy.keyFor("markOut"), "");
    EXPECT_EQ(panel.statusMessage, "\"Mark Out\" no longer has a shortcut.");
    EXPECT_FALSE(panel.pending);

    // A command's own default key takes its binding away; the status stays until a capture starts.
    panel.startCapture("markIn");
    EXPECT_EQ(panel.statusMessage, "");
    panel.handleKey(KeyPress('I'));
    // The entry is erased and not stored as "I", so the command counts as unchanged again.
    EXPECT_FALSE(panel.workingCopy.bindings.contains("markIn"));

    panel.startCapture("markIn");
    // Plain Backspace during a capture removes the shortcut, whereas with Shift it is an ordinary
    // key to be stored.
    panel.handleKey(KeyPress(KeyPress::backspaceKey));
    EXPECT_EQ(panel.workingCopy.bindings.at("markIn"), "");
    EXPECT_EQ(panel.captureCommand, "");
    panel.startCapture("markIn");
    panel.handleKey(KeyPress(KeyPress::backspaceKey, ModifierKeys(ModifierKeys::shiftModifier)));
    EXPECT_EQ(panel.workingCopy.bindings.at("markIn"), "shift + backspace");

    // Control and Command are stored under the same name, so one binding text serves both
    // modifiers.
    for (const int modifier : {ModifierKeys::ctrlModifier, ModifierKeys::commandModifier}) {
        panel.startCapture("markIn");
        panel.handleKey(KeyPress('j', ModifierKeys(modifier)));
        EXPECT_EQ(panel.workingCopy.bindings.at("markIn"), "ctrl + J");
        EXPECT_EQ(keyCaps(panel.workingCopy.keyFor("markIn")), (std::vector<std::string> {"Ctrl", "J"}));
    }

    // A key the framework cannot name would silently remove the shortcut: it is ignored, the capture goes on.
    panel.startCapture("markIn");
    EXPECT_TRUE(panel.handleKey(KeyPress(0)));
    EXPECT_EQ(panel.captureCommand, "markIn");
    EXPECT_EQ(panel.workingCopy.bindings.at("markIn"), "ctrl + J");
    // Escape gives up the capture and leaves the earlier binding in place.
    EXPECT_TRUE(panel.handleKey(KeyPress(KeyPress::escapeKey)));
    EXPECT_EQ(panel.captureCommand, "");
    EXPECT_EQ(panel.workingCopy.bindings.at("markIn"), "ctrl + J");

    panel.resetAllButton.onClick();
    EXPECT_TRUE(panel.workingCopy.bindings.empty());
    EXPECT_EQ(panel.statusMessage, "All shortcuts are back to their defaults.");
}

TEST_F(ShortcutsPanelTest, MouseOnRowsIconsAndConflictButtons)
{
    ShortcutsPanel panel(map);
    pelorin::testing::TestWindow window(panel, 640, 560);
    const auto L = static_cast<float>(panel.list.getWidth());
    // Scrolls the row to 40 px below the top of the viewport, then asks where it really landed,
    // since the scroll position is limited near the ends of the list. 12 and 46 are the viewport's
    // corner in the window, and 15 is half a command row. An offset of 1 aims at the conflict row
    // below the command.
    const auto clickRow = [&](std::string_view id, float x, int offset = 0) {
        const auto& row = panel.list.rows[static_cast<std::size_t>(rowOf(panel, id) + offset)];
        panel.viewport.setViewPosition(0, row.y - 40);
        const int shown = row.y - panel.viewport.getViewPosition().y;
        window.click(12.0f + x, 46.0f + static_cast<float>(shown) + 15.0f);
    };
    // A heading does nothing.
    window.click(100.0f, 46.0f + 10.0f);
    EXPECT_EQ(panel.captureCommand, "");

    clickRow("markIn", 100.0f);
    EXPECT_EQ(panel.captureCommand, "markIn");
    // The click has to move the focus to the list, or the key sent next would not reach the
    // capture.
    EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), &panel.list);
    EXPECT_TRUE(window.key('O'));
    ASSERT_TRUE(panel.pending);
    // The conflict row's Cancel, then again with Reassign.
    clickRow("markIn", L - 98.0f + 40.0f, 1);
    EXPECT_FALSE(panel.pending);
    clickRow("markIn", 100.0f);
    window.key('O');
    // Horizontal targets are measured from the right edge of the list: Reassign begins 196 px and
    // Cancel 98 px before it, and the click lands 40 px inside.
    clickRow("markIn", L - 196.0f + 40.0f, 1);
    EXPECT_EQ(panel.workingCopy.keyFor("markIn"), "O");

    // Remove mark: markIn loses its key; then the reset icon puts it back to the default.
    clickRow("markIn", L - 36.0f + 10.0f);
    EXPECT_EQ(panel.workingCopy.bindings.at("markIn"), "");
    EXPECT_EQ(panel.captureCommand, "");
    clickRow("markIn", L - 66.0f + 10.0f);
    EXPECT_FALSE(panel.workingCopy.bindings.contains("markIn"));
    EXPECT_EQ(panel.workingCopy.keyFor("markIn"), "I");

    // The single row of an empty list, and the space below a short list.
    panel.searchField.setText("no command has this", true);
    window.click(300.0f, 46.0f + 30.0f);
    EXPECT_EQ(panel.captureCommand, "");
    panel.searchField.setText("\xE2\x86\x90", true);
    // The list is 154 px high after this search, so 300 px down lies under its last row.
    window.click(300.0f, 46.0f + 300.0f);
    EXPECT_EQ(panel.captureCommand, "");
}

TEST_F(ShortcutsPanelTest, ApplyWritesExactlyTheBindingsOrSaysItCouldNot)
{
    {
        ShortcutsPanel panel(map);
        panel.startCapture("markIn");
        panel.handleKey(KeyPress('O'));
        panel.handleKey(KeyPress(KeyPress::returnKey));
        EXPECT_TRUE(panel.apply());
        EXPECT_EQ(map.bindings, panel.workingCopy.bindings);
    }
    // Checks two things: the parsed file holds exactly the two changed commands, and its text
    // equals sorted JSON with an indent of two, apart from white space at the end.
    const std::string check = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                              "t=open(sys.argv[1]).read(); "
                              "sys.exit(0 if d=={'markIn':'O','markOut':''} and t.rstrip()==json.dumps(dict(sorted(d.items())),indent=2) else 1)\" '" +
                              file + "'";
    EXPECT_EQ(std::system(check.c_str()), 0) << readFile(file);

    // A folder where the file should be: apply says so and the map still holds the new keys.
    std::system(("rm -f '" + file + "' && mkdir -p '" + file + "'").c_str());
    ShortcutsPanel panel(map);
    // The map holds two bindings from the first part, so finding it empty afterwards shows that
    // apply() passed the reset on although writing failed.
    panel.resetAllButton.onClick();
    EXPECT_FALSE(panel.apply());
    EXPECT_TRUE(map.bindings.empty());
}

TEST_F(ShortcutsPanelTest, Pictures)
{
    ShortcutsPanel panel(map);
    pelorin::testing::TestWindow window(panel, 640, 560);
    window.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/dialogs/shortcuts-default"), "");
    panel.viewport.setViewPosition(0, panel.list.rows[static_cast<std::size_t>(rowOf(panel, "markIn"))].y - 100);
    panel.startCapture("markIn");
    window.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/dialogs/shortcuts-capturing"), "");
    panel.handleKey(KeyPress('O'));
    window.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/dialogs/shortcuts-conflict"), "");
    panel.handleKey(KeyPress(KeyPress::returnKey));
    // Looked up again after Return, because the conflict row is gone and the rows have been made
    // anew.
    const auto& row = panel.list.rows[static_cast<std::size_t>(rowOf(panel, "markIn"))];
    panel.viewport.setViewPosition(0, row.y - 100);
    // Puts the pointer in the middle of the row, so the picture includes the hover look.
    window.move(300.0f, 46.0f + static_cast<float>(row.y - panel.viewport.getViewPosition().y) + 15.0f);
    window.frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/dialogs/shortcuts-changed-hover"), "");
}

} // namespace
} // namespace lirvo::test
