#pragma once

#include "pelorin/core/File.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

// The process-wide log file: one per run, the previous run's file moved aside, every line stamped with
// the local time and the number of the thread that wrote it ("[t3] ..."). Any thread may log.
namespace lirvo {

// Opens the log at `path`; an empty path means $LIRVO_LOG_FILE when set and not empty, else
// logsDir()/"Lirvo.log". An existing regular file there moves to "<stem>-previous<extension>" first. When
// the file cannot be written, the lines go to standard error instead, the first saying so.
void initLog(const pelorin::File& path = {});
// Stops logging and drops the file logger; the paths stay readable.
void closeLog();
bool logEnabled();
// Whether the open log writes to standard error, its file being impossible to write (a read-only home).
bool logToStandardError();
pelorin::File logFilePath();
pelorin::File previousLogFilePath();

// One line, when the log is open; complete in the file when the call returns.
void writeLogLine(std::string_view text);

// Counts one occurrence of `key` (pelorin::shouldLogRepeated, shared with the framework's own limits):
// true for the first `firstCount` occurrences, then only for every `period`-th (never when the period is
// 0 or less). initLog forgets every count.
bool shouldLogOccurrence(std::string_view key, int firstCount, int period);

namespace detail {
// Formats and writes; a format that does not fit its arguments is written as it stands.
void writeFormattedLogLine(fmt::string_view format, fmt::format_args arguments);
} // namespace detail

// Formats only when the log is open: a closed log costs one atomic load.
template <typename... Args>
void logMessage(fmt::format_string<Args...> format, Args&&... arguments)
{
    if (!logEnabled())
        return;
    detail::writeFormattedLogLine(format, fmt::make_format_args(arguments...));
}

} // namespace lirvo
