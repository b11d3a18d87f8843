// Each case runs the probe program, which really fails, and judges what it left behind with the
// system's own tools: addr2line at the logged offset, readelf on the dump's notes, gdb's backtrace.
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this variable itself.
extern char** environ;

namespace lirvo {
namespace {

using testing::readText;
using testing::ScratchFolder;

// How a probe run ended. A probe that could not be started and one stopped at the limit both leave
// exited false and signal 0; seconds tells them apart, being 0 in the first case and above the
// limit in the second.
struct Ending {
    bool exited = false;
    int signal = 0; // the signal that ended the probe, 0 when it exited or was stopped by the test
    double seconds = 0;
};

// Runs the probe with the sanitizers' own fault handlers off, so that the signals reach ours.
Ending runProbe(const std::vector<std::string>& arguments, std::chrono::seconds limit)
{
    std::vector<std::string> environment;
    // Inherited sanitizer options are left out, not just followed by ours: with two entries of one
    // name, a lookup would normally find the earlier one.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!std::string_view(*entry).starts_with("ASAN_OPTIONS=") && !std::string_view(*entry).starts_with("UBSAN_OPTIONS="))
            environment.emplace_back(*entry);
    // Every run carries this marker; the test of what a dump may hold searches for both its name
    // and its value.
    environment.emplace_back("LIRVO_PROBE_SECRET=environment-marker-77ab3e");
    environment.emplace_back("ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_abort=0:handle_sigill=0:"
                             "handle_sigfpe=0:handle_sigtrap=0:detect_leaks=0");
    std::vector<std::string> argv = {LIRVO_CRASH_PROBE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pointers are taken only once both string lists are complete, because a list that grows
    // moves its strings. The lists must then stay untouched until the spawn returns, and each
    // pointer array ends in the null that exec expects.
    std::vector<char*> argvPointers, environmentPointers;
    for (std::string& argument : argv)
        argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);
    for (std::string& entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&child, argv[0].c_str(), &actions, nullptr, argvPointers.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    Ending ending;
    if (spawned != 0)
        return ending;
    int status = 0;
    // Polls every 5 ms without blocking, so that a probe that hangs, for instance in its own crash
    // handler, can be stopped at the limit.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start > limit) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            // Returns with signal still 0, so our own SIGKILL is never taken for a crash. The
            // blocking wait before it has already reaped the child.
            ending.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return ending;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ending.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ending.exited = WIFEXITED(status);
    ending.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return ending;
}

// One way for the probe to fail and the traces it must leave; mode is the probe's first argument
// and also names the test.
struct CrashCase {
    const char* mode;
    int signal;
    const char* function;         // the function gdb's backtrace must name
    bool faultsInProgram;         // the instruction pointer lies in the probe itself (addr2line can name it)
    const char* terminateMessage; // the terminate handler's description, or null
};

// The function is the one that runs when the fault strikes, so a stack overflow names probeRecurse
// and not its caller. After abort or an uncaught exception the instruction pointer lies in the C
// library, hence false there. A thrown int has no what() text, so its message is "unknown".
const CrashCase kCases[] = {
    {"null-write", SIGSEGV, "probeNullWrite", true, nullptr},
    {"stack-overflow", SIGSEGV, "probeRecurse", true, nullptr},
    {"worker-fault", SIGSEGV, "probeNullWrite", true, nullptr},
    {"worker-stack-overflow", SIGSEGV, "probeRecurse", true, nullptr},
    {"abort", SIGABRT, "probeAbort", false, nullptr},
    {"runtime-error", SIGABRT, "probeThrowRuntimeError", false, "probe failure"},
    {"int", SIGABRT, "probeThrowInt", false, "unknown"},
    {"trap", SIGILL, "probeTrap", true, nullptr},
    {"bus-error", SIGBUS, "probeBusError", true, nullptr},
    {"fault-while-logging", SIGSEGV, "probeNullWrite", true, nullptr},
    {"heap-corruption", SIGABRT, "probeHeapCorruption", false, nullptr},
};

// GoogleTest finds this by argument-dependent lookup and prints the mode instead of the raw bytes
// of the struct.
void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.mode; }

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, LeavesTheFatalLineAndADumpThatTheToolsRead)
{
    const CrashCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (std::string_view(c.mode) == "heap-corruption")
        GTEST_SKIP() << "the sanitizer's own allocator replaces the C library's heap checks";
#endif
    ScratchFolder scratch;
    const pelorin::File log = scratch.file("Logs/Lirvo.log");
    // The third argument is the scratch file that bus-error maps; the other modes ignore it.
    const Ending ending = runProbe({c.mode, log.getPath(), scratch.file("bus").getPath()}, std::chrono::seconds(5));
    EXPECT_EQ(ending.signal, c.signal) << "exited: " << ending.exited << " after " << ending.seconds << " s";

    const std::string text = readText(log);
    // An uncaught exception leaves two FATAL lines: this one from the terminate handler, then the
    // crash line for the SIGABRT that follows.
    if (c.terminateMessage) {
        EXPECT_NE(text.find(std::string("] FATAL: unhandled C++ exception: ") + c.terminateMessage + "\n"),
                  std::string::npos)
            << text;
    }
    std::smatch fatal;
    // Captures the signal as eight hexadecimal digits, the module, the offset in it and the thread
    // id. SIGSEGV, 11, reads 0000000B.
    ASSERT_TRUE(std::regex_search(
        text, fatal,
        std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \[t[\d?]+\] FATAL: crash 0x([0-9A-F]{8}) at (\S*)\+0x([0-9A-F]+) \(thread (\d+)\)\n)")))
        << text;
    EXPECT_EQ(std::stoi(fatal[1], nullptr, 16), c.signal);
    const std::string module = fatal[2];
    if (c.faultsInProgram) {
        // Both paths are made canonical, so that a link or a relative path to the probe still
        // compares equal.
        EXPECT_EQ(std::filesystem::canonical(module), std::filesystem::canonical(LIRVO_CRASH_PROBE));
        // addr2line wants an address relative to the module, not the one in memory, which changes
        // from run to run in a position-independent program. The right name therefore proves that
        // the logged offset was computed from the load address.
        const testing::ProcessResult named = testing::runProcess({"addr2line", "-f", "-C", "-e", module, "0x" + fatal[3].str()});
        EXPECT_NE(named.out.find(c.function), std::string::npos) << named.out;
    }

    std::smatch dumped;
    ASSERT_TRUE(std::regex_search(text, dumped, std::regex(R"(\] Crash dump: (Lirvo-crash-\d{8}-\d{6}\.dmp)\n)"))) << text;
    // The log gives only the dump's file name; the dump itself must lie in the log's folder.
    const std::filesystem::path dump = scratch.path() / "Logs" / dumped[1].str();
    ASSERT_TRUE(std::filesystem::is_regular_file(dump));
    // Only the owner may read the dump, since it holds memory of the process.
    EXPECT_EQ(std::filesystem::status(dump).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    const testing::ProcessResult notes = testing::runProcess({"readelf", "-n", dump.string()});
    // The registers of a thread, the auxiliary vector and the list of mapped files: what a
    // debugger needs to place the modules and unwind.
    for (const char* note : {"NT_PRSTATUS", "NT_AUXV", "NT_FILE"})
        EXPECT_NE(notes.out.find(note), std::string::npos) << note << "\n" << notes.out;

    // bt shows the current thread only, so in the worker cases the dump must make gdb select the
    // faulting thread; the main thread is merely waiting in join. -nx keeps a user's gdb settings
    // out.
    const testing::ProcessResult backtrace =
        testing::runProcess({"gdb", "-nx", "-batch", "-ex", "bt", LIRVO_CRASH_PROBE, dump.string()});
    EXPECT_NE(backtrace.out.find(c.function), std::string::npos) << backtrace.out << backtrace.err;
    EXPECT_NE(backtrace.out.find("Program terminated with signal"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Probe, CrashTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CrashCase>& param) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names: worker-stack-overflow becomes worker_stack_overflow.
                             std::string name = param.param.mode;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(CrashDump, NeverHoldsTheArgumentsTheEnvironmentOrTheHeap)
{
    ScratchFolder scratch;
    const pelorin::File log = scratch.file("Lirvo.log");
    // The probe copies this marker to the heap and keeps it in its environment and arguments.
    const Ending ending = runProbe({"secret-then-fault", log.getPath(), "argument-marker-4f1c9d"}, std::chrono::seconds(5));
    EXPECT_EQ(ending.signal, SIGSEGV);
    std::smatch dumped;
    const std::string text = readText(log);
    ASSERT_TRUE(std::regex_search(text, dumped, std::regex(R"(Crash dump: (\S+))"))) << text;
    const std::string dump = readText(scratch.file(dumped[1].str()));
    // Without this an empty dump would pass every search below.
    ASSERT_FALSE(dump.empty());
    // The probe joins the heap marker from two literals, so the whole text can reach a dump only
    // from the heap, not from the program's constants.
    for (const char* marker : {"argument-marker-4f1c9d", "LIRVO_PROBE_SECRET", "environment-marker-77ab3e", "heap-marker-9e2d1a"})
        EXPECT_EQ(dump.find(marker), std::string::npos) << marker;
}

TEST(CrashDump, AFailedWriteIsReportedNotClaimed)
{
    ScratchFolder scratch;
    const pelorin::File log = scratch.file("Lirvo.log");
    // The probe limits its file sizes after the log is open, so that the dump cannot be written whole.
    const Ending ending = runProbe({"limited-null-write", log.getPath()}, std::chrono::seconds(5));
    // A dump that fails must not change how the process ends: the first signal still has to show.
    EXPECT_EQ(ending.signal, SIGSEGV);
    const std::string text = readText(log);
    // The 4096-byte limit holds for the log too, so these lines arrive only while the whole log
    // stays below it.
    EXPECT_NE(text.find("] FATAL: crash 0x0000000B at "), std::string::npos) << text;
    EXPECT_NE(text.find("] FATAL: crash dump could not be written: Lirvo-crash-"), std::string::npos) << text;
    EXPECT_EQ(text.find("Crash dump: "), std::string::npos) << text;
}

} // namespace
} // namespace lirvo
