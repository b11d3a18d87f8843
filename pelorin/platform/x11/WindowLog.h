#pragma once

#include <functional>
#include <string>

namespace pelorin::x11 {

// The window layer's diagnostics: "Window: " lines, at most 400 in a process so a misbehaving window
// manager cannot flood the log. The framework points the sink at its logger; without one lines are dropped.
void setWindowLogSink(std::function<void(const std::string&)> sink);
void logWindowLine(const std::string& text);
// For tests: a fresh budget.
void resetWindowLogBudget();

} // namespace pelorin::x11
