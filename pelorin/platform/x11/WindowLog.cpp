/*
 * Passes window diagnostics to a replaceable sink, with one mutex guarding both the sink and the
 * line budget.
 */
#include "pelorin/platform/x11/WindowLog.h"

#include <mutex>

namespace pelorin::x11 {

namespace {
constexpr int kWindowLineBudget = 400;
constexpr std::size_t kMaxLineLength = 319;

std::mutex& logMutex()
{
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& sinkRef()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}
int& budgetRef()
{
    static int budget = kWindowLineBudget;
    return budget;
}
} // namespace

void setWindowLogSink(std::function<void(const std::string&)> sink)
{
    std::lock_guard lock(logMutex());
    sinkRef() = std::move(sink);
}

void resetWindowLogBudget()
{
    std::lock_guard lock(logMutex());
    budgetRef() = kWindowLineBudget;
}

void logWindowLine(const std::string& text)
{
    std::function<void(const std::string&)> sink;
    std::string line;
    {
        std::lock_guard lock(logMutex());
        int& budget = budgetRef();
        if (budget <= 0)
            return;
        // A line spends budget even when no sink is set. The 400th takes it from 1 to 0 and
        // carries the closing note.
        --budget;
        line = "Window: " + text.substr(0, kMaxLineLength);
        if (budget == 0)
            line += " (no more window lines)";
        // Copied so that the call happens after the lock is released; a sink that logs would
        // otherwise deadlock on this mutex.
        sink = sinkRef();
    }
    if (sink)
        sink(line);
}

} // namespace pelorin::x11
