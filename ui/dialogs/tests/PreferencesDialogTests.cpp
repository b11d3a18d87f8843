/*
 * Tests the preferences dialog from typed text to the editor's settings, the saved files and the
 * messages shown on failure. The fixture points two environment variables at a scratch folder, so
 * the dialog's saves can be read back there. Tests reach the form's controls by row number, press
 * OK or Cancel, and then check the editor, the shortcut map and the files separately, because a
 * setting can be applied even when its save fails. Others cover focus, layout and the two tabs.
 */
#include "ui/dialogs/PreferencesDialog.h"

#include "editor/Preferences.h"
#include "testsupport/CommaLocale.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace lirvo::test {
namespace {

class PreferencesDialogTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        EditingDialogTest::SetUp();
        // Must be set before a dialog is opened, so that it works on files in the scratch folder
        // and not on those of the user running the tests.
        setenv("LIRVO_PREFS_FILE", prefsFile().getPath().c_str(), 1);
        setenv("LIRVO_SHORTCUTS_FILE", shortcutsFile().getPath().c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process; left set, these paths would carry over to
        // tests that run later.
        unsetenv("LIRVO_PREFS_FILE");
        unsetenv("LIRVO_SHORTCUTS_FILE");
        EditingDialogTest::TearDown();
    }
    pelorin::File prefsFile() const { return folder.file("prefs/Preferences.json"); }
    pelorin::File shortcutsFile() const { return folder.file("Shortcuts.json"); }
    static PreferencesWindow* window() { return content<PreferencesWindow>(); }
    static Form& form() { return *window()->form; }
    // The index is the position in the form, so inserting a row shifts the numbers used in the
    // tests. at() throws when the index is out of range, and the cast gives null when the row
    // holds another kind of control.
    static pelorin::TextEditor* row(int i)
    {
        return dynamic_cast<pelorin::TextEditor*>(form().getRows().at(static_cast<std::size_t>(i)).control);
    }
    static pelorin::ToggleButton* toggleRow(int i)
    {
        return dynamic_cast<pelorin::ToggleButton*>(form().getRows().at(static_cast<std::size_t>(i)).control);
    }
    static pelorin::ComboBox* languageBox() { return dynamic_cast<pelorin::ComboBox*>(form().getRows().at(12).control); }
    // Without shortcuts the dialog gets a null map and shows the General tab only.
    void open(int tab = 0, bool withShortcuts = true) { showPreferencesDialog(*editor, nullptr, withShortcuts ? &map : nullptr, tab); }
    void ok()
    {
        window()->okButton.onClick();
        drain();
    }
    // Handed to the dialog by pointer, so tests can compare it before and after OK or Cancel.
    ShortcutMap map;
};

TEST_F(PreferencesDialogTest, NumbersAreReadLenientlyAndClamped)
{
    struct Case {
        int row;
        std::string typed;
        std::function<double(const Editor&)> read;
        double expected;
    };
    // The row takes minutes while the editor holds seconds: "2.5" becomes 150, and "500" would be
    // 30000 but is clamped to 7200.
    const auto autosave = [](const Editor& e) { return e.autosaveSeconds; };
    const auto still = [](const Editor& e) { return e.stillSeconds; };
    const auto transition = [](const Editor& e) { return e.transitionSeconds; };
    // Converted to double so that whole-number settings share one reader type with the others.
    const auto undo = [](const Editor& e) { return double(e.undoLevels); };
    const auto port = [](const Editor& e) { return double(e.mcpPort); };
    // Text without a usable number ("abc", "nan", "inf", or "1e999", which overflows a double)
    // leaves the setting as it was. A number that is merely too large, such as "1e300", is clamped
    // to the limit. Trailing text is ignored, and whole-number fields drop the fraction, so
    // "250.9" gives 250.
    const Case cases[] = {
        {0, "0", autosave, 0.0},         {0, "500", autosave, 7200.0},       {0, "abc", autosave, 120.0},
        {0, "2.5", autosave, 150.0},     {0, " 3min", autosave, 180.0},      {0, "nan", autosave, 120.0},
        {0, "inf", autosave, 120.0},     {1, "0", still, 0.1},               {1, "1e999", still, 5.0},
        {2, "0.01", transition, 0.04},   {2, "100", transition, 60.0},       {3, "3", undo, 10.0},
        {3, "99999", undo, 10000.0},     {3, "250.9", undo, 250.0},          {3, "1e300", undo, 10000.0},
        {11, "-5", port, 0.0},           {11, "70000", port, 65535.0},       {11, "-9e18", port, 0.0},
    };
    // The second pass repeats the cases under a locale with a decimal comma, where a
    // locale-dependent parser would stop at the point in "2.5" and yield 2 minutes.
    for (const bool comma : {false, true}) {
        std::unique_ptr<lirvo::testing::CommaLocale> locale;
        if (comma) {
            locale = std::make_unique<lirvo::testing::CommaLocale>("tr_TR");
            // The locale may not be installed on the machine; the pass is then skipped and does
            // not fail.
            if (!locale->active())
                continue;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed + (comma ? " (tr_TR)" : ""));
            // Back to the defaults before each case. The expected 120 for "abc" is the default;
            // without this step it would be the 7200 left by "500".
            Preferences {}.applyTo(*editor);
            open();
            row(c.row)->setText(c.typed, false);
            ok();
            EXPECT_EQ(dialog(), nullptr);
            EXPECT_DOUBLE_EQ(c.read(*editor), c.expected);
        }
    }
    // The file has no non-number in it either.
    const std::string text = readAll(prefsFile());
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST_F(PreferencesDialogTest, OkAppliesAndSavesEveryFieldAndCarriesTheFontSize)
{
    // Set on the editor and not through the dialog, so finding 19.5 in the saved file shows that
    // OK carries the value along and does not overwrite it with a default.
    editor->aiFontSize = 19.5;
    open();
    EXPECT_EQ(form().getRows().size(), 14u);
    EXPECT_EQ(form().labelWidth, 210);
    EXPECT_EQ(toggleRow(4)->getButtonText(), "GPU (OpenGL 3.3) Rendering");
    EXPECT_EQ(toggleRow(4)->getToggleState(), Editor::gpuByDefault()) << "the engine a user who never chose gets";
    EXPECT_EQ(languageBox()->getText(), "Automatic (system language)");
    toggleRow(6)->setToggleState(false, pelorin::dontSendNotification); // snapping
    toggleRow(8)->setToggleState(true, pelorin::dontSendNotification);  // overlap
    row(11)->setText("47811", false);
    // The new port must be announced once, not once for each field applied.
    int mcpCalls = 0;
    editor->onMcpSettingsChanged = [&] { ++mcpCalls; };
    ok();
    EXPECT_FALSE(editor->snapping);
    EXPECT_TRUE(editor->overlapTransitions);
    EXPECT_EQ(editor->mcpPort, 47811);
    EXPECT_EQ(mcpCalls, 1);
    // Loaded afresh from disk, so these checks cover the written file and not the editor's memory.
    const Preferences saved = Preferences::load(prefsFile());
    EXPECT_EQ(saved.mcpPort, 47811);
    EXPECT_EQ(saved.aiFontSize, 19.5);
    EXPECT_FALSE(saved.snapping);
    EXPECT_EQ(saved.language, "auto");
    // An empty optional means that no choice was made, which differs from storing the default's
    // present value: a stored value would stay put if the default were different on another
    // machine.
    EXPECT_EQ(saved.gpu, std::nullopt) << "a box left as shown keeps following the machine's default";
    EXPECT_EQ(alert(), nullptr); // no language change, no message

    // Ticking it the other way is the user's choice, kept even where it is not the default.
    open();
    // Written relative to the default, so the test holds on machines with either default.
    toggleRow(4)->setToggleState(!Editor::gpuByDefault(), pelorin::dontSendNotification);
    ok();
    EXPECT_EQ(Preferences::load(prefsFile()).gpu, !Editor::gpuByDefault());
    EXPECT_EQ(editor->gpuPreferred, !Editor::gpuByDefault());
}

TEST_F(PreferencesDialogTest, OnlyANewLanguageAsksForARestartAfterTheDialogCloses)
{
    struct Case {
        int item;
        bool message;
    };
    // The order matters, because each case starts from the language the previous one saved. Item 1
    // is the current setting, item 2 is a change, item 2 again is none, and item 3 is a change
    // again.
    for (const Case c : {Case {1, false}, Case {2, true}, Case {2, false}, Case {3, true}}) {
        open();
        languageBox()->setSelectedId(c.item, pelorin::dontSendNotification);
        window()->okButton.onClick();
        drain();
        EXPECT_EQ(window(), nullptr);
        // Fatal on a mismatch, since the next step reads the message through this pointer.
        ASSERT_EQ(alert() != nullptr, c.message) << c.item;
        if (c.message) {
            EXPECT_EQ(alert()->getMessage(), "The new language is used after Lirvo is restarted.");
            pelorin::testing::endAllModalStates();
            drain();
        }
    }
    EXPECT_EQ(Preferences::load(prefsFile()).language, "tr");
}

// Preferences opens with the focus on itself, not in a field; a click on its empty area or a label takes
// the focus out of a field, a click on a box takes it to the box, and Escape cancels whatever has it.
TEST_F(PreferencesDialogTest, EscapeCancelsWhateverHasTheFocusAndClicksMoveTheFocus)
{
    const auto focused = [] { return pelorin::Component::getCurrentlyFocusedComponent(); };
    // Takes a point in the component's own coordinates, converts it to the dialog's, and sends
    // press and release through the window's peer. The event is thus routed like a real click,
    // including the focus change, which calling a handler directly would bypass.
    const auto click = [](pelorin::Component& on, float x, float y) {
        pelorin::ComponentPeer* peer = dialog()->getPeer();
        const pelorin::Point<float> at = dialog()->getLocalPoint(&on, pelorin::Point<float> {x, y});
        const auto mods = pelorin::testing::TestWindow::mods();
        peer->handleMouseDown(0, at.x, at.y, mods, 1);
        peer->handleMouseUp(0, at.x, at.y, mods);
    };
    const double autosaveBefore = editor->autosaveSeconds;
    open(0);
    EXPECT_EQ(focused(), window());
    EXPECT_TRUE(press(pelorin::KeyPress::tabKey));
    EXPECT_EQ(focused(), row(0)) << "Tab goes on to the first field";
    // Seven minutes would be 420 seconds after OK; the end of the test checks that Escape drops
    // it.
    row(0)->setText("7");

    // The area left of the field where its label is drawn: with a label width of 210 it is 202
    // wide, and the click lands in its middle.
    const pelorin::Rectangle<int> label {Form::margin, row(0)->getY(), form().labelWidth - 8, row(0)->getHeight()};
    click(form(), float(label.x + label.width / 2), float(label.y + label.height / 2));
    EXPECT_EQ(focused(), window()) << "a click on a label";
    // Puts the focus back in the field, otherwise the next click would have nothing to take away.
    row(0)->grabKeyboardFocus();
    click(*window(), 300.0f, 20.0f);
    EXPECT_EQ(focused(), window()) << "a click beside the tabs";
    row(0)->grabKeyboardFocus();
    pelorin::ToggleButton* box = toggleRow(5);
    const bool wasOn = box->getToggleState();
    click(*box, 8.0f, float(box->getHeight()) / 2.0f);
    EXPECT_EQ(focused(), box);
    EXPECT_NE(box->getToggleState(), wasOn);

    // Escape in a text field cancels: the typed minutes are not applied.
    row(0)->grabKeyboardFocus();
    press(pelorin::KeyPress::escapeKey);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->autosaveSeconds, autosaveBefore);
    // Cancelling must not even create the file.
    EXPECT_FALSE(prefsFile().exists());
}

// A box clicked keeps the keys: it shows the focus ring with the pointer still over it, Space toggles it
// again, and the ring goes when the focus moves on.
TEST_F(PreferencesDialogTest, AClickedBoxShowsTheFocusRingAndSpaceTogglesIt)
{
    open(0);
    pelorin::ToggleButton* box = toggleRow(5);
    const pelorin::Point<int> origin = dialog()->getLocalPoint(box, pelorin::Point<int> {0, 0});
    // The ring's left side, level with the box's middle (the look draws it 1 px from the button's edge).
    const auto ringShown = [&] {
        pelorin::Rectangle<int> all = dialog()->getLocalBounds();
        const pelorin::Image shot = dialog()->snapshotToImage(all, true, 1.0f);
        const pelorin::Colour c = shot.getPixelAt(origin.x + 1, origin.y + box->getHeight() / 2);
        return c.getBlue() > 0xC0 && c.getRed() < 0x80;
    };
    EXPECT_FALSE(ringShown()) << "the window has the focus when it opens";
    const bool wasOn = box->getToggleState();
    pelorin::ComponentPeer* peer = dialog()->getPeer();
    const pelorin::Point<float> at = dialog()->getLocalPoint(box, pelorin::Point<float> {8.0f, float(box->getHeight()) / 2.0f});
    const auto mods = pelorin::testing::TestWindow::mods();
    // The move comes first so that the box is in its hover state when clicked; the ring must show
    // in that state too.
    peer->handleMouseMove(at.x, at.y, mods);
    peer->handleMouseDown(0, at.x, at.y, mods, 1);
    peer->handleMouseUp(0, at.x, at.y, mods);
    drain();
    ASSERT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), box);
    EXPECT_NE(box->getToggleState(), wasOn);
    EXPECT_TRUE(ringShown()) << "clicked, the pointer still over it";
    EXPECT_TRUE(press(pelorin::KeyPress::spaceKey));
    EXPECT_EQ(box->getToggleState(), wasOn) << "Space toggles it back";
    EXPECT_TRUE(ringShown());
    EXPECT_TRUE(press(pelorin::KeyPress::tabKey));
    EXPECT_FALSE(ringShown()) << "Tab moved the focus on";
    window()->cancelButton.onClick();
    drain();
}

TEST_F(PreferencesDialogTest, TabsSizesAndTheShortcutsFile)
{
    open(1);
    EXPECT_EQ(window()->getWidth(), 680);
    EXPECT_EQ(window()->getHeight(), 660);
    EXPECT_EQ(window()->tabNames(), (std::vector<std::string> {"General", "Keyboard Shortcuts"}));
    EXPECT_EQ(window()->currentTab, 1);
    EXPECT_FALSE(form().isVisible());
    EXPECT_TRUE(window()->shortcutsPanel->isVisible());
    const pelorin::Rectangle<int> general = window()->tabBounds(0), keys = window()->tabBounds(1);
    // The buttons mirror this margin: OK ends at 554 + 110 = 664, 16 short of the 680 width, and
    // Cancel ends at 546, 8 before OK.
    EXPECT_EQ(general.x, 16);
    EXPECT_EQ(general.y, 8);
    EXPECT_EQ(general.height, 26);
    EXPECT_NEAR(keys.x, general.x + general.width + 8, 1);
    EXPECT_EQ(window()->okButton.getBounds(), (pelorin::Rectangle<int> {554, 622, 110, 28}));
    EXPECT_EQ(window()->cancelButton.getBounds(), (pelorin::Rectangle<int> {456, 622, 90, 28}));
    // A press on the first tab's top-left corner shows the form.
    const auto mods = pelorin::ModifierKeys(0);
    // The corner point itself counts as part of the tab.
    window()->mouseDown(pelorin::MouseEvent({16.0f, 8.0f}, mods, window(), window(), 0.0, {16.0f, 8.0f}, 0.0, 1, false));
    EXPECT_EQ(window()->currentTab, 0);
    EXPECT_TRUE(form().isVisible());

    // Cancel leaves the shortcuts file as it was, even after an edit; OK writes it.
    const std::string before = "{\"keep\": \"these bytes\"}";
    // Contents the dialog would not write itself, so any rewrite shows up in a byte comparison.
    shortcutsFile().replaceContents(before.data(), before.size());
    window()->shortcutsPanel->workingCopy.bindings.set("undo", "ctrl + U");
    window()->cancelButton.onClick();
    drain();
    EXPECT_EQ(readAll(shortcutsFile()), before);
    EXPECT_FALSE(prefsFile().exists());
    // Nothing is edited in this second opening; OK writes the shortcuts file all the same.
    open(0);
    ok();
    EXPECT_NE(readAll(shortcutsFile()), before);

    // Without a shortcut map: one tab, 520 wide, whatever tab was asked.
    open(1, false);
    EXPECT_EQ(window()->getWidth(), 520);
    EXPECT_EQ(window()->getHeight(), 560);
    EXPECT_EQ(window()->currentTab, 0);
    EXPECT_EQ(window()->tabNames().size(), 1u);
}

// A small screen gives the window less height than it asks for (577 on 800 x 600 under a 23-pixel title
// bar): OK and Cancel stay inside it, and neither tab's content reaches under them.
TEST_F(PreferencesDialogTest, OnAShorterWindowTheButtonsStayInsideAndClearOfTheContent)
{
    open(0);
    // The full height first, then two shorter ones applied to the same open window, so each resize
    // has to lay it out again.
    for (const int height : {660, 577, 540}) {
        SCOPED_TRACE(height);
        window()->setSize(680, height);
        const int buttonsTop = std::min(window()->okButton.getY(), window()->cancelButton.getY());
        for (FlatButton* button : {&window()->okButton, &window()->cancelButton}) {
            // The intersection equals the button's bounds only when the whole button lies inside
            // the window.
            EXPECT_EQ(window()->getLocalBounds().getIntersection(button->getBounds()), button->getBounds());
            EXPECT_GE(button->getHeight(), 28);
        }
        EXPECT_FALSE(window()->okButton.getBounds().intersects(window()->cancelButton.getBounds()));
        const pelorin::Component* last = form().getRows().back().control;
        // The row's bottom is relative to the form, so the form's own offset is added before
        // comparing it with the buttons in window coordinates.
        EXPECT_LE(form().getY() + last->getBounds().getBottom(), buttonsTop);
        EXPECT_LE(window()->shortcutsPanel->getBounds().getBottom(), buttonsTop);
    }
}

TEST_F(PreferencesDialogTest, AFailedSaveKeepsTheSettingsAndSaysSo)
{
    // A folder where the file should be: it cannot be replaced by a file.
    prefsFile().createFolders();
    open();
    row(0)->setText("7", false);
    ok();
    // The 7 minutes typed are in force as 420 seconds although nothing could be written.
    EXPECT_EQ(editor->autosaveSeconds, 420.0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "Could not save the preferences: " + prefsFile().getPath());
}

TEST_F(PreferencesDialogTest, ResetAllTakesEffectOnlyWithOk)
{
    const std::string before = "{\n  \"markIn\": \"O\",\n  \"markOut\": \"\"\n}\n";
    shortcutsFile().replaceContents(before.data(), before.size());
    map.load(shortcutsFile().getPath());
    const ShortcutMap::Bindings loaded = map.bindings;
    // A binding with an empty key still counts as an entry, hence 2.
    ASSERT_EQ(loaded.size(), 2u);
    open(1);
    window()->shortcutsPanel->resetAllButton.onClick();
    window()->cancelButton.onClick();
    drain();
    // The reset touched only the panel's working copy, which Cancel discards.
    EXPECT_EQ(map.bindings, loaded);
    EXPECT_EQ(readAll(shortcutsFile()), before);
    open(1);
    window()->shortcutsPanel->resetAllButton.onClick();
    ok();
    EXPECT_TRUE(map.bindings.empty());
    // A separate JSON parser checks that the file is valid and holds an empty object, whatever its
    // spacing. The command exits with 0 only in that case, and it needs python3 on the path.
    EXPECT_EQ(std::system(("python3 -c \"import json,sys; sys.exit(0 if json.load(open(sys.argv[1]))=={} else 1)\" '" +
                           shortcutsFile().getPath() + "'").c_str()),
              0)
        << readAll(shortcutsFile());
}

TEST_F(PreferencesDialogTest, AFailedShortcutsSaveKeepsTheKeysAndSaysSo)
{
    // Makes a folder at the file's own path, so the save has to fail.
    shortcutsFile().createFolders();
    open(1);
    window()->shortcutsPanel->workingCopy.bindings.set("markIn", "O");
    ok();
    // The new key is in the map and usable for this session, even though it did not reach the
    // disk.
    EXPECT_EQ(map.keyFor("markIn"), "O");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "Could not save the settings: " + shortcutsFile().getPath());
}

} // namespace
} // namespace lirvo::test
