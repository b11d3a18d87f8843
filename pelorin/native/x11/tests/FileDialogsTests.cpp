#include <gtest/gtest.h>

#include "pelorin/core/Logger.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/platform/x11/FileDialogProvider.h"
#include "pelorin/platform/x11/X11Setup.h"

#include <cstdlib>

namespace pelorin::native {
namespace {

struct RecordingLogger : Logger {
    std::vector<std::string> lines;
    RecordingLogger() { Logger::setCurrentLogger(this); }
    ~RecordingLogger() override { Logger::setCurrentLogger(nullptr); }
    void logMessage(std::string_view message) override { lines.emplace_back(message); }
};

// Answers from a list and remembers what it was asked.
struct ScriptedProvider : x11::FileDialogProvider {
    std::vector<x11::FileDialogResult> answers;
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

TEST(FileDialogsTest, WithoutADisplayDialogsAnswerNothingWithAReason)
{
    x11::resetX11ConnectionForTests();
    const char* kept = std::getenv("DISPLAY");
    const std::string keptValue = kept ? kept : "";
    unsetenv("DISPLAY");
    RecordingLogger logger;
    EXPECT_FALSE(showOpenFileDialog("Open Project", {}, File()).has_value());
    EXPECT_EQ(lastFileDialogError(), "no display for a file dialog");
    EXPECT_EQ(getTextFromClipboard(), "");
    EXPECT_FALSE(copyTextToClipboard("x"));
    if (kept)
        setenv("DISPLAY", keptValue.c_str(), 1);
    x11::resetX11ConnectionForTests();
}

} // namespace
} // namespace pelorin::native
