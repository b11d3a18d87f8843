// A program that opens the log, installs the crash handlers and then fails in the way its argument
// names, for the crash tests to watch from outside.
#include "base/CrashHandler.h"
#include "base/Log.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// Out of the compiler's sight, so that none of the faults below is folded away.
volatile int* volatile nowhere = nullptr;
volatile int sink = 0;

// The sanitizers would report the store themselves instead of letting it fault.
extern "C" __attribute__((noinline, no_sanitize("address", "undefined"))) void probeNullWrite() { *nowhere = 42; }

volatile bool keepRecursing = true;

__attribute__((noinline)) int probeRecurse(int depth)
{
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    return keepRecursing ? probeRecurse(depth + 1) + frame[0] : frame[0];
}

extern "C" __attribute__((noinline)) void probeStackOverflow() { sink = probeRecurse(0); }

extern "C" __attribute__((noinline)) void probeWorkerFault()
{
    std::thread worker([] {
        lirvo::logMessage("worker starts");
        probeNullWrite();
    });
    worker.join();
}

extern "C" __attribute__((noinline)) void probeWorkerStackOverflow()
{
    pelorin::startThread([] {
        lirvo::logMessage("worker starts");
        probeStackOverflow();
    }).join();
}

extern "C" __attribute__((noinline)) void probeAbort() { std::abort(); }

extern "C" __attribute__((noinline)) void probeThrowRuntimeError() { throw std::runtime_error("probe failure"); }

extern "C" __attribute__((noinline)) void probeThrowInt() { throw 7; }

extern "C" __attribute__((noinline)) void probeTrap() { __builtin_trap(); }

// A mapping past the end of its file: touching the page beyond the file is a bus error.
extern "C" __attribute__((noinline)) void probeBusError(const char* scratch)
{
    const int descriptor = ::open(scratch, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0 || ::ftruncate(descriptor, 0) != 0)
        std::exit(3);
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* mapped = static_cast<volatile char*>(
        ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
    if (mapped == MAP_FAILED)
        std::exit(3);
    mapped[0] = 1;
}

extern "C" __attribute__((noinline)) void probeFaultWhileLogging()
{
    std::atomic<bool> started {false};
    std::thread chatter([&] {
        for (int i = 0;; ++i) {
            lirvo::logMessage("chatter line {}", i);
            started = true;
        }
    });
    while (!started)
        std::this_thread::yield();
    probeNullWrite();
    chatter.join();
}

// Writes past a heap block's end over the next block's header, so that glibc's checks abort when that
// block is freed. An unusual size comes fresh from the top of the heap, so the two blocks touch; volatile,
// so that the compiler cannot drop the unused blocks altogether.
extern "C" __attribute__((noinline)) void probeHeapCorruption()
{
    constexpr std::size_t kBlockBytes = 0x1E8;
    constexpr std::size_t kIntoNextHeader = 16;
    static char* volatile block = nullptr;
    static char* volatile next = nullptr;
    block = static_cast<char*>(std::malloc(kBlockBytes));
    next = static_cast<char*>(std::malloc(kBlockBytes));
    for (std::size_t i = 0; i < kBlockBytes + kIntoNextHeader; ++i)
        block[i] = '\xFF';
    std::free(next);
    std::free(block);
}

// Leaves a marker on the heap (built there piece by piece, never whole on the stack), then faults.
extern "C" __attribute__((noinline)) void probeSecretThenFault()
{
    static char* volatile secret = nullptr;
    secret = static_cast<char*>(std::malloc(64));
    std::memcpy(secret, "heap-marker-", 12);
    std::memcpy(secret + 12, "9e2d1a", 7);
    probeNullWrite();
}

// File sizes limited to below what a dump needs, so that writing it fails part way.
extern "C" __attribute__((noinline)) void probeLimitedNullWrite()
{
    constexpr rlim_t kLimitBytes = 4096;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit {kLimitBytes, kLimitBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    probeNullWrite();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    lirvo::initLog(pelorin::File(argv[2]));
    lirvo::installCrashHandlers();
    lirvo::logMessage("probe {}", argv[1]);
    const char* scratch = argc > 3 ? argv[3] : "/tmp/lirvo-probe-bus";
    const struct {
        std::string_view mode;
        void (*fail)(const char*);
    } failures[] = {
        {"null-write", [](const char*) { probeNullWrite(); }},
        {"stack-overflow", [](const char*) { probeStackOverflow(); }},
        {"worker-fault", [](const char*) { probeWorkerFault(); }},
        {"worker-stack-overflow", [](const char*) { probeWorkerStackOverflow(); }},
        {"abort", [](const char*) { probeAbort(); }},
        {"runtime-error", [](const char*) { probeThrowRuntimeError(); }},
        {"int", [](const char*) { probeThrowInt(); }},
        {"trap", [](const char*) { probeTrap(); }},
        {"bus-error", probeBusError},
        {"fault-while-logging", [](const char*) { probeFaultWhileLogging(); }},
        {"heap-corruption", [](const char*) { probeHeapCorruption(); }},
        {"secret-then-fault", [](const char*) { probeSecretThenFault(); }},
        {"limited-null-write", [](const char*) { probeLimitedNullWrite(); }},
    };
    for (const auto& failure : failures)
        if (failure.mode == argv[1])
            failure.fail(scratch);
    return 2;
}
