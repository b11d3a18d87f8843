#pragma once

#include <string_view>

namespace pelorin {

// Where the framework's diagnostics go: one process-wide current logger, or standard error.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void logMessage(std::string_view message) = 0;

    // Not owned: the caller keeps the logger alive until it installs another one or none. Once that
    // call has returned no thread is inside the old logger any more, so it may be destroyed. Not to be
    // called from inside a logger's logMessage.
    static void setCurrentLogger(Logger* logger);
    static Logger* getCurrentLogger();
    // To the current logger, or (serialised) to standard error with a newline when there is none.
    static void writeToLog(std::string_view message);

protected:
    Logger() = default;
    Logger(const Logger&) = default;
    Logger& operator=(const Logger&) = default;
};

// Inside a catch block at the top of a thread: logs "<where> failed: <what the exception says>", so that
// the thread ends its piece of work rather than the whole program.
void logCaughtException(std::string_view where) noexcept;

// Counts one occurrence of a message that may repeat for every frame, under a process-wide key: true for
// the first `first` occurrences, then only for every `every`-th (never when `every` is 0 or less). Any
// thread; the counts live until forgetRepeatedCounts.
bool shouldLogRepeated(std::string_view key, int first, int every);
// Every key counts from the start again, as when a new log is opened.
void forgetRepeatedCounts();

} // namespace pelorin
