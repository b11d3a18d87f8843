/*
 * Drives the log through its public calls and judges it by the text left in the file or on
 * standard error. The log is one per process, so each test opens its own file in a scratch folder
 * and the fixture closes the log afterwards. Thread numbers outlive a single log, which is why
 * most tests compare tags with each other or match them by shape. Where a result has an outside
 * reference, the tests ask it: date for the time offset, Python for the cut of an oversized file.
 */
#include "base/Log.h"

#include "base/BuildInfo.h"
#include "base/LogThreads.h"
#include "base/tests/ScopedEnvironment.h"
#include "pelorin/core/Logger.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

using testing::readText;
using testing::ScratchFolder;

// Counts how often fmt formats it, so a test can tell whether formatting happened at all.
struct Counted {
    // Shared by all tests in the process and never reset by the formatter, so a test that reads it
    // sets it to 0 first.
    static inline std::atomic<int> formatted {0};
};

std::vector<std::string> logLines(const pelorin::File& file) { return testing::splitLines(readText(file)); }

// Lines written by writeLogLine, without their time stamp.
std::vector<std::string> messages(const pelorin::File& file)
{
    // The two spaces after the time and the tag are what mark a stamped line. Header lines and the
    // later lines of a multi-line message do not match and are skipped: "two\nlines" yields only
    // "[t0] two".
    static const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  (\[t\d+\] .*)$)");
    std::vector<std::string> found;
    for (const std::string& line : logLines(file)) {
        std::smatch match;
        if (std::regex_match(line, match, stamped))
            found.push_back(match[1]);
    }
    return found;
}

// TearDown runs before the members are destroyed, so the log is closed while its scratch folder
// and the environment set by the test are still in place, even when an assertion ends the test
// early.
class LogTest : public ::testing::Test {
protected:
    void TearDown() override { closeLog(); }
    ScratchFolder scratch;
    testing::ScopedEnvironment environment;
};

} // namespace
} // namespace lirvo

// A specialization of a fmt template cannot stand inside lirvo, and it must come before the first
// call that formats a Counted; so the namespace is closed here and opened again below. Parsing is
// inherited from the int formatter, and the value prints as 1.
template <>
struct fmt::formatter<lirvo::Counted> : fmt::formatter<int> {
    auto format(const lirvo::Counted&, format_context& context) const
    {
        ++lirvo::Counted::formatted;
        return fmt::formatter<int>::format(1, context);
    }
};

namespace lirvo {
namespace {

TEST_F(LogTest, EachStartMovesTheLastFileAsideKeepingOnlyOnePrevious)
{
    environment.set("LIRVO_LOG_FILE", std::nullopt);
    environment.set("XDG_STATE_HOME", scratch.path().string());
    const pelorin::File current = scratch.file("lirvo/Lirvo.log");
    const pelorin::File previous = scratch.file("lirvo/Lirvo-previous.log");
    // The third start moves the second run's file over the first run's, so "run first" must be
    // gone and the folder must hold just two entries.
    for (const char* run : {"first", "second", "third"}) {
        initLog();
        logMessage("run {}", run);
        closeLog();
    }
    EXPECT_EQ(logFilePath(), current);
    EXPECT_EQ(previousLogFilePath(), previous);
    EXPECT_EQ(messages(current), std::vector<std::string> {"[t0] run third"});
    EXPECT_EQ(messages(previous), std::vector<std::string> {"[t0] run second"});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path() / "lirvo"), {}), 2);
}

TEST_F(LogTest, TheVariableMovesTheLogButAGivenPathIgnoresIt)
{
    // Old content is needed for the start to have something to move aside. The suffix goes before
    // the extension: trace.txt becomes trace-previous.txt.
    const pelorin::File trace = scratch.write("elsewhere/trace.txt", "old run\n");
    environment.set("LIRVO_LOG_FILE", trace.getPath());
    initLog();
    EXPECT_EQ(logFilePath(), trace);
    EXPECT_EQ(readText(scratch.file("elsewhere/trace-previous.txt")), "old run\n");
    closeLog();

    // An empty variable counts as unset, so the path falls back to the state folder.
    environment.set("LIRVO_LOG_FILE", "");
    environment.set("XDG_STATE_HOME", scratch.path().string());
    initLog();
    EXPECT_EQ(logFilePath(), scratch.file("lirvo/Lirvo.log"));
    closeLog();

    // Standard-input MCP mode names its own file; the variable is not read.
    environment.set("LIRVO_LOG_FILE", trace.getPath());
    const pelorin::File mcp = scratch.file("lirvo/Lirvo-mcp.log");
    initLog(mcp);
    // The second start moves aside the file that the first one made; without it there would be no
    // previous file to check.
    initLog(mcp);
    EXPECT_EQ(logFilePath(), mcp);
    EXPECT_EQ(previousLogFilePath(), scratch.file("lirvo/Lirvo-mcp-previous.log"));
    EXPECT_TRUE(previousLogFilePath().isRegularFile());
}

TEST_F(LogTest, HeaderAndLinesHaveTheirShapes)
{
    const pelorin::File log = scratch.file("Lirvo.log");
    initLog(log);
    // A line break inside a message is written as it is, and the part after it gets no stamp of
    // its own.
    writeLogLine("two\nlines");
    // Covers rounding and zero padding: 2.26 becomes 2.3, and 48879 is BEEF in hexadecimal, padded
    // to eight digits.
    logMessage("{} ({}x{}) {:.1f} {:08X}", "clip", 1920, 1080, 2.26, 48879u);
    const std::vector<std::string> lines = logLines(log);
    // An empty line, the asterisks, the time, six summary lines, another empty line, then two
    // lines for the first message and one for the second: 13.
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], std::string(58, '*'));
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2})")))
        << lines[2];
    // The offset as the system's own date tool gives it.
    const testing::ProcessResult offset = testing::runProcess({"date", "+%:z"});
    ASSERT_EQ(offset.exitCode, 0);
    // Date, T and time take 19 characters, so what is left is the offset, such as +03:00.
    EXPECT_EQ(lines[2].substr(19), testing::splitLines(offset.out).at(0));
    // The 3 counts the line breaks after the empty line, the asterisks and the time. With 58
    // asterisks and a time of 25 characters the summary starts at 86.
    EXPECT_EQ(std::string(systemSummary()), readText(log).substr(lines[1].size() + lines[2].size() + 3, systemSummary().size()));
    EXPECT_EQ(lines[9], "");
    EXPECT_TRUE(std::regex_match(lines[10], std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \[t\d+\] two)")));
    EXPECT_EQ(lines[11], "lines");
    EXPECT_EQ(messages(log).back().substr(messages(log).back().find(']') + 2), "clip (1920x1080) 2.3 0000BEEF");
}

TEST_F(LogTest, TheFrameworksLinesHaveTheSameStampAndThreadTag)
{
    const pelorin::File log = scratch.file("Lirvo.log");
    initLog(log);
    writeLogLine("ours");
    pelorin::Logger::writeToLog("the framework's");
    std::thread([] { pelorin::Logger::writeToLog("another thread's"); }).join();
    const std::vector<std::string> found = messages(log);
    ASSERT_EQ(found.size(), 3u) << readText(log);
    // Tag and following space, such as "[t0] ", so that it can be put straight before the expected
    // text.
    const std::string tag = found[0].substr(0, found[0].find(' ') + 1);
    EXPECT_EQ(found[0], tag + "ours");
    EXPECT_EQ(found[1], tag + "the framework's");
    EXPECT_TRUE(std::regex_match(found[2], std::regex(R"(\[t\d+\] another thread's)"))) << found[2];
    EXPECT_FALSE(found[2].starts_with(tag));
}

TEST_F(LogTest, ClosedLogFormatsNothingAndLeavesTheFileAlone)
{
    const pelorin::File log = scratch.file("Lirvo.log");
    Counted::formatted = 0;
    // Nothing has opened the log in this test yet, so the argument must not even be formatted.
    logMessage("before {}", Counted {});
    EXPECT_EQ(Counted::formatted, 0);
    EXPECT_FALSE(logEnabled());

    initLog(log);
    EXPECT_TRUE(logEnabled());
    logMessage("open {}", Counted {});
    EXPECT_EQ(Counted::formatted, 1);
    closeLog();
    EXPECT_FALSE(logEnabled());
    // Taken after closing, so that whatever closing itself may write is not counted as a later
    // change.
    const std::string closedText = readText(log);
    logMessage("after {}", Counted {});
    writeLogLine("after");
    EXPECT_EQ(Counted::formatted, 1);
    EXPECT_EQ(readText(log), closedText);
    EXPECT_EQ(logFilePath(), log); // the paths outlive the log
}

TEST_F(LogTest, ABadRuntimeFormatIsLoggedAsItStands)
{
    const pelorin::File log = scratch.file("Lirvo.log");
    initLog(log);
    // fmt::runtime passes over the compile-time check, which would reject this format. The second
    // field has no argument, so formatting fails as a whole and the text is logged without even
    // the first field filled.
    logMessage(fmt::runtime("{} and {:q}"), 1);
    EXPECT_EQ(messages(log).back().substr(messages(log).back().find(']') + 2), "{} and {:q}");
}

TEST_F(LogTest, ThreadsAreNumberedInTheOrderOfTheirFirstLine)
{
    const pelorin::File log = scratch.file("Lirvo.log");
    initLog(log);
    logMessage("entry");
    // Asked after the first line, because it is logging that line which gives the thread its
    // number.
    const int entry = knownLogThreadNumber();
    // Joining at once fixes the order of the three lines.
    std::thread([] { logMessage("worker"); }).join();
    logMessage("entry again");
    const std::vector<std::string> lines = messages(log);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(entry, 0);
    EXPECT_EQ(lines[0], fmt::format("[t{}] entry", entry));
    EXPECT_EQ(lines[2], fmt::format("[t{}] entry again", entry));
    // Only required to differ: earlier tests in the same process may already have used up other
    // numbers.
    EXPECT_NE(lines[1], fmt::format("[t{}] worker", entry));
    EXPECT_EQ(logThreadNumber(), entry);
}

TEST_F(LogTest, ShortLivedThreadsDoNotGrowTheThreadTable)
{
    initLog(scratch.file("Lirvo.log"));
    logMessage("start");
    // A first worker before the size is taken, so that the table already has an entry that later
    // threads can reuse.
    std::thread([] { logMessage("warm-up"); }).join();
    const std::size_t before = logThreadTableSize();
    // Each thread is joined before the next one starts; threads alive together would need numbers
    // of their own.
    for (int i = 0; i < 3000; ++i)
        std::thread([i] { logMessage("short {}", i); }).join();
    // A thread that ends leaves its id to the next one, which takes over its number.
    EXPECT_LE(logThreadTableSize(), before + 2);
}

TEST_F(LogTest, ANineMebibyteFileIsCutAsPythonCutsIt)
{
    const pelorin::File log = scratch.file("Lirvo.log");
    initLog(log);
    // Lines of varying length, so that the cut falls inside a line.
    std::string big;
    // Appended behind the logger's back, which grows the file past 0x800000 bytes (8 MiB) without
    // thousands of log calls. The lines' padding runs from 0 to 96 characters.
    for (int i = 0; big.size() < 9u * 1024 * 1024; ++i)
        big += fmt::format("line {} {}\n", i, std::string(static_cast<std::size_t>(i % 97), 'x'));
    ASSERT_TRUE(log.appendText(big));
    const pelorin::File expected = scratch.file("expected.log");
    // The reference keeps the last 4194304 bytes and drops what precedes their first newline. The
    // newline itself stays, so the kept text begins with an empty line.
    const std::string script = R"(
import sys
data = open(sys.argv[1], 'rb').read()
tail = data[-(0x800000 // 2):]
newline = tail.find(b'\n')
open(sys.argv[2], 'wb').write(b'' if newline < 0 else tail[newline:])
)";
    // Must run before the next log line, since that write is what cuts the file.
    ASSERT_EQ(testing::runProcess({testing::python3(), "-c", script, log.getPath(), expected.getPath()}).exitCode, 0);

    writeLogLine("after the cut");
    const std::string text = readText(log);
    const std::string kept = readText(expected);
    // Every text starts with an empty string, so an empty reference would prove nothing.
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(text.starts_with(kept));
    EXPECT_TRUE(std::regex_match(text.substr(kept.size()),
                                 std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \[t\d+\] after the cut\n)")));
}

TEST_F(LogTest, ALinkOrDeviceIsWrittenButNeverRenamedOrCut)
{
    const pelorin::File target = scratch.write("target.txt", std::string(100, 'x') + "\n");
    const std::filesystem::path link = scratch.path() / "link.log";
    std::filesystem::create_symlink(target.getPath(), link);
    initLog(pelorin::File(link.string()));
    logMessage("through the link");
    closeLog();
    // Asserted: the system's link below is tried only when a link of our own survived.
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    ASSERT_FALSE(std::filesystem::exists(scratch.path() / "link-previous.log"));
    const std::string text = readText(target);
    // The old text must still come first: the target was appended to, neither replaced nor
    // emptied.
    EXPECT_TRUE(text.starts_with(std::string(100, 'x') + "\n"));
    EXPECT_NE(text.find("] through the link"), std::string::npos);

    // The system's own link to standard error: as root a rename would replace it.
    if (!std::filesystem::is_symlink("/dev/stderr"))
        return;
    environment.set("LIRVO_LOG_FILE", "/dev/stderr");
    initLog();
    logMessage("to standard error");
    closeLog();
    EXPECT_TRUE(std::filesystem::is_symlink("/dev/stderr"));
    EXPECT_FALSE(std::filesystem::exists("/dev/stderr-previous"));
}

// A log whose file cannot be written (a read-only home, here a folder that cannot be made) is not silent:
// its lines go to standard error, stamped as in the file.
TEST_F(LogTest, AFileThatCannotBeWrittenSendsTheLinesToStandardError)
{
    // A plain file where a folder is needed makes creation fail for root as well, which permission
    // bits would not do.
    scratch.write("not-a-folder", "x");
    const pelorin::File target = scratch.file("not-a-folder/Lirvo.log");
    ::testing::internal::CaptureStderr();
    initLog(target);
    logMessage("Autosave of {} failed", "film");
    const bool toStandardError = logToStandardError();
    closeLog();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(toStandardError);
    // The reason comes as a stamped line of its own, naming the file that failed.
    EXPECT_NE(err.find("] Log: " + target.getPath() + " could not be written; logging to standard error\n"),
              std::string::npos) << err;
    EXPECT_TRUE(std::regex_search(err, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \[t\d+\] Autosave of film failed\n)")))
        << err;
    // The fallback is not permanent: the next start with a writable file goes back to it.
    initLog(scratch.file("Lirvo.log"));
    EXPECT_FALSE(logToStandardError());
}

// A count is logged while it is at most first, and after that when it is a multiple of period.
// With 2 and 5 that gives 1, 2, 5 and 10; a period of zero or less means no repeats.
TEST_F(LogTest, OccurrencesAreCountedPerKeyAndForgottenByInitLog)
{
    struct Case {
        int first, period;
        std::vector<int> loggedCounts; // among 1..12
    };
    const Case cases[] = {
        {5, 500, {1, 2, 3, 4, 5}},
        {2, 5, {1, 2, 5, 10}},
        {0, 3, {3, 6, 9, 12}},
        {3, 0, {1, 2, 3}},
        {1, -4, {1}},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A key of its own for each case, so that no count carries over from the case before.
        const std::string key = "key " + std::to_string(index++);
        std::vector<int> logged;
        for (int count = 1; count <= 12; ++count)
            if (shouldLogOccurrence(key, c.first, c.period))
                logged.push_back(count);
        EXPECT_EQ(logged, c.loggedCounts) << key;
    }
    // 13 is above 2 and not a multiple of 5. After initLog the same call is count 1 again and is
    // logged.
    EXPECT_FALSE(shouldLogOccurrence("key 1", 2, 5)); // count 13 of that key
    initLog(scratch.file("Lirvo.log"));
    EXPECT_TRUE(shouldLogOccurrence("key 1", 2, 5));
}

TEST_F(LogTest, EightThreadsLoggingThroughCloseLoseOrTearNoLine)
{
    const pelorin::File log = scratch.file("Lirvo.log");
    initLog(log);
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    std::atomic<int> running {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &running] {
            ++running;
            for (int i = 0; i < kLines; ++i)
                logMessage("thread {} line {} {}", t, i, std::string(40, static_cast<char>('a' + t)));
        });
    // Waits until all eight threads run, then gives them 5 ms, so that closeLog falls among their
    // writes. They are joined only afterwards and go on calling logMessage on the closed log.
    while (running < kThreads)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    closeLog();
    for (std::thread& thread : threads)
        thread.join();

    // Every line in the file is whole, and each thread's lines form a prefix of what it wrote.
    static const std::regex whole(R"(\[t\d+\] thread (\d) line (\d+) ([a-h]{40}))");
    // The line number expected next from each thread. A line lost in the middle makes the
    // following one fail: after 0 and 1, a 3 is compared with 2.
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : messages(log)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
        const int t = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[static_cast<std::size_t>(t)]++);
        // Each thread fills its lines with its own letter, thread 2 with c, so a line mixed from
        // two threads shows.
        EXPECT_EQ(match[3], std::string(40, static_cast<char>('a' + t)));
    }
}

} // namespace
} // namespace lirvo
