#pragma once

#include "pelorin/core/Logger.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::testing {

// Collects the framework's log lines while it lives; lines may come from any thread.
class LogCapture final : public Logger {
public:
    LogCapture() { setCurrentLogger(this); }
    ~LogCapture() override { setCurrentLogger(nullptr); }
    void logMessage(std::string_view message) override
    {
        const std::lock_guard guard(lock);
        lines.emplace_back(message);
    }
    // The lines that contain `part`.
    int count(std::string_view part)
    {
        const std::lock_guard guard(lock);
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& l) { return l.find(part) != std::string::npos; }));
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

} // namespace pelorin::testing
