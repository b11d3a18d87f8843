#pragma once

#include <functional>

namespace lirvo {

// What a clip analysis reports to its job: the progress from 0 to 1; false asks the analysis to stop, and
// it then returns an empty result. May be empty.
using ProgressCallback = std::function<bool(float progress)>;

} // namespace lirvo
