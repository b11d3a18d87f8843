#include "base/CrashSignals.h"

#include "base/CrashDump.h"
#include "base/LogThreads.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

namespace lirvo::crash {
namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
// Room for the handler's own frames when the thread's stack is what overflowed.
constexpr std::size_t kAlternateStackBytes = 256 * 1024;
constexpr std::size_t kPathCapacity = 4096;

// Prepared at install, read by the handler.
char logPath[kPathCapacity];
char dumpFolder[kPathCapacity];
std::atomic<int> utcOffset {0};
std::atomic<bool> crashing {false};

// A fixed-size text built without allocating.
class Line {
public:
    void add(const char* text)
    {
        while (*text != '\0' && length_ < sizeof buffer_)
            buffer_[length_++] = *text++;
    }
    void addChar(char c)
    {
        if (length_ < sizeof buffer_)
            buffer_[length_++] = c;
    }
    void addNumber(std::uint64_t value, unsigned base, int minimumDigits, bool upperCase = true)
    {
        const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[24];
        int count = 0;
        do {
            reversed[count++] = digits[value % base];
            value /= base;
        } while (value != 0 && count < 24);
        while (count < minimumDigits && count < 24)
            reversed[count++] = '0';
        while (count > 0)
            addChar(reversed[--count]);
    }
    const char* data() const { return buffer_; }
    std::size_t size() const { return length_; }

private:
    char buffer_[kPathCapacity + 512];
    std::size_t length_ = 0;
};

void writeFully(int descriptor, const char* data, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(descriptor, data, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
}

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian), without the time-zone machinery.
LocalTime localTimeNow()
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t seconds = static_cast<std::int64_t>(now.tv_sec) + utcOffset.load(std::memory_order_relaxed);
    std::int64_t days = seconds / 86400;
    std::int64_t secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const int year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
            static_cast<int>(secondOfDay % 60)};
}

// The time as "%Y<d>%m<d>%d<b>%H<t>%M<t>%S", where a separator of '\0' is left out.
void addTime(Line& line, const LocalTime& time, char dateSeparator, char between, char timeSeparator)
{
    const int fields[] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
    const char separators[] = {dateSeparator, dateSeparator, between, timeSeparator, timeSeparator, '\0'};
    for (int i = 0; i < 6; ++i) {
        line.addNumber(static_cast<std::uint64_t>(fields[i]), 10, i == 0 ? 4 : 2);
        if (separators[i] != '\0')
            line.addChar(separators[i]);
    }
}

// One log line as the log's own lines look: the local time, two blanks, the thread tag and the text.
void appendLogLine(const LocalTime& time, const Line& text)
{
    Line line;
    addTime(line, time, '-', ' ', ':');
    line.add("  [t");
    // A thread that never logged has no number yet, and giving it one would take the table's lock.
    const int number = knownLogThreadNumber();
    if (number >= 0)
        line.addNumber(static_cast<std::uint64_t>(number), 10, 1);
    else
        line.addChar('?');
    line.add("] ");
    for (std::size_t i = 0; i < text.size(); ++i)
        line.addChar(text.data()[i]);
    line.addChar('\n');

    const bool toFile = logPath[0] != '\0';
    const int descriptor = toFile ? ::open(logPath, O_WRONLY | O_APPEND | O_CLOEXEC) : STDERR_FILENO;
    if (descriptor < 0)
        return;
    writeFully(descriptor, line.data(), line.size());
    if (toFile)
        ::close(descriptor);
}

void crashHandler(int signalNumber, siginfo_t* info, void* context)
{
    // One thread writes; another thread that crashes meanwhile waits for the process to end.
    if (crashing.exchange(true)) {
        for (;;)
            ::pause();
    }
    const auto* userContext = static_cast<const ucontext_t*>(context);
    const auto instruction = static_cast<std::uint64_t>(userContext->uc_mcontext.gregs[REG_RIP]);
    const auto threadId = static_cast<std::uint64_t>(::syscall(SYS_gettid));
    const LocalTime now = localTimeNow();

    Mappings& maps = readOwnMappings();
    const ModuleAddress module = moduleContaining(maps, instruction);
    Line fatal;
    fatal.add("FATAL: crash 0x");
    fatal.addNumber(static_cast<std::uint32_t>(signalNumber), 16, 8);
    fatal.add(" at ");
    fatal.add(module.path);
    fatal.add("+0x");
    fatal.addNumber(module.offset, 16, 1);
    fatal.add(" (thread ");
    fatal.addNumber(threadId, 10, 1);
    fatal.addChar(')');
    appendLogLine(now, fatal);

    Line dumpPath;
    dumpPath.add(dumpFolder);
    if (dumpPath.size() > 0 && dumpPath.data()[dumpPath.size() - 1] != '/')
        dumpPath.addChar('/');
    const std::size_t nameStart = dumpPath.size();
    dumpPath.add("Lirvo-crash-");
    addTime(dumpPath, now, '\0', '-', '\0');
    dumpPath.add(".dmp");
    dumpPath.addChar('\0');

    bool written = false;
    // Dumps go to users' bug reports: only the owner may read one, and never through a planted link.
    const int descriptor = ::open(dumpPath.data(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor >= 0) {
        ::fchmod(descriptor, 0600);
        written = writeCoreDump(descriptor, signalNumber, *info, *userContext, maps, threadId);
        if (::close(descriptor) != 0)
            written = false;
    }
    Line result;
    result.add(written ? "Crash dump: " : "FATAL: crash dump could not be written: ");
    result.add(dumpPath.data() + nameStart);
    appendLogLine(now, result);

    // The default action, with the signal raised again: a fault would also recur on return, but a
    // signal sent by abort or kill would not.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signalNumber, &defaultAction, nullptr);
    ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), signalNumber);
}

// A thread's own alternate stack, taken off and given back when the thread ends.
struct ThreadAlternateStack {
    char* memory = nullptr;
    ~ThreadAlternateStack()
    {
        if (memory == nullptr)
            return;
        stack_t off {};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        delete[] memory;
    }
};

// Run first on every thread the program starts: the kernel delivers a signal for a thread's stack
// overflow only onto a stack that thread has registered.
void installAlternateStackForThisThread()
{
    thread_local ThreadAlternateStack own;
    if (own.memory != nullptr)
        return;
    own.memory = new char[kAlternateStackBytes];
    stack_t stack {};
    stack.ss_sp = own.memory;
    stack.ss_size = kAlternateStackBytes;
    ::sigaltstack(&stack, nullptr);
}

void copyPath(char* target, const std::string& source)
{
    const std::size_t count = source.size() < kPathCapacity - 1 ? source.size() : kPathCapacity - 1;
    std::memcpy(target, source.data(), count);
    target[count] = '\0';
}

} // namespace

void installSignalHandlers(const Setup& setup)
{
    copyPath(logPath, setup.logPath);
    copyPath(dumpFolder, setup.dumpFolder);
    utcOffset.store(setup.utcOffsetSeconds, std::memory_order_relaxed);
    prepareCoreDump();

    // Kept for the rest of the process: the kernel switches to it whenever a fatal signal arrives.
    static char* alternateStack = new char[kAlternateStackBytes];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = kAlternateStackBytes;
    ::sigaltstack(&stack, nullptr);
    pelorin::setThreadStartHook(&installAlternateStackForThisThread);

    struct sigaction action {};
    action.sa_sigaction = crashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : kFatalSignals)
        sigaddset(&action.sa_mask, signalNumber);
    for (const int signalNumber : kFatalSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

} // namespace lirvo::crash
