#pragma once

#include <string>

namespace lirvo {

// The build identity shown wherever the program says which build is running.
const char* appVersion();
const char* buildNumber();
const char* buildDate();

// Six lines, each ending in a line feed: the build, then the machine's system, processor, memory,
// maker and the user's language, read afresh on every call.
std::string systemSummary();

} // namespace lirvo
