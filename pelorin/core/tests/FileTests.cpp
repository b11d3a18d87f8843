/*
 * Checks File and TempFile on a real Linux file system: path arithmetic, special folders, queries,
 * copying and, above all, replacing a file's contents. Tests that touch the disk build their files
 * in a ScratchFolder, act through File and then look at the outcome, often with std::filesystem,
 * so that File is not its own only witness. The replacement tests also use leftoverTemporaries to
 * see whether a temporary file stayed behind. FakeHome and the umask change act on the whole
 * process, so tests that use them must not run beside others in the same process.
 */
#include "pelorin/core/File.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/Process.h"
#include "testsupport/TestIsolation.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using lirvo::testing::readText;
using lirvo::testing::ScratchFolder;
using pelorin::File;
namespace fs = std::filesystem;

namespace {

// Points HOME and the XDG variables at a scratch folder for one test, restoring them afterwards.
class FakeHome {
public:
    // Clears all the listed variables and then sets HOME alone, so lookups use the defaults under
    // the scratch folder until a test sets a variable itself.
    FakeHome()
    {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            // nullopt keeps "was not set" apart from "was set to nothing". The value is copied
            // because getenv's pointer need not stay valid once the environment changes.
            saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("HOME", folder.path().c_str(), 1);
    }
    // This body runs before the folder member is destroyed, so HOME is back to its old value
    // before the scratch folder goes.
    ~FakeHome()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i])
                ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }
    std::string home() const { return folder.path().string(); }
    ScratchFolder folder;

private:
    // A variable that a test sets under FakeHome must be listed here, or its value leaks into
    // later tests. The order also links each name to its entry in saved_.
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS",
                                             "XDG_DOCUMENTS_DIR", "XDG_VIDEOS_DIR", "XDG_MUSIC_DIR", "TMPDIR"};
    std::vector<std::optional<std::string>> saved_;
};

// Finds names of the shape TempFile::nameFor gives, such as .log.txt.tmp or .log.txt.0000002a.tmp.
// It looks in this one folder and not below it, and throws if the folder cannot be opened.
std::vector<std::string> leftoverTemporaries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with('.') && name.ends_with(".tmp"))
            names.push_back(name);
    }
    return names;
}

} // namespace

TEST(FileTest, TildeExpandsToHome)
{
    FakeHome env;
    struct Case { const char* text; std::string expected; };
    // The tilde counts only when it stands alone or a slash follows, so "~name" is not looked up
    // as a user. In "~//abs" the part after "~/" is itself absolute and takes the place of the
    // home folder.
    const Case cases[] = {
        {"~", env.home()},
        {"~/", env.home()},
        {"~\\", "~\\"}, // a name: "\\" separates nothing here
        {"~\\x", "~\\x"},
        {"~/Music", env.home() + "/Music"},
        {"~//abs", "/abs"},
        {"~name", "~name"},
        {"rel/x", "rel/x"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(File(c.text).getPath(), c.expected) << c.text;
}

TEST(FileTest, OnlyASlashEndsAName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/m/Take 1\\2.mov", "Take 1\\2.mov"}, {"Take 1\\2.mov", "Take 1\\2.mov"}, {"C:\\a\\b", "C:\\a\\b"},
        {"/m/", ""}, {"", ""}, {"/", ""},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(File::nameOfPath(path), name) << path;
        // Empty names are compared only through nameOfPath. File drops a trailing slash first, so
        // its name for a path such as "/a/b/" is "b", where nameOfPath would give nothing.
        if (*name != '\0') {
            EXPECT_EQ(File(path).getFileName(), name) << path;
        }
    }
}

TEST(FileTest, PathArithmetic)
{
    struct Case { const char* base; const char* child; const char* expected; };
    // Dots are resolved in the text alone, without touching the disk. An absolute child replaces
    // the base, and ".." at the root is dropped. A relative base can run out: "rel" with "../../a"
    // uses one ".." to cancel "rel" and keeps the other.
    const Case children[] = {
        {"/x/y", "../a", "/x/a"},
        {"/x/y", "/abs/./p", "/abs/p"},
        {"/x/y", "", "/x/y"},
        {"/x//y/", "b//c/./d/..", "/x/y/b/c"},
        {"/", "../../a", "/a"},
        {"rel", "../../a", "../a"},
    };
    for (const Case& c : children)
        EXPECT_EQ(File(c.base).getChild(c.child).getPath(), c.expected) << c.base << " + " << c.child;

    struct NameCase { const char* path; const char* name; const char* parent; };
    // The root is its own parent and has no name; a bare name has an empty parent.
    const NameCase names[] = {
        {"/a/b/c.txt", "c.txt", "/a/b"},
        {"/a/b/", "b", "/a"},
        {"/a", "a", "/"},
        {"/", "", "/"},
        {"plain", "plain", ""},
    };
    for (const NameCase& c : names) {
        EXPECT_EQ(File(c.path).getFileName(), c.name) << c.path;
        EXPECT_EQ(File(c.path).getParent().getPath(), c.parent) << c.path;
    }
    EXPECT_EQ(File("/a/b/c.txt").getSibling("d.txt").getPath(), "/a/b/d.txt");
}

TEST(FileTest, SpecialFoldersFollowXdgAndHome)
{
    FakeHome env;
    using SF = File::SpecialFolder;
    EXPECT_EQ(File::specialFolder(SF::home).getPath(), env.home());
    EXPECT_EQ(File::specialFolder(SF::documents).getPath(), env.home() + "/Documents");
    EXPECT_EQ(File::specialFolder(SF::roamingAppData).getPath(), env.home() + "/.config");
    EXPECT_EQ(File::specialFolder(SF::localAppData).getPath(), env.home() + "/.local/share");
    // Of the folders checked here, temp alone keeps a slash at its end.
    EXPECT_EQ(File::specialFolder(SF::temp).getPath(), "/tmp/");

    // In this file $HOME is expanded, a comment line is skipped, and the slash that ends
    // "/srv/clips/" is dropped from the answer.
    env.folder.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                               "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"
                                               "XDG_VIDEOS_DIR=\"/srv/clips/\"\n");
    EXPECT_EQ(File::specialFolder(SF::music).getPath(), env.home() + "/Tunes");
    EXPECT_EQ(File::specialFolder(SF::videos).getPath(), "/srv/clips");
    ::setenv("XDG_VIDEOS_DIR", "/env/videos", 1);
    EXPECT_EQ(File::specialFolder(SF::videos).getPath(), "/env/videos") << "the environment comes first";

    ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(File::specialFolder(SF::roamingAppData).getPath(), "/elsewhere/config");
    // The slash is added when TMPDIR does not end in one.
    EXPECT_EQ(File::specialFolder(SF::temp).getPath(), "/var/tmp/");
}

TEST(FileTest, ExecutableKindsAgreeAndUnknownKindsAreEmpty)
{
    using SF = File::SpecialFolder;
    const File exe = File::specialFolder(SF::executableFile);
    EXPECT_TRUE(exe.isRegularFile()) << exe.getPath();
    // This is the name of the test program itself, so renaming the built executable means changing
    // it here too.
    EXPECT_EQ(exe.getFileName(), "pelorin_core_file_tests");
    EXPECT_EQ(File::specialFolder(SF::applicationFile), exe);
    EXPECT_EQ(File::specialFolder(SF::hostExecutableFile), exe);
    EXPECT_EQ(File::specialFolder(SF::moduleFile), exe) << "the framework is linked statically";
    // The casts reach values outside the known kinds; the answer is an empty File and not some
    // default folder.
    EXPECT_TRUE(File::specialFolder(static_cast<SF>(17)).isEmpty());
    EXPECT_TRUE(File::specialFolder(static_cast<SF>(-1)).isEmpty());
}

TEST(FileTest, QueriesOnFilesFoldersAndLinks)
{
    ScratchFolder dir;
    const File file = dir.write("f.txt", "12345");
    fs::create_directory(dir.path() / "sub");
    fs::create_symlink(dir.path() / "f.txt", dir.path() / "link");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    dir.write(".hidden", "h");

    EXPECT_TRUE(file.isRegularFile());
    EXPECT_EQ(file.getSize(), 5u);
    // One minute is wide enough for a slow run or coarse file times, yet would expose a wrong unit
    // or epoch.
    EXPECT_NEAR(static_cast<double>(file.getLastWriteTime().toMilliseconds()),
                static_cast<double>(pelorin::Time::now().toMilliseconds()), 60000.0);
    EXPECT_FALSE(dir.file("sub").isRegularFile());
    EXPECT_TRUE(dir.file("sub").isFolder());
    EXPECT_FALSE(dir.file("link").isRegularFile()) << "a link is not a regular file";
    EXPECT_EQ(dir.file("link").getSize(), 5u) << "but its size is its target's";
    // exists follows the link, so a dangling link counts as missing although the link itself is on
    // the disk.
    EXPECT_FALSE(dir.file("dangling").exists());
    EXPECT_TRUE(dir.file(".hidden").isHidden());
    EXPECT_FALSE(file.isHidden());
    // A leading dot is not enough: the file has to exist to be hidden.
    EXPECT_FALSE(dir.file(".missing").isHidden());

    // A default File has an empty path. Queries on it answer false or zero, as they do for a
    // missing file.
    const File none;
    EXPECT_FALSE(none.exists());
    EXPECT_EQ(none.getSize(), 0u);
    EXPECT_EQ(none.getLastWriteTime().toMilliseconds(), 0);
    EXPECT_EQ(dir.file("missing").getSize(), 0u);
}

TEST(FileTest, CreateFolders)
{
    ScratchFolder dir;
    // nullopt means success; a failure returns a text that says why.
    EXPECT_EQ(dir.file("a/b/c").createFolders(), std::nullopt);
    EXPECT_TRUE(dir.file("a/b/c").isFolder());
    EXPECT_EQ(dir.file("a/b/c").createFolders(), std::nullopt) << "an existing folder is success";

    dir.write("plain", "x");
    // "plain" is a regular file, so no folder can be made beneath it.
    const auto error = dir.file("plain/sub").createFolders();
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    // An empty path is an error here, whereas remove accepts one.
    EXPECT_TRUE(File().createFolders().has_value());
}

TEST(FileTest, RemoveTakesLinksNotTargets)
{
    ScratchFolder dir;
    const File target = dir.write("target.txt", "keep me");
    fs::create_symlink(target.getPath(), dir.path() / "link");
    fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
    dir.write("full/child", "x");
    const File readOnly = dir.write("ro.txt", "r");
    // On Linux, deleting a file needs write permission on its folder and not on the file, so the
    // read-only file below can still be removed.
    fs::permissions(readOnly.getPath(), fs::perms::owner_read);

    EXPECT_TRUE(dir.file("link").remove());
    EXPECT_TRUE(target.exists());
    EXPECT_TRUE(dir.file("dangling").remove());
    // is_symlink looks at the link itself. exists would be false before and after the removal and
    // prove nothing.
    EXPECT_FALSE(fs::is_symlink(dir.path() / "dangling"));
    EXPECT_FALSE(dir.file("full").remove()) << "a folder with children stays";
    EXPECT_TRUE(dir.file("full/child").exists());
    EXPECT_TRUE(readOnly.remove());
    // Nothing is left to remove for a missing or empty path, and that counts as success.
    EXPECT_TRUE(dir.file("missing").remove());
    EXPECT_TRUE(File().remove());
}

TEST(FileTest, CopyToNeedsARegularSource)
{
    ScratchFolder dir;
    // The explicit length keeps the zero byte; without it the string would end after "bin".
    const File source = dir.write("src.bin", std::string("bin\0ary", 7));
    // The old content is longer than the new, so a copy that did not shorten the file would leave
    // a visible tail.
    dir.write("dest/old.bin", "a much longer old content");
    EXPECT_TRUE(source.copyTo(dir.file("dest/old.bin")));
    EXPECT_EQ(readText(dir.file("dest/old.bin")), std::string("bin\0ary", 7));
    EXPECT_TRUE(source.copyTo(dir.file("new/folder/copy.bin")));

    fs::create_symlink(source.getPath(), dir.path() / "link");
    fs::create_directory(dir.path() / "folder");
    // The link is refused although its target is a regular file.
    EXPECT_FALSE(dir.file("link").copyTo(dir.file("x")));
    EXPECT_FALSE(dir.file("folder").copyTo(dir.file("y")));
    // A refused copy must not leave an empty destination behind.
    EXPECT_FALSE(dir.file("x").exists());
}

TEST(FileTest, ReadBytesTellsEmptyFromUnreadable)
{
    ScratchFolder dir;
    // A file without bytes gives an optional that holds an empty result. Only a failed read gives
    // no value.
    const auto empty = dir.write("empty", "").readBytes();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(dir.file("missing").readBytes().has_value());
    EXPECT_FALSE(File().readBytes().has_value());
    // A folder opens for reading on Linux and may claim a huge length; it is not a file to read.
    fs::create_directory(dir.path() / "folder");
    EXPECT_FALSE(dir.file("folder").readBytes().has_value());
}

TEST(FileTest, ReplaceContentsCreatesFoldersAndLeavesNoTemporary)
{
    ScratchFolder dir;
    const File target = dir.file("new/folder/settings.json");
    const std::string first = "{\n  \"a\": 1\n}";
    ASSERT_TRUE(target.replaceContents(first.data(), first.size()));
    EXPECT_EQ(readText(target), first);
    ASSERT_TRUE(target.replaceContents("x", 1));
    EXPECT_EQ(readText(target), "x");
    // A null pointer is allowed when the size is 0 and leaves the file empty.
    ASSERT_TRUE(target.replaceContents(nullptr, 0));
    EXPECT_EQ(readText(target), "");
    EXPECT_TRUE(leftoverTemporaries(dir.path() / "new/folder").empty());

    // A target that is a folder cannot be replaced: failure, and the temporary file is gone too.
    fs::create_directories(dir.path() / "isfolder/inner");
    EXPECT_FALSE(dir.file("isfolder").replaceContents("y", 1));
    EXPECT_TRUE(dir.file("isfolder/inner").isFolder());
    // The temporary file lies beside its target, so for "isfolder" the place to look is the
    // scratch folder.
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
    EXPECT_FALSE(File().replaceContents("z", 1));
}

// A link is written through: the file at the end of its chain takes the new contents, beside itself, and
// every link stays a link. Without the file's folder the write fails with the folder's reason.
TEST(FileTest, ReplaceContentsThroughLinksReplacesTheFileTheyName)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // link (in the scratch folder) -> its target
        std::string real;                                       // the file written, "" when the write fails
        bool realExists;
        int error = 0;
        const char* named = nullptr; // the path written, when it is not the first link
    };
    // With a linked folder, home/current/film.txt is really deep/projects/film.txt, so its target
    // ../shared/film.txt ends at deep/shared/film.txt. Cancelling ".." in the text would give
    // home/shared/film.txt instead. The loop cases expect ELOOP, the missing folder ENOENT.
    const Case cases[] = {
        {"absolute", {{"alias.txt", "@/store/real.txt"}}, "store/real.txt", true},
        {"relative to the link's own folder", {{"home/alias.txt", "../store/real.txt"}}, "store/real.txt", true},
        {"a chain, each step relative to its link",
         {{"home/alias.txt", "../dots/middle.txt"}, {"dots/middle.txt", "../store/real.txt"}}, "store/real.txt", true},
        {"to a file not made yet", {{"home/alias.txt", "../store/new.txt"}}, "store/new.txt", false},
        {"a chain of three links", {{"home/alias.txt", "../dots/one.txt"}, {"dots/one.txt", "two.txt"},
                                     {"dots/two.txt", "@/store/real.txt"}},
         "store/real.txt", true},
        // "linked/.." is the folder above the link's target, not "home": read as text, the temporary file
        // would go to a folder that is not there (or to the wrong one).
        {"relative, inside a linked folder",
         {{"home/current", "@/deep/projects"}, {"deep/projects/film.txt", "../shared/film.txt"}}, "deep/shared/film.txt",
         true, 0, "home/current/film.txt"},
        {"dotfiles: a linked settings folder holding a link",
         {{"home/config/lirvo", "../../dots/lirvo"}, {"dots/lirvo/prefs.txt", "../shared/prefs.txt"}},
         "dots/shared/prefs.txt", true, 0, "home/config/lirvo/prefs.txt"},
        {"into a folder that does not exist", {{"home/alias.txt", "../gone/new.txt"}}, "", false, ENOENT},
        {"round in a loop", {{"home/alias.txt", "loop.txt"}, {"home/loop.txt", "alias.txt"}}, "", false, ELOOP},
        {"to itself", {{"home/alias.txt", "alias.txt"}}, "", false, ELOOP},
        {"through a folder that is a loop", {{"home/alias.txt", "knot/new.txt"}, {"home/knot", "knot"}}, "", false,
         ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir;
        // Creating a link does not create its parent folder, so the folders that will hold links
        // have to exist first.
        for (const char* folder : {"home/config", "dots/lirvo", "dots/shared", "deep/projects", "deep/shared"})
            fs::create_directories(dir.path() / folder);
        const File stored = dir.write("store/real.txt", "original");
        dir.write("deep/shared/film.txt", "original");
        dir.write("dots/shared/prefs.txt", "original");
        // "@/" stands for the scratch folder, whose path is known only at run time:
        // "@/store/real.txt" drops two characters and gets that path in front. Other targets are
        // used as they are, relative to the link's own folder.
        for (const auto& [link, target] : c.links)
            fs::create_symlink(target.starts_with('@') ? (dir.path() / target.substr(2)).string() : target,
                               dir.path() / link);
        const File alias = dir.file(c.named != nullptr ? std::string(c.named) : c.links.front().first);
        // Clearing errno keeps an older error from passing as this call's, and it is copied right
        // after the call because the checks below may change it.
        errno = 0;
        const bool written = alias.replaceContents("new", 3);
        const int error = errno;
        for (const auto& [link, target] : c.links)
            EXPECT_TRUE(fs::is_symlink(dir.path() / link)) << link << " is still a link";
        // The empty name is the scratch folder itself. Folders absent in a case are skipped, since
        // listing one would throw.
        for (const char* folder : {"", "home", "home/config", "dots", "dots/lirvo", "dots/shared", "store", "deep",
                                   "deep/projects", "deep/shared", "shared"})
            if (fs::is_directory(dir.path() / folder)) {
                EXPECT_TRUE(leftoverTemporaries(dir.path() / folder).empty()) << folder;
            }
        EXPECT_FALSE(fs::exists(dir.path() / "shared")) << "no folder is made where the text pointed";
        if (c.real.empty()) {
            EXPECT_FALSE(written);
            EXPECT_EQ(error, c.error);
            // A failed write leaves the stored file alone and does not create the missing folder.
            EXPECT_EQ(readText(stored), "original");
            EXPECT_FALSE(fs::exists(dir.path() / "gone"));
            continue;
        }
        ASSERT_TRUE(written);
        EXPECT_EQ(readText(dir.file(c.real)), "new");
        // Reading through the link shows that the chain still leads to the written file.
        EXPECT_EQ(readText(alias), "new");
        // The link named a file that was not there yet, so the existing one beside it must keep
        // its contents.
        if (!c.realExists) {
            EXPECT_EQ(readText(stored), "original");
        }
    }
}

// The kernel follows a chain whatever the length of its targets' text; only a folder whose own path
// outgrows PATH_MAX cannot hold the temporary file, and the write says so instead of writing elsewhere.
TEST(FileTest, ReplaceContentsThroughLinksPastPathMax)
{
    ScratchFolder dir;
    // Long relative targets: "./" repeated, each under PATH_MAX, together well past it.
    const std::string padding = [] {
        std::string text;
        while (text.size() < 3000)
            text += "./";
        return text;
    }();
    // Each target is a little over 3,000 characters, within the 4,096 of PATH_MAX on Linux, while
    // the three joined exceed 9,000. Code that glued the targets together would fail here,
    // although the kernel follows the chain.
    fs::create_symlink(padding + "b.txt", dir.path() / "a.txt");
    fs::create_symlink(padding + "c.txt", dir.path() / "b.txt");
    fs::create_symlink(padding + "real.txt", dir.path() / "c.txt");
    ASSERT_TRUE(dir.file("a.txt").replaceContents("new", 3));
    EXPECT_EQ(readText(dir.file("real.txt")), "new");
    EXPECT_TRUE(fs::is_symlink(dir.path() / "a.txt"));

    // Each link leads deeper into folders with long names, the last to a long name in a folder whose
    // path is just short of PATH_MAX: the file's path outgrows it.
    const std::string name(200, 'd');
    std::vector<std::string> hops; // each link's folder, relative to the one before
    std::size_t length = dir.path().string().size();
    // Each round adds 201 characters and the loop stops before the path would reach PATH_MAX - 1,
    // so the folder's own path remains usable.
    while (length + name.size() + 1 < PATH_MAX - 1) {
        // Four names make 804 characters, which passes 800 and starts a new hop. No link text then
        // holds more than four names.
        if (hops.empty() || hops.back().size() > 800)
            hops.emplace_back();
        hops.back() += name + "/";
        length += name.size() + 1;
    }
    fs::path folder = dir.path();
    fs::path link = folder / "deep.txt";
    // Builds the chain from the top down: each link points one hop deeper, to a next.txt that the
    // following round creates as the next link. The last one names a file of 255 characters, the
    // longest name common Linux file systems accept.
    for (std::size_t i = 0; i < hops.size(); ++i) {
        fs::create_directories(folder / hops[i]);
        fs::create_symlink(hops[i] + (i + 1 == hops.size() ? std::string(255, 'f') : std::string("next.txt")), link);
        folder /= hops[i];
        link = folder / "next.txt";
    }
    // Confirms the setup: the folder, a slash and the 255-character name together reach PATH_MAX.
    // If this did not hold, the failure expected below would not be due.
    ASSERT_GE(folder.string().size() + 256, std::size_t(PATH_MAX));
    errno = 0;
    EXPECT_FALSE(dir.file("deep.txt").replaceContents("new", 3));
    // The caller gets the reason in errno, as it does for loops and missing folders.
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
    EXPECT_TRUE(fs::is_symlink(dir.path() / "deep.txt"));
}

// A save keeps who may read the file it replaces, through links too; a new file has the default.
TEST(FileTest, ReplaceContentsKeepsTheModeOfTheFileItReplaces)
{
    struct Case {
        const char* what;
        bool throughLink;
        fs::perms mode;
    };
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    const Case cases[] = {
        {"private", false, rw},
        {"private, through a link", true, rw},
        {"shared with the group, through a link", true, rw | fs::perms::group_read},
        {"read-only", false, fs::perms::owner_read},
        {"runnable", false, rw | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder dir;
        const File real = dir.write("store/real.txt", "original");
        // In the read-only case the file cannot be opened for writing by an ordinary user, yet
        // replacing it has to succeed and bring the same mode back.
        fs::permissions(real.getPath(), c.mode);
        File target = real;
        if (c.throughLink) {
            fs::create_symlink("store/real.txt", dir.path() / "alias.txt");
            target = dir.file("alias.txt");
        }
        ASSERT_TRUE(target.replaceContents("new", 3));
        EXPECT_EQ(readText(real), "new");
        // status follows links, but the path asked about is the real file, so this is the mode of
        // what was written and not of the link.
        EXPECT_EQ(fs::status(real.getPath()).permissions(), c.mode);
        // Without a link there is no alias.txt at all and is_symlink answers false, so one
        // comparison serves both kinds of case.
        EXPECT_EQ(fs::is_symlink(dir.path() / "alias.txt"), c.throughLink);
    }

    // An encoder opens the temporary file again to fill it: a read-only file it replaces stays read-only,
    // yet does not keep the encoder out.
    ScratchFolder dir;
    const File movie = dir.write("movie.mp4", "old");
    fs::permissions(movie.getPath(), fs::perms::owner_read | fs::perms::group_read);
    {
        pelorin::TempFile temp(movie);
        // Writing nothing creates the temporary file, so that the encoder has one to open by name.
        ASSERT_TRUE(temp.write(nullptr, 0));
        std::FILE* encoder = temp.getFile().openStdio("wb");
        ASSERT_NE(encoder, nullptr);
        EXPECT_GE(std::fputs("new", encoder), 0);
        // Closing hands over the buffered text. Replacing the target before this could put an
        // empty file in its place.
        EXPECT_EQ(std::fclose(encoder), 0);
        ASSERT_TRUE(temp.replaceTarget());
    }
    EXPECT_EQ(readText(movie), "new");
    EXPECT_EQ(fs::status(movie.getPath()).permissions(), fs::perms::owner_read | fs::perms::group_read);

    // A fixed umask makes the expected default independent of who runs the test: 0666 without the
    // bits in 022 is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(dir.file("new.txt").replaceContents("new", 3));
    ::umask(mask);
    EXPECT_EQ(fs::status(dir.path() / "new.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// Secrets are closed to other users from the moment they exist, whatever the umask lets through.
TEST(FileTest, ReplaceContentsForTheOwnerOnly)
{
    ScratchFolder dir;
    const File secret = dir.file("made/for/me/token.json");
    ASSERT_TRUE(secret.replaceContents("t", 1, pelorin::FileAccess::ownerOnly));
    // The file has mode 0600. The folders made on the way get 0700, each of them and not just the
    // last, since an open one would show the names inside.
    EXPECT_EQ(fs::status(secret.getPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (const char* folder : {"made", "made/for", "made/for/me"})
        EXPECT_EQ(fs::status(dir.path() / folder).permissions(), fs::perms::owner_all) << folder;
    // Replacing a file that others could read closes it too.
    const File shared = dir.write("shared.json", "old");
    fs::permissions(shared.getPath(), fs::perms::all);
    // ownerOnly wins over the rule that a replaced file keeps its mode: 0777 becomes 0600.
    ASSERT_TRUE(shared.replaceContents("new", 3, pelorin::FileAccess::ownerOnly));
    EXPECT_EQ(fs::status(shared.getPath()).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(readText(shared), "new");
}

TEST(FileTest, TemporaryNameShape)
{
    // The name stays in the target's folder, because a rename cannot cross file systems, and
    // starts with a dot so that listings hide it. A number is written as eight lower-case hex
    // digits, padded with zeros: 0x2a gives 0000002a.
    EXPECT_EQ(pelorin::TempFile::nameFor(File("/d/log.txt")).getPath(), "/d/.log.txt.tmp");
    EXPECT_EQ(pelorin::TempFile::nameFor(File("/d/log.txt"), 0x2au).getPath(), "/d/.log.txt.0000002a.tmp");
    EXPECT_EQ(pelorin::TempFile::nameFor(File("/d/log.txt"), 0xdeadbeefu).getPath(), "/d/.log.txt.deadbeef.tmp");
}

// What a killed write left under the target's own temporary name is taken over, never followed.
TEST(FileTest, ReplaceContentsTakesOverWhatAKilledWriteLeft)
{
    ScratchFolder dir;
    const File target = dir.file("project.lirvo");
    const File own = pelorin::TempFile::nameFor(target);
    const File elsewhere = dir.write("elsewhere.txt", "keep me");
    // The second round needs the temporary name free again, or creating the link would throw; the
    // first replacement has moved that file away.
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "a partial file");
        if (link)
            fs::create_symlink(elsewhere.getPath(), own.getPath());
        else
            dir.write(own.getFileName(), "half a proj");
        ASSERT_TRUE(target.replaceContents("whole", 5));
        EXPECT_EQ(readText(target), "whole");
        // Had the write gone through the planted link, this file would now hold "whole".
        EXPECT_EQ(readText(elsewhere), "keep me");
        EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
    }
}

// Threads saving one file at once must never take over each other's temporary file.
TEST(FileTest, ConcurrentReplacementsOfOneTargetStayWhole)
{
    ScratchFolder dir;
    const File target = dir.file("shared.json");
    constexpr int kThreads = 4;
    constexpr int kWritesEach = 40;
    std::vector<std::string> contents;
    // Every thread has its own letter and its own length, from 20,000 to 20,003, so a mixed or
    // cut-short file matches none of the contents.
    for (int t = 0; t < kThreads; ++t)
        contents.push_back(std::string(20000 + t, static_cast<char>('a' + t)));
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWritesEach; ++i)
                if (!target.replaceContents(contents[std::size_t(t)].data(), contents[std::size_t(t)].size()))
                    ++failures;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Which thread comes last is open; the result only has to be one of the four contents,
    // complete.
    EXPECT_NE(std::find(contents.begin(), contents.end(), readText(target)), contents.end());
    EXPECT_TRUE(leftoverTemporaries(dir.path()).empty());
}

TEST(FileTest, WritesOfOneTargetAtOnceTakeDifferentNames)
{
    ScratchFolder dir;
    const File target = dir.file("a.txt");
    pelorin::TempFile first(target);
    pelorin::TempFile second(target);
    ASSERT_TRUE(first.write("1", 1));
    ASSERT_TRUE(second.write("2", 1));
    // The first writer has the plain name. The second finds it taken by a live write and moves to
    // another, where a leftover from a killed write would have been taken over.
    EXPECT_EQ(first.getFile(), pelorin::TempFile::nameFor(target));
    EXPECT_NE(second.getFile(), first.getFile());
    // The order of replacing decides, not the order of writing: first comes last here, so its "1"
    // stays.
    ASSERT_TRUE(second.replaceTarget());
    ASSERT_TRUE(first.replaceTarget());
    EXPECT_EQ(readText(target), "1");
}

// A full disk must never leave a cut-short file where the good one was.
TEST(FileTest, ReplaceContentsOnAFullDiskKeepsTheOldFile)
{
    using lirvo::testing::runProcess;
    ScratchFolder dir;
    const fs::path mountPoint = dir.path() / "small";
    const lirvo::testing::SmallTmpfs tmpfs(mountPoint, "64k");
    // Mounting needs rights that many test machines do not grant, so the test is skipped there and
    // does not fail.
    if (!tmpfs.mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here";

    const File target(mountPoint.string() + "/project.lirvo");
    // During a replacement the old file and the temporary one take up space together. 20,000 bytes
    // fit in 64 KiB with room to spare, while the 200,000 below could not fit even on an empty
    // disk.
    const std::string good(20000, 'g');
    ASSERT_TRUE(target.replaceContents(good.data(), good.size()));

    const std::string tooBig(200000, 'b');
    EXPECT_FALSE(target.replaceContents(tooBig.data(), tooBig.size()));
    EXPECT_EQ(readText(target), good);
    EXPECT_TRUE(leftoverTemporaries(mountPoint).empty());

    EXPECT_FALSE(target.appendBytes(tooBig.data(), tooBig.size())) << "a short append is reported";
}

TEST(FileTest, AppendBytesAndText)
{
    ScratchFolder dir;
    const File log = dir.file("logs/app.log");
    // The first append creates both the missing "logs" folder and the file.
    EXPECT_TRUE(log.appendText("one\n"));
    EXPECT_TRUE(log.appendBytes("two\n", 4));
    // Appending nothing succeeds and leaves the contents as they were.
    EXPECT_TRUE(log.appendText(""));
    EXPECT_EQ(readText(log), "one\ntwo\n");
    // Linux's /dev/full can be opened but reports a full disk on each write. A short text may sit
    // in a buffer until the flush, so the error can appear that late.
    if (File("/dev/full").exists()) {
        EXPECT_FALSE(File("/dev/full").appendText("lost")) << "the error of the flush is not dropped";
    }
}

// The size the limit is checked against is the file's at the time of the append, whoever wrote it.
TEST(FileTest, AppendBelowALimitRefusesOnlyAFileAlreadyLargerThanIt)
{
    ScratchFolder dir;
    // The limit is 10 and is compared with the size before the append, not after it: 10 bytes are
    // accepted and grow to 15, while 11 are refused and stay 11.
    const struct {
        std::size_t existing;
        bool refused;
    } cases[] = {{0, false}, {9, false}, {10, false}, {11, true}, {4096, true}};
    for (const auto& c : cases) {
        const File log = dir.write("limited.log", std::string(c.existing, 'x'));
        bool tooLarge = false;
        EXPECT_EQ(log.appendBytesBelow("line\n", 5, 10, tooLarge), !c.refused) << c.existing;
        EXPECT_EQ(tooLarge, c.refused) << c.existing;
        EXPECT_EQ(log.getSize(), c.existing + (c.refused ? 0 : 5)) << c.existing;
    }
    // It starts as true to show that the call resets the flag and does not merely set it on
    // refusal.
    bool tooLarge = true;
    EXPECT_TRUE(File("/dev/null").appendBytesBelow("line\n", 5, 1, tooLarge)) << "a device has no size to keep";
    EXPECT_FALSE(tooLarge);
}

TEST(FileTest, RevealSpawnsTheFileManagerThenFallsBackToTheFolder)
{
    ScratchFolder dir;
    const File item = dir.write("clip it's [1].mp4", "x");
    fs::create_directory(dir.path() / "folder");

    struct Launch { std::vector<std::string> argv; bool wait; };
    std::vector<Launch> launches;
    // The recorder's exit code for gdbus: 1 means that the file manager service failed, 0 that it
    // answered.
    int serviceAnswer = 1;
    // Records each launch and starts nothing. It captures by reference, so changing serviceAnswer
    // later changes its replies.
    const File::ProcessLauncher recorder = [&](const std::vector<std::string>& argv, bool wait) {
        launches.push_back({argv, wait});
        return argv[0] == "gdbus" ? serviceAnswer : 0;
    };

    ASSERT_TRUE(item.reveal(recorder));
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].argv[0], "gdbus");
    // reveal has to wait for this process, since its exit code decides whether the fallback runs.
    // Nothing depends on the result of xdg-open, so that one is not waited for.
    EXPECT_TRUE(launches[0].wait);
    // The path sits inside a quoted list argument, so an apostrophe left as it is would end the
    // string early; it becomes %27. Space becomes %20 and the brackets %5B and %5D.
    const std::string uri = "['file://" + dir.path().string() + "/clip%20it%27s%20%5B1%5D.mp4']";
    EXPECT_EQ(launches[0].argv[11], uri);
    EXPECT_EQ(launches[0].argv[10], "org.freedesktop.FileManager1.ShowItems");
    EXPECT_EQ(launches[1].argv, (std::vector<std::string>{"xdg-open", dir.path().string()}));
    EXPECT_FALSE(launches[1].wait);

    launches.clear();
    serviceAnswer = 0;
    // The slashes at the end are dropped before the address is built.
    ASSERT_TRUE(File(dir.path().string() + "/folder///").reveal(recorder));
    ASSERT_EQ(launches.size(), 1u) << "the service answered; no fallback";
    EXPECT_EQ(launches[0].argv[11], "['file://" + dir.path().string() + "/folder']");

    launches.clear();
    EXPECT_FALSE(dir.file("missing.mp4").reveal(recorder));
    EXPECT_FALSE(File().reveal(recorder));
    EXPECT_TRUE(launches.empty()) << "nothing is started for a missing file";

    serviceAnswer = 1;
    // revealCommands returns the commands without running them: the service call first, the
    // fallback second. Dropping trailing slashes must not turn "/" into an empty path.
    EXPECT_EQ(File::revealCommands("/", true)[1], (std::vector<std::string>{"xdg-open", "/"}));
    EXPECT_EQ(File::revealCommands("/", true)[0][11], "['file:///']") << "the root keeps its separator";
}

// The URI we hand to the file manager must read back as the same path with an independent decoder.
TEST(FileTest, RevealUriDecodesToThePathWithPython)
{
    const std::string python = lirvo::testing::python3();
    if (!lirvo::testing::programAvailable(python))
        GTEST_SKIP() << "python3 missing";
    // The path mixes a space, a non-ASCII letter, both kinds of quote, shell characters and a
    // percent sign, which must itself be encoded or decoding would alter the text after it.
    const std::string path = "/tmp/a b/ü'\"$(x)%;.txt";
    const std::string item = File::revealCommands(path, false)[0][11];
    // The argument goes in through standard input, so its quotes need no escaping in the script.
    // The script reads it as a list literal, cuts off the scheme and decodes the rest; the empty
    // line ending keeps the output equal to the path.
    const auto result = lirvo::testing::runProcess(
        {python, "-c",
         "import ast,sys,urllib.parse;u=ast.literal_eval(sys.stdin.read())[0];"
         "print(urllib.parse.unquote(u[len('file://'):]),end='')"},
        item);
    EXPECT_EQ(result.out, path);
}
