#pragma once

namespace lirvo {

// The build identity shown wherever the program says which build is running.
const char* appVersion();
const char* buildNumber();
const char* buildDate();

} // namespace lirvo
