// The HTTP endpoint in-process: the host test, ids and tokens, the port file, starting and
// stopping, and the bridge against a scripted endpoint.

#include "TestRegistry.h"

#include "mcp/HttpEndpoint.h"
#include "mcp/McpService.h"
#include "mcp/PortFile.h"
#include "mcp/StdioBridge.h"

#include "base/UserFolders.h"
#include "pelorin/core/File.h"
#include "base/tests/ScopedEnvironment.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/tests/LoopTestSupport.h"
#include "pelorin/net/HttpServer.h"
#include "pelorin/net/tests/HttpTestSupport.h"
#include "pelorin/platform/core/FileLock.h"
#include "pelorin/platform/core/ProcessControl.h"
#include "pelorin/platform/core/ProcessStartTime.h"
#include "pelorin/platform/core/SystemRandom.h"
#include "pelorin/platform/net/TcpSocket.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <thread>
#include <filesystem>
#include <functional>
#include <mutex>
#include <regex>
#include <sys/random.h>
#include <sys/resource.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The kernel's source stood in for: bytes 0, 1, 2 ... while a test asks for them, so an id shows how it
// was drawn; the kernel's own bytes otherwise.
namespace {
bool countingRandom = false;
}

bool pelorin::platform::fillSystemRandom(void* dest, std::size_t count)
{
    auto* bytes = static_cast<unsigned char*>(dest);
    if (countingRandom) {
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(i);
        return true;
    }
    for (std::size_t filled = 0; filled < count;) {
        const ssize_t got = getrandom(bytes + filled, count - filled, 0);
        if (got <= 0)
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

namespace lirvo::mcp {
namespace {

using pelorin::HttpServerRequest;
using pelorin::HttpServerResponse;
using pelorin::Var;

TEST(LocalHostTest, OnlyTheLoopbackNamesExactly)
{
    const struct {
        const char* value;
        bool local;
    } cases[] = {
        {"", true},
        {"localhost", true},
        {"localhost:8080", true},
        {"127.0.0.1", true},
        {"127.0.0.1:1", true},
        {"[::1]", true},
        {"[::1]:3000", true},
        {":80", true},       // an empty host part, as an absent Host
        {"[::1", true},      // no closing bracket: no host part
        {"::1", false},      // the part before the last colon is ":"
        {"LOCALHOST", false},
        {"localhost.", false},
        {"127.0.0.2", false},
        {"evil.example", false},
        {"localhost.evil.example:80", false},
        {"[::2]:80", false},
        {"[::1]evil", true}, // the host part ends at the bracket; a port check is the server's own
    };
    for (const auto& c : cases)
        EXPECT_EQ(isLocalHost(c.value), c.local) << c.value;
}

TEST(SecretsTest, IdsAndTokensAre32LowercaseHexDigitsAndNeverRepeat)
{
    const std::regex hex32("^[0-9a-f]{32}$");
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        for (const std::string& value : {makeSessionId(), makeAccessToken()}) {
            EXPECT_TRUE(std::regex_match(value, hex32)) << value;
            EXPECT_TRUE(seen.insert(value).second) << value;
        }
    }
}

// 128 bits each, all of them from the kernel: a generator seeded with fewer would carry only those.
TEST(SecretsTest, IdsAndTokensAreTheKernelsBytesThemselves)
{
    countingRandom = true;
    const std::string session = makeSessionId();
    const std::string token = makeAccessToken();
    countingRandom = false;
    EXPECT_EQ(session, "07060504030201000f0e0d0c0b0a0908");
    EXPECT_EQ(token, "07060504030201000f0e0d0c0b0a0908");
}

TEST(SecretsTest, ConstantTimeCompareIsEquality)
{
    EXPECT_TRUE(equalsInConstantTime("", ""));
    EXPECT_TRUE(equalsInConstantTime("abc", "abc"));
    EXPECT_FALSE(equalsInConstantTime("abc", "abd"));
    EXPECT_FALSE(equalsInConstantTime("abc", "xbc"));
    EXPECT_FALSE(equalsInConstantTime("abc", "abcd"));
    EXPECT_FALSE(equalsInConstantTime("", "a"));
}

// When this process started, as its entry records it.
std::string ownStart() { return std::to_string(pelorin::platform::processStartTime(currentProcessId()).value_or(0)); }

class PortFileTest : public ::testing::Test {
protected:
    void SetUp() override { environment.set("LIRVO_MCP_PORT_FILE", portFile().getPath()); }
    pelorin::File portFile() const { return scratch.file("state/mcp.json"); }
    void writeFile(const std::string& text) const { scratch.write("state/mcp.json", text); }

    lirvo::testing::ScratchFolder scratch;
    lirvo::testing::ScopedEnvironment environment;
};

TEST_F(PortFileTest, PathComesFromTheVariableUnlessItIsEmpty)
{
    EXPECT_EQ(portFilePath(), portFile());
    environment.set("LIRVO_MCP_PORT_FILE", std::string());
    EXPECT_EQ(portFilePath(), appDataDir().getChild("mcp.json"));
    environment.set("LIRVO_MCP_PORT_FILE", std::nullopt);
    EXPECT_EQ(portFilePath(), appDataDir().getChild("mcp.json"));
}

TEST_F(PortFileTest, WrittenPrettyInOrderForTheUserAlone)
{
    writePortFileFor("http://127.0.0.1:5/mcp?token=t", 5);
    EXPECT_EQ(lirvo::testing::readText(portFile()),
              "{\n  \"url\": \"http://127.0.0.1:5/mcp?token=t\",\n  \"port\": 5,\n  \"pid\": "
                  + std::to_string(currentProcessId()) + ",\n  \"started\": " + ownStart() + "\n}");
    EXPECT_EQ(std::filesystem::status(portFile().getPath()).permissions(), std::filesystem::perms::owner_read
                                                                                 | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(portFile().getParent().getPath()).permissions(),
              std::filesystem::perms::owner_all);
}

TEST_F(PortFileTest, RemovedOnlyWhenThisProcessWroteIt)
{
    writeFile(R"({"url":"u","port":5,"pid":)" + std::to_string(currentProcessId() + 1) + "}");
    removePortFile();
    EXPECT_TRUE(portFile().exists());
    writeFile("not json");
    removePortFile();
    EXPECT_TRUE(portFile().exists());
    writePortFileFor("u", 5);
    removePortFile();
    EXPECT_FALSE(portFile().exists());
    removePortFile(); // nothing there: nothing happens
}

// A process that stands in for another running editor until the test ends it.
class OtherProcess {
public:
    OtherProcess()
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::pause();
            ::_exit(0);
        }
    }
    ~OtherProcess() { end(); }
    void end()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string pid() const { return std::to_string(pid_); }

private:
    pid_t pid_ = -1;
};

// A port that takes connections and never answers, as a stopped or slow editor's does.
class SilentEndpoint {
public:
    SilentEndpoint() { EXPECT_TRUE(listener_.listen(0, "127.0.0.1")); }
    std::string port() const { return std::to_string(listener_.localPort()); }

private:
    pelorin::TcpSocket listener_;
};

std::string freePort()
{
    pelorin::TcpSocket listener;
    EXPECT_TRUE(listener.listen(0, "127.0.0.1"));
    return std::to_string(listener.localPort());
}

// What names no endpoint of an editor goes, also while the entry's process runs: an editor that moved
// its endpoint, or one whose file another program garbled, must not leave an entry that every bridge
// asks first. Only an editor that may merely be slow keeps its entry.
TEST_F(PortFileTest, StaleEntriesGoWhileTheirProcessRunsAndASilentOneStays)
{
    OtherProcess running;
    const SilentEndpoint silent;
    const std::string quiet = silent.port();
    const std::string refused = freePort();
    const struct {
        const char* what;
        std::string url, port;
        bool kept;
    } cases[] = {
        {"nothing listens", "http://127.0.0.1:" + refused + "/mcp", refused, false},
        {"another host", "http://127.0.0.2:" + quiet + "/mcp", quiet, false},
        {"another path", "http://127.0.0.1:" + quiet + "/other", quiet, false},
        {"no port", "http://127.0.0.1:" + quiet + "/mcp", "0", false},
        {"stopped or slow", "http://127.0.0.1:" + quiet + "/mcp", quiet, true},
    };
    for (const auto& c : cases) {
        writeFile(R"({"url":")" + c.url + R"(","port":)" + c.port + R"(,"pid":)" + running.pid() + "}");
        EXPECT_EQ(findRunningInstanceUrl(), "") << c.what;
        EXPECT_EQ(portFile().exists(), c.kept) << c.what;
    }

    // A writer drops what it can tell is stale without asking anyone, and keeps the rest.
    const std::string slow = R"({"url":"http://127.0.0.1:)" + quiet + R"(/mcp","port":)" + quiet + R"(,"pid":)" + running.pid() + "}";
    writeFile(R"({"url":"http://127.0.0.2:)" + quiet + R"(/mcp","port":)" + quiet + R"(,"pid":)" + running.pid()
              + R"(,"instances":[)" + slow + "]}");
    EXPECT_EQ(writePortFileFor("http://127.0.0.1:5/mcp", 5), "");
    const Var written = pelorin::parseJsonOrNull(lirvo::testing::readText(portFile()));
    EXPECT_EQ(written.get("port").toInt(), 5);
    ASSERT_NE(written.get("instances").getArray(), nullptr);
    ASSERT_EQ(written.get("instances").getArray()->size(), 1u);
    EXPECT_EQ((*written.get("instances").getArray())[0].get("url").toString(), "http://127.0.0.1:" + quiet + "/mcp");
}

// Two editors: the end of the later one must not leave the earlier, still running one unreachable.
TEST_F(PortFileTest, EachRunningEditorKeepsItsEntryAndRemovesOnlyItsOwn)
{
    OtherProcess earlier;
    const std::string own = std::to_string(currentProcessId());
    const std::string earlierEntry = "\"url\": \"http://127.0.0.1:7/mcp?token=a\",\n  \"port\": 7,\n  \"pid\": " + earlier.pid();
    writeFile("{\n  " + earlierEntry + "\n}");
    writePortFileFor("http://127.0.0.1:5/mcp?token=t", 5);
    EXPECT_EQ(lirvo::testing::readText(portFile()),
              "{\n  \"url\": \"http://127.0.0.1:5/mcp?token=t\",\n  \"port\": 5,\n  \"pid\": " + own
                  + ",\n  \"started\": " + ownStart() + ",\n  \"instances\": [\n    {\n      \"url\": \"http://127.0.0.1:7/mcp?token=a\",\n      \"port\": 7,\n"
                    "      \"pid\": " + earlier.pid() + "\n    }\n  ]\n}");
    // A restart of this endpoint replaces its entry instead of adding one.
    writePortFileFor("http://127.0.0.1:6/mcp?token=t", 6);
    const Var restarted = pelorin::parseJsonOrNull(lirvo::testing::readText(portFile()));
    EXPECT_EQ(restarted.get("port").toInt(), 6);
    ASSERT_NE(restarted.get("instances").getArray(), nullptr);
    EXPECT_EQ(restarted.get("instances").getArray()->size(), 1u);

    removePortFile();
    EXPECT_EQ(lirvo::testing::readText(portFile()), "{\n  " + earlierEntry + "\n}") << "the earlier editor's file again";
    removePortFile();
    EXPECT_TRUE(portFile().exists()) << "no entry of this process: not this process's to remove";

    // An entry whose editor has ended goes with the next write or removal.
    writePortFileFor("http://127.0.0.1:5/mcp?token=t", 5);
    earlier.end();
    removePortFile();
    EXPECT_FALSE(portFile().exists());
}

// The file's first entry is an editor that was killed; a later entry's editor still answers.
TEST_F(PortFileTest, ARunningInstanceBehindAStaleEntryIsFoundAndTheStaleOneDropped)
{
    McpService service(testing::registerTestRegistry);
    ASSERT_TRUE(service.startHttp(0));
    const std::string url = service.url();
    const std::string port = url.substr(17, url.find("/mcp") - 17);
    OtherProcess killed;
    killed.end();
    writeFile(R"({"url":"http://127.0.0.1:1/mcp","port":1,"pid":)" + killed.pid() + R"(,"instances":[{"url":")" + url
              + R"(","port":)" + port + R"(,"pid":)" + std::to_string(currentProcessId()) + "}]}");
    EXPECT_EQ(findRunningInstanceUrl(), url);
    const Var left = pelorin::parseJsonOrNull(lirvo::testing::readText(portFile()));
    EXPECT_EQ(left.get("url").toString(), url);
    EXPECT_FALSE(left.has("instances"));
}

TEST_F(PortFileTest, RunningInstanceOnlyAtALoopbackEndpointThatAnswers)
{
    McpService service(testing::registerTestRegistry);
    ASSERT_TRUE(service.startHttp(0));
    const std::string url = service.url();
    const std::string port = url.substr(17, url.find("/mcp") - 17);
    const std::string pid = std::to_string(currentProcessId());
    const struct {
        std::string file;
        bool found;
    } cases[] = {
        {R"({"url":")" + url + R"(","port":)" + port + R"(,"pid":)" + pid + "}", true},
        {R"({"port":)" + port + R"(,"url":")" + url + R"(","pid":)" + pid + R"(,"extra":true})", true},
        {"", false},
        {"{", false},
        {R"({"url":")" + url + R"(","pid":)" + pid + "}", false},
        {R"({"url":")" + url + R"(","port":0,"pid":)" + pid + "}", false},
        {R"({"url":")" + url + R"(","port":-1,"pid":)" + pid + "}", false},
        {R"({"url":")" + url + R"(","port":70000,"pid":)" + pid + "}", false},
        {R"({"url":"http://127.0.0.1:)" + port + R"(/other","port":)" + port + R"(,"pid":)" + pid + "}", false},
        {R"({"url":"https://127.0.0.1:)" + port + R"(/mcp","port":)" + port + R"(,"pid":)" + pid + "}", false},
        {R"({"url":"http://localhost:)" + port + R"(/mcp","port":)" + port + R"(,"pid":)" + pid + "}", false},
        {R"({"url":"http://evil.example:)" + port + R"(/mcp","port":)" + port + R"(,"pid":)" + pid + "}", false},
        {R"({"url":"http://me@127.0.0.1:)" + port + R"(/mcp","port":)" + port + R"(,"pid":)" + pid + "}", false},
        {R"({"url":"http://127.0.0.1:1/mcp","port":)" + port + R"(,"pid":)" + pid + "}", false},
        {R"({"url":"","port":)" + port + R"(,"pid":)" + pid + "}", false},
        // A NUL after the port: a port is digits alone, so this names no endpoint at all.
        {R"({"url":")" + url.substr(0, url.find("/mcp")) + R"(\u0000)" + url.substr(url.find("/mcp")) + R"(","port":)"
             + port + R"(,"pid":)" + pid + "}",
         false},
        // No process to vouch for it.
        {R"({"url":")" + url + R"(","port":)" + port + "}", false},
        // The token of another run: the endpoint refuses it, so this file is not this editor's.
        {R"({"url":"http://127.0.0.1:)" + port + R"(/mcp?token=abc","port":)" + port + R"(,"pid":)" + pid + "}", false},
    };
    for (const auto& c : cases) {
        writeFile(c.file);
        EXPECT_EQ(findRunningInstanceUrl(), c.found ? url : std::string()) << c.file;
    }
    portFile().remove();
    EXPECT_EQ(findRunningInstanceUrl(), "");
}

// A file left by an editor that has gone, whose port another program now holds, must not turn `lirvo
// --mcp` into a bridge to that program: no instance, and the stale file is removed.
TEST_F(PortFileTest, AStaleFileNamingAnotherProgramsPortIsRemoved)
{
    pelorin::HttpServer other;
    ASSERT_TRUE(other.start(0, "127.0.0.1", [](const HttpServerRequest&) {
        return HttpServerResponse(501, "not here", "text/plain");
    }));
    const std::string port = std::to_string(other.getPort());
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ASSERT_GT(child, 0);
    ::waitpid(child, nullptr, 0);
    const std::string stale = R"({"url":"http://127.0.0.1:)" + port + R"(/mcp?token=abc","port":)" + port + R"(,"pid":)";
    for (const std::string& pid : {std::to_string(child), std::to_string(currentProcessId())}) {
        writeFile(stale + pid + "}");
        EXPECT_EQ(findRunningInstanceUrl(), "") << pid;
        EXPECT_FALSE(portFile().exists()) << pid;
    }
}

TEST_F(PortFileTest, AFileLeftBehindGivesNoInstanceWithoutAWait)
{
    int freePort = 0;
    {
        pelorin::TcpSocket listener;
        ASSERT_TRUE(listener.listen(0, "127.0.0.1"));
        freePort = listener.localPort();
    }
    const std::string port = std::to_string(freePort);
    writeFile(R"({"url":"http://127.0.0.1:)" + port + R"(/mcp","port":)" + port + R"(,"pid":1})");
    // The refused probe ends at once; its own time-out bounds any other answer. Only a wait beyond that
    // (a retry, a probe without a limit) is a fault: a loaded machine stretches the rest.
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(findRunningInstanceUrl(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
}

class ServiceHttpTest : public pelorin::testing::ManualDrainTest {
protected:
    void SetUp() override { environment.set("LIRVO_MCP_PORT_FILE", scratch.file("mcp.json").getPath()); }
    lirvo::testing::ScratchFolder scratch;
    lirvo::testing::ScopedEnvironment environment;
};

TEST_F(ServiceHttpTest, UrlAndPortFileFollowTheEndpointAndTheTokenStays)
{
    McpService service(testing::registerTestRegistry);
    EXPECT_EQ(service.url(), "");
    ASSERT_TRUE(service.startHttp(0));
    const std::string first = service.url();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(first, parts, std::regex(R"(http://127\.0\.0\.1:(\d+)/mcp\?token=([0-9a-f]{32}))")));
    EXPECT_EQ(pelorin::parseJsonOrNull(lirvo::testing::readText(scratch.file("mcp.json"))).get("url"), Var(first));
    const std::string token = parts[2];

    // A second service cannot take the same port: it reports that and leaves no file of its own.
    {
        McpService other(testing::registerTestRegistry);
        EXPECT_FALSE(other.startHttp(std::stoi(parts[1])));
        EXPECT_EQ(other.url(), "");
    }
    EXPECT_TRUE(scratch.file("mcp.json").exists());

    service.stop();
    EXPECT_EQ(service.url(), "");
    EXPECT_FALSE(scratch.file("mcp.json").exists());
    service.stop();
    ASSERT_TRUE(service.startHttp(0));
    EXPECT_NE(service.url().find("token=" + token), std::string::npos);
}

TEST_F(ServiceHttpTest, DestructionStopsTheEndpointAndRemovesItsFile)
{
    int port = 0;
    {
        McpService service(testing::registerTestRegistry);
        ASSERT_TRUE(service.startHttp(0));
        port = std::stoi(pelorin::parseJsonOrNull(lirvo::testing::readText(scratch.file("mcp.json"))).get("port").toString());
    }
    EXPECT_FALSE(scratch.file("mcp.json").exists());
    pelorin::TcpSocket probe;
    EXPECT_FALSE(probe.connect("127.0.0.1", port, 500));
}

// The endpoint judges a request by its head: a client without the token is refused before any body is
// read (and never invited to send one), a body too large for an MCP message is refused before it comes,
// and connections that have not shown the token are few.
TEST_F(ServiceHttpTest, RequestsAreJudgedBeforeTheirBodiesAreRead)
{
    McpService service(testing::registerTestRegistry);
    ASSERT_TRUE(service.startHttp(0));
    const std::string url = service.url();
    const std::string token = url.substr(url.find("token=") + 6);
    const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
    const auto head = [](const std::string& target, std::size_t length, const std::string& extra) {
        return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Expect: 100-continue\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra + "\r\n";
    };
    struct Case {
        std::string name, request;
        int status;
    };
    const Case cases[] = {
        {"no token", head("/mcp", 3u << 20, ""), 401},
        {"a wrong token", head("/mcp?token=0123", 3u << 20, ""), 401},
        {"another path", head("/other", 3u << 20, ""), 404},
        {"a foreign origin", head("/mcp?token=" + token, 3u << 20, "Origin: http://evil.example\r\n"), 403},
        {"a body above the message limit", head("/mcp?token=" + token, McpService::kMaxMessageBytes + 1, ""), 413},
        {"the token and a body within it", head("/mcp?token=" + token, 3u << 20, ""), 100},
    };
    for (const Case& c : cases) {
        pelorin::testing::RawClient client(port);
        ASSERT_TRUE(client.send(c.request)) << c.name;
        EXPECT_EQ(client.readResponse().status, c.status) << c.name;
        if (c.status != 100) {
            EXPECT_EQ(client.ending(10000), pelorin::testing::RawClient::Ending::closed) << c.name;
        }
    }

    // Connections that have not shown the token yet: a few at once, and then no more until they do.
    std::vector<std::unique_ptr<pelorin::testing::RawClient>> idle;
    for (int i = 0; i < McpService::kMaxUnauthorisedConnections; ++i)
        idle.push_back(std::make_unique<pelorin::testing::RawClient>(port));
    ASSERT_TRUE(pelorin::testing::eventually(
        [&] {
            pelorin::testing::RawClient extra(port);
            return extra.readResponse(false, 200).status == 503;
        },
        3000));
    ASSERT_TRUE(idle[0]->send("DELETE /mcp?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1\r\nMcp-Session-Id: gone\r\n\r\n"));
    EXPECT_EQ(idle[0]->readResponse().status, 404); // answered on the connection thread: nothing to drain
    pelorin::testing::RawClient admitted(port);
    EXPECT_EQ(admitted.ending(300), pelorin::testing::RawClient::Ending::open);
}

// This test program run again as a child that runs one of the PortFileChild tests: its standard input
// and output are pipes of the parent's, and it runs until its input ends.
class ChildOfThisTest {
public:
    explicit ChildOfThisTest(const std::string& test)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string self = pelorin::File::specialFolder(pelorin::File::SpecialFolder::executableFile).getPath();
        const std::string filter = "--gtest_filter=PortFileChild." + test;
        char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        if (::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = ::fdopen(out[0], "r");
    }
    ~ChildOfThisTest()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
            release();
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ != nullptr)
            std::fclose(output_);
    }
    ChildOfThisTest(const ChildOfThisTest&) = delete;
    ChildOfThisTest& operator=(const ChildOfThisTest&) = delete;

    pid_t pid() const { return pid_; }
    // The rest of the first line of the child's output that begins with `prefix`; empty at its end.
    std::string lineAfter(const std::string& prefix)
    {
        char line[4096];
        while (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            if (text.starts_with(prefix))
                return text.substr(prefix.size());
        }
        return {};
    }
    // Ends the child's input: it ends.
    void release()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::FILE* output_ = nullptr;
};

constexpr const char* kChildVariable = "LIRVO_TEST_PORT_FILE_CHILD";
constexpr const char* kGoVariable = "LIRVO_TEST_PORT_FILE_GO";
constexpr int kWritesEach = 150;

void waitForInputToEnd()
{
    char ignored[64];
    while (::read(0, ignored, sizeof ignored) > 0) {
    }
}

// Whether the port file names the process, at its top or among the others.
bool portFileNames(std::int64_t pid)
{
    const std::string text = lirvo::testing::readText(portFilePath());
    return text.find("\"pid\": " + std::to_string(pid) + ",") != std::string::npos
        || text.find("\"pid\": " + std::to_string(pid) + "\n") != std::string::npos;
}

// As one of several editors starting at once: writes its entry again and again, counting the times it
// found its entry gone from the file before its next write, and stays until the parent has looked.
TEST(PortFileChild, WriteOwnEntryInALoop)
{
    const char* go = std::getenv(kGoVariable);
    if (std::getenv(kChildVariable) == nullptr || go == nullptr)
        GTEST_SKIP() << "runs only as a child of the port file tests";
    std::printf("READY\n");
    std::fflush(stdout);
    while (!pelorin::File(go).exists())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::int64_t own = currentProcessId();
    const std::string url = "http://127.0.0.1:" + std::to_string(20000 + own % 10000) + "/mcp?token=t";
    int lost = 0;
    for (int i = 0; i < kWritesEach; ++i) {
        if (i > 0 && !portFileNames(own))
            ++lost;
        writePortFileFor(url, static_cast<int>(20000 + own % 10000));
    }
    std::printf("LOST %d\n", lost);
    std::fflush(stdout);
    waitForInputToEnd();
}

// As an editor of its own: serves the endpoint and writes its entry until its input ends.
TEST(PortFileChild, Serve)
{
    if (std::getenv(kChildVariable) == nullptr)
        GTEST_SKIP() << "runs only as a child of the port file tests";
    McpService service(testing::registerTestRegistry);
    ASSERT_TRUE(service.startHttp(0));
    std::printf("URL %s\n", service.url().c_str());
    std::fflush(stdout);
    waitForInputToEnd();
}

// Editors starting at the same instant each read the file, add their entry and write it: without a lock
// across the processes, one writes over what another just wrote. A link another program planted at the
// lock's path must not switch the lock off, nor may the editors that find it each put a lock of their own
// in its place.
TEST_F(PortFileTest, EditorsWritingAtOnceLoseNoEntry)
{
    constexpr int kEditors = 6;
    const std::string lock = portFile().getPath() + ".lock";
    const std::string target = scratch.file("target").getPath();
    const struct {
        const char* planted;
        std::function<void()> plant;
    } cases[] = {
        {"nothing", [] {}},
        {"a dangling link", [&] { std::filesystem::create_symlink(scratch.file("nowhere").getPath(), lock); }},
        {"a link to a file", [&] {
             scratch.write("target", "the user's");
             std::filesystem::create_symlink(target, lock);
         }},
    };
    environment.set(kChildVariable, "1");
    for (const auto& c : cases) {
        std::filesystem::remove(lock);
        portFile().remove();
        c.plant();
        const std::string go = scratch.file(std::string("go ") + c.planted).getPath();
        environment.set(kGoVariable, go);
        std::vector<std::unique_ptr<ChildOfThisTest>> editors;
        for (int i = 0; i < kEditors; ++i) {
            editors.push_back(std::make_unique<ChildOfThisTest>("WriteOwnEntryInALoop"));
            ASSERT_GT(editors.back()->pid(), 0);
        }
        for (auto& editor : editors)
            ASSERT_EQ(editor->lineAfter("READY"), "") << c.planted;
        scratch.write(std::string("go ") + c.planted, "");
        for (auto& editor : editors)
            EXPECT_EQ(editor->lineAfter("LOST "), "0") << c.planted << ": writes that found the entry of process "
                                                       << editor->pid() << " gone";
        for (auto& editor : editors)
            EXPECT_TRUE(portFileNames(editor->pid())) << c.planted << ": " << editor->pid() << "\n"
                                                      << lirvo::testing::readText(portFile());
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(lock))) << c.planted;
    }
    EXPECT_EQ(lirvo::testing::readText(pelorin::File(target)), "the user's");
    EXPECT_FALSE(scratch.file("nowhere").exists());
    // The replaced links left nothing of the replacements behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(portFile().getParent().getPath()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"mcp.json", "mcp.json.lock"}));
}

// Where the file cannot be written, the writer says why, and nothing is written without the lock.
TEST_F(PortFileTest, AFileThatCannotBeWrittenIsReportedWithTheReason)
{
    pelorin::platform::ignoreFileSizeLimitSignal();
    const std::string url = "http://127.0.0.1:5/mcp?token=t";
    {
        // A disk that takes no more than a few bytes, as under `ulimit -f`.
        rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit small = before;
        small.rlim_cur = 16;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string failure = writePortFileFor(url, 5);
        McpService service(testing::registerTestRegistry);
        const bool started = service.startHttp(0);
        const std::string served = service.portFileFailure();
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
        EXPECT_EQ(failure, portFile().getPath() + ": File too large");
        EXPECT_FALSE(portFile().exists());
        // The endpoint serves all the same, and its service keeps the reason for the window to show.
        EXPECT_TRUE(started);
        EXPECT_EQ(served, failure);
        service.stop();
        EXPECT_EQ(service.portFileFailure(), "");
    }
    {
        const pelorin::platform::FileLock holder(portFile().getPath() + ".lock", 0);
        ASSERT_TRUE(holder.isHeld());
        EXPECT_EQ(writePortFileFor(url, 5), "another program holds " + portFile().getPath() + ".lock");
        EXPECT_FALSE(portFile().exists());
    }
    scratch.write("plain", "");
    environment.set("LIRVO_MCP_PORT_FILE", scratch.file("plain/mcp.json").getPath());
    EXPECT_TRUE(writePortFileFor(url, 5).ends_with(": Not a directory")) << writePortFileFor(url, 5);
    environment.set("LIRVO_MCP_PORT_FILE", portFile().getPath());
    EXPECT_EQ(writePortFileFor(url, 5), "");
}

bool isStopped(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(") ");
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

// An editor stopped in a debugger cannot answer the probe; it is passed over for a live one, and keeps
// its entry so that the bridges after it reach it again once it runs.
TEST_F(PortFileTest, AStoppedEditorIsPassedOverAndKeepsItsEntry)
{
    environment.set(kChildVariable, "1");
    ChildOfThisTest editor("Serve");
    const std::string url = editor.lineAfter("URL ");
    ASSERT_FALSE(url.empty());
    EXPECT_EQ(findRunningInstanceUrl(), url);

    ASSERT_EQ(::kill(editor.pid(), SIGSTOP), 0);
    ASSERT_TRUE(pelorin::testing::eventually([&] { return isStopped(editor.pid()); }, 5000));
    EXPECT_EQ(findRunningInstanceUrl(), "");
    EXPECT_TRUE(portFileNames(editor.pid())) << lirvo::testing::readText(portFile());

    {
        McpService live(testing::registerTestRegistry);
        ASSERT_TRUE(live.startHttp(0));
        // Latest first: this one heads the file; the stopped one behind it must not be lost either way.
        EXPECT_EQ(findRunningInstanceUrl(), live.url());
        EXPECT_TRUE(portFileNames(editor.pid())) << lirvo::testing::readText(portFile());
    }

    ASSERT_EQ(::kill(editor.pid(), SIGCONT), 0);
    EXPECT_EQ(findRunningInstanceUrl(), url);
    EXPECT_EQ(pelorin::parseJsonOrNull(lirvo::testing::readText(portFile())).get("url").toString(), url);
}

// An id the system gave to another program after the editor ended: the entry's start time tells them
// apart, and the entry goes.
TEST_F(PortFileTest, AnEntryWhoseProcessIdNowNamesAnotherProcessIsDropped)
{
    OtherProcess other;
    const SilentEndpoint silent;
    const std::string entry = R"({"url":"http://127.0.0.1:)" + silent.port() + R"(/mcp","port":)" + silent.port()
                              + R"(,"pid":)" + other.pid();
    writeFile(entry + R"(,"started":1000})");
    EXPECT_EQ(findRunningInstanceUrl(), "");
    EXPECT_FALSE(portFile().exists());
    writeFile(entry + "}");
    EXPECT_EQ(findRunningInstanceUrl(), "");
    EXPECT_TRUE(portFile().exists()) << "a running process and no start time to doubt it by";
}

// A scripted endpoint that records what the bridge sent and answers from a list.
class ScriptedEndpoint {
public:
    using Answer = std::function<HttpServerResponse(const HttpServerRequest&)>;

    explicit ScriptedEndpoint(std::vector<Answer> answers) : answers_(std::move(answers))
    {
        EXPECT_TRUE(server_.start(0, "127.0.0.1", [this](const HttpServerRequest& request) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            const std::size_t index = requests_.size() - 1;
            return index < answers_.size() ? answers_[index](request) : HttpServerResponse(500, "", "");
        }));
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.getPort()) + "/mcp"; }
    std::vector<HttpServerRequest> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::vector<Answer> answers_;
    std::mutex mutex_;
    std::vector<HttpServerRequest> requests_;
    pelorin::HttpServer server_;
};

ScriptedEndpoint::Answer reply(int status, std::string body, std::string contentType = "application/json",
                               std::string sessionId = {})
{
    return [=](const HttpServerRequest&) {
        HttpServerResponse response(status, body, contentType);
        if (!sessionId.empty())
            response.setHeader("Mcp-Session-Id", sessionId);
        return response;
    };
}

struct BridgeRun {
    int result = -1;
    std::string out;
};

// Runs the bridge over pipes with all of `input` waiting and the input closed after it.
BridgeRun runBridge(const std::string& url, const std::string& input)
{
    int in[2];
    int out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    BridgeRun run;
    run.result = runStdioBridge(url, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    return run;
}

const std::string kInitialize = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";
const std::string kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
const std::string kCall = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"echo"}})";
const std::string kInitializeReply = R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18"}})";
const std::string kCallReply = R"({"jsonrpc":"2.0","id":2,"result":{}})";

TEST(BridgeTest, AClientSessionKeepsItsHeadersAndEndsWithADelete)
{
    ScriptedEndpoint endpoint({reply(200, kInitializeReply, "application/json", "s1"), reply(202, "", ""),
                               reply(200, kCallReply), reply(200, "", "text/plain")});
    const BridgeRun run = runBridge(endpoint.url(), kInitialize + "\r\n\n  \t\n" + kInitialized + "\n" + kCall
                                                        + "\n" + kCall); // the last line has no line feed
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, kInitializeReply + "\n" + kCallReply + "\n");
    const std::vector<HttpServerRequest> sent = endpoint.requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].body, kInitialize);
    EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
    EXPECT_EQ(sent[0].header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(sent[0].header("Mcp-Session-Id"), "");
    EXPECT_EQ(sent[0].header("MCP-Protocol-Version"), "");
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(sent[i].method, "POST");
        EXPECT_EQ(sent[i].header("Mcp-Session-Id"), "s1");
        EXPECT_EQ(sent[i].header("MCP-Protocol-Version"), "2025-06-18");
    }
    EXPECT_EQ(sent[2].body, kCall);
    EXPECT_EQ(sent[3].method, "DELETE");
    EXPECT_EQ(sent[3].header("Mcp-Session-Id"), "s1");
    EXPECT_EQ(sent[3].body, "");
}

TEST(BridgeTest, AForgottenSessionIsReopenedOnceAndTheClientSeesOnlyItsReply)
{
    ScriptedEndpoint endpoint({reply(200, kInitializeReply, "application/json", "s1"), reply(202, "", ""),
                               reply(404, R"({"jsonrpc":"2.0","id":null,"error":{}})"),
                               reply(200, kInitializeReply, "application/json", "s2"), reply(202, "", ""),
                               reply(200, kCallReply), reply(200, "", "")});
    const BridgeRun run = runBridge(endpoint.url(), kInitialize + "\n" + kInitialized + "\n" + kCall + "\n");
    EXPECT_EQ(run.out, kInitializeReply + "\n" + kCallReply + "\n");
    const std::vector<HttpServerRequest> sent = endpoint.requests();
    ASSERT_EQ(sent.size(), 7u);
    EXPECT_EQ(sent[3].body, kInitialize);
    EXPECT_EQ(sent[3].header("Mcp-Session-Id"), "");
    EXPECT_EQ(sent[4].body, kInitialized);
    EXPECT_EQ(sent[4].header("Mcp-Session-Id"), "s2");
    EXPECT_EQ(sent[5].body, kCall);
    EXPECT_EQ(sent[5].header("Mcp-Session-Id"), "s2");
    EXPECT_EQ(sent[6].header("Mcp-Session-Id"), "s2");
}

TEST(BridgeTest, AnswersThatAreNoRepliesBecomeErrorsForRequestsOnly)
{
    const struct {
        const char* what;
        ScriptedEndpoint::Answer answer;
        std::string line;
        std::string out;
    } cases[] = {
        {"500 without JSON", reply(500, "oops", "text/plain"), kCall,
         R"({"jsonrpc":"2.0","id":2,"error":{"code":-32603,"message":"Lirvo answered HTTP 500"}})" "\n"},
        {"batch, 404 without JSON", reply(404, "Lirvo MCP endpoint: /mcp", "text/plain"), "[" + kCall + "]",
         R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"Lirvo answered HTTP 404"}})" "\n"},
        {"busy passed on", reply(503, R"({"busy":1})"), kCall, "{\"busy\":1}\n"},
        {"notification failing", reply(500, "oops", "text/plain"), kInitialized, ""},
        {"empty 200", reply(200, ""), kCall, ""},
        {"event stream", reply(200, "event: message\ndata: {\"a\":1}\n\n", "text/event-stream"), kCall,
         "{\"a\":1}\n"},
        {"event stream without the space", reply(200, "data:{\"b\":2}\nid: 3\ndata\n", "text/event-stream; x=y"),
         kCall, "{\"b\":2}\n"},
    };
    for (const auto& c : cases) {
        ScriptedEndpoint endpoint({c.answer});
        const BridgeRun run = runBridge(endpoint.url(), c.line + "\n");
        EXPECT_EQ(run.result, 0) << c.what;
        EXPECT_EQ(run.out, c.out) << c.what;
    }
}

TEST(BridgeTest, NoEditorGivesTheNotRunningError)
{
    int freePort = 0;
    {
        pelorin::TcpSocket listener;
        ASSERT_TRUE(listener.listen(0, "127.0.0.1"));
        freePort = listener.localPort();
    }
    const BridgeRun run = runBridge("http://127.0.0.1:" + std::to_string(freePort) + "/mcp", kCall + "\n" + kInitialized + "\n");
    const Var reply = pelorin::parseJsonOrNull(run.out);
    EXPECT_EQ(reply.get("id"), Var(2));
    EXPECT_EQ(reply.get("error").get("code"), Var(-32603));
    EXPECT_TRUE(reply.get("error").get("message").toString().starts_with("Lirvo is not running (")) << run.out;
    EXPECT_TRUE(run.out.ends_with(")\"}}\n")) << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1);
}

TEST(BridgeTest, AClosedOutputEndsTheBridgeWithoutTheDelete)
{
    ScriptedEndpoint endpoint({reply(200, kInitializeReply, "application/json", "s1"), reply(200, kCallReply)});
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]);
    const std::string input = kInitialize + "\n" + kCall + "\n";
    ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    EXPECT_EQ(runStdioBridge(endpoint.url(), in[0], out[1]), 1);
    ::close(in[0]);
    ::close(out[1]);
    EXPECT_EQ(endpoint.requests().size(), 1u);
}

} // namespace
} // namespace lirvo::mcp
