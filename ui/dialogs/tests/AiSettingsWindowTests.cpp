/*
 * Tests the AI settings window, either built directly, to read its bounds, texts and controls, or
 * opened through showAiSettingsDialog, to follow how it closes. The fixture points the settings
 * file, PATH, HOME and the config folder into a scratch folder and clears the API key variables,
 * so a result depends on what the test itself sets up. Where a test needs a settings file or a key
 * variable, it writes that first, builds the window, changes controls, saves, and loads the file
 * again to see what was kept. The dialog test calls drain() after opening or clicking, before it
 * looks at the outcome.
 */
#include "ui/dialogs/AiSettingsWindow.h"

#include "ai/settings/SettingsFile.h"
#include "ui/dialogs/ModelPickers.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/GoldenImage.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace lirvo::test {
namespace {

using pelorin::Rectangle;
using RectF = Rectangle<float>;

// Gives the raw bytes, so a test can judge the file as written and not what loadAiSettings makes
// of it. A missing file gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class AiSettingsWindowTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        EditingDialogTest::SetUp();
        // The value is copied into saved before unsetenv, because the pointer from getenv need not
        // stay valid once the environment changes. A variable that was not set gets no entry, so
        // TearDown leaves it unset.
        for (const char* name : kVariables) {
            if (const char* v = std::getenv(name))
                saved.emplace_back(name, v);
            unsetenv(name);
        }
        std::filesystem::create_directories(folder.path() / "bin");
        std::filesystem::create_directories(folder.path() / "home");
        std::filesystem::create_directories(folder.path() / "config");
        // Only the name is set here. No ai.json is created, so a test starts without a settings
        // file unless it writes one.
        setenv("LIRVO_AI_FILE", file().c_str(), 1);
        // PATH holds the scratch bin folder alone, so an agent installed on the machine is not
        // found through it; agent() puts programs there.
        setenv("PATH", bin().c_str(), 1);
        setenv("HOME", (folder.path() / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
    }
    void TearDown() override
    {
        // Everything is unset before the old values return: a variable that SetUp set but that did
        // not exist before would otherwise stay behind, pointing into the scratch folder.
        for (const char* name : kVariables)
            unsetenv(name);
        for (const auto& [name, value] : saved)
            setenv(name.c_str(), value.c_str(), 1);
        EditingDialogTest::TearDown();
    }
    std::string file() const { return (folder.path() / "ai.json").string(); }
    std::string bin() const { return (folder.path() / "bin").string(); }
    // A fake agent program in the scratch PATH folder.
    std::string agent(const char* name, bool executable) const
    {
        const std::string path = bin() + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before chmod runs and before anything looks for the program.
        std::ofstream(path) << "#!/bin/sh\n";
        ::chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }
    // The variables that SetUp clears and TearDown restores. One that a test sets, as the hints
    // test does with OPENAI_API_KEY, has to be listed here or it leaks into the tests that follow.
    static constexpr const char* kVariables[] = {"LIRVO_AI_FILE", "PATH", "HOME", "XDG_CONFIG_HOME", "ANTHROPIC_API_KEY",
                                                 "OPENAI_API_KEY", "GEMINI_API_KEY", "GOOGLE_API_KEY", "ELEVENLABS_API_KEY"};
    // Name and former value of the listed variables that were set when the test began.
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(AiSettingsWindowTest, NoFileMeansClaudeInALocalSessionWithThreeRows)
{
    // The second argument is the tab to open on: 0 has the connections and the notes, 1 the
    // content generation settings.
    AiSettingsWindow w(nullptr, 0);
    EXPECT_EQ(w.getWidth(), 680);
    EXPECT_EQ(w.getHeight(), 600);
    EXPECT_EQ(w.activeProvider, AiProvider::Claude);
    EXPECT_EQ(w.modes[0], AiProviderMode::LocalSession);
    ASSERT_GE(w.textItems.size(), 1u);
    EXPECT_EQ(w.textItems[0].bounds, (RectF {20, 62, 640, 18}));
    // The cards fill the 640 pixels between the margins of 20: 3 × 208 plus two gaps of 8. That
    // puts them at 20, 236 and 452.
    EXPECT_EQ(w.cardBounds[0], (RectF {20, 88, 208, 62}));
    EXPECT_EQ(w.cardBounds[1].x, 236.0f);
    EXPECT_EQ(w.cardBounds[2].x, 452.0f);
    EXPECT_EQ(w.textItems[1].text, "Claude Connection");
    EXPECT_EQ(w.textItems[1].bounds.y, 172.0f);
    // The same sum for two buttons: 2 × 316 + 8 = 640, so the second starts at 20 + 316 + 8 = 344.
    EXPECT_EQ(w.modeBounds[0], (RectF {20, 198, 316, 30}));
    EXPECT_EQ(w.modeBounds[1], (RectF {344, 198, 316, 30}));
    const auto& claude = w.rows[0];
    // Rows are 28 high and 8 apart, so they step by 36: 242, 278, 314. Their right edge, 170 + 490
    // = 660, meets the margin.
    EXPECT_EQ(claude.commandField.getBounds(), (Rectangle<int> {170, 242, 490, 28}));
    EXPECT_EQ(claude.extraArgsField.getBounds(), (Rectangle<int> {170, 278, 490, 28}));
    EXPECT_EQ(claude.modelBox.getBounds(), (Rectangle<int> {170, 314, 490, 28}));
    EXPECT_FALSE(claude.keyField.isVisible());
    EXPECT_EQ(w.textItems[5].bounds, (RectF {170, 348, 490, 30}));
    EXPECT_EQ(w.textItems[6].text, "Notes for the AI");
    EXPECT_EQ(w.textItems[6].bounds.y, 390.0f);
    EXPECT_EQ(w.notesField.getBounds(), (Rectangle<int> {20, 416, 640, 28}));
    // The buttons line up with the right margin: Save ends at 550 + 110 = 660, and Cancel ends at
    // 542, 8 before Save begins.
    EXPECT_EQ(w.saveButton.getBounds(), (Rectangle<int> {550, 560, 110, 28}));
    EXPECT_EQ(w.cancelButton.getBounds(), (Rectangle<int> {452, 560, 90, 28}));
    // No agent anywhere: the hint and the card say so.
    EXPECT_EQ(claude.commandField.getTextToShowWhenEmpty(), "claude not found (enter its path)");
    EXPECT_EQ(w.providerStatus(AiProvider::Claude).text, "claude command not found");
    EXPECT_FALSE(w.providerStatus(AiProvider::Claude).ok);
}

TEST_F(AiSettingsWindowTest, ContentGenerationLayout)
{
    AiSettingsWindow w(nullptr, 1);
    EXPECT_EQ(w.tab, 1);
    EXPECT_EQ(w.elevenKeyField.getY(), 88);
    EXPECT_EQ(w.voiceField.getY(), 124);
    EXPECT_EQ(w.speechModelField.getY(), 160);
    EXPECT_EQ(w.languageField.getY(), 196);
    // Looking up a heading that is not there inserts 0, so a missing heading fails its comparison
    // below instead of crashing the test.
    std::map<std::string, float> headings;
    for (const auto& item : w.textItems)
        if (item.isHeading != 0)
            headings[item.text] = item.bounds.y;
    EXPECT_EQ(headings["Images"], 242.0f);
    EXPECT_EQ(w.serviceBox.getY(), 268);
    EXPECT_EQ(headings["Video"], 338.0f);
    EXPECT_EQ(headings["Limits per Session"], 398.0f);
    EXPECT_EQ(w.maxImagesField.getY(), 424);
    // Plain labels on the row of the limit fields. They step by 217, a field of 205 plus a gap of
    // 12; three fields and two gaps make 639, so the last one ends at 659 and not at 660.
    std::vector<float> columns;
    for (const auto& item : w.textItems)
        if (item.isHeading == 0 && item.isNote == 0 && item.bounds.y == 424.0f)
            columns.push_back(item.bounds.x);
    EXPECT_EQ(columns, (std::vector<float> {20.0f, 237.0f, 454.0f}));
    EXPECT_EQ(w.maxSpeechCharactersField.getBounds().getRight(), 454 + 205);
    EXPECT_EQ(w.textItems.back().bounds.y, 458.0f);
    EXPECT_TRUE(w.textItems.back().isNote != 0);
    EXPECT_FALSE(w.notesField.isVisible());
}

TEST_F(AiSettingsWindowTest, CardsModesKeysAndAgentsFollowTheControls)
{
    AiSettingsWindow w(nullptr, 0);
    // Clicks use the window's own coordinates, so they can be checked against the bounds in the
    // layout test: (500, 210) falls in the second mode button, (100, 210) in the first and (300,
    // 110) in the second card.
    pelorin::testing::TestWindow window(w, 680, 600);
    // "API key" swaps the rows and the card's status.
    window.click(500.0f, 210.0f);
    EXPECT_EQ(w.modes[0], AiProviderMode::ApiKey);
    EXPECT_TRUE(w.rows[0].keyField.isVisible());
    EXPECT_FALSE(w.rows[0].commandField.isVisible());
    // One key row replaces the command and argument rows, so the model box moves up by one step,
    // from 314 to 278.
    EXPECT_EQ(w.rows[0].modelBox.getY(), 278);
    EXPECT_EQ(w.providerStatus(AiProvider::Claude).text, "API key missing");
    w.rows[0].keyField.setText("sk-typed", true);
    EXPECT_EQ(w.providerStatus(AiProvider::Claude).text, "API key set");
    EXPECT_EQ(w.rows[0].keyField.getPasswordCharacter(), 0x2022u);

    // A typed path to a missing file counts as not found; an agent made executable while open is found.
    window.click(100.0f, 210.0f);
    w.rows[0].commandField.setText(bin() + "/nothing-here", true);
    EXPECT_FALSE(w.providerStatus(AiProvider::Claude).ok);
    // With the field empty the agent is looked up by name on PATH, which is where agent() puts it.
    w.rows[0].commandField.setText({}, true);
    const std::string path = agent("claude", false);
    EXPECT_FALSE(w.providerStatus(AiProvider::Claude).ok);
    ::chmod(path.c_str(), 0755);
    // No control changed since the last query, only the file's mode, so providerStatus has to look
    // at the disk when asked and must not reuse an earlier finding.
    EXPECT_EQ(w.providerStatus(AiProvider::Claude).text, "Local session ready");

    // Another card: its name heads the connection and its id is saved as the provider.
    window.click(300.0f, 110.0f);
    EXPECT_EQ(w.activeProvider, AiProvider::Codex);
    EXPECT_EQ(w.textItems[1].text, "Codex (OpenAI) Connection");
    window.click(100.0f, 170.0f); // a heading: nothing
    EXPECT_EQ(w.activeProvider, AiProvider::Codex);
    ASSERT_TRUE(w.save());
    EXPECT_EQ(loadAiSettings(pelorin::File(file())).provider, AiProvider::Codex);
    // The key typed for Claude is sealed in the file, never in clear.
    EXPECT_EQ(fileText(file()).find("sk-typed"), std::string::npos);
    // Claude was switched back to the local session before saving, so this also shows that the key
    // of a mode not in use is kept.
    EXPECT_EQ(loadAiSettings(pelorin::File(file())).of(AiProvider::Claude).apiKey, "sk-typed");
}

TEST_F(AiSettingsWindowTest, HintsNameTheEnvironmentVariables)
{
    setenv("OPENAI_API_KEY", "from-env", 1);
    AiSettingsWindow w(nullptr, 0);
    EXPECT_EQ(w.rows[1].keyField.getTextToShowWhenEmpty(), "using $OPENAI_API_KEY");
    EXPECT_EQ(w.rows[0].keyField.getTextToShowWhenEmpty(), "key or $ANTHROPIC_API_KEY");
    // setConnectionMode takes no provider and acts on the active one, so the provider has to be
    // chosen first. The key field stays empty: the variable alone makes the status "API key set".
    w.activeProvider = AiProvider::Codex;
    w.setConnectionMode(AiProviderMode::ApiKey);
    EXPECT_EQ(w.providerStatus(AiProvider::Codex).text, "API key set");
    EXPECT_EQ(w.elevenKeyField.getTextToShowWhenEmpty(), "key or $ELEVENLABS_API_KEY");
}

TEST_F(AiSettingsWindowTest, TheImageServiceNamesItsKeyAndIsSaved)
{
    AiSettingsWindow w(nullptr, 1);
    // Searches textItems on each call, because the note changes with the chosen service. The rfind
    // with position 0 tests for a prefix; no match gives an empty string.
    const auto serviceNote = [&] {
        for (const auto& item : w.textItems)
            if (item.isNote != 0 && item.text.rfind("Uses the ", 0) == 0)
                return item.text;
        return std::string();
    };
    EXPECT_EQ(serviceNote(), "Uses the OpenAI API key from the Assistant tab (key missing).");
    w.serviceBox.setSelectedId(2, pelorin::sendNotificationSync);
    EXPECT_EQ(serviceNote(), "Uses the Gemini API key from the Assistant tab (key missing).");
    ASSERT_TRUE(w.save());
    const std::string text = fileText(file());
    // The search includes the space after the colon, so a change in how the JSON is laid out fails
    // here too.
    EXPECT_NE(text.find("\"imageProvider\": \"gemini\""), std::string::npos) << text;
}

TEST_F(AiSettingsWindowTest, LimitsAndFieldsAreReadBackLeniently)
{
    struct Case {
        const char* typed;
        std::int32_t previous, highest, expected;
    };
    // Numbers are held between 0 and the highest: 5000 gives 1000, -3 gives 0. Leading blanks, a
    // plus sign and trailing letters are accepted. Text without a number keeps the previous value,
    // and so does 2147483648, one more than a 32-bit integer holds: it gives 40, not the limit of
    // 1000.
    for (const Case& c : {Case {"5000", 40, 1000, 1000}, Case {"-3", 40, 1000, 0}, Case {"500", 4, 200, 200},
                          Case {"abc", 40, 1000, 40}, Case {"2147483648", 40, 1000, 40}, Case {" 12", 40, 1000, 12},
                          Case {"12ab", 40, 1000, 12}, Case {"", 40, 1000, 40}, Case {"+7", 40, 1000, 7}}) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(readLimit(c.typed, c.previous, c.highest), c.expected);
    }
    // Base URLs and models the window does not show pass through; empty speech model and language keep
    // the loaded ones, an empty voice is saved empty.
    std::ofstream(file()) << R"({"providers": {"claude": {"baseUrl": "http://proxy.test/v1", "model": "my-model"}},
        "generation": {"voiceId": "v1", "speechModel": "m1", "language": "de", "videoModel": "vid-x", "elevenBaseUrl": "http://e.test"}})";
    // The file has to be complete before this line, since the values expected after saving are
    // those the window loaded from it.
    AiSettingsWindow w(nullptr, 1);
    w.voiceField.setText({}, true);
    w.speechModelField.setText({}, true);
    w.languageField.setText({}, true);
    w.maxVideosField.setText("500", true);
    ASSERT_TRUE(w.save());
    const AiSettings a = loadAiSettings(pelorin::File(file()));
    const gen::Settings g = gen::loadSettings(pelorin::File(file()));
    EXPECT_EQ(a.of(AiProvider::Claude).baseUrl, "http://proxy.test/v1");
    EXPECT_EQ(a.of(AiProvider::Claude).model, "my-model");
    EXPECT_EQ(g.voiceId, "");
    EXPECT_EQ(g.speechModel, "m1");
    EXPECT_EQ(g.language, "de");
    EXPECT_EQ(g.videoModel, "vid-x");
    EXPECT_EQ(g.elevenBaseUrl, "http://e.test");
    // The 500 typed above is cut to 200, as in the third readLimit case.
    EXPECT_EQ(g.maxVideos, 200);
}

TEST_F(AiSettingsWindowTest, SavingClosesOnceAndAFailureKeepsTheWindow)
{
    int calls = 0;
    // The callback runs after a successful save, and by then the window must already be gone.
    showAiSettingsDialog(nullptr, [&] {
        ++calls;
        EXPECT_EQ(content<AiSettingsWindow>(), nullptr);
    });
    drain();
    ASSERT_NE(content<AiSettingsWindow>(), nullptr);
    content<AiSettingsWindow>()->saveButton.onClick();
    drain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(content<AiSettingsWindow>(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(file()));

    // The file's folder is a plain file, so nothing can be written there: the message names the path and
    // the window stays.
    std::ofstream(folder.path() / "plain") << "x";
    const std::string unwritable = (folder.path() / "plain" / "ai.json").string();
    setenv("LIRVO_AI_FILE", unwritable.c_str(), 1);
    showAiSettingsDialog(nullptr, [&] { ++calls; });
    drain();
    AiSettingsWindow* w = content<AiSettingsWindow>();
    ASSERT_NE(w, nullptr);
    w->saveButton.onClick();
    drain();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "Could not save the settings: " + unwritable);
    // Ends the message and the settings window that stayed open behind it, before the variable
    // points back at the usable file.
    pelorin::testing::endAllModalStates();
    drain();
    setenv("LIRVO_AI_FILE", file().c_str(), 1);
    // Still 1: a failed save must not run the callback.
    EXPECT_EQ(calls, 1);
    std::filesystem::remove_all(file());
    // A bare "{}" serves as a marker: a save during the dismissals below would show in the text or
    // in the write time.
    std::ofstream(file()) << "{}";
    const auto before = std::filesystem::last_write_time(file());
    for (const Dismissal how : {Dismissal::cancel, Dismissal::escapeOffTheFields, Dismissal::closeButton}) {
        showAiSettingsDialog(nullptr, [&] { ++calls; });
        drain();
        AiSettingsWindow* open = content<AiSettingsWindow>();
        ASSERT_NE(open, nullptr);
        if (how == Dismissal::cancel) {
            open->cancelButton.onClick();
        } else if (how == Dismissal::escapeOffTheFields) {
            // A typed edit first: Escape must drop it, not save it.
            open->notesField.setText("not to be kept", true);
            // Focus goes to the model box so that Escape is pressed outside the text fields, while
            // the notes field still holds an unsaved edit.
            open->rows[0].modelBox.grabKeyboardFocus();
            EXPECT_TRUE(press(pelorin::KeyPress::escapeKey));
        } else {
            dialog()->getPeer()->handleCloseRequest();
        }
        drain();
        EXPECT_EQ(content<AiSettingsWindow>(), nullptr);
    }
    EXPECT_EQ(fileText(file()), "{}");
    EXPECT_EQ(std::filesystem::last_write_time(file()), before);
    EXPECT_EQ(calls, 1);
}

TEST_F(AiSettingsWindowTest, ARefreshAsksAsForAnApiKeyAndSaysWhatFailed)
{
    AiSettingsWindow w(nullptr, 0);
    pelorin::testing::TestWindow window(w, 680, 600);
    pelorin::ComboBox& box = w.rows[0].modelBox;
    const auto items = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < box.getNumItems(); ++i)
            out.push_back(box.getItemText(i));
        return out;
    };
    const auto has = [&](const std::string& name) {
        const auto all = items();
        return std::find(all.begin(), all.end(), name) != all.end();
    };
    EXPECT_TRUE(has("opus") && has("sonnet") && has("haiku"));
    box.setSelectedId(kModelRefreshItem, pelorin::sendNotificationSync);
    // The failure is reported some time after the choice, so the loop keeps draining and sleeping
    // until the message appears, for 400 rounds of 5 ms, about two seconds, at most.
    for (int i = 0; i < 400 && alert() == nullptr; ++i) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "Could not get the model list: No API key (ANTHROPIC_API_KEY)");
    pelorin::testing::endAllModalStates();
    drain();
    // Although the request failed, the box has changed to what an API key would offer: the short
    // names are gone and the first item names the default model.
    EXPECT_FALSE(has("opus") || has("sonnet") || has("haiku"));
    EXPECT_EQ(box.getItemText(0), std::string("Default (") + defaultAiModel(AiProvider::Claude) + ")");
    // The local-session button fills the box for the provider's own mode again.
    window.click(100.0f, 210.0f);
    EXPECT_TRUE(has("opus") && has("sonnet") && has("haiku"));
    EXPECT_EQ(box.getItemText(0), "Default (claude setting)");
}

TEST_F(AiSettingsWindowTest, Pictures)
{
    // Created before the window, so the picture shows Codex with its agent found and Claude
    // without one.
    agent("codex", true);
    AiSettingsWindow w(nullptr, 0);
    pelorin::testing::TestWindow window(w, 680, 600);
    window.frame();
    // compareWithGolden returns a text, and an empty one means that the picture matches. A frame
    // is run first, here and after the tab click, so that the image shows the present state.
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/dialogs/ai-settings-assistant"), "");
    window.click(200.0f, 20.0f);
    window.frame();
    EXPECT_EQ(w.tab, 1);
    EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), "ui/dialogs/ai-settings-generation"), "");
}

} // namespace
} // namespace lirvo::test
