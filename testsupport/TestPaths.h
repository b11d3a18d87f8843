#pragma once

#include <string>

namespace lirvo::testing {

// The python3 interpreter found when the build was configured (Debian's, with numpy, PIL and soundfile).
std::string python3();

// The project's own small test files ("testdata/").
std::string testdataDir();

// The public third-party suites beside the project ("../shared/testdata"); may be absent.
std::string sharedTestdataDir();

} // namespace lirvo::testing
