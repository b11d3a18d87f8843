#pragma once

// What callers outside this folder may ask of the FFmpeg loader, without seeing FFmpeg's declarations.

#include <string>
#include <vector>

namespace pelorin::ffmpeg {

// Whether the libraries loaded (once per process, on first use).
bool isAvailable();
// Why they did not: the library and the system's reason; empty when they loaded.
std::string loadFailure();

// FFmpeg's text for an error code (a negative errno for system errors), at most 63 characters.
std::string errorText(int code);

// The library names in load order.
const std::vector<std::string>& libraryNames();

// Makes the process-wide load use `folder` and `names` instead; only before the first use, for tests
// of a process without the libraries.
void useLibrariesForTesting(const std::string& folder, const std::vector<std::string>& names);

} // namespace pelorin::ffmpeg
