#include "pelorin/core/Logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace pelorin {

namespace {
std::atomic<Logger*> currentLogger {nullptr};
std::mutex fallbackLock;
} // namespace

void Logger::setCurrentLogger(Logger* logger) { currentLogger.store(logger); }

Logger* Logger::getCurrentLogger() { return currentLogger.load(); }

void Logger::writeToLog(std::string_view message)
{
    if (Logger* logger = currentLogger.load()) {
        logger->logMessage(message);
        return;
    }
    const std::lock_guard lock(fallbackLock);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace pelorin
