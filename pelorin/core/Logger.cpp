#include "pelorin/core/Logger.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace pelorin {

namespace {

// Writers hold it shared while they use the current logger; installing takes it exclusively, so a
// logger being replaced is no longer in use once setCurrentLogger returns and may be destroyed.
std::shared_mutex currentLoggerLock;
Logger* currentLogger = nullptr;
std::mutex fallbackLock;
// Held by an installer while it waits for the exclusive lock, and passed through by each writer before it
// takes the shared one. The shared mutex lets new readers in ahead of a waiting writer, so while threads
// keep logging an installer could wait for as long as they do; with the turnstile they wait for it.
std::mutex turnstile;
// Set while this thread is inside the current logger: a logger that logs (or fails and reports it)
// goes to standard error instead of taking the shared lock again, which could wait behind an installer.
thread_local bool insideLogger = false;

struct InsideLogger {
    InsideLogger() { insideLogger = true; }
    ~InsideLogger() { insideLogger = false; }
    InsideLogger(const InsideLogger&) = delete;
    InsideLogger& operator=(const InsideLogger&) = delete;
};

void writeToStandardError(std::string_view message)
{
    const std::lock_guard lock(fallbackLock);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void Logger::setCurrentLogger(Logger* logger)
{
    const std::lock_guard turn(turnstile);
    const std::unique_lock lock(currentLoggerLock);
    currentLogger = logger;
}

Logger* Logger::getCurrentLogger()
{
    const std::shared_lock lock(currentLoggerLock);
    return currentLogger;
}

void Logger::writeToLog(std::string_view message)
{
    if (!insideLogger) {
        { const std::lock_guard turn(turnstile); }
        const std::shared_lock lock(currentLoggerLock);
        if (currentLogger != nullptr) {
            const InsideLogger inside;
            currentLogger->logMessage(message);
            return;
        }
    }
    writeToStandardError(message);
}

namespace {
struct RepeatedCounts {
    std::mutex lock;
    std::map<std::string, std::int64_t, std::less<>> counts;
};
RepeatedCounts& repeatedCounts()
{
    static RepeatedCounts counts;
    return counts;
}
} // namespace

void logCaughtException(std::string_view where) noexcept
{
    try {
        std::string message(where);
        message += " failed: ";
        try {
            throw;
        } catch (const std::exception& error) {
            message += error.what();
        } catch (...) {
            message += "an exception of an unknown type";
        }
        Logger::writeToLog(message);
    } catch (...) {
        // Out of memory even for the message: the thread's own recovery matters more than the line.
    }
}

bool shouldLogRepeated(std::string_view key, int first, int every)
{
    RepeatedCounts& state = repeatedCounts();
    const std::lock_guard guard(state.lock);
    auto entry = state.counts.find(key);
    if (entry == state.counts.end())
        entry = state.counts.emplace(std::string(key), 0).first;
    const std::int64_t count = ++entry->second;
    if (count <= first)
        return true;
    return every > 0 && count % every == 0;
}

void forgetRepeatedCounts()
{
    RepeatedCounts& state = repeatedCounts();
    const std::lock_guard guard(state.lock);
    state.counts.clear();
}

} // namespace pelorin
