// The command-line agents: the child runner, the three event streams and whole turns against scripted
// stand-ins for the agents, put on PATH by the test.

#include "ai/assistant/ChildProcess.h"
#include "ai/assistant/CliSession.h"
#include "ai/assistant/CliStream.h"
#include "ai/assistant/tests/AgentFixture.h"
#include "mcp/LirvoTools.h"
#include "mcp/McpService.h"
#include "testsupport/ScratchFolder.h"

#include "pelorin/core/Json.h"
#include "pelorin/platform/core/FileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <sys/wait.h>

namespace lirvo::test {
namespace {

using pelorin::Var;
using Clock = std::chrono::steady_clock;

// An empty block from readOutput marks the end of the output, so the loop joins blocks until the
// first empty one. Tests call this before waitForExit, so that a child with much to print is not
// left blocked on a full pipe.
std::string readAll(ChildProcess& child)
{
    std::string out;
    for (std::string block; !(block = child.readOutput()).empty();)
        out += block;
    return out;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller rather than as an error here.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The interpreter itself, not a wrapper that would edit PATH on its way.
std::string pythonExecutable()
{
    // The initializer runs once per test process and later calls reuse its result. The script
    // writes sys.executable without a line end, so the output can serve as a path as it is, both
    // in an argument list and after "#!". If python3 cannot be started, the bare name is the
    // fallback.
    static const std::string path = [] {
        ChildProcess child;
        if (!child.start({"python3", "-c", "import sys; sys.stdout.write(sys.executable)"}, 1))
            return std::string("python3");
        std::string out;
        for (std::string block; !(block = child.readOutput()).empty();)
            out += block;
        return out;
    }();
    return path;
}

// Runs the code with "-c", so the extra words arrive as sys.argv[1:]. The output is drained first
// and then the exit is awaited, which lets callers read exitCode() right after the return.
std::string runPython(ChildProcess& child, const std::string& code, std::vector<std::string> extra = {})
{
    std::vector<std::string> args {pythonExecutable(), "-c", code};
    args.insert(args.end(), extra.begin(), extra.end());
    // EXPECT rather than ASSERT, because a fatal gtest assertion can be used only in a function
    // that returns void.
    EXPECT_TRUE(child.start(std::move(args), 3));
    std::string out = readAll(child);
    EXPECT_TRUE(child.waitForExit(10000));
    return out;
}

TEST(ChildProcessTest, ArgumentsArriveByteForByteWithNoShell)
{
    // Each word would change if a shell or a careless joining of arguments came between: the empty
    // one would vanish, "a;b" would split in two and "$(...)" would run a command. The child
    // answers in JSON, whose escapes keep line ends, tabs and non-ASCII letters apart from the
    // framing of the output.
    const std::vector<std::string> words {"", "a \"quoted\" word", "back\\slash\\", "two\nlines", "$(touch /tmp/x)",
                                          "a;b", "-p", "tab\there", "Türkçe ğ"};
    ChildProcess child;
    const std::string out =
        runPython(child, "import sys,json; sys.stdout.write(json.dumps(sys.argv[1:]))", words);
    const Var seen = pelorin::parseJsonOrNull(out);
    // Fatal, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(seen.size(), words.size()) << out;
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(seen.at(i).toString(), words[i]);
    EXPECT_EQ(child.exitCode(), 0);
}

TEST(ChildProcessTest, EnvironmentOverridesComeLastAndReplaceTheExactName)
{
    setenv("LIRVO_CASE_PROBE", "parent", 1);
    // With "-0", env ends each entry with a NUL instead of a line end, so a value that holds line
    // breaks cannot be taken for an entry of its own.
    const auto dump = [](ChildProcess& child) {
        EXPECT_TRUE(child.start({"/usr/bin/env", "-0"}, 1));
        return readAll(child);
    };
    {
        // Three changes at once: PATH replaces an inherited name, the lower-case probe differs
        // from an inherited name by case alone, and HOME is taken away.
        ChildProcess child;
        child.addEnvironment("PATH", "/first:/second");
        child.addEnvironment("lirvo_case_probe", "lower");
        child.removeEnvironment("HOME");
        const std::string out = dump(child);
        // The NUL in front ties the match to the start of an entry, so that a longer name ending
        // in "PATH" does not count.
        EXPECT_EQ(out.find(std::string(1, '\0') + "PATH=" + std::getenv("PATH")), std::string::npos);
        EXPECT_NE(out.find("LIRVO_CASE_PROBE=parent"), std::string::npos) << "names compare with case";
        // The first entry has no NUL before it, so one is put in front of the whole output.
        // Otherwise a HOME in first place would go unnoticed.
        EXPECT_EQ((std::string(1, '\0') + out).find(std::string(1, '\0') + "HOME="), std::string::npos);
        const std::size_t path = out.find("PATH=/first:/second");
        ASSERT_NE(path, std::string::npos);
        // The overrides keep the order in which they were added: PATH first, then the lower-case
        // probe.
        EXPECT_LT(path, out.find("lirvo_case_probe=lower"));
    }
    {
        // With no override set, the child must get the parent's whole environment, entry by entry.
        ChildProcess child;
        const std::string out = dump(child);
        for (char** entry = environ; *entry; ++entry)
            EXPECT_NE(out.find(*entry), std::string::npos) << *entry;
    }
    unsetenv("LIRVO_CASE_PROBE");
}

TEST(ChildProcessTest, ExitCodesWaitsAndKills)
{
    // An object that has started nothing has nothing to kill, counts as already exited and reports
    // -1. A start that fails, for an empty list or for a program that does not exist, returns
    // false and does not throw.
    ChildProcess never;
    EXPECT_FALSE(never.kill());
    EXPECT_TRUE(never.waitForExit(0));
    EXPECT_EQ(never.exitCode(), -1);
    EXPECT_FALSE(never.start({}, 3));
    EXPECT_FALSE(never.start({"/no/such/program"}, 3));

    ChildProcess seven;
    runPython(seven, "import sys; sys.exit(7)");
    EXPECT_EQ(seven.exitCode(), 7);

    ChildProcess sleeper;
    ASSERT_TRUE(sleeper.start({"sleep", "30"}, 3));
    // -1 also stands for a child that is still running, so an exit code means something only after
    // waitForExit has returned true.
    EXPECT_EQ(sleeper.exitCode(), -1);
    const auto before = Clock::now();
    EXPECT_FALSE(sleeper.waitForExit(1000));
    const double waited = std::chrono::duration<double>(Clock::now() - before).count();
    // The lower limit sits a little under the 1000 ms asked for, to allow for timer rounding. The
    // upper one is loose enough for a loaded machine, yet below the sleeper's 30 s.
    EXPECT_GE(waited, 0.9);
    EXPECT_LE(waited, 20.0) << "waited for the sleeper rather than the time given";
    EXPECT_TRUE(sleeper.kill());
    EXPECT_TRUE(sleeper.waitForExit(-1));
    // A child ended through kill() reports 1. One that dies of a signal by other means reports 128
    // plus the signal number, as shells do: for SIGTERM, which is 15, the process below gives 143.
    EXPECT_EQ(sleeper.exitCode(), 1);

    ChildProcess signalled;
    runPython(signalled, "import os,signal; os.kill(os.getpid(), signal.SIGTERM)");
    EXPECT_EQ(signalled.exitCode(), 128 + SIGTERM);
}

TEST(ChildProcessTest, ChildHoldsOnlyItsThreeStandardDescriptors)
{
    ChildProcess child;
    child.nullInput = true;
    // Sorting by number puts the standard descriptors first. A clean child prints four numbers: 0,
    // 1, 2 and the one that listdir opened to read the folder. A descriptor leaked by the parent
    // would make a fifth.
    const std::string out = runPython(
        child, "import os,sys; sys.stdout.write(' '.join(sorted(os.listdir('/proc/self/fd'), key=int)))");
    // The listing's own descriptor is the one extra entry.
    const auto words = splitCommandLine(out);
    ASSERT_EQ(words.size(), 4u) << out;
    EXPECT_EQ(words[0] + words[1] + words[2], "012");
}

TEST(ChildProcessTest, DescendantsThatKeepThePipe)
{
    // In each script the shell exits at once while a process it started still holds the write end
    // of the pipe, so end-of-file alone cannot tell the reader when to stop.
    struct Case {
        const char* name;
        const char* script;
        bool endsEarly; // the 1-s silence after the child's exit ends the output
    };
    // The first grandchild writes after 0.3 s, inside the 1-s silence allowed after the shell's
    // exit, so "late" must still arrive. The sleepers stay silent for 30 s, and reading has to end
    // without them. With setsid the sleeper also leaves the child's process group, so the end of
    // the output must not depend on reaching it through that group.
    const Case cases[] {
        {"grandchild writes then closes", "(sleep 0.3; echo late) & echo early", false},
        {"background job in the group", "sleep 30 & echo started", true},
        {"detached session", "setsid sleep 30 & echo started", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChildProcess child;
        ASSERT_TRUE(child.start({"sh", "-c", c.script}, 3));
        const auto before = Clock::now();
        const std::string out = readAll(child);
        const double took = std::chrono::duration<double>(Clock::now() - before).count();
        EXPECT_TRUE(child.waitForExit(20000));
        if (c.endsEarly) {
            EXPECT_EQ(out, "started\n");
            // Well above the 1-s silence and well below the 30-s sleep, so a slow machine passes
            // and a reader that waits for end-of-file does not.
            EXPECT_LT(took, 15.0) << "waited for the 30-s sleeper that holds the pipe";
        } else {
            EXPECT_EQ(out, "early\nlate\n");
        }
    }
}

TEST(ChildProcessTest, KillFromAnotherThreadEndsTheBlockedRead)
{
    ChildProcess child;
    ASSERT_TRUE(child.start({"sleep", "30"}, 3));
    // The pause gives the main thread time to block in readOutput first. The child prints nothing,
    // so without the kill that read would last the full 30 s.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        child.kill();
    });
    // Kept non-fatal on purpose: an ASSERT would return before the join, and destroying a thread
    // that can still be joined ends the whole process.
    EXPECT_EQ(child.readOutput(), "");
    killer.join();
    EXPECT_TRUE(child.waitForExit(20000));
    EXPECT_EQ(child.exitCode(), 1);
}

TEST(ChildProcessTest, ManyTurnsLeaveNoZombie)
{
    // Odd rounds run to the end of their output. Even ones drop a child that is still in its 5-s
    // sleep, so the ChildProcess going out of scope has to deal with a live process too. Neither
    // kind calls waitForExit.
    for (int i = 0; i < 100; ++i) {
        ChildProcess child;
        ASSERT_TRUE(child.start({"sh", "-c", i % 2 ? "echo x" : "sleep 5"}, 3));
        if (i % 2)
            readAll(child);
    }
    // Every child was reaped by its owner: nothing is left for us to wait for.
    int status = 0;
    // waitpid returns -1 when the process has no children at all. With WNOHANG it would return 0
    // for a child still running and a pid for a zombie, so -1 rules out both.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

// ---- streams ----

struct StreamCase {
    const char* name;
    AiProvider provider;
    std::vector<std::string> lines;
    std::vector<std::string> events; // kind:text[#id][!] (! = not ok, + = append)
    std::string session;
    bool sawResult;
    std::string error;
};

// Flattens an event into one string, so that a whole stream compares as a list. The parts come in
// a fixed order: text, "#" id, "=" detail, "!" and "+". A failed tool result with id b and detail
// "bad" becomes "ToolFinished:#b=bad!".
std::string describe(const AiEvent& e)
{
    // Indexed by the event's kind, so the names must stay in the order of the enum's values.
    static const char* names[] {"Text", "ToolStarted", "ToolFinished", "Notice", "Error", "Done"};
    std::string s = std::string(names[e.kind]) + ":" + e.text;
    if (!e.id.empty())
        s += "#" + e.id;
    if (!e.detail.empty())
        s += "=" + e.detail;
    if (!e.ok)
        s += "!";
    if (e.append)
        s += "+";
    return s;
}

TEST(CliStreamTest, EachAgentsLines)
{
    // What the cases settle: the "mcp__lirvo__" prefix is cut from tool names, and an empty text
    // makes no event. Null arguments leave no detail, while an empty object gives "={}". One Codex
    // line can carry both "item" and "msg", and then yields two texts. Of two errors the later one
    // stays, so "second" replaces "first". A Gemini tool result carries no name, so its id "t7"
    // stands in the text as well.
    const StreamCase cases[] {
        {"claude text then prefixed tool", AiProvider::Claude,
         {R"({"type":"assistant","session_id":"s1","message":{"content":[{"type":"text","text":"Hi"},)"
          R"({"type":"tool_use","id":"tu1","name":"mcp__lirvo__add_marker","input":{"t":2}}]}})"},
         {"Text:Hi", "ToolStarted:add_marker#tu1={\"t\":2}"}, "s1", false, ""},
        {"claude empty text, two results", AiProvider::Claude,
         {R"({"type":"assistant","message":{"content":[{"type":"text","text":""}]}})",
          R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"a","content":"plain"},)"
          R"({"type":"tool_result","tool_use_id":"b","is_error":true,"content":[{"type":"text","text":"bad"}]}]}})"},
         {"ToolFinished:#a=plain", "ToolFinished:#b=bad!"}, "", false, ""},
        {"claude error result falls back on subtype", AiProvider::Claude,
         {R"({"type":"system","session_id":"s2"})", R"({"type":"result","is_error":true,"result":"","subtype":"error_max_turns"})"},
         {}, "s2", true, "error_max_turns"},
        {"codex both tables", AiProvider::Codex,
         {R"({"type":"thread.started","thread_id":"th"})",
          R"({"type":"item.started","item":{"id":"i1","type":"mcp_tool_call","tool":"get_timeline","arguments":null}})",
          R"({"type":"item.completed","item":{"id":"i1","type":"mcp_tool_call","tool":"get_timeline","status":"failed"}})",
          R"({"type":"item.completed","item":{"type":"agent_message","text":"done"},"msg":{"type":"agent_message","message":"also"}})",
          R"({"type":"error","message":"first"})", R"({"type":"turn.failed","error":{"message":"second"}})",
          R"({"type":"turn.completed"})"},
         {"ToolStarted:get_timeline#i1", "ToolFinished:get_timeline#i1!", "Text:done", "Text:also"}, "th", true, "second"},
        {"codex msg session and end", AiProvider::Codex,
         {R"({"msg":{"type":"session_configured","session_id":"old"}})",
          R"({"msg":{"type":"mcp_tool_call_begin","call_id":"c","invocation":{"tool":"x","arguments":{}}}})",
          R"({"msg":{"type":"mcp_tool_call_end","call_id":"c","invocation":{"tool":"x"}}})",
          R"({"msg":{"type":"task_complete"}})"},
         {"ToolStarted:x#c={}", "ToolFinished:x#c"}, "old", true, ""},
        {"gemini delta, user, tool pair by id", AiProvider::Gemini,
         {R"({"type":"init","session_id":"g"})", R"({"type":"message","role":"user","content":"q"})",
          R"({"type":"message","role":"assistant","content":"pa","delta":true})",
          R"({"type":"tool_use","tool_name":"add_marker","tool_id":"t7","parameters":{}})",
          R"({"type":"tool_result","tool_id":"t7","status":"error","output":"no"})",
          R"({"type":"result","status":"error"})"},
         {"Text:pa+", "ToolStarted:add_marker#t7={}", "ToolFinished:t7#t7=no!"}, "g", true, "Gemini returned an error"},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> seen;
        std::mutex mutex;
        std::string session;
        // A new state for each case, since sawResult, sawJson and the error text build up over the
        // lines of a stream. The mutex and the session string are locals that the state points to,
        // so they have to outlive the calls below.
        CliStreamState state;
        state.provider = c.provider;
        state.mutex = &mutex;
        state.sessionId = &session;
        state.sink = [&](AiEvent e) { seen.push_back(describe(e)); };
        for (const std::string& line : c.lines)
            handleCliLine(state, line);
        EXPECT_EQ(seen, c.events);
        EXPECT_EQ(session, c.session);
        EXPECT_EQ(state.sawResult, c.sawResult);
        EXPECT_EQ(state.errorText, c.error);
        EXPECT_TRUE(state.sawJson);
        EXPECT_EQ(state.otherOutput, "");
    }
}

TEST(CliStreamTest, GarbledLinesOnlyFeedOtherOutput)
{
    // A fixed seed makes each run feed the same lines, so a failure can be repeated. The unsigned
    // arithmetic wraps at 32 bits, which is well defined.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const std::string shapes[] {R"({"type":"assistant","message":{"content":[)", "[1,2,{}]", "\"text\"", "42",
                                "{\"type\":", "plain error", ""};
    for (AiProvider provider : {AiProvider::Claude, AiProvider::Codex, AiProvider::Gemini}) {
        CliStreamState state;
        state.provider = provider;
        int events = 0;
        state.sink = [&](AiEvent) { ++events; };
        for (int i = 0; i < 10000; ++i) {
            // A fragment of JSON, valid JSON that is not an object, plain text or nothing at all.
            // About a third of the lines also get eight arbitrary bytes, which need not be valid
            // UTF-8.
            std::string line = shapes[next() % 7];
            if (next() % 3 == 0)
                for (int k = 0; k < 8; ++k)
                    line += static_cast<char>(next() % 256);
            // Skips what is not garbage: a line as the handler gets it holds no LF, and random
            // bytes may by chance complete a shape into a real object, which would rightly set
            // sawJson.
            if (line.find('\n') != std::string::npos || pelorin::parseJsonOrNull(line).kind() == Var::kindObject)
                continue;
            EXPECT_NO_THROW(handleCliLine(state, line));
        }
        EXPECT_FALSE(state.sawJson);
        EXPECT_EQ(events, 0);
        // Thousands of lines go in, yet the text kept for an error message stays near the shown
        // limit instead of growing with the stream.
        EXPECT_LE(state.otherOutput.size(), kCliOtherOutputShown + 8);
    }
}

// ---- sessions ----

// A stand-in agent: records argv, folder and environment in "seen.json" in its folder, then prints
// FAKE_OUTPUT and exits with FAKE_EXIT.
constexpr const char* kFakeAgent = R"(
import json, os, sys
with open('seen.json', 'w') as f:
    json.dump({'argv': sys.argv[1:], 'cwd': os.getcwd(), 'env': dict(os.environ)}, f)
sys.stdout.write(open(os.environ['FAKE_OUTPUT']).read() if os.environ.get('FAKE_OUTPUT') else '')
sys.stdout.flush()
sys.exit(int(os.environ.get('FAKE_EXIT', '0')))
)";

// Puts a scripted agent of each name first on PATH and gives the agents a scratch folder to work
// in. A test calls script() to choose output and exit code, runs a turn, then reads back through
// seen() or argv() what the agent was given.
class CliSessionTest : public AgentTest {
protected:
    void SetUp() override
    {
        // The base goes first, because the editor set up there is used at the end of this method.
        AgentTest::SetUp();
        savedPath = std::getenv("PATH");
        // getenv returns null for an unset name, and a std::string must not be built from null.
        savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
        for (const char* id : {"claude", "codex", "gemini"}) {
            // The script text begins with a line end, which closes the "#!" line. That line needs
            // the path of the interpreter, as the kernel does not search PATH for it.
            const pelorin::File file = bin.write(id, "#!" + pythonExecutable() + kFakeAgent);
            ::chmod(file.getPath().c_str(), 0755);
        }
        setenv("PATH", (bin.path().string() + ":" + savedPath).c_str(), 1);
        setenv("LIRVO_AI_WORK_DIR", work.path().c_str(), 1);
        // kFakeAgent never connects to this address. It has to be non-empty, because a turn with
        // an empty one is refused before the agent starts.
        editor->mcpAddress = "http://127.0.0.1:1/mcp?token=t0k";
    }
    void TearDown() override
    {
        setenv("PATH", savedPath.c_str(), 1);
        setenv("HOME", savedHome.c_str(), 1);
        for (const char* name : {"LIRVO_AI_WORK_DIR", "FAKE_OUTPUT", "FAKE_EXIT"})
            unsetenv(name);
        AgentTest::TearDown();
    }
    // An empty model or extra adds no argument at all: the Gemini test below passes no model and
    // expects no trace of one on the command line.
    static AiSettings local(AiProvider provider, const std::string& model = {}, const std::string& extra = {})
    {
        AiSettings settings;
        settings.provider = provider;
        settings.of(provider).mode = AiProviderMode::LocalSession;
        settings.of(provider).model = model;
        settings.of(provider).extraArgs = extra;
        return settings;
    }
    // Holds for all later turns of the test until called again. The values travel through the
    // environment that the agent inherits from this process.
    void script(const std::string& output, int exitCode = 0)
    {
        setenv("FAKE_OUTPUT", scripted.write("out.txt", output).getPath().c_str(), 1);
        setenv("FAKE_EXIT", std::to_string(exitCode).c_str(), 1);
    }
    // Each agent runs in the subfolder named after it and overwrites "seen.json" there, so this
    // shows its latest run. A turn that starts no agent leaves the older file in place.
    Var seen(const char* id) const
    {
        std::ifstream in(work.path() / id / "seen.json");
        return pelorin::parseJsonOrNull(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    std::vector<std::string> argv(const char* id) const
    {
        std::vector<std::string> list;
        const Var args = seen(id).get("argv");
        for (std::size_t i = 0; i < args.size(); ++i)
            list.push_back(args.at(i).toString());
        return list;
    }
    std::string folder(const char* id) const { return (work.path() / id).string(); }

    std::string savedPath, savedHome;
    testing::ScratchFolder bin, work, scripted;
};

// Gives the text of the first error. An empty string stands for a turn without one, which is how
// the tests below check for success.
std::string errorOf(const std::vector<AiEvent>& events)
{
    for (const AiEvent& e : events)
        if (e.kind == AiEvent::Error)
            return e.text;
    return {};
}

TEST_F(CliSessionTest, ClaudeArgumentsFirstResumedAndOptionLikePrompt)
{
    // The "system" line supplies the session id S-1, which the second turn must hand back after
    // "--resume".
    script(R"({"type":"system","session_id":"S-1"})" "\n" R"({"type":"result","result":"ok"})" "\n");
    const AiSettings settings = local(AiProvider::Claude, "opus", "--one two");
    const std::string sys = systemPrompt(settings);
    const std::string cfg = folder("claude") + "/lirvo-mcp.json";
    runTurn("Add a marker", settings);
    EXPECT_EQ(argv("claude"), (std::vector<std::string> {"-p", "Add a marker", "--output-format", "stream-json",
                                "--verbose", "--mcp-config", cfg, "--strict-mcp-config", "--allowedTools",
                                "mcp__lirvo", "--append-system-prompt", sys, "--model", "opus", "--one", "two"}));
    // A prompt that starts with "-" would be read as an option if it followed "-p". It moves to
    // the very end behind "--", after the user's own extra arguments.
    runTurn("-rf now", settings);
    EXPECT_EQ(argv("claude"), (std::vector<std::string> {"-p", "--output-format", "stream-json", "--verbose",
                                "--mcp-config", cfg, "--strict-mcp-config", "--allowedTools", "mcp__lirvo",
                                "--append-system-prompt", sys, "--resume", "S-1", "--model", "opus", "--one", "two",
                                "--", "-rf now"}));
    const Var config = pelorin::parseJsonOrNull(readFile(cfg));
    EXPECT_EQ(config.get("mcpServers").get("lirvo").get("url").toString(), editor->mcpAddress);
    struct stat info {};
    ASSERT_EQ(::stat(cfg.c_str(), &info), 0);
    // The configuration holds the address with its token, so the file is for its owner alone, and
    // so is the folder around it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder("claude").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(seen("claude").get("cwd").toString(), folder("claude"));
}

TEST_F(CliSessionTest, GeminiResumesOnlyAfterAResultAndCodexNamesItsOwnPortFile)
{
    // No JSON at all makes this turn fail even though the exit code is 0.
    script("not json\n", 0);
    const AiSettings gemini = local(AiProvider::Gemini, "", "a b");
    runTurn("q", gemini);
    EXPECT_EQ(argv("gemini"), (std::vector<std::string> {"-o", "stream-json", "--allowed-mcp-server-names", "lirvo",
                                "q", "a", "b"}));
    script(R"({"type":"result","status":"success"})" "\n");
    runTurn("q", gemini); // the failed turn above left nothing to resume
    // Index 4 is the first place after the four fixed arguments. It holds the prompt on a fresh
    // start and "--resume" once an earlier turn has ended with a result.
    EXPECT_EQ(argv("gemini")[4], "q");
    runTurn("q", gemini);
    EXPECT_EQ(argv("gemini")[4], "--resume");
    std::ifstream md(folder("gemini") + "/GEMINI.md");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(md), {}), systemPrompt(gemini) + "\n");

    script(R"({"type":"thread.started","thread_id":"T9"})" "\n" R"({"type":"turn.completed"})" "\n");
    const AiSettings codex = local(AiProvider::Codex, "m5");
    // The process id in the name keeps two running editors from overwriting each other's port
    // file.
    const std::string ownPortFile = folder("codex") + "/mcp-port-" + std::to_string(::getpid()) + ".json";
    runTurn("go", codex);
    runTurn("again", codex);
    const std::vector<std::string> args = argv("codex");
    // Nine arguments up to the port file setting, then "-m", "m5", "resume", "T9" and the prompt
    // make 14. The fatal check guards the indexing below.
    ASSERT_EQ(args.size(), 14u);
    EXPECT_EQ(args[8], "mcp_servers.lirvo.env.LIRVO_MCP_PORT_FILE=" + pelorin::toJson(Var(ownPortFile)));
    EXPECT_EQ((std::vector<std::string>(args.begin() + 9, args.end() - 1)),
              (std::vector<std::string> {"-m", "m5", "resume", "T9"}));
    // On this command line the system prompt travels in front of the user's words, also when a
    // session is resumed.
    EXPECT_EQ(args.back(), systemPrompt(codex) + "\n\nagain");
    // The Codex "-c" values are TOML; python's own reader settles what the agent will see.
    const std::string check = "import sys,tomllib,json; print(json.dumps([tomllib.loads('x='+v.split('=',1)[1])['x'] "
                              "for v in sys.argv[1:]]))";
    ChildProcess python;
    // For each setting, the part after the first "=" is parsed as the value of a TOML key x. The
    // results show how the quoting is read: the second value is a list that starts with "--mcp",
    // the third a plain string equal to the path.
    const Var parsed = pelorin::parseJsonOrNull(runPython(python, check, {args[4], args[6], args[8]}));
    EXPECT_EQ(parsed.at(1).at(0).toString(), "--mcp");
    EXPECT_EQ(parsed.at(2).toString(), ownPortFile);
    EXPECT_FALSE(parsed.at(0).toString().empty());
    const Var port = pelorin::parseJsonOrNull(readFile(ownPortFile));
    EXPECT_EQ(port.get("url").toString(), editor->mcpAddress);
}

TEST_F(CliSessionTest, FailuresAndTheirMessages)
{
    const std::string longOutput(5000, 'x');
    struct Case {
        const char* name;
        std::string output;
        int exitCode;
        std::string error; // empty: the turn succeeds
    };
    // Exit code 0 is no success without JSON, and exit code 1 no failure after a good result. JSON
    // lines stay out of the quoted output, CR is dropped, and 5000 letters are cut to 1200 plus an
    // ellipsis. An error in the stream beats the message built from the exit code. With no other
    // output, that message ends after the number, without a colon.
    const Case cases[] {
        {"exit 0 without json", "plain words\n", 0, "claude exit code 0:\nplain words\n"},
        {"exit 1 after a result", R"({"type":"result","result":"ok"})", 1, ""},
        {"exit 2 without result", "{\"type\":\"system\"}\r\nboom\r\n", 2, "claude exit code 2:\nboom\n"},
        {"long other output", longOutput + "\n", 0, "claude exit code 0:\n" + std::string(1200, 'x') + "…"},
        {"stream error wins", R"({"type":"result","is_error":true,"result":"Out of credit"})" "\n", 0, "Out of credit"},
        {"last line without LF", R"({"type":"assistant","message":{"content":[{"type":"text","text":"end"}]}})", 3,
         "claude exit code 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.output, c.exitCode);
        const auto events = runTurn("hi", local(AiProvider::Claude));
        EXPECT_EQ(errorOf(events), c.error);
        EXPECT_EQ(events.back().kind, AiEvent::Done);
    }
    // The same unfinished last line as in the table, now with exit code 0: JSON was seen, so the
    // turn succeeds even without a result line, and the text is still delivered.
    script(R"({"type":"assistant","message":{"content":[{"type":"text","text":"end"}]}})", 0);
    auto events = runTurn("hi", local(AiProvider::Claude));
    EXPECT_EQ(kinds(events), (std::vector<std::string> {"Notice:Claude (local session) running…", "Text:end", "Done"}));

    const std::string mcp = editor->mcpAddress;
    editor->mcpAddress.clear();
    // The turns above left this file behind. Removing it lets its absence prove that no agent was
    // started.
    std::filesystem::remove(work.path() / "claude" / "seen.json");
    events = runTurn("hi", local(AiProvider::Claude));
    EXPECT_EQ(errorOf(events), "Lirvo's MCP server is off: turn on Preferences > MCP Server.");
    EXPECT_FALSE(std::filesystem::exists(work.path() / "claude" / "seen.json"));
    editor->mcpAddress = mcp;

    AiSettings missing = local(AiProvider::Claude);
    missing.of(AiProvider::Claude).cliPath = "/no/such/claude";
    EXPECT_EQ(errorOf(runTurn("hi", missing)),
              "The 'claude' command was not found. Install it or enter its path in AI Settings (or choose API key mode).");
}

// The message thread rewrites the endpoint on every MCP settings change; a running turn goes on with the
// address it was sent with, and its thread never reads the editor's (a race ThreadSanitizer reports).
TEST_F(CliSessionTest, ATurnUsesTheAddressItWasSentWithWhileTheEditorsChanges)
{
    script(R"({"type":"result"})" "\n");
    const std::string sent = editor->mcpAddress;
    auto turn = startTurn("hi", local(AiProvider::Claude));
    // Each round stores a different address and then drains the message loop, which the turn needs
    // in order to move on. The count keeps a stuck turn from looping forever, and finish() below
    // waits for whatever is left.
    for (int i = 0; !turn->done && i < 20000; ++i) {
        editor->mcpAddress = "http://127.0.0.1:" + std::to_string(2000 + i % 50) + "/mcp?token=changed-" + std::to_string(i);
        pelorin::MessageLoop::instance().drain();
    }
    ASSERT_TRUE(turn->finish());
    EXPECT_EQ(errorOf(turn->events), "");
    const Var config = pelorin::parseJsonOrNull(readFile(folder("claude") + "/lirvo-mcp.json"));
    // The file must hold the address from before the loop, not one of the "changed-" ones.
    EXPECT_EQ(config.get("mcpServers").get("lirvo").get("url").toString(), sent);
}

TEST_F(CliSessionTest, ChildSeesNoKeysAndALongerPath)
{
    // Set in this process, from which the child would inherit it unless the session takes it out.
    setenv("ANTHROPIC_API_KEY", "sk-secret", 1);
    script(R"({"type":"result"})" "\n");
    runTurn("hi", local(AiProvider::Claude));
    unsetenv("ANTHROPIC_API_KEY");
    const Var env = seen("claude").get("env");
    EXPECT_FALSE(env.has("ANTHROPIC_API_KEY"));
    // The inherited PATH stays in front and unchanged. Two common install folders follow, then the
    // folder where the agent itself was found, even though it is listed already.
    EXPECT_EQ(env.get("PATH").toString(),
              bin.path().string() + ":" + savedPath + ":/opt/homebrew/bin:/usr/local/bin:" + bin.path().string());
}

TEST_F(CliSessionTest, FindingTheAgentProgram)
{
    testing::ScratchFolder other;
    other.write("codex", "not executable");
    const pelorin::File dir = other.file("gemini");
    (void)dir.createFolders();
    // The folder with the two decoys comes before the real one, so a search that stops at the
    // first matching name would return the wrong path. The empty entry, like ".", would mean the
    // current folder.
    setenv("PATH", (".:relative:" + other.path().string() + "::" + bin.path().string()).c_str(), 1);
    const AiSettings none;
    // A file that is not executable and a folder do not count; relative entries are never searched.
    EXPECT_EQ(findAgentCommand(none, AiProvider::Codex), bin.path().string() + "/codex");
    EXPECT_EQ(findAgentCommand(none, AiProvider::Gemini), bin.path().string() + "/gemini");
    AiSettings typed;
    // With bin as the current folder, "claude" exists as a relative path too. The typed bare name
    // must still be looked up on PATH and come back as a full path.
    ASSERT_EQ(::chdir(bin.path().c_str()), 0);
    typed.of(AiProvider::Claude).cliPath = "claude";
    EXPECT_EQ(findAgentCommand(typed, AiProvider::Claude), bin.path().string() + "/claude");
    // Leaves the scratch folder before the fixture deletes it.
    ASSERT_EQ(::chdir("/"), 0);
    // A typed path must name a program that can be started, not merely something that exists.
    for (const std::string& notAProgram : {other.path().string() + "/codex", dir.getPath(), std::string("/no/such/claude")}) {
        // In turn a file without the execute bit, a folder and a path that does not exist. An
        // empty result means that no agent was found.
        typed.of(AiProvider::Claude).cliPath = notAProgram;
        EXPECT_EQ(findAgentCommand(typed, AiProvider::Claude), "") << notAProgram;
    }
}

// A folder untouched for an hour: what it lacks is remembered between searches, yet an agent put there, or
// a file there made executable, is found by the very next search.
TEST_F(CliSessionTest, AgentsAppearingInAQuietFolderAreFoundAtTheNextSearch)
{
    testing::ScratchFolder quiet;
    const auto makeOld = [&quiet] {
        // The first time is that of the last access, the second that of the last change. Both go
        // one hour back, so the folder looks as if nothing had happened in it.
        const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, quiet.path().c_str(), old, 0), 0);
    };
    makeOld();
    setenv("PATH", quiet.path().c_str(), 1);
    // Keeps an agent installed under the real home folder out of the results.
    setenv("HOME", "/nonexistent", 1);
    AiSettings settings;
    for (const AiProvider p : {AiProvider::Claude, AiProvider::Codex, AiProvider::Gemini})
        settings.of(p).mode = AiProviderMode::LocalSession;
    // Repeated, so that the later rounds meet whatever the first one remembered.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(findAgentCommands(settings), (std::array<std::string, 3> {}));

    const pelorin::File codex = quiet.write("codex", "#!/bin/sh\n");
    ::chmod(codex.getPath().c_str(), 0755);
    // Creating the file has moved the folder's time, which gives the search a sign to look again.
    // The array follows the order Claude, Codex, Gemini.
    EXPECT_EQ(findAgentCommands(settings)[1], codex.getPath());
    EXPECT_EQ(findAgentCommand(settings, AiProvider::Codex), codex.getPath());

    const pelorin::File gemini = quiet.write("gemini", "#!/bin/sh\n");
    ::chmod(gemini.getPath().c_str(), 0644);
    // Winds the folder's time back after the write, so the search just below sees an old folder
    // that holds a file it cannot run. The chmod after it changes the file alone, and the search
    // has to notice that without help from the folder's time.
    makeOld();
    EXPECT_EQ(findAgentCommands(settings)[2], "");
    ::chmod(gemini.getPath().c_str(), 0755); // moves no folder time
    EXPECT_EQ(findAgentCommands(settings)[2], gemini.getPath());
    // A provider with an API key is not looked up; a typed path is taken as typed.
    settings.of(AiProvider::Gemini).mode = AiProviderMode::ApiKey;
    // Gemini's path is typed for Codex on purpose. The folder has a "codex" of its own, so the
    // result shows that the typed path is used and no search by name takes place.
    settings.of(AiProvider::Codex).cliPath = gemini.getPath();
    EXPECT_EQ(findAgentCommands(settings), (std::array<std::string, 3> {"", gemini.getPath(), ""}));
}

TEST_F(CliSessionTest, StopReachesTheAgentAtOnce)
{
    const pelorin::File slow = bin.write("claude", "#!/bin/sh\necho '{\"type\":\"system\"}'\nsleep 30\n");
    ::chmod(slow.getPath().c_str(), 0755);
    auto turn = startTurn("hi", local(AiProvider::Claude));
    ASSERT_TRUE(serveUntil([&] { return !turn->events.empty(); }, std::chrono::seconds(10)));
    // The first event may be the notice that the turn is running, which does not prove that the
    // script has started. The pause gives it time to reach its sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Far short of the agent's 30-s sleep, which a stop must not sit out.
    const auto before = Clock::now();
    agent->stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
    ASSERT_TRUE(turn->finish(std::chrono::seconds(20)));
    // A turn that the user stops ends without an error.
    EXPECT_EQ(errorOf(turn->events), "");
}

// A stand-in claude that does what the real one does with its configuration: reads the server's URL
// from "lirvo-mcp.json", initializes there and calls add_marker, then streams what happened. With
// FAKE_MEET set it first waits there for a second agent, so that both instances have written their files.
constexpr const char* kClaudeOverMcp = R"(
import json, os, sys, time, urllib.request
meet = os.environ.get('FAKE_MEET')
if meet:
    open(os.path.join(meet, str(os.getpid())), 'w').close()
    deadline = time.time() + 60
    while len(os.listdir(meet)) < 2 and time.time() < deadline:
        time.sleep(0.02)
name = os.environ.get('FAKE_MARKER', 'Intro')
url = json.load(open('lirvo-mcp.json'))['mcpServers']['lirvo']['url']
session = None
def post(message):
    global session
    headers = {'Content-Type': 'application/json', 'Accept': 'application/json, text/event-stream'}
    if session: headers['Mcp-Session-Id'] = session
    request = urllib.request.Request(url, json.dumps(message).encode(), headers)
    with urllib.request.urlopen(request, timeout=20) as reply:
        session = reply.headers.get('Mcp-Session-Id') or session
        body = reply.read().decode()
        return json.loads(body) if body.strip() else None
post({'jsonrpc': '2.0', 'id': 1, 'method': 'initialize', 'params': {'protocolVersion': '2025-03-26',
      'capabilities': {}, 'clientInfo': {'name': 'fake', 'version': '1'}}})
post({'jsonrpc': '2.0', 'method': 'notifications/initialized'})
def say(line): print(json.dumps(line), flush=True)
say({'type': 'system', 'session_id': 'rt-1'})
say({'type': 'assistant', 'message': {'content': [{'type': 'tool_use', 'id': 'call-1',
     'name': 'mcp__lirvo__add_marker', 'input': {'at': 50, 'name': name}}]}})
reply = post({'jsonrpc': '2.0', 'id': 2, 'method': 'tools/call', 'params': {'name': 'add_marker',
              'arguments': {'at': 50, 'name': name}}})
result = reply['result']
say({'type': 'user', 'message': {'content': [{'type': 'tool_result', 'tool_use_id': 'call-1',
     'is_error': bool(result.get('isError')), 'content': result['content']}]}})
say({'type': 'assistant', 'message': {'content': [{'type': 'text', 'text': 'Added ' + name + '.'}]}})
say({'type': 'result', 'result': 'Added ' + name + '.'})
)";

// A real endpoint on the test's editor, and the stand-in claude above on PATH to talk to it.
class CliEndpointTest : public CliSessionTest {
protected:
    void SetUp() override
    {
        CliSessionTest::SetUp();
        // Set before the service starts, so that the variable is in place for anything the service
        // does from then on.
        setenv("LIRVO_MCP_PORT_FILE", (work.path() / "mcp-port").c_str(), 1);
        service = std::make_unique<McpService>([this](mcp::Server& server) { mcp::registerLirvoTools(server, *editor); });
        ASSERT_TRUE(service->startHttp(0));
        // Read after the start: port 0 asks the system for a free port, so the address is not
        // known earlier.
        editor->mcpAddress = service->url();
        // Overwrites the "claude" that the base class wrote. The other two agents keep the simple
        // script.
        const pelorin::File claude = bin.write("claude", "#!" + pythonExecutable() + kClaudeOverMcp);
        ::chmod(claude.getPath().c_str(), 0755);
    }
    void TearDown() override
    {
        // The service goes first, because its tools refer to the editor, which belongs to the base
        // fixture.
        service.reset();
        unsetenv("LIRVO_MCP_PORT_FILE");
        CliSessionTest::TearDown();
    }
    std::unique_ptr<McpService> service;
};

TEST_F(CliEndpointTest, ARealRoundTripThroughTheEndpoint)
{
    const auto events = runTurn("Add a marker called Intro at 2 seconds", local(AiProvider::Claude));
    // Ends the endpoint before the test looks at the sequence that its tools work on.
    service->stop();
    EXPECT_EQ(kinds(events), (std::vector<std::string> {"Notice:Claude (local session) running…",
                                                         "ToolStarted:add_marker", "ToolFinished", "Text:Added Intro.",
                                                         "Done"}))
        << errorOf(events);
    ASSERT_EQ(editor->sequence.markers.size(), 1u);
    EXPECT_EQ(editor->sequence.markers[0].name, "Intro");
    EXPECT_EQ(editor->sequence.markers[0].frame, 50);
    ASSERT_GE(events.size(), 3u);
    // The finished event carries the id of the call and no name, which is why it shows as a bare
    // "ToolFinished" above.
    EXPECT_EQ(events[2].id, "call-1");
    EXPECT_TRUE(events[2].ok);
}

// Two instances at once, each a process of its own with its own project and endpoint, and both agents
// reading their configuration only once both instances have written theirs. This test starts the second
// instance as a copy of itself, which plays instance "B" in the same shared agent base folder.
TEST_F(CliEndpointTest, TwoInstancesNeverShareAnAgentFolder)
{
    // Set only in the copy's environment: its presence tells the two roles apart, and its value is
    // the folder both share.
    const char* shared = std::getenv("TWO_INSTANCES_WORK");
    const bool second = shared != nullptr;
    testing::ScratchFolder base, meet;
    const std::string baseFolder = second ? std::string(shared) : base.path().string();
    const std::string name = second ? "B" : "A";
    setenv("LIRVO_AI_WORK_DIR", baseFolder.c_str(), 1);
    // Has to come before the copy is started, which then inherits the meeting folder. The copy
    // must not set it again, since its own scratch folder is a different one and the agents would
    // wait in separate places.
    if (!second)
        setenv("FAKE_MEET", meet.path().c_str(), 1);
    // The copy inherits "A" and replaces it with "B" here, so that each marker shows which
    // instance's endpoint it went through.
    setenv("FAKE_MARKER", name.c_str(), 1);

    ChildProcess other;
    if (!second) {
        other.addEnvironment("TWO_INSTANCES_WORK", baseFolder);
        const std::string self = pelorin::platform::executablePath();
        // The filter limits the copy to this one test. As it finds the variable set, it starts no
        // further copy.
        ASSERT_TRUE(other.start({self, "--gtest_filter=CliEndpointTest.TwoInstancesNeverShareAnAgentFolder"}, 3));
    }
    // Longer than the 60 s for which an agent waits for the other, so a missing partner shows up
    // in the checks below and not as a timeout here.
    const auto events = runTurn("Add a marker", local(AiProvider::Claude), std::chrono::seconds(90));
    service->stop();
    for (const char* variable : {"FAKE_MEET", "FAKE_MARKER"})
        unsetenv(variable);
    EXPECT_EQ(errorOf(events), "");
    ASSERT_EQ(editor->sequence.markers.size(), 1u) << name;
    EXPECT_EQ(editor->sequence.markers[0].name, name);
    // The copy has checked its own turn and marker. The first instance learns the outcome from the
    // exit code, which gtest makes non-zero when a check fails.
    if (second)
        return;

    const std::string otherOutput = readAll(other);
    ASSERT_TRUE(other.waitForExit(30000));
    EXPECT_EQ(other.exitCode(), 0) << otherOutput;
    std::vector<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(baseFolder))
        folders.push_back(entry.path().filename().string());
    std::sort(folders.begin(), folders.end());
    // One instance got the plain name and the other a numbered one. Which got which depends on
    // timing and is left open. Sorting is needed because a directory listing has no fixed order.
    EXPECT_EQ(folders, (std::vector<std::string> {"claude", "claude-2"}));
}

} // namespace
} // namespace lirvo::test
