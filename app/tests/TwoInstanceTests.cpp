// Two copies of the program at once, as a user runs them: each in its own window on a private X server,
// sharing one home with its port file and autosave folder, driven through `lirvo --mcp`.
#include "app/tests/ShellTestSupport.h"

#include "pelorin/core/Json.h"
#include "testsupport/Process.h"
#include "testsupport/WindowManager.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

using namespace std::chrono_literals;

// A sanitised build starts slowly on a loaded machine.
constexpr auto kStartLimit = 120s;

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = kStartLimit)
{
    const auto started = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - started > limit)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class TwoInstances : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = testing::XvfbServer::startAnother();
        if (server == nullptr)
            GTEST_SKIP() << "Xvfb is not available";
        windowManager = std::make_unique<testing::WindowManager>();
        // An autosave a little after each change, not after two minutes.
        home.write(".config/lirvo/Preferences.json", R"({"autosaveMinutes": 0.01})");
    }

    std::string root() const { return home.path().string(); }

    std::unique_ptr<testing::LirvoChild> start(const std::string& name) const
    {
        return std::make_unique<testing::LirvoChild>(
            std::vector<std::string> {}, home,
            std::vector<std::string> {"DISPLAY=" + server->display(), "LIRVO_LOG_FILE=" + logOf(name)});
    }

    std::string logOf(const std::string& name) const { return root() + "/" + name + ".log"; }

    // The process the port file names first; -1 without a readable file.
    std::int64_t portFilePid() const
    {
        const pelorin::Var contents = pelorin::parseJsonOrNull(testing::readFile(home.path() / "mcp-port"));
        return contents.has("pid") ? contents.get("pid").toInt() : -1;
    }

    // `lirvo --mcp` as an MCP client starts it: it adds a marker named `name` to the editor it reaches.
    testing::ProcessResult addMarkerThroughTheBridge(const std::string& name) const
    {
        const std::string input =
            R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"test","version":"1"}}})"
            "\n"
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
            "\n"
            R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"add_marker","arguments":{"at":12,"name":")"
            + name + R"("}}})" + "\n";
        return testing::runProcess({LIRVO_EXECUTABLE, "--mcp"}, input,
                                   {"HOME=" + root(), "LIRVO_MCP_PORT_FILE=" + root() + "/mcp-port",
                                    "LIRVO_AUTOSAVE_DIR=" + root() + "/Autosave", "LIRVO_MCP_PORT=0",
                                    "XDG_CONFIG_HOME=" + root() + "/.config", "XDG_STATE_HOME=" + root() + "/.local/state",
                                    "XDG_CACHE_HOME=" + root() + "/.cache",
                                    "LIRVO_LOG_FILE=" + logOf("bridge"), "ASAN_OPTIONS=detect_leaks=0"});
    }

    // The autosave file whose text holds `text`; none when there is no such file.
    std::optional<std::filesystem::path> autosaveHolding(const std::string& text) const
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() / "Autosave", error))
            if (entry.path().extension() == ".lirvo" && testing::readFile(entry.path()).find(text) != std::string::npos)
                return entry.path();
        return std::nullopt;
    }

    std::unique_ptr<testing::XvfbServer> server;
    std::unique_ptr<testing::WindowManager> windowManager;
    testing::ScratchFolder home;
};

// The later instance's end must not take the earlier one's entry with it: `lirvo --mcp` then still reaches
// the earlier, running editor instead of a headless one of its own.
TEST_F(TwoInstances, TheEndOfTheLaterLeavesTheEarlierReachable)
{
    const auto first = start("first");
    ASSERT_TRUE(waitUntil([&] { return portFilePid() == first->pid(); })) << "the first instance's endpoint";
    auto second = start("second");
    ASSERT_TRUE(waitUntil([&] { return portFilePid() == second->pid(); })) << "the second instance's endpoint";
    second->signal(SIGTERM);
    ASSERT_EQ(second->wait(60s), std::optional<int>(0)) << second->err();
    EXPECT_EQ(portFilePid(), first->pid()) << "the port file names the instance still running";

    const testing::ProcessResult bridged = addMarkerThroughTheBridge("through the bridge");
    EXPECT_EQ(bridged.exitCode, 0) << bridged.err;
    EXPECT_NE(bridged.out.find(R"("id":2,"result")"), std::string::npos) << bridged.out;
    // The marker is in the first instance's project: its quit by signal keeps it in the autosave.
    ASSERT_TRUE(waitUntil([&] { return autosaveHolding("through the bridge").has_value(); }, 30s))
        << "the bridge served another editor than the first instance";
    first->signal(SIGTERM);
    EXPECT_EQ(first->wait(60s), std::optional<int>(0)) << first->err();
    EXPECT_FALSE(std::filesystem::exists(home.path() / "mcp-port")) << "the last instance's end removes the file";
}

// One instance killed, one ended by SIGTERM, each with an edit of its own: the next start offers both, and
// restoring one leaves the other for a later start.
TEST_F(TwoInstances, RestoringOneCrashedInstancesWorkKeepsTheOthers)
{
    if (!testing::programAvailable("xdotool") || !windowManager->started())
        GTEST_SKIP() << "xdotool or openbox is not installed";
    auto first = start("first");
    ASSERT_TRUE(waitUntil([&] { return portFilePid() == first->pid(); }));
    ASSERT_EQ(addMarkerThroughTheBridge("work of the first").exitCode, 0);
    auto second = start("second");
    ASSERT_TRUE(waitUntil([&] { return portFilePid() == second->pid(); }));
    ASSERT_EQ(addMarkerThroughTheBridge("work of the second").exitCode, 0);
    ASSERT_TRUE(waitUntil([&] { return autosaveHolding("work of the second").has_value(); }, 30s));
    ASSERT_TRUE(autosaveHolding("work of the first").has_value());
    second->signal(SIGKILL);
    second->wait(30s);
    first->signal(SIGTERM);
    ASSERT_EQ(first->wait(60s), std::optional<int>(0)) << first->err();
    const std::filesystem::path firstWork = *autosaveHolding("work of the first");

    // The newest, the second's, is asked about first; Return answers Restore.
    auto third = start("third");
    ASSERT_TRUE(waitUntil([&] { return testing::readFile(logOf("third")).find("Recovery: asking about") != std::string::npos; }))
        << testing::readFile(logOf("third"));
    EXPECT_NE(testing::readFile(logOf("third")).find("(1 of 2)"), std::string::npos) << testing::readFile(logOf("third"));
    ASSERT_TRUE(waitUntil(
        [&] {
            testing::runProcess({"xdotool", "search", "--name", "^Lirvo - ", "windowactivate", "--sync", "key", "Return"},
                                {}, {"DISPLAY=" + server->display()});
            return testing::readFile(logOf("third")).find("Recovery: restore") != std::string::npos;
        },
        30s))
        << testing::readFile(logOf("third"));
    third->signal(SIGTERM);
    ASSERT_EQ(third->wait(60s), std::optional<int>(0)) << third->err();

    EXPECT_TRUE(std::filesystem::exists(firstWork)) << "the first instance's work was deleted with the restore";
    EXPECT_TRUE(std::filesystem::exists(firstWork.string() + ".pid"));
    // The restored work lives on in the third instance's own autosave, kept by its quit by signal.
    const auto restored = autosaveHolding("work of the second");
    ASSERT_TRUE(restored.has_value());
    EXPECT_NE(*restored, firstWork);
    EXPECT_EQ(testing::readFile(restored->string() + ".pid"), std::to_string(third->pid()));
}

} // namespace
} // namespace lirvo
