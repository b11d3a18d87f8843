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

} // namespace pelorin
