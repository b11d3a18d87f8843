/*
 * Answers the build identity from string literals, valid throughout the run.
 */
#include "app/BuildInfo.h"

namespace lirvo {

const char* appVersion() { return "0.1.12"; }
const char* buildNumber() { return "5088160"; }
const char* buildDate() { return "Dec 18 2026"; }

} // namespace lirvo
