/*
 * Saves projects to disk, opens them again and checks what a failed save or read reports and
 * leaves behind. The fixture gives each test an empty folder, and most tests end by listing it, so
 * that a leftover or a lost file shows. Errors are mostly compared in full, path and reason
 * included. Conditions that would affect the whole test program, such as a size limit, a mount or
 * another user, are set up in a separate process. The last two tests need no folder: they compare
 * the compact JSON texts with the project file and pass errors through a translation table.
 */
#include "model/io/ProjectFile.h"
#include "model/io/ProjectFileSequence.h"
#include "model/io/Translate.h"
#include "pelorin/core/File.h"
#include "pelorin/core/Json.h"
#include "pelorin/core/JsonTree.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using pelorin::File;

// A fresh folder per test, removed afterwards.
class ProjectFileOnDisk : public ::testing::Test {
protected:
    // Lists the direct children, files and folders alike. They are sorted because the order a
    // folder is read in is not defined and the tests compare whole lists.
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        for (const File& child : folder_.findChildFiles(File::findFiles | File::findDirectories, false, ""))
            list.push_back(child.getFileName());
        std::sort(list.begin(), list.end());
        return list;
    }

    static std::string contents(const File& file)
    {
        const auto bytes = file.readBytes();
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
    }

    // Two projects made here differ only in the sequence name, which is how a test tells which
    // save it is reading.
    static Project project(const char* name)
    {
        Project p;
        p.sequence = makeDefaultSequence();
        p.sequence.name = name;
        return p;
    }

    // Must stay declared before folder_, which is initialised from it; members are initialised in
    // the order of their declaration.
    lirvo::testing::ScratchFolder scratch_;
    File folder_ = scratch_.file();
};

TEST_F(ProjectFileOnDisk, SaveReplacesTheTargetAndLeavesNoTemporaryFile)
{
    const File target = folder_.getChild("a.lirvo");
    // The first save creates the target, so that the second has a file to replace.
    ASSERT_FALSE(writeProjectFile(target, project("first")).has_value());
    const std::optional<std::string> error = writeProjectFile(target, project("second"));
    ASSERT_FALSE(error.has_value()) << *error;
    EXPECT_EQ(names(), std::vector<std::string>{"a.lirvo"});
    const std::string text = contents(target);
    EXPECT_EQ(text, projectToJson(project("second")));
    EXPECT_TRUE(text.ends_with('}'));

    const projectfile::ReadResult<Project> read = readProjectFile(target);
    ASSERT_TRUE(read.ok()) << read.error;
    EXPECT_EQ(*read.value, project("second"));
}

TEST_F(ProjectFileOnDisk, SaveIntoAMissingFolderFailsAndCreatesNothing)
{
    const File target = folder_.getChild("missing/a.lirvo");
    // The folder is not created on the way; the listing below would show it.
    EXPECT_EQ(writeProjectFile(target, project("x")),
              "Could not write file: " + target.getPath() + " (the folder does not exist)");
    EXPECT_TRUE(names().empty());
}

// Saving onto a link (a project opened through one, Save As onto one) saves into the file it names, which
// the next open reads; the link stays. A link into a folder that does not exist is refused with that reason.
TEST_F(ProjectFileOnDisk, SaveThroughALinkWritesTheFileItNames)
{
    ASSERT_EQ(folder_.getChild("work").createFolders(), std::nullopt);
    const File real = folder_.getChild("work/film.lirvo");
    ASSERT_FALSE(writeProjectFile(real, project("old")).has_value());
    const File link = folder_.getChild("film.lirvo");
    // The link holds a relative path, which counts from the folder the link is in and not from the
    // working directory of the test.
    ASSERT_EQ(::symlink("work/film.lirvo", link.getPath().c_str()), 0);
    ASSERT_EQ(writeProjectFile(link, project("new")), std::nullopt);
    EXPECT_EQ(*readProjectFile(real).value, project("new"));
    struct stat info {};
    // lstat looks at the link itself. stat would follow it and see a regular file whether or not
    // the link had been replaced.
    ASSERT_EQ(::lstat(link.getPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ(names(), (std::vector<std::string> {"film.lirvo", "work"}));

    const File dangling = folder_.getChild("elsewhere.lirvo");
    ASSERT_EQ(::symlink("gone/film.lirvo", dangling.getPath().c_str()), 0);
    // The message names the path the caller passed, not the one the link leads to.
    EXPECT_EQ(writeProjectFile(dangling, project("x")),
              "Could not write file: " + dangling.getPath() + " (the folder does not exist)");
}

// A save that cannot be completed must never leave a truncated project in place of the good one.
TEST_F(ProjectFileOnDisk, FailedWriteKeepsTheOldFile)
{
    // The size limit holds for a whole process, so the rest runs only where runInOwnProcess
    // returns true.
    if (!testing::runInOwnProcess())
        return;
    const File target = folder_.getChild("a.lirvo");
    ASSERT_FALSE(writeProjectFile(target, project("good")).has_value());
    // Kept as bytes, so that the check after the failed save does not depend on the reader.
    const std::string good = contents(target);

    // Writes past 256 bytes fail with EFBIG instead of raising the signal.
    std::optional<std::string> error;
    {
        const testing::LoweredFileSizeLimit limit(256);
        // Without the limit in force the save would go through and the checks below would fail for
        // the wrong reason.
        ASSERT_TRUE(limit.active());
        error = writeProjectFile(target, project("longer than the limit allows"));
    }

    EXPECT_EQ(error, "Could not write file: " + target.getPath()
                         + " (the file would pass this program's file-size limit of 256 bytes (ulimit -f))");
    EXPECT_EQ(contents(target), good);
    EXPECT_EQ(names(), std::vector<std::string>{"a.lirvo"});
}

// Save As onto a pipe or a device would put a regular file in its place, and the project would read as saved.
TEST_F(ProjectFileOnDisk, WhatIsNotARegularFileIsRefusedAndLeftInPlace)
{
    const File fifo = folder_.getChild("pipe.lirvo");
    ASSERT_EQ(::mkfifo(fifo.getPath().c_str(), 0600), 0);
    const File link = folder_.getChild("link.lirvo");
    // The second target is a link to the pipe, so the refusal has to look at what a link leads to
    // as well.
    ASSERT_EQ(::symlink(fifo.getPath().c_str(), link.getPath().c_str()), 0);
    // No device among them: a writer without this refusal, run as root, would replace it.
    for (const File& target : {fifo, link}) {
        // Opening a pipe for writing waits until something reads from it, and nothing does here. A
        // save that tried would hang, not fail.
        EXPECT_EQ(writeProjectFile(target, project("x")), "Not a regular file: " + target.getPath());
        struct stat info {};
        // stat follows the link, so both rounds check that the pipe is still there; the link
        // itself is checked after the loop.
        ASSERT_EQ(::stat(target.getPath().c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << target.getPath();
    }
    struct stat linkInfo {};
    ASSERT_EQ(::lstat(link.getPath().c_str(), &linkInfo), 0);
    EXPECT_TRUE(S_ISLNK(linkInfo.st_mode)) << "the link itself stays";
    EXPECT_EQ(names(), (std::vector<std::string> {"link.lirvo", "pipe.lirvo"}));
}

// Runs `attempt` in a child process (which may change its mounts or drop its rights there) and returns what
// it reported; none when the child could not set itself up.
std::optional<std::string> inChild(const std::function<std::optional<std::string>()>& attempt)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return std::nullopt;
    // A failed fork takes the parent's path below: nothing is ever written to the pipe, the text
    // stays empty and the result is none.
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        const std::optional<std::string> said = attempt();
        // The first character separates the outcomes: "+" comes before a report, even an empty
        // one, and "-" means the attempt returned none.
        const std::string text = said ? "+" + *said : "-";
        // A short or failed write is left for the parent to see as missing text. The child then
        // leaves through _exit, which skips exit handlers and does not flush output buffers copied
        // from the parent a second time.
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[512];
    // The loop ends when every write end is closed, which is why the parent closed its own first.
    // It reads before it waits: a child with more text than the pipe holds could not exit until
    // someone read it.
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(got));
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    // A child that died before reporting leaves an empty text, which counts as none too.
    if (text.empty() || text[0] != '+')
        return std::nullopt;
    return text.substr(1);
}

// "Could not write file" alone does not tell a folder the user may not write to from a disk that is full.
TEST_F(ProjectFileOnDisk, AFailedWriteSaysWhy)
{
    // The 400 names take about 23 KB together, more than the disk of 16 KiB below can hold.
    Project large = project("large");
    for (int i = 0; i < 400; ++i)
        large.bins.push_back("bin number " + std::to_string(i) + " with a name long enough to fill a small disk");
    const File target = folder_.getChild("mount/a.lirvo");
    ASSERT_FALSE(target.getParent().createFolders().has_value());
    // Another user has to pass through this folder to reach the target in the second part.
    ASSERT_EQ(::chmod(folder_.getPath().c_str(), 0755), 0);

    // Making the mounts private keeps the small disk from showing up outside the child. Without
    // the rights for this the child returns none, and this half of the test is skipped.
    const std::optional<std::string> full = inChild([&]() -> std::optional<std::string> {
        // A disk of 16 KiB, in a mount namespace of the child's own.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", target.getParent().getPath().c_str(), "tmpfs", 0, "size=16k") != 0)
            return std::nullopt;
        // A save that succeeds against expectation returns "saved", which fails the comparison.
        // None would pass for a child that could not set itself up.
        return writeProjectFile(target, large).value_or("saved");
    });
    if (full) {
        EXPECT_EQ(*full, "Could not write file: " + target.getPath() + " (no space left on the disk)");
    }

    // Without the write permission no new file can be created in the folder.
    ASSERT_EQ(::chmod(target.getParent().getPath().c_str(), 0555), 0);
    // The group is changed before the user, because a process that has given up the superuser may
    // no longer change its group.
    const std::optional<std::string> refused = inChild([&]() -> std::optional<std::string> {
        // The superuser may write anywhere: the attempt is made as nobody.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::nullopt;
        return writeProjectFile(target, large).value_or("saved");
    });
    // Restored before the result is checked, since a failed ASSERT leaves the test at once and the
    // folder still has to be removed.
    ASSERT_EQ(::chmod(target.getParent().getPath().c_str(), 0755), 0);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, "Could not write file: " + target.getPath() + " (permission denied)");
    EXPECT_FALSE(target.exists());
    // Skipping comes last, so the permission half is checked even where the small disk could not
    // be mounted.
    if (!full)
        GTEST_SKIP() << "no mount namespace for a full disk here";
}

TEST_F(ProjectFileOnDisk, FailedRenameReportsThePathAndTheSystemReason)
{
    // A folder with content in the target's place cannot be replaced by a file.
    const File target = folder_.getChild("a.lirvo");
    // The folder inside makes the target non-empty, and it must still be there afterwards.
    ASSERT_FALSE(target.getChild("keep").createFolders().has_value());
    int failure = 0;
    // The optional third argument receives the system's error number beside the readable message.
    const std::optional<std::string> error = writeProjectFile(target, project("x"), &failure);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, "Could not write file: " + target.getPath() + " (is a directory)");
    EXPECT_EQ(failure, EISDIR);
    EXPECT_TRUE(target.getChild("keep").isFolder());
    EXPECT_EQ(names(), std::vector<std::string>{"a.lirvo"});
}

TEST_F(ProjectFileOnDisk, ReadingFiles)
{
    const std::string document = projectToJson(project("read"));
    struct Case {
        const char* name;
        std::string bytes;
        std::string error; // empty: read; ends in ": ": a prefix
    };
    // A byte order mark in front and white space behind the document are accepted. For a broken
    // file only the start of the message is compared, as the rest depends on what the parser
    // found.
    const Case cases[] = {
        {"plain.lirvo", document, ""},
        {"bom.lirvo", "\xEF\xBB\xBF" + document, ""},
        {"trailing.lirvo", document + "\n  \n", ""},
        {"empty.lirvo", "", "Could not read JSON: "},
        {"text.lirvo", "hello", "Could not read JSON: "},
    };
    for (const Case& c : cases) {
        const File file = folder_.getChild(c.name);
        ASSERT_TRUE(file.replaceContents(c.bytes.data(), c.bytes.size()));
        const projectfile::ReadResult<Project> read = readProjectFile(file);
        if (c.error.empty()) {
            ASSERT_TRUE(read.ok()) << c.name << ": " << read.error;
            EXPECT_EQ(read.value->sequence.name, "read");
        } else {
            EXPECT_FALSE(read.ok()) << c.name;
            EXPECT_TRUE(read.error.starts_with(c.error)) << c.name << ": " << read.error;
        }
    }
    // A missing file and a folder give the same message, so a caller cannot tell them apart by the
    // text.
    for (const File& unreadable : {folder_.getChild("none.lirvo"), folder_}) {
        const projectfile::ReadResult<Project> read = readProjectFile(unreadable);
        EXPECT_EQ(read.error, "Could not open file: " + unreadable.getPath());
    }
}

TEST(ProjectFileCompactTexts, ClipAndSequenceTexts)
{
    Clip clip;
    clip.id = 5;
    clip.media = 2;
    EXPECT_EQ(clipJson(clip), R"({"id":5,"kind":"video","media":2,"name":"","start":0,"dur":0,"in":0.0,"speed":1.0,)"
                              R"("srcLen":0.0,"link":0,"enabled":true,"colour":4280312000,"effects":[]})");
    // Changing the colour alone has to change the text, so two clips that differ in it cannot pass
    // for equal by their texts.
    Clip recoloured = clip;
    recoloured.colour = 0xFF112233;
    EXPECT_NE(clipJson(recoloured), clipJson(clip));

    // The compact text is the project file's clip object without its whitespace.
    Project project;
    project.sequence = makeDefaultSequence();
    project.sequence.name = "Main";
    Clip title = project.sequence.newClip(ClipKind::text);
    title.dur = 30;
    // The title has letters outside ASCII and a line break, so both have to survive the writing
    // and parsing below.
    title.text.text = "Başlık\nalt";
    project.sequence.video[0].clips.push_back(title);
    const std::string text = projectToJson(project);
    const pelorin::JsonTree document = pelorin::JsonTree::parse(text);
    const pelorin::JsonValue stored = document.root().get("sequence").get("video").at(0).get("clips").at(0);
    // The stored clip is parsed and written again without layout, so equality also shows that
    // numbers keep their form, such as 1.0, and members their order.
    EXPECT_EQ(pelorin::toJson(stored.toVar()), clipJson(title));
    EXPECT_EQ(pelorin::toJson(document.root().get("sequence").toVar()), sequenceJson(project.sequence));
    // This works because no string in the project contains a space, and JSON writes the line break
    // in the title as a backslash and an n.
    EXPECT_EQ(sequenceJson(project.sequence).find_first_of(" \n"), std::string::npos);
}

TEST(ProjectFileTranslation, ErrorsPassThroughTheInstalledTable)
{
    // Static because the table is installed by address and has to outlive every lookup made
    // through it.
    static const TranslationTable turkish = {
        {"Not a Lirvo project file", "Lirvo proje dosyası değil"},
        {"Could not read JSON: {}", "JSON okunamadı: {}"},
    };
    setTranslationTable(&turkish);
    EXPECT_EQ(parseProject("[]").error, "Lirvo proje dosyası değil");
    EXPECT_TRUE(parseProject("").error.starts_with("JSON okunamadı: "));
    // This message has no entry in the table and comes through unchanged.
    EXPECT_EQ(parseProject(R"({"app": "Lirvo"})").error, "Invalid sequence settings");
    // The installed table is shared by the whole process, so it is taken out again before other
    // tests compare English messages.
    setTranslationTable(nullptr);
    EXPECT_EQ(parseProject("[]").error, "Not a Lirvo project file");

    EXPECT_EQ(tr(nullptr), nullptr);
    EXPECT_EQ(trFormat("line {}: could not read timestamp", 12), "line 12: could not read timestamp");
    // Doubled braces become single ones, "{}" takes the argument, and a lone brace at the end
    // stays. The "{}" inside the argument is not filled in again.
    EXPECT_EQ(trFormat("{{x}} {} {", "a{}b"), "{x} a{}b {");
}

} // namespace
} // namespace lirvo
