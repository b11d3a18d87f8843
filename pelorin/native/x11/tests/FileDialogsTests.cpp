/*
 * Plays open and save dialogs against a scripted provider, so that choices, cancels and failures
 * come back in a known order without a real dialog. What a call returns is checked together with
 * lastFileDialogError(), the logged lines and the requests that reached the provider or the
 * fallback. Provider, fallback and logger are global settings that refer to a test's locals, so
 * they are taken out again before those locals are gone. The last test runs with no display and no
 * scripted provider.
 */
#include <gtest/gtest.h>

#include "pelorin/core/Logger.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/platform/x11/FileDialogProvider.h"
#include "pelorin/platform/x11/X11Setup.h"

#include <cstdlib>

namespace pelorin::native {
namespace {

// Is the current logger for as long as it lives. The destructor sets none rather than the one
// before it, so two of these must not overlap.
struct RecordingLogger : Logger {
    std::vector<std::string> lines;
    RecordingLogger() { Logger::setCurrentLogger(this); }
    ~RecordingLogger() override { Logger::setCurrentLogger(nullptr); }
    void logMessage(std::string_view message) override { lines.emplace_back(message); }
};

// Answers from a list and remembers what it was asked.
struct ScriptedProvider : x11::FileDialogProvider {
    // Used up from the front, one for each run(). A test has to supply as many as the dialogs it
    // opens, because front() on an empty vector is undefined.
    std::vector<x11::FileDialogResult> answers;
    // Points to the test's own vector, which stays readable after the provider has been moved
    // away; it must outlive the provider.
    std::vector<x11::FileDialogRequest>* requests;
    explicit ScriptedProvider(std::vector<x11::FileDialogRequest>& r) : requests(&r) {}
    x11::FileDialogResult run(const x11::FileDialogRequest& request) override
    {
        requests->push_back(request);
        x11::FileDialogResult a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

// An answer is a path and an error text: a path is a choice, an error without a path a failure,
// and neither a cancel. The four answers are failure, choice, failure, cancel, so the kept error
// is set, cleared, set and cleared again.
TEST(FileDialogsTest, FailuresAreKeptAndLoggedWhileChoicesAndCancelsClearThem)
{
    RecordingLogger logger;
    std::vector<x11::FileDialogRequest> requests;
    auto provider = std::make_unique<ScriptedProvider>(requests);
    provider->answers = {{std::nullopt, "zenity failed (exit code 255)"},
                         {std::string("/tmp/caf\xE9.mov"), ""},
                         {std::nullopt, "zenity ended by signal 9"},
                         {std::nullopt, ""}};
    setFileDialogProvider(std::move(provider));

    const std::vector<FileFilter> video {{"Video", {"mp4", "mov", "mkv"}}};
    EXPECT_FALSE(showOpenFileDialog("Import", video, File("/tmp")).has_value());
    EXPECT_EQ(lastFileDialogError(), "zenity failed (exit code 255)");
    const auto chosen = showSaveFileDialog("Save", video, File("/no/such/folder"), "Cut.mp4");
    ASSERT_TRUE(chosen.has_value());
    // The lone byte E9 is not valid UTF-8, so a conversion on the way would show here.
    EXPECT_EQ(chosen->getPath(), "/tmp/caf\xE9.mov") << "bytes pass unconverted";
    EXPECT_EQ(lastFileDialogError(), "");
    EXPECT_FALSE(showOpenFileDialog("Import", {}, File()).has_value());
    EXPECT_EQ(lastFileDialogError(), "zenity ended by signal 9");
    EXPECT_FALSE(showOpenFileDialog("Import", {}, File()).has_value());
    EXPECT_EQ(lastFileDialogError(), "") << "a cancel is no failure";
    setFileDialogProvider(nullptr);

    EXPECT_EQ(logger.lines, (std::vector<std::string> {"File dialog: zenity failed (exit code 255)",
                                                       "File dialog: zenity ended by signal 9"}));
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].initialFolder, "/tmp");
    EXPECT_EQ(requests[0].filters.at(0).extensions.size(), 3u);
    EXPECT_TRUE(requests[1].save);
    EXPECT_EQ(requests[1].initialFolder, "") << "a missing folder is left to the dialog";
    EXPECT_EQ(requests[1].defaultName, "Cut.mp4");
}

// Three provider answers meet two fallback answers: both failures go on to the fallback, which
// gives a file and then a cancel, and the third answer is a cancel that stops there. The kept
// error ends up cleared although both failures stay in the log.
TEST(FileDialogsTest, AFailedDialogIsAnsweredByTheFallbackWhichHasToldTheUser)
{
    RecordingLogger logger;
    std::vector<x11::FileDialogRequest> requests;
    auto provider = std::make_unique<ScriptedProvider>(requests);
    provider->answers = {{std::nullopt, "zenity failed (exit code 255)"},
                         {std::nullopt, "zenity failed (exit code 255)"},
                         {std::nullopt, ""}};
    setFileDialogProvider(std::move(provider));
    setFileDialogLanguage("tr");
    std::vector<FileDialogFallbackRequest> asked;
    std::vector<std::optional<File>> answers {File("/tmp/typed.lirvo"), std::nullopt};
    setFileDialogFallback([&](const FileDialogFallbackRequest& r) {
        asked.push_back(r);
        const std::optional<File> answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });

    const auto saved = showSaveFileDialog("Save Project", {{"Lirvo", {"lirvo"}}}, File("/tmp"), "Cut.lirvo");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->getPath(), "/tmp/typed.lirvo");
    EXPECT_EQ(lastFileDialogError(), "");
    EXPECT_FALSE(showOpenFileDialog("Import", {}, File("/no/such/folder")).has_value());
    EXPECT_EQ(lastFileDialogError(), "") << "a cancel in the fallback is a cancel";
    EXPECT_FALSE(showOpenFileDialog("Import", {}, File()).has_value());
    EXPECT_TRUE(answers.empty()) << "a cancel in the dialog itself asks nothing more";
    setFileDialogFallback({});
    setFileDialogLanguage("");
    setFileDialogProvider(nullptr);

    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].title, "Save Project");
    EXPECT_EQ(asked[0].initialFolder.getPath(), "/tmp");
    EXPECT_EQ(asked[0].defaultName, "Cut.lirvo");
    EXPECT_EQ(asked[0].filters.at(0).extensions, std::vector<std::string> {"lirvo"});
    EXPECT_EQ(asked[0].reason, "zenity failed (exit code 255)");
    EXPECT_FALSE(asked[1].save);
    EXPECT_TRUE(asked[1].initialFolder.isEmpty());
    EXPECT_EQ(requests.at(0).language, "tr");
    EXPECT_EQ(logger.lines, (std::vector<std::string> {"File dialog: zenity failed (exit code 255)",
                                                       "File dialog: zenity failed (exit code 255)"}));
}

TEST(FileDialogsTest, WithoutADisplayDialogsAnswerNothingWithAReason)
{
    x11::resetX11ConnectionForTests();
    const char* kept = std::getenv("DISPLAY");
    // Copied now, since unsetenv() may leave the pointer from getenv() dangling.
    const std::string keptValue = kept ? kept : "";
    unsetenv("DISPLAY");
    RecordingLogger logger;
    bool fellBack = false;
    setFileDialogFallback([&](const FileDialogFallbackRequest&) {
        fellBack = true;
        return std::optional<File>();
    });
    EXPECT_FALSE(showOpenFileDialog("Open Project", {}, File()).has_value());
    EXPECT_EQ(lastFileDialogError(), "no display for a file dialog");
    EXPECT_FALSE(fellBack) << "no window to show a box in";
    setFileDialogFallback({});
    EXPECT_EQ(getTextFromClipboard(), "");
    EXPECT_FALSE(copyTextToClipboard("x"));
    // Only when it was set before: otherwise DISPLAY would end up present but empty instead of
    // absent.
    if (kept)
        setenv("DISPLAY", keptValue.c_str(), 1);
    x11::resetX11ConnectionForTests();
}

} // namespace
} // namespace pelorin::native
