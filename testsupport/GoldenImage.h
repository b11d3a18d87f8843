#pragma once

#include "pelorin/graphics/Image.h"

#include <string>

namespace lirvo::testing {

// Compares a picture exactly with testdata/golden/<name>.png (both read as straight-alpha 8-bit PNG).
// Returns "" when they are equal; otherwise a description, after writing <name>.actual.png and
// <name>.diff.png (red where pixels differ, the golden picture greyed elsewhere) into the folder named by
// LIRVO_GOLDEN_OUTPUT, or the system's temporary folder. With LIRVO_UPDATE_GOLDEN=1 in the environment
// the golden file is written instead.
std::string compareWithGolden(const pelorin::Image& picture, const std::string& name);

} // namespace lirvo::testing
