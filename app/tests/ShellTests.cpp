#include "app/Shell.h"
#include "app/MainWindow.h"

#include "editor/Preferences.h"
#include "base/BuildInfo.h"
#include "base/Log.h"
#include "app/tests/ShellTestSupport.h"
#include "editor/Editor.h"
#include "mcp/McpService.h"
#include "media/tests/FakeProber.h"
#include "model/io/GivenFile.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/video/MovieWriter.h"
#include "render/gpu/GpuCompositor.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/Process.h"
#include "testsupport/ProcessThreads.h"
#include "testsupport/PollUntil.h"
#include "testsupport/WindowManager.h"
#include "testsupport/XvfbServer.h"
#include "ui/dialogs/AboutWindow.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/socket.h>
#include <netinet/in.h>

namespace lirvo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// Waits until the log holds the text (a loaded machine starts a sanitised binary slowly), then gives the
// program a moment to reach its loop.
void waitForLog(const std::filesystem::path& log, const std::string& text, std::chrono::milliseconds settle)
{
    const auto started = std::chrono::steady_clock::now();
    while (testing::readFile(log).find(text) == std::string::npos && std::chrono::steady_clock::now() - started < 20s)
        std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(settle);
}

std::vector<std::string> logLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Entries look like "2026-12-27 00:12:06  [t0] text"; the header block has no such prefix.
    static const std::regex entry(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  \[t\d+\] (.*)$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, entry))
            lines.push_back(m[1].str());
    }
    return lines;
}

// Check lines with their time taken out, which no test can pin.
std::vector<std::string> checkLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> checks;
    static const std::regex timed(R"(^(Startup check .*) \(\d+ ms\)$)");
    for (const std::string& line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, timed))
            checks.push_back(m[1].str());
    }
    return checks;
}

// ---------------------------------------------------------------------------------------------------
// The command line

struct CommandLineCase {
    std::vector<std::string> arguments;
    std::vector<std::string> files;
    std::string snapshot;
    bool timeline, play, mcp;
    std::string badOption = {};
    bool help = false, version = false;
};

TEST(ShellCommandLine, OptionsAndFiles)
{
    const CommandLineCase cases[] = {
        {{}, {}, "", false, false, false},
        {{"--snapshot", "out.png", "--timeline"}, {}, "out.png", true, false, false},
        {{"--snapshot"}, {}, "", false, false, false, "--snapshot"},
        {{"--MCP", "--play=1"}, {}, "", false, false, false, "--MCP"},
        {{"a.mov", "--bogus", "--mcp"}, {"a.mov"}, "", false, false, true, "--bogus"},
        {{"--", "--mcp", "--x.mov", "-"}, {"--mcp", "--x.mov", "-"}, "", false, false, false},
        {{"--help"}, {}, "", false, false, false, "", true},
        {{"--version", "--mcp"}, {}, "", false, false, true, "", false, true},
        {{"--snapshot", ""}, {}, "", false, false, false},
        {{"-psn_0_12345", "-ps"}, {"-ps"}, "", false, false, false},
        {{"--mcp", "a.lirvo", "--mcp"}, {"a.lirvo"}, "", false, false, true},
        {{"--snapshot", "a.png", "--snapshot", "b.png", "--play"}, {}, "b.png", false, true, false},
        {{"movie.mov", "p.lirvo"}, {"movie.mov", "p.lirvo"}, "", false, false, false},
    };
    for (const CommandLineCase& c : cases) {
        std::vector<const char*> argv = {"lirvo"};
        for (const std::string& a : c.arguments)
            argv.push_back(a.c_str());
        const CommandLine line = parseCommandLine(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> files;
        for (const pelorin::File& f : line.files)
            files.push_back(f.getPath());
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        EXPECT_EQ(files, c.files);
        EXPECT_EQ(line.snapshotPath, c.snapshot);
        EXPECT_EQ(line.timeline, c.timeline);
        EXPECT_EQ(line.play, c.play);
        EXPECT_EQ(line.mcp, c.mcp);
        EXPECT_EQ(line.badOption, c.badOption);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
    }
}

// ---------------------------------------------------------------------------------------------------
// The program, run as a user would

std::filesystem::path logsFolder(const testing::ScratchFolder& home) { return home.path() / ".local/state/lirvo"; }

TEST(ShellProgram, McpModeEndsWithItsInputAndLogsOnlyItsStart)
{
    testing::ScratchFolder home;
    testing::LirvoChild child({"--mcp"}, home);
    child.closeInput();
    // It ends within milliseconds of its input; the margin is for a sanitised start on a loaded machine.
    ASSERT_EQ(child.wait(10s), 0) << child.err();
    const std::vector<std::string> lines = logLines(testing::readFile(logsFolder(home) / "Lirvo-mcp.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Start (MCP stdio) --mcp");
    for (const std::string& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr("Language:")));
        EXPECT_THAT(line, Not(HasSubstr("Exit")));
    }
    EXPECT_FALSE(std::filesystem::exists(logsFolder(home) / "stderr.txt"));
    EXPECT_EQ(child.out(), "") << "standard output carries only MCP replies";
}

// As a Linux program answers them: help and version on standard output with status 0, an option that is
// none with the usage on standard error and status 2; nothing opened, no log written.
TEST(ShellProgram, HelpVersionAndUnknownOptions)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out, err; // each must hold this text
    };
    const Case cases[] = {
        {{"--help"}, 0, "  --snapshot FILE", ""},
        {{"--version"}, 0, std::string("Lirvo ") + appVersion() + " " + buildNumber(), ""},
        {{"--bogus", "a.mov"}, kExitUsage, "", "lirvo: unknown option --bogus\nUsage: lirvo"},
        {{"--snapshot"}, kExitUsage, "", "lirvo: --snapshot needs a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        testing::ScratchFolder home;
        testing::LirvoChild child(c.arguments, home);
        ASSERT_EQ(child.wait(10s), c.status) << child.err();
        EXPECT_THAT(child.out(), HasSubstr(c.out));
        EXPECT_THAT(child.err(), HasSubstr(c.err));
        if (c.status == 0) {
            EXPECT_EQ(child.err(), "");
        }
        for (const char* option : {"--mcp", "--snapshot FILE", "--play", "--timeline", "--help", "--version"})
            EXPECT_THAT(c.arguments[0] == "--help" ? child.out() : usageText(), HasSubstr(option));
        EXPECT_FALSE(std::filesystem::exists(logsFolder(home)));
    }
}

TEST(ShellProgram, McpModeEndsCleanlyOnTerminate)
{
    testing::ScratchFolder home;
    testing::LirvoChild child({"--mcp"}, home);
    // A signal before the handlers are in place would end it by default: wait for its Start line (a
    // loaded machine starts a sanitised binary slowly), then give it the moment to reach the loop.
    waitForLog(logsFolder(home) / "Lirvo-mcp.log", "Start", 300ms);
    child.signal(SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    // The exit code says it ended cleanly; the bound only tells an ending from a hang.
    ASSERT_EQ(child.wait(60s), 0) << child.err();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 30s);
}

// The snapshot needs no display: it paints the main window off screen and says where the picture went,
// only once it was written. A file on the command line that cannot be opened makes the exit code say so,
// though the picture is still taken.
TEST(ShellProgram, SnapshotWritesThePictureOnlyWhenItCan)
{
    struct Case {
        const char* path;
        std::vector<std::string> files;
        bool written, succeeds;
    };
    const Case cases[] = {
        {"out.png", {}, true, true},
        {"missing/out.png", {}, false, false},
        {"out.png", {"missing.mp4"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.files.empty() ? "" : " " + c.files.front()));
        testing::ScratchFolder home;
        std::vector<std::string> arguments = {"--snapshot", c.path};
        arguments.insert(arguments.end(), c.files.begin(), c.files.end());
        testing::LirvoChild child(arguments, home);
        const auto code = child.wait(20s);
        ASSERT_TRUE(code.has_value());
        EXPECT_FALSE(std::filesystem::exists(logsFolder(home) / "Lirvo.log"));
        EXPECT_FALSE(std::filesystem::exists(logsFolder(home) / "stderr.txt"));
        if (!c.written) {
            EXPECT_NE(*code, 0);
            EXPECT_THAT(child.out(), Not(HasSubstr("snapshot:")));
            EXPECT_THAT(child.err(), HasSubstr("could not be written"));
            continue;
        }
        if (c.succeeds) {
            EXPECT_EQ(*code, 0) << child.err();
        } else {
            EXPECT_EQ(*code, kExitFailure);
            EXPECT_THAT(child.err(), HasSubstr("File not found: "));
        }
        EXPECT_EQ(child.out(), std::string("snapshot: ") + c.path + "\n");
        std::string error;
        const pelorin::Image picture = pelorin::ImageFileFormat::loadFile(pelorin::File((home.path() / c.path).string()), &error);
        ASSERT_TRUE(picture.isValid()) << error;
        EXPECT_EQ(picture.getWidth(), 1600);
        EXPECT_EQ(picture.getHeight(), 960);
        EXPECT_EQ(picture.getPixelAt(5, 5).getARGB(), 0xFF161616u) << "the title bar";
        EXPECT_EQ(picture.getPixelAt(14, 20).getARGB(), 0xFF35A8EAu) << "the mark";
    }
}

// `lirvo --mcp` in a scratch home of its own, fed `input` and run under `launcher` (a command that ends by
// running the program it is given).
testing::ProcessResult runMcp(const testing::ScratchFolder& home, const std::string& input,
                              const std::vector<std::string>& launcher = {},
                              const std::vector<std::string>& extraEnvironment = {})
{
    const std::string root = home.path().string();
    std::vector<std::string> argv = launcher;
    argv.insert(argv.end(), {LIRVO_EXECUTABLE, "--mcp"});
    std::vector<std::string> environment = {
        "HOME=" + root, "LIRVO_MCP_PORT_FILE=" + root + "/mcp-port", "LIRVO_AUTOSAVE_DIR=" + root + "/Autosave",
        "LIRVO_MCP_PORT=0", "XDG_CONFIG_HOME=" + root + "/.config", "XDG_STATE_HOME=" + root + "/.local/state",
        "XDG_CACHE_HOME=" + root + "/.cache", "LIRVO_LOG_FILE=", "ASAN_OPTIONS=detect_leaks=0"};
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    return testing::runProcess(argv, input, environment);
}

std::string mcpCall(int id, const std::string& tool, const std::string& arguments)
{
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool
           + R"(","arguments":)" + arguments + "}}\n";
}

const std::string kMcpStart =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
    "\n"
    R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
    "\n";

// The reply line to request `id`; empty when there is none.
std::string replyTo(const std::string& out, int id)
{
    for (const std::string& line : testing::splitLines(out))
        if (line.find(R"("id":)" + std::to_string(id) + ",") != std::string::npos)
            return line;
    return {};
}

// Under a user's file size limit, with the signal a shell leaves at its default, a save larger than the
// limit fails and says why, and the program goes on: the signal would end it and take the unsaved work.
TEST(ShellProgram, ASavePastTheFileSizeLimitFailsAndSaysWhy)
{
    if (!testing::programAvailable("prlimit"))
        GTEST_SKIP() << "prlimit is missing";
    testing::ScratchFolder home;
    const auto previous = std::signal(SIGXFSZ, SIG_DFL); // inherited by the child, as from a shell
    std::string input = kMcpStart;
    for (int i = 0; i < 12; ++i)
        input += mcpCall(10 + i, "add_marker", R"({"at":)" + std::to_string(i) + R"(,"name":")" + std::string(2000, 'm') + R"("})");
    const std::string target = home.path().string() + "/big.lirvo";
    input += mcpCall(100, "save_project", R"({"path":")" + target + R"("})");
    input += mcpCall(101, "get_project", "{}");
    const testing::ProcessResult run = runMcp(home, input, {"prlimit", "--fsize=16384", "--"});
    std::signal(SIGXFSZ, previous);
    ASSERT_EQ(run.exitCode, 0) << "ended by a signal? " << run.err;
    const std::string saved = replyTo(run.out, 100);
    EXPECT_THAT(saved, HasSubstr(R"("isError":true)"));
    // The limit is the user's to raise, not the disk's size: the reason says whose it is.
    EXPECT_THAT(saved, HasSubstr("(the file would pass this program's file-size limit of 16384 bytes (ulimit -f))"))
        << saved;
    EXPECT_THAT(replyTo(run.out, 101), HasSubstr(R"("result")")) << "it went on after the failed save";
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A project named on the command line relative to where the shell stands is saved there again, by its
// absolute name: a save refuses a relative path, and the program's own folder may differ later.
TEST(ShellProgram, AProjectNamedRelativelyIsSavedWhereItWasOpened)
{
    testing::ScratchFolder home;
    const std::string root = home.path().string();
    const testing::ProcessResult first =
        runMcp(home, kMcpStart + mcpCall(10, "save_project", R"({"path":")" + root + R"(/film.lirvo"})"));
    ASSERT_THAT(replyTo(first.out, 10), HasSubstr("Saved " + root + "/film.lirvo")) << first.out;
    const std::string before = testing::readFile(root + "/film.lirvo");
    // The shell's folder is the scratch home; the project is named from there.
    const std::vector<std::string> fromHome = {"sh", "-c", R"(cd "$0" && exec "$@" film.lirvo)", root};
    const testing::ProcessResult run = runMcp(
        home, kMcpStart + mcpCall(10, "add_marker", R"({"at":3})") + mcpCall(11, "save_project", "{}"), fromHome);
    EXPECT_THAT(replyTo(run.out, 11), HasSubstr(R"("text":"Saved )" + root + R"(/film.lirvo")")) << run.out << run.err;
    EXPECT_NE(testing::readFile(root + "/film.lirvo"), before) << "the marker was saved into the file opened";
}

// A log that cannot be written (its folder cannot be made) goes to standard error, where someone sees it.
TEST(ShellProgram, ALogThatCannotBeWrittenGoesToStandardError)
{
    testing::ScratchFolder home;
    home.write("state-is-a-file", "not a folder");
    const testing::ProcessResult run =
        runMcp(home, "", {}, {"XDG_STATE_HOME=" + home.path().string() + "/state-is-a-file"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("] Start (MCP stdio) --mcp")) << run.err;
    EXPECT_THAT(run.err, HasSubstr("could not be written; logging to standard error")) << run.err;
}

// The headless modes never reach for a display, even with one there to be reached: strace sees no
// connect() to an X11 socket while they run.
TEST(ShellProgram, HeadlessModesOpenNoXConnection)
{
    if (!testing::programAvailable("strace"))
        GTEST_SKIP() << "strace is missing";
    auto server = testing::XvfbServer::startAnother();
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string> {"--mcp"}, std::vector<std::string> {"--snapshot", "out.png"}}) {
        SCOPED_TRACE(arguments.front());
        testing::ScratchFolder home;
        const std::string root = home.path().string();
        const std::string trace = root + "/connect.trace";
        std::vector<std::string> argv = {"strace", "-f", "-q", "-e", "trace=connect", "-o", trace, LIRVO_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The picture goes into the scratch home, not the folder the test runs in.
        std::replace(argv.begin(), argv.end(), std::string("out.png"), root + "/out.png");
        // An empty, closed input ends the MCP mode at once.
        const testing::ProcessResult run = testing::runProcess(argv, {},
            {"HOME=" + root, "LIRVO_MCP_PORT_FILE=" + root + "/mcp-port", "LIRVO_AUTOSAVE_DIR=" + root + "/Autosave",
             "LIRVO_MCP_PORT=0", "ASAN_OPTIONS=detect_leaks=0", "DISPLAY=" + server->display()});
        const std::string calls = testing::readFile(trace);
        ASSERT_NE(calls.find("+++ exited"), std::string::npos) << "strace followed the program: " << run.err;
        EXPECT_EQ(calls.find(".X11-unix"), std::string::npos) << calls;
    }
}

// Under a fresh home both modes make the XDG folders and nothing else, and an old ~/Lirvo moves into
// them on the first start, each move logged, nothing lost.
TEST(ShellProgram, PerUserFilesLiveInTheXdgFoldersAndAnOldFolderMovesOnce)
{
    testing::ScratchFolder home;
    home.write("Lirvo/Preferences.json", "{\"undoLevels\": 321}");
    home.write("Lirvo/Logs/Lirvo.log", "an old run's log\n");
    home.write("Lirvo/Autosave/Take 1\\2.autosave.lirvo", "an autosave");
    {
        testing::LirvoChild mcp({"--mcp"}, home, {}, true);
        mcp.closeInput();
        ASSERT_EQ(mcp.wait(10s), 0) << mcp.err();
    }
    const std::string state = home.path().string() + "/.local/state/lirvo";
    const std::vector<std::string> moves = logLines(testing::readFile(logsFolder(home) / "Lirvo-mcp.log"));
    for (const std::string& move : {"Moved '" + home.path().string() + "/Lirvo/Preferences.json' to '"
                                       + home.path().string() + "/.config/lirvo/Preferences.json'",
                                   "Moved '" + home.path().string() + "/Lirvo/Logs/Lirvo.log' to '" + state + "/Lirvo.log'",
                                   "Moved '" + home.path().string() + "/Lirvo/Autosave/Take 1\\2.autosave.lirvo' to '"
                                       + state + "/Autosave/Take 1\\2.autosave.lirvo'"})
        EXPECT_EQ(std::count(moves.begin(), moves.end(), move), 1) << move;

    testing::LirvoChild window({}, home, {}, true);
    ASSERT_TRUE(window.wait(10s).has_value());
    EXPECT_THAT(testing::readFile(logsFolder(home) / "Lirvo.log"), Not(HasSubstr("Moved '")));
    EXPECT_EQ(testing::readFile(home.path() / ".config/lirvo/Preferences.json"), "{\"undoLevels\": 321}");
    EXPECT_EQ(testing::readFile(logsFolder(home) / "Lirvo-previous.log"), "an old run's log\n");
    EXPECT_EQ(testing::readFile(logsFolder(home) / "Autosave/Take 1\\2.autosave.lirvo"), "an autosave");
    for (const std::string& name : home.names())
        EXPECT_TRUE(name == ".config" || name == ".local" || name == ".cache") << name;
}

// A local display number no server has taken on this machine.
std::string unusedLocalDisplay()
{
    for (int number = 7391;; ++number)
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))
            && !std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            return ":" + std::to_string(number);
}

TEST(ShellProgram, WindowModeWithoutADisplaySaysSoBeforeTheChecks)
{
    const std::string unused = unusedLocalDisplay();
    const std::string tail = "; \"lirvo --snapshot\" and \"lirvo --mcp\" need none\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "lirvo: no display to open the main window on" + tail},
        {{"DISPLAY=" + unused}, "lirvo: cannot open the display \"" + unused + "\"" + tail},
        {{"DISPLAY=nohost.invalid:0"}, "lirvo: cannot open the display \"nohost.invalid:0\"" + tail},
    };
    for (const auto& [environment, message] : cases) {
        SCOPED_TRACE(message);
        testing::ScratchFolder home;
        testing::LirvoChild child({}, home, environment);
        const auto code = child.wait(20s);
        ASSERT_TRUE(code.has_value()) << "still running without a window";
        EXPECT_EQ(*code, 1);
        // The terminal gets one clear line, and "stderr.txt" the same.
        EXPECT_EQ(child.err(), message);
        EXPECT_EQ(testing::readFile(logsFolder(home) / "stderr.txt"), child.err());
        const std::vector<std::string> lines = logLines(testing::readFile(logsFolder(home) / "Lirvo.log"));
        EXPECT_TRUE(checkLines(lines).empty());
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "Shutdown complete");
        EXPECT_FALSE(std::filesystem::exists(home.path() / "mcp-port")) << "no MCP server was started";
    }
}

TEST(ShellProgram, WindowModeRunsTheChecksAndStopsInStages)
{
    auto server = testing::XvfbServer::startAnother();
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    testing::ScratchFolder home;
    testing::LirvoChild child({}, home, {"DISPLAY=" + server->display()});
    waitForLog(logsFolder(home) / "Lirvo.log", "Startup check 'Interface'", 300ms);
    child.signal(SIGTERM);
    const auto code = child.wait(10s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0) << child.err();

    const std::string text = testing::readFile(logsFolder(home) / "Lirvo.log");
    EXPECT_THAT(text, HasSubstr("Lirvo 0.1.12 "));
    const std::vector<std::string> lines = logLines(text);
    ASSERT_GE(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "Start");
    EXPECT_EQ(lines[1], "Language: en");
    const std::vector<std::string> checks = checkLines(lines);
    ASSERT_EQ(checks.size(), 9u) << text;
    EXPECT_EQ(checks[0], "Startup check 'Preferences': ok");
    EXPECT_TRUE(std::regex_match(checks[1], std::regex(R"(Startup check 'Disk': (ok - \d+|WARNING - \d+\.\d) GB free)")))
        << checks[1];
    // The child sees the GPU this process sees: the device where it passed its self-test, else none.
    const bool gpu = GpuCompositor::isAvailable();
    EXPECT_EQ(checks[2], gpu ? "Startup check 'GPU': ok - " + GpuCompositor::deviceName()
                             : "Startup check 'GPU': WARNING - none, drawing on CPU");
    // Debian's FFmpeg, when installed, encodes; without it there is no export.
    EXPECT_EQ(checks[3], pelorin::canEncodeMovies() ? "Startup check 'Video engine': ok - decode and encode"
                                                    : "Startup check 'Video engine': WARNING - no export");
    EXPECT_EQ(checks[4], "Startup check 'Audio device': WARNING - none, silent playback");
    EXPECT_EQ(checks[5], "Startup check 'Media': ok");
    EXPECT_EQ(checks[6], "Startup check 'Recovery': ok");
    EXPECT_TRUE(std::regex_match(checks[7], std::regex(R"(Startup check 'MCP server': ok - port \d+)"))) << checks[7];
    EXPECT_EQ(checks[8], "Startup check 'Interface': ok");
    EXPECT_THAT(text, HasSubstr(std::string("Render engine: ") + (GpuCompositor::isDefaultChoice() ? "GPU" : "CPU")
                                + " (GPU available: " + (gpu ? "yes" : "no") + ")"));
    // A stage slower than its limit logs a line between these two; under a window the endpoint may be.
    EXPECT_THAT(text, HasSubstr("Exit (" + std::to_string(*code) + "): shutting down"));
    EXPECT_EQ(lines.back(), "Shutdown complete");
    EXPECT_THAT(text, Not(HasSubstr("token"))) << "the endpoint's secret never reaches the log";
}

// On a software rasteriser the start-up check makes the device and draws its self-test; once the CPU
// compositor is chosen, by default or in the preferences, the driver's threads are gone, and the GPU chosen
// keeps them.
TEST(ShellProgram, ASoftwareRasteriserIsNotKeptForTheCpuCompositor)
{
    if (!GpuCompositor::isAvailable() || !isSoftwareRasteriser(GpuCompositor::deviceName()))
        GTEST_SKIP() << "no software rasteriser here";
    auto server = testing::XvfbServer::startAnother();
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    struct Case {
        const char* preferences;
        bool kept;
    };
    for (const Case c : {Case{"{}", false}, Case{R"({"gpu": false})", false}, Case{R"({"gpu": true})", true}}) {
        SCOPED_TRACE(c.preferences);
        testing::ScratchFolder home;
        const std::filesystem::path preferences = home.path() / "Preferences.json";
        std::ofstream(preferences) << c.preferences;
        testing::LirvoChild child({}, home, {"DISPLAY=" + server->display(), "LIRVO_PREFS_FILE=" + preferences.string()});
        waitForLog(logsFolder(home) / "Lirvo.log", "Startup check 'Interface'", 300ms);
        const int driverThreads = testing::threadsNamed("llvmpipe-", std::to_string(child.pid()));
        child.signal(SIGTERM);
        ASSERT_EQ(child.wait(10s), 0) << child.err();
        const std::string text = testing::readFile(logsFolder(home) / "Lirvo.log");
        EXPECT_THAT(text, HasSubstr("Startup check 'GPU': ok - " + GpuCompositor::deviceName()));
        EXPECT_EQ(driverThreads > 0, c.kept) << driverThreads << " llvmpipe threads after the start";
        EXPECT_EQ(text.find("EGL: device '" + GpuCompositor::deviceName() + "' released") != std::string::npos, !c.kept);
    }
}

struct LanguageCase {
    std::vector<std::string> environment;
    const char* expected;
};

TEST(ShellProgram, InterfaceLanguage)
{
    const LanguageCase cases[] = {
        {{"LANG=tr_TR.UTF-8"}, "Language: tr"},
        {{"LANG=tr_TR.UTF-8", "LIRVO_LANG=en"}, "Language: en"},
        {{"LANG=C.UTF-8"}, "Language: en"},
    };
    for (const LanguageCase& c : cases) {
        testing::ScratchFolder home;
        testing::LirvoChild child({}, home, c.environment);
        ASSERT_TRUE(child.wait(10s).has_value());
        const std::vector<std::string> lines = logLines(testing::readFile(logsFolder(home) / "Lirvo.log"));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], c.expected) << ::testing::PrintToString(c.environment);
    }
}

// Arguments as the user typed them: seen in the Start line, the "Media" row and standard error.
struct ArgumentCase {
    std::vector<std::string> arguments;
    const char* startLine;
    const char* mediaRow;
    bool importError;
};

TEST(ShellProgram, ArgumentsReachTheStartLineAndTheMediaRow)
{
    const ArgumentCase cases[] = {
        {{"--", "--snapshot"}, "Start -- --snapshot", "Startup check 'Media': ok - 1 files", true},
        {{"--", "--MCP"}, "Start -- --MCP", "Startup check 'Media': ok - 1 files", true},
        {{"-psn_0_12345"}, "Start -psn_0_12345", "Startup check 'Media': ok", false},
        {{"--snapshot", ""}, "Start --snapshot ", "Startup check 'Media': ok", false},
        {{"missing.lirvo"}, "Start missing.lirvo", "Startup check 'Media': ok - 1 files", true},
    };
    auto server = testing::XvfbServer::startAnother();
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        testing::ScratchFolder home;
        testing::LirvoChild child(c.arguments, home, {"DISPLAY=" + server->display()});
        // The window stays open: once the last check has run, a quit signal ends it.
        waitForLog(logsFolder(home) / "Lirvo.log", "Startup check 'Interface'", 200ms);
        child.signal(SIGTERM);
        ASSERT_TRUE(child.wait(10s).has_value());
        const std::vector<std::string> lines = logLines(testing::readFile(logsFolder(home) / "Lirvo.log"));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.startLine);
        const std::vector<std::string> checks = checkLines(lines);
        ASSERT_EQ(checks.size(), 9u);
        EXPECT_EQ(checks[5], c.mediaRow);
        EXPECT_EQ(std::count(child.err().begin(), child.err().end(), '\n'), c.importError ? 1 : 0) << child.err();
    }
}

// A screen smaller than the window's least size, under a window manager: the title bar, with its menus and
// close button, is on the screen.
TEST(ShellProgram, OnAScreenSmallerThanTheWindowTheTitleBarIsOnIt)
{
    auto server = testing::XvfbServer::startAnother({"-screen", "0", "640x480x24"});
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    testing::WindowManager manager;
    if (!manager.started())
        GTEST_SKIP() << "openbox is missing";
    testing::ScratchFolder home;
    testing::LirvoChild child({}, home, {"DISPLAY=" + server->display()});
    waitForLog(logsFolder(home) / "Lirvo.log", "Startup check 'Interface'", 0ms);
    // The main window is the widest of the program's windows that show; the window manager places it a
    // while after it shows, so it is looked at until it stands on the screen (or the time is up).
    int x = 0, y = 0, width = 0;
    const auto look = [&] {
        x = y = width = 0;
        std::istringstream ids(testing::runProcess({"xdotool", "search", "--onlyvisible", "--name", "Lirvo"}).out);
        for (std::string id; ids >> id;) {
            const std::string geometry = testing::runProcess({"xdotool", "getwindowgeometry", "--shell", id}).out;
            std::smatch m;
            if (std::regex_search(geometry, m, std::regex(R"(X=(-?\d+)\nY=(-?\d+)\nWIDTH=(\d+))")) && std::stoi(m[3]) > width) {
                x = std::stoi(m[1]);
                y = std::stoi(m[2]);
                width = std::stoi(m[3]);
            }
        }
        return width > 0 && x >= 0 && y >= 0 && x + width <= 640;
    };
    testing::pollUntil(look, 30s, [] { std::this_thread::sleep_for(50ms); });
    child.signal(SIGTERM);
    ASSERT_TRUE(child.wait(10s).has_value());
    ASSERT_GT(width, 0) << "no window showed";
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + width, 640);
}

// ---------------------------------------------------------------------------------------------------
// Start-up inside this process

// Records what the start-up tells the splash, with the time of each call.
struct RecordingSplash : StartupStatus {
    struct Call {
        std::string what;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Call>* calls;
    explicit RecordingSplash(std::vector<Call>* into) : calls(into) {}
    void record(std::string what) { calls->push_back({std::move(what), std::chrono::steady_clock::now()}); }
    void show() override { record("show"); }
    void setChecks(const std::vector<std::string>& names) override { record("checks " + std::to_string(names.size())); }
    void markRunning(std::size_t i) override { record("running " + std::to_string(i)); }
    void markDone(std::size_t i, int state, const std::string& shown) override
    {
        record("done " + std::to_string(i) + " " + std::to_string(state) + " " + shown);
    }
    // Like the real splash, it goes a moment later, once its last row has been drawn.
    void finish(std::function<void()> done) override
    {
        *finished = true;
        pelorin::MessageLoop::instance().callAsync(std::move(done));
    }
    bool* finished = nullptr;
};

class ShellStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        env.set("HOME", home.path().string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_VIDEOS_DIR"})
            env.set(name, std::nullopt);
        env.set("LIRVO_LOG_FILE", (home.path() / "log" / "Lirvo.log").string());
        env.set("LIRVO_PREFS_FILE", (home.path() / "Preferences.json").string());
        env.set("LIRVO_AUTOSAVE_DIR", (home.path() / "Autosave").string());
        env.set("LIRVO_MCP_PORT_FILE", (home.path() / "mcp-port").string());
        env.set("LIRVO_MCP_PORT", "0");
        // The start-up ends with the window built: the loop stops there instead of running the window.
        shellHooks().interfaceBuilt = [](AppHolders&) {
            pelorin::MessageLoop::instance().callAsync([] { pelorin::quitApp(); });
        };
        initLog();
    }
    void TearDown() override
    {
        closeLog();
        shellHooks() = {};
    }

    // Runs window-mode start-up to its end in a message loop of its own and gives the check lines.
    std::vector<std::string> start(const CommandLine& line = {})
    {
        AppHolders holders;
        pelorin::runApp([&] { startWindowMode(line, holders); });
        if (inspect)
            inspect(holders);
        holders.mainWindow.reset();
        holders.mcpService.reset();
        holders.splash.reset();
        holders.editor.reset();
        closeLog();
        auto lines = checkLines(logLines(testing::readFile(home.path() / "log" / "Lirvo.log")));
        initLog();
        return lines;
    }

    testing::ScratchFolder home;
    testing::ScopedEnvironment env;
    std::function<void(AppHolders&)> inspect;
};

TEST_F(ShellStartTest, TheSplashGetsItsDelaysAndWithoutOneTheChecksRunBackToBack)
{
    std::vector<RecordingSplash::Call> calls;
    bool finished = false;
    shellHooks().makeSplash = [&calls, &finished] {
        auto splash = std::make_unique<RecordingSplash>(&calls);
        splash->finished = &finished;
        return splash;
    };
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(start().size(), 9u);
    ASSERT_EQ(calls.size(), 2u + 9u * 2u);
    EXPECT_TRUE(finished);
    EXPECT_EQ(calls[0].what, "show");
    EXPECT_EQ(calls[1].what, "checks 9");
    EXPECT_GE(calls[2].at - began, 120ms);
    for (std::size_t i = 0; i < 9; ++i) {
        const auto& running = calls[2 + 2 * i];
        const auto& done = calls[3 + 2 * i];
        EXPECT_EQ(running.what, "running " + std::to_string(i));
        EXPECT_EQ(done.what.rfind("done " + std::to_string(i) + " ", 0), 0u) << done.what;
        EXPECT_GE(done.at - running.at, 30ms) << i;
        if (i > 0) {
            EXPECT_GE(running.at - calls[1 + 2 * i].at, 30ms) << i;
        }
    }
    EXPECT_EQ(calls[3 + 2 * 4].what, "done 4 3 none, silent playback");

    // Without a splash all nine run inside the first call.
    shellHooks().makeSplash = {};
    AppHolders holders;
    std::size_t linesInCall = 0;
    pelorin::runApp([&] {
        startWindowMode({}, holders);
        linesInCall = checkLines(logLines(testing::readFile(home.path() / "log" / "Lirvo.log"))).size();
    });
    EXPECT_EQ(linesInCall, 9u);
}

TEST_F(ShellStartTest, DiskRowFollowsTheFreeSpace)
{
    struct DiskCase {
        double gb;
        const char* row;
    };
    const DiskCase cases[] = {
        {1.5, "Startup check 'Disk': WARNING - 1.5 GB free"},
        {1.95, "Startup check 'Disk': WARNING - 1.9 GB free"},
        {2.0, "Startup check 'Disk': ok - 2 GB free"},
        {12.4, "Startup check 'Disk': ok - 12 GB free"},
    };
    for (const char* locale : {"C", "tr_TR.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr)
            continue;
        for (const DiskCase& c : cases) {
            shellHooks().freeBytes = [gb = c.gb](const pelorin::File&) {
                return std::optional<std::uint64_t>(static_cast<std::uint64_t>(gb * 1073741824.0));
            };
            EXPECT_EQ(start().at(1), c.row) << locale;
        }
    }
    std::setlocale(LC_ALL, "C");
    shellHooks().freeBytes = {};

    // A data folder that cannot exist: its parent is a regular file. (Run as root, modes would prove nothing.)
    home.write("blocker", "x");
    env.set("HOME", (home.path() / "blocker").string());
    bool asked = false;
    shellHooks().freeBytes = [&asked](const pelorin::File&) {
        asked = true;
        return std::optional<std::uint64_t>(1);
    };
    EXPECT_EQ(start().at(1), "Startup check 'Disk': WARNING - data folder not writable");
    EXPECT_FALSE(asked) << "no free-space query for a folder that cannot be written";
}

TEST_F(ShellStartTest, McpRowFollowsTheSettingsAndThePort)
{
    Preferences off;
    off.mcpServer = false;
    ASSERT_TRUE(off.save(home.file("Preferences.json")));
    EXPECT_EQ(start().at(7), "Startup check 'MCP server': ok - off");

    // The preferred port taken by another program: the endpoint starts on one the system picks.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const int takenPort = ntohs(address.sin_port);
    Preferences on;
    on.mcpPort = takenPort;
    ASSERT_TRUE(on.save(home.file("Preferences.json")));
    env.set("LIRVO_MCP_PORT", std::nullopt);
    const std::regex portRow(R"(Startup check 'MCP server': ok - port (\d+))");
    std::smatch m;
    // About names the port the endpoint serves on, not the one the preferences asked for.
    std::string aboutRow;
    inspect = [&aboutRow](AppHolders& holders) {
        showAboutWindow(*holders.editor, nullptr, true);
        for (const AboutWindow::Section& section : currentAboutWindow()->sections)
            for (const auto& [label, value] : section.rows)
                if (label == "MCP server")
                    aboutRow = value;
        closeAboutWindow();
    };
    std::string row = start().at(7);
    inspect = nullptr;
    ASSERT_TRUE(std::regex_match(row, m, portRow)) << row;
    EXPECT_NE(std::stoi(m[1].str()), takenPort);
    EXPECT_NE(std::stoi(m[1].str()), 0);
    EXPECT_EQ(aboutRow, "on \xC2\xB7 port " + m[1].str());
    ::close(taken);

    for (const char* value : {"abc", "70000", "-5", " 0x10"}) {
        env.set("LIRVO_MCP_PORT", value);
        row = start().at(7);
        ASSERT_TRUE(std::regex_match(row, m, portRow)) << value << ": " << row;
        EXPECT_GT(std::stoi(m[1].str()), 0) << value;
    }
}

// A loopback port nobody listens on now.
int freePort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// The endpoint serves where mcp.json cannot be written, and the editor keeps the reason for the MCP
// Server dialog until a restart of the endpoint publishes it.
TEST_F(ShellStartTest, AnAddressThatCouldNotBePublishedIsKeptWithTheReason)
{
    home.write("plain", "a file where the port file's folder would be");
    env.set("LIRVO_MCP_PORT_FILE", (home.path() / "plain" / "mcp.json").string());
    std::string unpublished;
    std::string afterRestart = "not restarted";
    inspect = [&](AppHolders& holders) {
        Editor& editor = *holders.editor;
        EXPECT_EQ(editor.mcpAddress, holders.mcpService->url());
        unpublished = editor.mcpAddressUnpublished;
        env.set("LIRVO_MCP_PORT_FILE", (home.path() / "mcp-port").string());
        editor.mcpPort = freePort();
        editor.onMcpSettingsChanged();
        afterRestart = editor.mcpAddressUnpublished;
        EXPECT_TRUE(std::filesystem::exists(home.path() / "mcp-port"));
    };
    ASSERT_TRUE(std::regex_match(start().at(7), std::regex(R"(Startup check 'MCP server': ok - port \d+)")));
    EXPECT_EQ(unpublished, (home.path() / "plain" / "mcp.json.lock").string() + ": Not a directory");
    EXPECT_EQ(afterRestart, "");
}

TEST_F(ShellStartTest, ANewPortFromThePreferencesMovesTheEndpoint)
{
    if (!testing::programAvailable("ss"))
        GTEST_SKIP() << "ss is missing";
    const int first = freePort();
    Preferences preferences;
    preferences.mcpPort = first;
    ASSERT_TRUE(preferences.save(home.file("Preferences.json")));
    env.set("LIRVO_MCP_PORT", std::nullopt);
    const auto listening = [](int port) {
        const std::string out = testing::runProcess({"ss", "-ltnH"}).out;
        return out.find("127.0.0.1:" + std::to_string(port) + " ") != std::string::npos;
    };
    int second = 0;
    inspect = [&](AppHolders& holders) {
        ASSERT_TRUE(listening(first)) << testing::runProcess({"ss", "-ltn"}).out;
        second = freePort();
        Preferences changed = Preferences::fromEditor(*holders.editor);
        changed.mcpPort = second;
        changed.applyTo(*holders.editor);
        EXPECT_TRUE(listening(second)) << testing::runProcess({"ss", "-ltn"}).out;
        EXPECT_FALSE(listening(first));
        EXPECT_EQ(holders.editor->mcpAddress, holders.mcpService->url());
        EXPECT_NE(holders.editor->mcpAddress.find(":" + std::to_string(second)), std::string::npos) << holders.editor->mcpAddress;
    };
    EXPECT_EQ(start().at(7), "Startup check 'MCP server': ok - port " + std::to_string(first));
    ASSERT_NE(second, 0);
}

TEST_F(ShellStartTest, RecoveryRowAndCommandLineFiles)
{
    inspect = [](AppHolders& holders) { EXPECT_NE(holders.editor, nullptr); };
    EXPECT_EQ(start().at(6), "Startup check 'Recovery': ok");
    std::filesystem::create_directories(home.path() / "Autosave");
    // An autosave whose ".pid" names no running process is what a crash leaves.
    pelorin::File autosave;
    {
        Editor editor;
        editor.stopTimer();
        editor.perform("Mark", [](Sequence& s) { s.markers.push_back(Marker {3, "m", 0, 0, ""}); });
        ASSERT_TRUE(editor.autosave());
        // A clean end removes the editor's own autosave: keep a copy under another name, as a crash would.
        autosave = home.file("Autosave/crashed.lirvo");
        ASSERT_TRUE(editor.autosavePath().copyTo(autosave));
    }
    home.write(std::filesystem::path(autosave.getPath() + ".pid").lexically_relative(home.path()).string(), "2147483000");
    std::vector<std::string> checks = start();
    EXPECT_EQ(checks.at(6), "Startup check 'Recovery': WARNING - autosave found");
    CommandLine withFile;
    withFile.files.emplace_back((home.path() / "missing.wav").string());
    checks = start(withFile);
    EXPECT_EQ(checks.at(5), "Startup check 'Media': ok - 1 files");
    EXPECT_EQ(checks.at(6), "Startup check 'Recovery': ok");
}

// ---------------------------------------------------------------------------------------------------
// Recovery and placing

class ShellEditorTest : public ShellStartTest {
protected:
    void SetUp() override
    {
        ShellStartTest::SetUp();
        pelorin::MessageLoop::instance().setMessageThread();
        editor = std::make_unique<Editor>();
        editor->stopTimer();
    }
    void TearDown() override
    {
        editor.reset();
        ShellStartTest::TearDown();
    }
    // An autosave file of a project with one marker named `name`, plus the ".pid" a crashed run leaves.
    CrashAutosave writeAutosave(const std::string& file, const std::string& name, std::string projectPath,
                                std::int64_t savedAt)
    {
        Editor other;
        other.stopTimer();
        other.perform("Mark", [&name](Sequence& s) { s.markers.push_back(Marker {3, name, 0, 0, ""}); });
        const pelorin::File path = home.file(file);
        EXPECT_EQ(other.saveProject(path), "");
        home.write(file + ".pid", "2147483000");
        return {path, std::move(projectPath), savedAt};
    }
    std::unique_ptr<Editor> editor;
};

TEST_F(ShellEditorTest, RecoveryQuestionAndAnswers)
{
    env.set("TZ", "<+03>-3");
    ::tzset();
    const std::vector<CrashAutosave> three = {writeAutosave("a1.lirvo", "newest", "/projects/Film.lirvo", 86400),
                                              writeAutosave("a2.lirvo", "older", "", 3600),
                                              writeAutosave("a3.lirvo", "oldest", "", 60)};
    EXPECT_EQ(recoveryMessage(three), "Lirvo quit unexpectedly. An autosave of \"Film.lirvo\" from 02.01.1970 03:00 "
                                      "was found. Restore it?\n\nAutosave 1 of 3");
    EXPECT_EQ(recoveryMessage(three, 1), "Lirvo quit unexpectedly. An autosave of \"Untitled project\" from 01.01.1970 "
                                         "04:00 was found. Restore it?\n\nAutosave 2 of 3");
    EXPECT_EQ(recoveryMessage({three[1]}),
              "Lirvo quit unexpectedly. An autosave of \"Untitled project\" from 01.01.1970 04:00 was found. Restore it?");
    env.set("TZ", std::nullopt);
    ::tzset();

    // Each answer touches its own autosave alone; after Later and Delete the next one is asked about.
    const auto pairExists = [this](const char* name) {
        return home.file(name).exists() && home.file(std::string(name) + ".pid").exists();
    };
    EXPECT_TRUE(answerRecovery(*editor, three[0], 2));
    EXPECT_TRUE(pairExists("a1.lirvo")) << "Later keeps it";
    EXPECT_TRUE(answerRecovery(*editor, three[1], 0));
    EXPECT_FALSE(home.file("a2.lirvo").exists());
    EXPECT_FALSE(home.file("a2.lirvo.pid").exists());
    EXPECT_FALSE(answerRecovery(*editor, three[2], 1)) << "a restore ends the questions";
    ASSERT_EQ(editor->sequence.markers.size(), 1u);
    EXPECT_EQ(editor->sequence.markers[0].name, "oldest");
    EXPECT_FALSE(home.file("a3.lirvo").exists());
    EXPECT_TRUE(pairExists("a1.lirvo")) << "another run's work is never deleted by a restore";

    // A restore that reads nothing keeps the file and goes on to the next one.
    const CrashAutosave broken = writeAutosave("c1.lirvo", "x", "", 2);
    home.write("c1.lirvo", "not a project");
    EXPECT_TRUE(answerRecovery(*editor, broken, 1));
    EXPECT_TRUE(pairExists("c1.lirvo"));
}

// The questions as the window asks them: one per autosave, newest first, until one is restored.
TEST_F(ShellEditorTest, RecoveryAsksAboutEveryAutosaveUntilOneIsRestored)
{
    struct Case {
        std::vector<int> answers;
        std::size_t asked;
        std::vector<const char*> left;
        const char* restored;
    } cases[] = {
        {{1}, 1, {"r2.lirvo", "r3.lirvo"}, "r1"},
        {{2, 1}, 2, {"r1.lirvo", "r3.lirvo"}, "r2"},
        {{0, 0, 1}, 3, {}, "r3"},
        {{2, 2, 2}, 3, {"r1.lirvo", "r2.lirvo", "r3.lirvo"}, ""},
        {{0, 2, 0}, 3, {"r2.lirvo"}, ""},
    };
    for (const Case& c : cases) {
        editor->newProject();
        const std::vector<CrashAutosave> autosaves = {writeAutosave("r1.lirvo", "r1", "", 30),
                                                      writeAutosave("r2.lirvo", "r2", "", 20),
                                                      writeAutosave("r3.lirvo", "r3", "", 10)};
        std::size_t asked = 0;
        shellHooks().recoveryPrompt = [&](const std::string&, const std::string& message, std::function<void(int)> answer) {
            EXPECT_THAT(message, HasSubstr("Autosave " + std::to_string(asked + 1) + " of 3"));
            answer(c.answers.at(asked++));
        };
        showRecoveryPrompt(*editor, autosaves);
        shellHooks().recoveryPrompt = nullptr;
        EXPECT_EQ(asked, c.asked) << c.restored;
        std::vector<const char*> left;
        for (const char* name : {"r1.lirvo", "r2.lirvo", "r3.lirvo"})
            if (home.file(name).exists())
                left.push_back(name);
        EXPECT_EQ(std::vector<std::string>(left.begin(), left.end()), std::vector<std::string>(c.left.begin(), c.left.end()))
            << c.restored;
        EXPECT_EQ(editor->sequence.markers.empty() ? "" : editor->sequence.markers[0].name, c.restored);
        for (const char* name : {"r1.lirvo", "r2.lirvo", "r3.lirvo"}) {
            home.file(name).remove();
            home.file(std::string(name) + ".pid").remove();
        }
    }

    // One that another instance has taken meanwhile is not asked about.
    const std::vector<CrashAutosave> autosaves = {writeAutosave("s1.lirvo", "s1", "", 2), writeAutosave("s2.lirvo", "s2", "", 1)};
    home.file("s1.lirvo").remove();
    std::vector<std::string> messages;
    shellHooks().recoveryPrompt = [&](const std::string&, const std::string& message, std::function<void(int)> answer) {
        messages.push_back(message);
        answer(2);
    };
    showRecoveryPrompt(*editor, autosaves);
    shellHooks().recoveryPrompt = nullptr;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], HasSubstr("Autosave 2 of 2"));

    // Without a prompt to ask (no alert window yet) nothing is deleted.
    showRecoveryPrompt(*editor, autosaves);
    EXPECT_TRUE(home.file("s2.lirvo").exists());
}

TEST_F(ShellEditorTest, AQuitSignalKeepsUnsavedWorkInTheAutosave)
{
    // Nothing unsaved: nothing written, and the end of the session leaves no autosave behind.
    keepUnsavedWorkOnSignal(editor.get());
    EXPECT_FALSE(editor->keepAutosaveOnExit);
    keepUnsavedWorkOnSignal(nullptr);

    editor->addTrack(TrackType::video);
    ASSERT_TRUE(editor->modified);
    keepUnsavedWorkOnSignal(editor.get());
    const pelorin::File autosave = editor->autosavePath();
    EXPECT_TRUE(autosave.exists());
    editor.reset();
    EXPECT_TRUE(autosave.exists()) << "the editor's end must not delete the only copy";

    editor = std::make_unique<Editor>();
    editor->stopTimer();
    // The next start is another run with its own session; a new editor in this process may be given the
    // old one's address within the same second, and with it the old session's autosave slot.
    editor->sessionId += "-next run";
    EXPECT_FALSE(editor->listCrashAutosaves().empty()) << "the next start offers it back";
}

// A home the program cannot write to: the window says once that autosaves cannot be written (at once when
// the folder takes no file at start, else at the first failed autosave), and each failure is logged.
TEST_F(ShellEditorTest, AnAutosaveThatCannotBeWrittenIsToldOnceAndEachFailureLogged)
{
    home.write("plain-file", "not a folder");
    const pelorin::File unwritable((home.path() / "plain-file" / "Autosave").string());
    for (const bool brokenAtStart : {true, false}) {
        SCOPED_TRACE(brokenAtStart ? "no autosave folder at start" : "the folder fails later");
        home.file("log/Lirvo.log").remove();
        initLog();
        editor->autosaveFolder = brokenAtStart ? unwritable : pelorin::File((home.path() / "Autosave").string());
        std::vector<std::string> told;
        {
            MainWindow window(*editor);
            window.content->messageHook = [&told](const std::string& title, const std::string& message) {
                told.push_back(title + ": " + message);
            };
            while (pelorin::MessageLoop::instance().drain() > 0) {
            }
            EXPECT_EQ(told.size(), brokenAtStart ? 1u : 0u);
            editor->autosaveFolder = unwritable;
            for (int i = 0; i < 2; ++i) {
                editor->addTrack(TrackType::video);
                EXPECT_FALSE(editor->autosave());
            }
            while (pelorin::MessageLoop::instance().drain() > 0) {
            }
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], "Autosave: Autosaves cannot be written to " + unwritable.getPath() + " ("
                               + writeFailureReason(ENOTDIR)
                               + "), so unsaved changes would be lost if Lirvo quit unexpectedly. Save the project to keep them.");
        const std::string log = testing::readFile(home.path() / "log" / "Lirvo.log");
        std::size_t failures = 0;
        for (std::size_t at = 0; (at = log.find("Autosave to '" + unwritable.getPath(), at)) != std::string::npos; ++at)
            ++failures;
        EXPECT_EQ(failures, 2u) << log;
        EXPECT_THAT(log, HasSubstr("' failed: Could not write file: "));
    }
}

// A disk that takes no more: the log that would hold the reason is on it too, so the alert carries it.
TEST_F(ShellEditorTest, TheAutosaveAlertSaysWhyTheDiskRefusedIt)
{
    if (!testing::runInOwnProcess())
        return;
    editor->autosaveFolder = pelorin::File((home.path() / "Autosave").string());
    std::vector<std::string> told;
    MainWindow window(*editor);
    window.content->messageHook = [&told](const std::string& title, const std::string& message) {
        told.push_back(title + ": " + message);
    };
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
    ASSERT_TRUE(told.empty()) << told[0];
    editor->addTrack(TrackType::video);
    std::string reason;
    {
        // Far below a project's size; the log cannot grow either.
        const testing::LoweredFileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        EXPECT_FALSE(editor->autosave());
        reason = writeFailureReason(EFBIG);
    }
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Autosave: Autosaves cannot be written to " + editor->autosaveFolder.getPath() + " (" + reason
                           + "), so unsaved changes would be lost if Lirvo quit unexpectedly. Save the project to keep them.");
    EXPECT_FALSE(reason.empty());
}

TEST_F(ShellEditorTest, TimelinePlacesEveryItemEndToEndInIdOrder)
{
    for (const double seconds : {2.0, 1.0, 3.0}) {
        MediaItem item;
        item.kind = MediaItem::video;
        item.path = "/m/" + std::to_string(seconds) + ".mov";
        item.name = item.path;
        item.duration = seconds;
        item.fps = 30.0;
        item.width = 640;
        item.height = 360;
        item.hasVideo = true;
        editor->mediaPool.insert(item);
    }
    placeAllMediaOnTimeline(false, *editor);
    EXPECT_TRUE(editor->sequence.video.at(0).clips.empty()) << "without --timeline nothing is placed";
    placeAllMediaOnTimeline(true, *editor);
    const auto& clips = editor->sequence.video.at(0).clips;
    ASSERT_EQ(clips.size(), 3u);
    std::int64_t end = 0;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(clips[i].media, static_cast<std::int32_t>(i + 1));
        EXPECT_EQ(clips[i].start, end);
        end = clips[i].start + clips[i].dur;
    }
    EXPECT_EQ(end, 180);
    EXPECT_EQ(editor->playhead, 45);
    EXPECT_EQ(editor->historyNames().size(), 3u);
}

// Projects open before any media is imported, whatever the order; a capitalised extension is media.
TEST_F(ShellEditorTest, CommandLineFilesOpenTheProjectFirst)
{
    {
        Editor saved;
        saved.stopTimer();
        saved.perform("Mark", [](Sequence& s) { s.markers.push_back(Marker {3, "saved", 0, 0, ""}); });
        ASSERT_EQ(saved.saveProject(home.file("p.lirvo")), "");
    }
    const pelorin::File movie = home.write("clip.mov", "movie bytes");
    MediaItem probed;
    probed.kind = MediaItem::video;
    probed.path = movie.getPath();
    probed.name = "clip.mov";
    probed.duration = 2.0;
    probed.fps = 25.0;
    probed.width = 320;
    probed.height = 240;
    probed.hasVideo = true;
    probed.codec = "h264";
    editor->mediaPool.setProber(testing::fakeProber({{movie.getPath(), probed}}));
    EXPECT_TRUE(openCommandLineFiles(*editor, {movie, home.file("p.lirvo")}).empty());
    EXPECT_EQ(editor->projectPath, home.file("p.lirvo"));
    ASSERT_EQ(editor->sequence.markers.size(), 1u);
    const auto media = editor->mediaPool.list();
    ASSERT_EQ(media.size(), 1u) << "the movie goes into the project that was opened";
    EXPECT_EQ(media[0].path, movie.getPath());

    // A project that does not open comes back, so the window can show why.
    home.write("broken.lirvo", "not a project");
    const std::vector<std::string> errors = openCommandLineFiles(*editor, {home.file("broken.lirvo")});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
}

// ---------------------------------------------------------------------------------------------------
// Shutdown

struct SlowWindow : ShellWindow {
    std::chrono::milliseconds closing;
    explicit SlowWindow(std::chrono::milliseconds ms) : closing(ms) {}
    ~SlowWindow() override { std::this_thread::sleep_for(closing); }
};

TEST_F(ShellStartTest, SlowStagesAreLogged)
{
    // A stage with nothing to wait for, and one past the 200 ms that make a stage slow: a loaded machine
    // only lengthens them, and the quick one has the whole 200 ms to spare.
    for (const int ms : {0, 250}) {
        AppHolders holders;
        holders.mainWindow = std::make_unique<SlowWindow>(std::chrono::milliseconds(ms));
        runShutdownStages(holders);
        const std::string text = testing::readFile(home.path() / "log" / "Lirvo.log");
        const bool logged = text.find("Shutdown: main window took") != std::string::npos;
        EXPECT_EQ(logged, ms > 200) << text;
        EXPECT_THAT(text, HasSubstr("Shutdown complete"));
        home.file("log/Lirvo.log").remove();
        initLog();
    }
}

// A test of its own, so that the death test forks before any stage has left its watchdog thread running:
// a child forked beside a thread could wait for ever on a lock that thread held.
TEST_F(ShellStartTest, AHungStageEndsTheProcess)
{
    EXPECT_EXIT(
        {
            AppHolders holders;
            holders.mainWindow = std::make_unique<SlowWindow>(std::chrono::milliseconds(60000));
            runShutdownStages(holders);
        },
        ::testing::ExitedWithCode(kExitShutdownHung), "");
    EXPECT_THAT(testing::readFile(home.path() / "log" / "Lirvo.log"),
                HasSubstr("FATAL: shutdown hung at 'main window' for 8 s - exiting"));
}

// A quit signal while the message loop is stuck (a call that never returns): the process still ends,
// through the watchdog, rather than ignoring the signal.
TEST_F(ShellStartTest, AQuitSignalEndsAProcessWhoseLoopIsStuck)
{
    EXPECT_EXIT(
        {
            setShutdownWatchdogMs(300);
            quitOnSignal();
            std::this_thread::sleep_for(std::chrono::seconds(20)); // the message thread, stuck
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(kExitShutdownHung), "");
    EXPECT_THAT(testing::readFile(home.path() / "log" / "Lirvo.log"),
                HasSubstr("FATAL: shutdown hung at 'message loop'"));
}

// The same through window mode's own signal handling: the signal arrives while the message thread is
// stuck, so the call it posts never runs; the process still ends, in the watchdog's time.
TEST_F(ShellStartTest, AQuitSignalEndsTheWindowModeWhoseLoopNeverTakesIt)
{
    EXPECT_EXIT(
        {
            setShutdownWatchdogMs(300);
            AppHolders holders;
            installWindowQuitSignals(holders);
            std::raise(SIGTERM);
            std::this_thread::sleep_for(std::chrono::seconds(20)); // the message thread, stuck
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(kExitShutdownHung), "");
    EXPECT_THAT(testing::readFile(home.path() / "log" / "Lirvo.log"),
                HasSubstr("FATAL: shutdown hung at 'message loop'"));
}

} // namespace
} // namespace lirvo
