/*
 * Runs folder scans over small trees of real files and links on disk and compares what comes back
 * with exact lists. Each tree lives in a ScratchFolder, and a File for some folder in it is asked
 * for its children through findChildFiles, getNumberOfChildFiles or scanChildren. Results normally
 * pass through relative(), which makes them sorted names independent of where the tree lies; the
 * test of reporting order collects names in the callback instead. The fixture supplies an ordinary
 * tree with hidden entries, while the link walk tests build their own.
 */
#include "pelorin/core/File.h"
#include "pelorin/core/FolderListing.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using lirvo::testing::ScratchFolder;
using pelorin::File;
namespace fs = std::filesystem;

namespace {

// Paths relative to `base`, sorted: the system's order is not part of the contract.
std::vector<std::string> relative(const std::vector<File>& files, const ScratchFolder& base)
{
    std::vector<std::string> names;
    // lexically_relative works on the path text and resolves no links, so a file reached through a
    // link keeps the link's name, as in "top/a/link/s.txt".
    for (const File& f : files)
        names.push_back(fs::path(f.getPath()).lexically_relative(base.path()).string());
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest builds a new fixture object for every TEST_F, so links that one test adds to its tree
// do not change the lists another expects.
class FolderListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The upper-case "a.TXT" shows that wildcards ignore case. "f.txt" is hidden only through
        // its folder, which separates skipping hidden names from skipping hidden folders.
        for (const char* name : {"a.TXT", "b.txt", "c.wav", ".hidden.txt", "sub/d.txt", "sub/deeper/e.txt",
                                 ".secret/f.txt"})
            dir.write(name, "x");
    }
    ScratchFolder dir;
};

} // namespace

TEST(SplitTokensTest, Table)
{
    struct Case { const char* text; const char* quotes; std::vector<std::string> tokens; };
    // Empty text gives no token, yet separators at the ends or side by side give empty ones: the
    // four in ";a;;b;" make five tokens. Quote characters stay in the token, and an unclosed quote
    // runs to the end of the text.
    const Case cases[] = {
        {"", "", {}},
        {"a", "", {"a"}},
        {"a;b", "", {"a", "b"}},
        {";a;;b;", "", {"", "a", "", "b", ""}},
        {"x\"a;b\";c", "\"", {"x\"a;b\"", "c"}},
        {"'un;closed", "'", {"'un;closed"}},
    };
    for (const Case& c : cases) {
        // The entry already present must survive at the front: tokens are appended, and the return
        // value counts only the new ones, so "a;b" returns 2 while the vector holds 3.
        std::vector<std::string> tokens {"kept"};
        EXPECT_EQ(pelorin::splitTokens(c.text, ";", c.quotes, tokens), static_cast<int>(c.tokens.size())) << c.text;
        tokens.erase(tokens.begin());
        EXPECT_EQ(tokens, c.tokens) << c.text;
    }
}

TEST_F(FolderListingTest, WildcardsAndKinds)
{
    struct Case { int find; const char* wildcard; std::vector<std::string> expected; };
    // An empty wildcard matches everything, but ";;" matches nothing, since empty patterns within
    // a list are dropped. The space after ';' is ignored as well. Asking for neither files nor
    // folders gives an empty result.
    const Case cases[] = {
        {File::findFiles, "*.txt; *.wav", {".hidden.txt", "a.TXT", "b.txt", "c.wav"}},
        {File::findFiles, "", {".hidden.txt", "a.TXT", "b.txt", "c.wav"}},
        {File::findFiles, "?.txt", {"a.TXT", "b.txt"}},
        {File::findFiles, "*.txt;;", {".hidden.txt", "a.TXT", "b.txt"}},
        {File::findFiles, ";;", {}},
        {File::findFiles | File::ignoreHiddenFiles, "*", {"a.TXT", "b.txt", "c.wav"}},
        {File::findDirectories, "*", {".secret", "sub"}},
        {File::findDirectories | File::findFiles | File::ignoreHiddenFiles, "s*;a*", {"a.TXT", "sub"}},
        {File::ignoreHiddenFiles, "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(relative(dir.file().findChildFiles(c.find, false, c.wildcard), dir), c.expected) << c.wildcard;
        EXPECT_EQ(dir.file().getNumberOfChildFiles(c.find, c.wildcard), static_cast<int>(c.expected.size()));
    }
}

TEST_F(FolderListingTest, RecursionSkipsHiddenFoldersOnRequest)
{
    // "sub" and "deeper" do not match "*.txt" and are still entered: the wildcard filters what is
    // reported, not where the walk goes.
    EXPECT_EQ(relative(dir.file().findChildFiles(File::findFiles | File::ignoreHiddenFiles, true, "*.txt"), dir),
              (std::vector<std::string>{"a.TXT", "b.txt", "sub/d.txt", "sub/deeper/e.txt"}));
    EXPECT_EQ(relative(dir.file().findChildFiles(File::findFiles, true, "f.txt"), dir),
              (std::vector<std::string>{".secret/f.txt"}));
}

TEST_F(FolderListingTest, FolderIsReportedBeforeItsContents)
{
    std::vector<std::string> order;
    // Each level has just one name matching the list, so the expected sequence does not depend on
    // the order in which the system returns entries.
    dir.file().scanChildren([&](const File& f) { order.push_back(f.getFileName()); return true; },
                            File::findFiles | File::findDirectories, true, "sub;deeper;e.txt");
    EXPECT_EQ(order, (std::vector<std::string>{"sub", "deeper", "e.txt"}));
}

TEST_F(FolderListingTest, ACallbackCanStopTheScan)
{
    int calls = 0;
    // All seven files match, some of them in nested folders, so returning false has to end the
    // whole recursive scan and not just the current folder.
    dir.file().scanChildren([&](const File&) { ++calls; return false; }, File::findFiles, true, "*");
    EXPECT_EQ(calls, 1);
}

TEST_F(FolderListingTest, MissingOrUnreadableFoldersGiveNothing)
{
    EXPECT_TRUE(dir.file("missing").findChildFiles(File::findFiles, true, "*").empty());
    // A path that names a regular file has no children and gives an empty list, as does a missing
    // folder.
    EXPECT_TRUE(dir.file("a.TXT").findChildFiles(File::findFiles, true, "*").empty());
    EXPECT_EQ(File().getNumberOfChildFiles(File::findFiles, ""), 0);
}

TEST_F(FolderListingTest, PlainRecursionDoesNotEnterLinkedFolders)
{
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "sublink");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling.txt");
    // Entering "sublink" would add "sublink/d.txt" and "sublink/deeper/e.txt". The link whose
    // target does not exist is still listed as a file.
    EXPECT_EQ(relative(dir.file().findChildFiles(File::findFiles | File::ignoreHiddenFiles, true, "*.txt"), dir),
              (std::vector<std::string>{"a.TXT", "b.txt", "dangling.txt", "sub/d.txt", "sub/deeper/e.txt"}));
    EXPECT_EQ(relative(dir.file().findChildFiles(File::findDirectories | File::ignoreHiddenFiles, false, ""), dir),
              (std::vector<std::string>{"sub", "sublink"}));
}

// A link back to an ancestor must not make the walk endless: each real folder is entered once.
TEST(FolderLinkWalkTest, LoopsEnd)
{
    ScratchFolder dir;
    dir.write("top/mid/file.txt", "x");
    // Followed blindly, this link gives top/mid/up/mid/up and so on, with file.txt found again on
    // each round.
    fs::create_directory_symlink(dir.path() / "top", dir.path() / "top/mid/up");
    const File top = dir.file("top");

    for (const auto follow : {File::FollowSymlinks::no, File::FollowSymlinks::yes, File::FollowSymlinks::noCycles})
        EXPECT_EQ(relative(top.findChildFiles(File::findFiles, true, "*.txt", follow), dir),
                  (std::vector<std::string>{"top/mid/file.txt"}))
            << static_cast<int>(follow);

    EXPECT_EQ(relative(top.findChildFiles(File::findFiles, false, "*", File::FollowSymlinks::yes), dir),
              std::vector<std::string>{}) << "not recursive: the top folder alone";
}

TEST(FolderLinkWalkTest, SeveralLinksToAnAncestorStillEnd)
{
    ScratchFolder dir;
    dir.write("top/file.txt", "x");
    // With three links back to the top, the number of possible paths triples at each level, so a
    // limit on depth alone would not keep the walk small.
    for (const char* name : {"l1", "l2", "l3"})
        fs::create_directory_symlink(dir.path() / "top", dir.path() / "top" / name);
    for (const auto follow : {File::FollowSymlinks::yes, File::FollowSymlinks::noCycles})
        EXPECT_EQ(relative(dir.file("top").findChildFiles(File::findFiles, true, "*", follow), dir),
                  (std::vector<std::string>{"top/file.txt"}));
}

TEST(FolderLinkWalkTest, AFolderReachedFromTwoBranchesIsWalkedOnce)
{
    ScratchFolder dir;
    dir.write("shared/s.txt", "x");
    fs::create_directories(dir.path() / "top/a");
    fs::create_directories(dir.path() / "top/b");
    fs::create_directory_symlink(dir.path() / "shared", dir.path() / "top/a/link");
    fs::create_directory_symlink(dir.path() / "shared", dir.path() / "top/b/link");
    const auto found = dir.file("top").findChildFiles(File::findFiles, true, "*", File::FollowSymlinks::noCycles);
    // The size must be asserted before element 0 is read below. Either branch may be scanned
    // first, so both link paths are accepted.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(relative(found, dir)[0] == "top/a/link/s.txt" || relative(found, dir)[0] == "top/b/link/s.txt");
}

// Each level holds two links to the next: without entering each folder once, the walk would scan
// 2^levels folders and report the deepest files that many times.
TEST(FolderLinkWalkTest, ADiamondOfLinksIsWalkedOncePerFolder)
{
    constexpr int kLevels = 16;
    ScratchFolder dir;
    // The bound is inclusive: 17 folders, L0 to L16, each with one file. L16 is the end of the
    // chain and gets no links.
    for (int level = 0; level <= kLevels; ++level)
        dir.write("L" + std::to_string(level) + "/f.txt", "x");
    for (int level = 0; level < kLevels; ++level)
        for (const char* name : {"a", "b"})
            fs::create_directory_symlink(dir.path() / ("L" + std::to_string(level + 1)),
                                         dir.path() / ("L" + std::to_string(level)) / name);
    for (const auto follow : {File::FollowSymlinks::yes, File::FollowSymlinks::noCycles}) {
        const auto found = dir.file("L0").findChildFiles(File::findFiles, true, "f.txt", follow);
        std::set<std::string> realFiles;
        // Resolving the links turns different routes to one file into the same text. With 17
        // results and 17 distinct real files, each file was reported exactly once; a repeat that
        // hid a missing file would leave the set smaller.
        for (const File& f : found)
            realFiles.insert(fs::canonical(f.getPath()).string());
        EXPECT_EQ(found.size(), static_cast<std::size_t>(kLevels + 1)) << static_cast<int>(follow);
        EXPECT_EQ(realFiles.size(), static_cast<std::size_t>(kLevels + 1)) << static_cast<int>(follow);
    }
}
