#include "base/Log.h"

#include "base/BuildInfo.h"
#include "base/LogThreads.h"
#include "base/UserFolders.h"
#include "pelorin/core/FileLogger.h"
#include "pelorin/core/Logger.h"
#include "pelorin/core/SystemInfo.h"
#include "pelorin/core/Time.h"

#include <atomic>
#include <memory>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace lirvo {
namespace {

// The file never grows past this; a longer one is cut to its last half, at a line end.
constexpr std::int64_t kMaxLogBytes = 0x800000;

// Tags every line with the number of the thread that wrote it, the framework's lines as well as ours, so
// that the whole log has one shape.
class ThreadTaggedLogger final : public pelorin::Logger {
public:
    explicit ThreadTaggedLogger(std::unique_ptr<pelorin::Logger> sink) : sink_(std::move(sink)) {}
    void logMessage(std::string_view message) override
    {
        sink_->logMessage(fmt::format("[t{}] {}", logThreadNumber(), message));
    }

private:
    std::unique_ptr<pelorin::Logger> sink_;
};

// Where the lines go when the log file cannot be written (a read-only home): stamped as in the file, each
// with one write, which the stream's own lock keeps whole.
class StandardErrorLogger final : public pelorin::Logger {
public:
    void logMessage(std::string_view message) override
    {
        const std::string line = fmt::format("{}  {}\n", pelorin::Time::now().formatted("%Y-%m-%d %H:%M:%S"), message);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
};

// Held shared while a line is written, so that a line never meets a file logger that is being destroyed;
// opening and closing hold it alone.
struct LogState {
    std::shared_mutex lock;
    pelorin::File currentPath;
    pelorin::File previousPath;
    std::unique_ptr<ThreadTaggedLogger> logger;
    bool toStandardError = false;
};

LogState& state()
{
    static LogState* const instance = new LogState; // never destroyed: threads may log during exit
    return *instance;
}

std::atomic<bool> logOn {false};

pelorin::File defaultLogPath()
{
    if (const auto variable = pelorin::SystemInfo::environmentVariable("LIRVO_LOG_FILE"); variable && !variable->empty())
        return pelorin::File(*variable);
    return logsDir().getChild("Lirvo.log");
}

// "Lirvo.log" -> "Lirvo-previous.log"; a name without an extension just gains the suffix.
pelorin::File previousPathFor(const pelorin::File& path)
{
    const std::string name = path.getFileName();
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    return path.getSibling(stem + "-previous" + extension);
}

} // namespace

void initLog(const pelorin::File& path)
{
    LogState& log = state();
    const std::lock_guard lock(log.lock);
    const pelorin::File target = path.isEmpty() ? defaultLogPath() : path;
    target.getParent().createFolders();
    const pelorin::File previous = previousPathFor(target);
    // Only a plain file is moved aside or cut: a device or a link (/dev/stderr) is written as it is.
    const bool existed = target.exists();
    const bool plainFile = !existed || target.isRegularFile();
    if (existed && plainFile) {
        previous.remove();
        std::rename(target.getPath().c_str(), previous.getPath().c_str());
    }
    log.currentPath = target;
    log.previousPath = previous;
    auto file = std::make_unique<pelorin::FileLogger>(target, systemSummary(), plainFile ? kMaxLogBytes : 0);
    log.toStandardError = !file->started();
    std::unique_ptr<pelorin::Logger> sink = std::move(file);
    if (log.toStandardError)
        sink = std::make_unique<StandardErrorLogger>();
    auto logger = std::make_unique<ThreadTaggedLogger>(std::move(sink));
    pelorin::Logger::setCurrentLogger(logger.get());
    log.logger = std::move(logger);
    pelorin::forgetRepeatedCounts();
    logOn.store(true);
    if (log.toStandardError)
        log.logger->logMessage(fmt::format("Log: {} could not be written; logging to standard error", target.getPath()));
}

bool logToStandardError()
{
    LogState& log = state();
    const std::shared_lock lock(log.lock);
    return logOn.load() && log.toStandardError;
}

void closeLog()
{
    LogState& log = state();
    const std::lock_guard lock(log.lock);
    logOn.store(false);
    if (log.logger && pelorin::Logger::getCurrentLogger() == log.logger.get())
        pelorin::Logger::setCurrentLogger(nullptr);
    log.logger.reset();
}

bool logEnabled() { return logOn.load(std::memory_order_relaxed); }

pelorin::File logFilePath()
{
    LogState& log = state();
    const std::lock_guard lock(log.lock);
    return log.currentPath;
}

pelorin::File previousLogFilePath()
{
    LogState& log = state();
    const std::lock_guard lock(log.lock);
    return log.previousPath;
}

void writeLogLine(std::string_view text)
{
    if (!logOn.load(std::memory_order_relaxed))
        return;
    LogState& log = state();
    const std::shared_lock lock(log.lock);
    // Checked again under the lock: closeLog may have run since the first look.
    if (!logOn.load(std::memory_order_relaxed))
        return;
    if (pelorin::Logger::getCurrentLogger() == log.logger.get())
        log.logger->logMessage(text);
    else // another logger was put in its place: tag the line here
        pelorin::Logger::writeToLog(fmt::format("[t{}] {}", logThreadNumber(), text));
}

bool shouldLogOccurrence(std::string_view key, int firstCount, int period)
{
    return pelorin::shouldLogRepeated(key, firstCount, period);
}

namespace detail {

void writeFormattedLogLine(fmt::string_view format, fmt::format_args arguments)
{
    std::string line;
    try {
        line = fmt::vformat(format, arguments);
    } catch (const std::exception&) {
        line.assign(format.data(), format.size());
    }
    writeLogLine(line);
}

} // namespace detail
} // namespace lirvo
