/*
 * Checks how messages travel from Logger::writeToLog to the installed logger or to standard error,
 * how a file logger lays out, trims and recreates its file, and how repeated messages are thinned
 * out. The current logger is shared by the whole process and passed as a plain pointer, so a test
 * that installs one takes it out again before that logger goes away. Text with time stamps is
 * first turned into shapes, so the comparisons do not depend on when the test runs. The threaded
 * tests compare their results after joining the threads.
 */
#include "pelorin/core/FileLogger.h"
#include "pelorin/core/Logger.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using lirvo::testing::readText;
using lirvo::testing::ScratchFolder;
using pelorin::File;
using pelorin::FileLogger;
using pelorin::Logger;

namespace {

// The text with every digit replaced by 'D': time stamps then compare as fixed shapes.
std::string shapeOf(std::string text)
{
    // Digits of the message change too, not just those of the stamp: "[t12] 0.1" becomes "[tDD]
    // D.D". Expected texts must therefore spell their own digits as 'D'.
    for (char& c : text)
        if (c >= '0' && c <= '9')
            c = 'D';
    return text;
}

// The local ISO-8601 time with its zone, and the time stamp that starts each message line.
const std::string kIsoShape = "DDDD-DD-DDTDD:DD:DD+DD:DD";
// The two trailing spaces belong to the stamp and separate it from the message; the whole stamp is
// 21 characters long.
const std::string kStampShape = "DDDD-DD-DD DD:DD:DD  ";

// Zones behind UTC print a minus before the offset, which would not match kIsoShape; this makes
// the expected text hold in any time zone.
std::string zoneSignAsPlus(std::string shape)
{
    // The match starts at the minutes, so in "DD:DD:DD-DD:DD" it covers minutes, seconds and
    // offset, and the sign is 5 characters in. The hyphens of the date have no colon before them
    // and stay as they are.
    for (std::size_t at = shape.find("DD:DD-DD:DD"); at != std::string::npos; at = shape.find("DD:DD-DD:DD", at + 1))
        shape[at + 5] = '+';
    return shape;
}

// Has no lock, so a test may read the messages only once no other thread can still be logging into
// it.
class RecordingLogger final : public Logger {
public:
    // Copies the text, because the view need not outlive the call.
    void logMessage(std::string_view message) override { messages.emplace_back(message); }
    std::vector<std::string> messages;
};

} // namespace

TEST(LoggerTest, CurrentLoggerReceivesMessages)
{
    RecordingLogger recorder;
    Logger::setCurrentLogger(&recorder);
    EXPECT_EQ(Logger::getCurrentLogger(), &recorder);
    Logger::writeToLog("one");
    // Uninstalled before the check, so nothing can reach the recorder after it leaves scope.
    Logger::setCurrentLogger(nullptr);
    EXPECT_EQ(recorder.messages, std::vector<std::string>{"one"});
}

TEST(LoggerTest, WithoutALoggerMessagesGoToStandardError)
{
    Logger::setCurrentLogger(nullptr);
    ::testing::internal::CaptureStderr();
    // The message has no newline of its own; the fallback adds one.
    Logger::writeToLog("abc");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "abc\n");
}

// Writers keep logging while the main thread installs, uninstalls and deletes loggers: a writer must
// never be inside a logger that is gone (ASan and TSan see the use after free).
TEST(LoggerTest, ALoggerUninstalledWhileOthersWriteIsNoLongerUsed)
{
    // Four writers can be inside one logger at once, so the count is atomic. Each message is the
    // single byte "x", which makes the byte count equal to the number of messages received.
    struct AtomicLogger final : Logger {
        void logMessage(std::string_view message) override { bytes.fetch_add(message.size()); }
        std::atomic<std::size_t> bytes {0};
    };
    std::atomic<bool> stop {false};
    std::atomic<int> writes {0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop.load()) {
                Logger::writeToLog("x");
                // Counted after the call returns, so a message can be in a logger before its write
                // is counted. The totals are comparable only after the writers are joined.
                ++writes;
            }
        });
    ::testing::internal::CaptureStderr(); // the moments without a logger go to standard error
    std::size_t logged = 0;
    for (int round = 0; round < 2000; ++round) {
        auto logger = std::make_unique<AtomicLogger>();
        Logger::setCurrentLogger(logger.get());
        std::this_thread::yield();
        // Must not return while a writer is still inside the logger: the next lines read its count
        // and delete it.
        Logger::setCurrentLogger(nullptr);
        logged += logger->bytes.load();
        logger.reset();
    }
    // The rounds may finish before the writers have had much time to run, so they go on until at
    // least 1000 calls have completed.
    while (writes.load() < 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    ::testing::internal::GetCapturedStderr();
    // Messages written while no logger was installed went to standard error, so the loggers may
    // have received fewer than were written, but never more.
    EXPECT_LE(logged, static_cast<std::size_t>(writes.load()));
}

// An installer waits for the writers inside the current logger, not for those that come after it: a
// writer arriving while it waits logs into the logger it installs. (Readers let in ahead of a waiting
// installer kept one waiting for as long as others logged.)
TEST(LoggerTest, AWaitingInstallerGoesBeforeWritersThatComeLater)
{
    // Blocks the message "first" inside logMessage until the test releases it, which keeps the
    // logger in use. Other messages return at once, so a "later" that wrongly came here would be
    // recorded and fail the test rather than hang it.
    struct HoldingLogger final : Logger {
        void logMessage(std::string_view message) override
        {
            std::unique_lock lock(mutex);
            messages.emplace_back(message);
            if (message == "first") {
                inside = true;
                changed.notify_all();
                // Waiting gives up the mutex, so the main thread can lock it to see `inside` and
                // later to set `released`.
                changed.wait(lock, [this] { return released; });
            }
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false, released = false;
        std::vector<std::string> messages;
    };
    HoldingLogger old;
    RecordingLogger next;
    Logger::setCurrentLogger(&old);
    std::thread first([] { Logger::writeToLog("first"); });
    {
        // The installer may start only after "first" is known to be inside the old logger;
        // otherwise it could swap the loggers with nothing to wait for.
        std::unique_lock lock(old.mutex);
        old.changed.wait(lock, [&] { return old.inside; });
    }
    std::thread installer([&] { Logger::setCurrentLogger(&next); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the installer is waiting by now
    std::thread later([] { Logger::writeToLog("later"); });
    // Gives the later writer time to arrive while the old logger is still held, which is the
    // situation under test.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard lock(old.mutex);
        old.released = true;
    }
    old.changed.notify_all();
    for (std::thread* t : {&first, &installer, &later})
        t->join();
    Logger::setCurrentLogger(nullptr);
    EXPECT_EQ(old.messages, std::vector<std::string> {"first"});
    // `next` was filled on another thread; the joins above make it readable here.
    EXPECT_EQ(next.messages, std::vector<std::string> {"later"});
}

TEST(LoggerTest, ALoggerThatLogsGoesToStandardErrorInsteadOfItself)
{
    struct EchoingLogger final : Logger {
        void logMessage(std::string_view message) override
        {
            messages.emplace_back(message);
            // Logs from within logMessage while this logger is the current one. Were the call sent
            // back here, it would recurse without end.
            Logger::writeToLog("inner");
        }
        std::vector<std::string> messages;
    };
    EchoingLogger logger;
    Logger::setCurrentLogger(&logger);
    ::testing::internal::CaptureStderr();
    Logger::writeToLog("outer");
    const std::string err = ::testing::internal::GetCapturedStderr();
    Logger::setCurrentLogger(nullptr);
    EXPECT_EQ(logger.messages, std::vector<std::string> {"outer"});
    EXPECT_EQ(err, "inner\n");
}

// Opens the same file twice to show that the second logger appends its block instead of replacing
// the file. An empty welcome text adds no line, and a message with a newline inside gets one
// stamp, in front of its first line.
TEST(FileLoggerTest, OpeningBlockAndLines)
{
    ScratchFolder dir;
    const File log = dir.file("logs/lirvo.log");
    {
        FileLogger logger(log, "Lirvo 0.1 started", 0);
        logger.logMessage("[t1] hello");
        logger.logMessage("two\nlines");
    }
    FileLogger second(log, "", 0);
    const std::string rule(58, '*');
    const std::string expected = "\n" + rule + "\n" + kIsoShape + "\nLirvo D.D started\n" + kStampShape + "[tD] hello\n"
                                 + kStampShape + "two\nlines\n\n" + rule + "\n" + kIsoShape + "\n";
    EXPECT_EQ(zoneSignAsPlus(shapeOf(readText(log))), expected);
}

// A file larger than the cap is cut to its last cap / 2 bytes and then to what starts at the first
// newline in them. With cap 100 and 150 bytes, the tail is bytes 100 to 149; the newline at 120
// leaves itself and the 29 bytes after it. Without a newline in the tail nothing is kept.
TEST(FileLoggerTest, TrimKeepsWholeLinesFromTheLastHalfCap)
{
    ScratchFolder dir;
    struct Case { const char* name; std::string content; std::int64_t cap; std::string kept; };
    std::string withNewline(150, 'a');
    withNewline[120] = '\n';
    std::string noNewline(150, 'b');
    noNewline[40] = '\n';
    const Case cases[] = {
        {"newline at 120", withNewline, 100, std::string("\n") + std::string(29, 'a')},
        {"no newline in the last half", noNewline, 100, ""},
        {"under the cap", withNewline, 150, withNewline},
        {"no cap", withNewline, 0, withNewline},
        {"only the final newline", "abcdef\nxy\n", 7, "\n"},
    };
    for (const Case& c : cases) {
        const File log = dir.write(c.name, c.content);
        FileLogger logger(log, "w", c.cap);
        // Opening has appended its block; recreate the file as the case wants and trim alone.
        dir.write(c.name, c.content);
        logger.trimIfTooLarge();
        EXPECT_EQ(readText(log), c.kept) << c.name;
    }
}

// Trimming first leaves the newline and 29 letters, and the new line follows directly, its stamp
// starting with the "20" of the year. Trimming after the write would see 176 bytes, whose last 50
// hold just the final newline, and the message would be lost.
TEST(FileLoggerTest, TrimHappensBeforeTheNextLine)
{
    ScratchFolder dir;
    std::string content(150, 'a');
    content[120] = '\n';
    const File log = dir.write("cap.log", "");
    FileLogger logger(log, "", 100);
    dir.write("cap.log", content);
    logger.logMessage("next");
    const std::string text = readText(log);
    EXPECT_TRUE(text.starts_with("\n" + std::string(29, 'a') + "20")) << text;
    EXPECT_TRUE(text.ends_with("  next\n"));
}

TEST(FileLoggerTest, DeletedFileIsCreatedAgain)
{
    ScratchFolder dir;
    const File log = dir.file("gone.log");
    FileLogger logger(log, "hi", 0);
    // Removed behind the logger's back, so the next message must create the file again.
    log.remove();
    logger.logMessage("back");
    EXPECT_TRUE(readText(log).ends_with("  back\n"));
    EXPECT_EQ(readText(log).find('*'), std::string::npos) << "no new opening block";
}

// Many threads through the current logger: every line whole, none lost without a cap, and the cap
// respected with one.
TEST(FileLoggerTest, ManyThreadsNeverInterleaveAndStayUnderTheCap)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    constexpr std::int64_t kCap = 16 * 1024;
    // A cap of 0 means no limit, so that round can demand every line.
    for (const std::int64_t cap : {std::int64_t {0}, kCap}) {
        ScratchFolder dir;
        const File log = dir.file("threads.log");
        {
            FileLogger logger(log, "", cap);
            Logger::setCurrentLogger(&logger);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([t] {
                    for (int i = 0; i < kLines; ++i)
                        Logger::writeToLog("[t" + std::to_string(t) + "] line " + std::to_string(i) + " "
                                           + std::string(40, 'x'));
                });
            for (std::thread& thread : threads)
                thread.join();
            // Uninstalled after the joins and before the block ends, because the logger is
            // destroyed there.
            Logger::setCurrentLogger(nullptr);
        }
        const std::string text = readText(log);
        int messageLines = 0;
        // Skips the opening block: blank line, rule and time. What remains must be message lines,
        // so a torn or mixed line fails the shape check below.
        for (const std::string& l : lirvo::testing::splitLines(text)) {
            if (l.empty() || l.starts_with('*') || shapeOf(l) == kIsoShape || zoneSignAsPlus(shapeOf(l)) == kIsoShape)
                continue;
            ++messageLines;
            const std::string shape = shapeOf(l);
            EXPECT_TRUE(shape.starts_with(kStampShape + "[tD] line D") && shape.ends_with(" " + std::string(40, 'x'))
                        && shape.size() <= kStampShape.size() + 54)
                << l;
        }
        if (cap == 0) {
            EXPECT_EQ(messageLines, kThreads * kLines);
        } else {
            // The size is checked before a line is added, so the file may pass the cap by one
            // line, at most 76 bytes with stamp and newline. Untrimmed, the 1600 lines would take
            // more than seven times the cap.
            EXPECT_LE(static_cast<std::int64_t>(text.size()), cap + 100);
            EXPECT_GT(messageLines, 0);
        }
        // Trimming must leave no temporary file beside the log.
        EXPECT_TRUE(dir.file().findChildFiles(File::findFiles, false, ".*.tmp").empty());
    }
}

// A call is logged when its number is within `first` or a multiple of `every`. With 5 and 500 that
// gives 1 to 5, then 500, 1000 and 1500. An `every` of zero or less turns the repeats off, and a
// `first` of 0 leaves only the multiples.
TEST(RepeatedMessages, FirstOccurrencesThenEveryNthPerKeyUntilForgotten)
{
    const struct {
        const char* key;
        int first, every;
        int calls;
        std::vector<int> logged;
    } cases[] = {
        {"repeat:a", 5, 500, 1500, {1, 2, 3, 4, 5, 500, 1000, 1500}},
        {"repeat:b", 3, 0, 40, {1, 2, 3}},
        {"repeat:c", 0, 4, 12, {4, 8, 12}},
        {"repeat:d", 1, -2, 9, {1}},
    };
    // Interleaved calls: each key counts only its own.
    std::vector<std::vector<int>> logged(std::size(cases));
    for (int call = 1; call <= 1500; ++call)
        for (std::size_t k = 0; k < std::size(cases); ++k)
            if (call <= cases[k].calls && pelorin::shouldLogRepeated(cases[k].key, cases[k].first, cases[k].every))
                logged[k].push_back(call);
    for (std::size_t k = 0; k < std::size(cases); ++k)
        EXPECT_EQ(logged[k], cases[k].logged) << cases[k].key;

    // The key has been counted 40 times by now, so this call is far past its first 3; once the
    // counts are forgotten, the same call is number 1 again.
    EXPECT_FALSE(pelorin::shouldLogRepeated("repeat:b", 3, 0));
    pelorin::forgetRepeatedCounts();
    EXPECT_TRUE(pelorin::shouldLogRepeated("repeat:b", 3, 0));
}
