/*
 * Returns paths that the build supplies as macros, fixed at compile time.
 */
#include "testsupport/TestPaths.h"

namespace lirvo::testing {

std::string python3() { return LIRVO_PYTHON3; }
std::string testdataDir() { return LIRVO_TESTDATA_DIR; }
std::string sharedTestdataDir() { return LIRVO_SHARED_TESTDATA_DIR; }

} // namespace lirvo::testing
