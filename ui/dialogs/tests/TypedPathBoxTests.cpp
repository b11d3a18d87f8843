/*
 * Feeds typed text to checkTypedPath() and compares the resolved path, the refusal message and the
 * replace flag. HOME points at a scratch folder meanwhile, so paths that begin with a tilde or
 * have no base folder resolve inside it.
 */
#include "ui/dialogs/TypedPathBox.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace lirvo {
namespace {

TEST(TypedPathTest, OpensNeedAFileAndSavesAFolderThatIsThere)
{
    lirvo::testing::ScratchFolder scratch;
    const std::string root = scratch.path().string();
    scratch.write("clips/a b.mov", "x");
    scratch.write("kept.lirvo", "{}");
    const char* keptHome = std::getenv("HOME");
    // Copied before setenv() runs, since the pointer from getenv() need not stay valid after the
    // variable changes.
    const std::string keptHomeValue = keptHome ? keptHome : "";
    setenv("HOME", root.c_str(), 1);
    struct Case {
        std::string typed;
        bool save;
        std::string base;
        std::string path; // empty: refused
        std::string problem;
        bool replaces;
    };
    // Blanks and one pair of quotes around the path are dropped, while the blank inside "a b.mov"
    // stays. Opening needs an existing file; saving needs an existing folder and sets the replace
    // flag when the file is already there.
    const Case cases[] = {
        {root + "/clips/a b.mov", false, "", root + "/clips/a b.mov", "", false},
        {"  '" + root + "/clips/a b.mov'\n", false, "", root + "/clips/a b.mov", "", false},
        {"\"" + root + "/clips/a b.mov\"", false, "", root + "/clips/a b.mov", "", false},
        {"~/clips/a b.mov", false, "", root + "/clips/a b.mov", "", false},
        {"a b.mov", false, root + "/clips", root + "/clips/a b.mov", "", false},
        {"clips/a b.mov", false, "", root + "/clips/a b.mov", "", false}, // relative to the home folder
        {" \t", false, "", "", "Type the path of a file.", false},
        {root + "/clips/none.mov", false, "", "", "There is no file at \"" + root + "/clips/none.mov\".", false},
        {root + "/clips", false, "", "", "\"" + root + "/clips\" is a folder: type the name of a file in it.", false},
        {"~", true, "", "", "\"" + root + "/\" is a folder: type the name of a file in it.", false},
        {root + "/clips/new.mp4", true, "", root + "/clips/new.mp4", "", false},
        {root + "/kept.lirvo", true, "", root + "/kept.lirvo", "", true},
        {root + "/gone/new.mp4", true, "",
         "", "The folder \"" + root + "/gone\" does not exist, so the file cannot be saved there.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // An empty base becomes a default File, and the relative path then falls back to the home
        // folder.
        const TypedPath checked = checkTypedPath(c.typed, c.save, c.base.empty() ? pelorin::File() : pelorin::File(c.base));
        // A refused path has no file and is compared as an empty string.
        EXPECT_EQ(checked.file ? checked.file->getPath() : std::string(), c.path);
        EXPECT_EQ(checked.problem, c.problem);
        EXPECT_EQ(checked.replaces, c.replaces);
    }
    // Puts HOME back for the tests that follow in this process.
    setenv("HOME", keptHomeValue.c_str(), 1);
}

} // namespace
} // namespace lirvo
