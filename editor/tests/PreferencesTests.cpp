/*
 * Checks how a Preferences record is read from JSON text, written back and applied to an Editor,
 * using scratch folders so the user's own settings stay untouched. The load tests share one table
 * of texts and expected differences, which runs under the starting locale and again under others,
 * because number and letter handling could change with it. The save tests cover the exact bytes
 * written, what happens to an unreadable file already in place, and symbolic links on the way to
 * it. The last test drives a real Editor, with environment variables pointing its settings and
 * autosaves into the scratch folder.
 */
#include "editor/Preferences.h"

#include "base/Log.h"
#include "editor/Editor.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/CommaLocale.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/ProcessReads.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace lirvo {
namespace {

// Compared byte for byte with toJsonText(), so key order, the two-space indent, the ".0" on whole
// doubles and the missing final newline all count. A new preference or a changed default has to be
// entered here too.
constexpr const char* kDefaultsText = R"({
  "autosaveMinutes": 2.0,
  "stillSeconds": 5.0,
  "transitionSeconds": 1.0,
  "gpu": null,
  "scrubAudio": true,
  "snapping": true,
  "linkedSelection": true,
  "overlapTransitions": false,
  "showDroppedFrames": true,
  "undoLevels": 200,
  "aiFontSize": 15.0,
  "mcpServer": true,
  "mcpPort": 47800,
  "language": "auto"
})";

std::string readText(const pelorin::File& file)
{
    // A failed read gives a marker that no expected text equals, so a missing file shows up as a
    // failed comparison and not as an empty string.
    const auto bytes = file.readBytes();
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

TEST(Preferences, DefaultsAreTheFixedBlockAndAMissingFileGivesThem)
{
    EXPECT_EQ(Preferences {}.toJsonText(), kDefaultsText);
    testing::ScratchFolder folder;
    EXPECT_EQ(Preferences::load(folder.file("none.json")), Preferences {});
    // Neither "sub" nor "sub/dir" exists yet, so this save also shows that save() makes the
    // missing parent folders.
    const pelorin::File saved = folder.file("sub/dir/Preferences.json");
    ASSERT_TRUE(Preferences {}.save(saved));
    EXPECT_EQ(readText(saved), kDefaultsText);
}

// Each case: the file's text and what the loaded record then differs in from the defaults.
struct LoadCase {
    const char* text;
    std::function<void(Preferences&)> expected;
};

// Runs each text through a real file and Preferences::load. The expected record starts from the
// defaults and the case changes only what should differ, so the comparison also catches a key that
// altered some other field.
void runLoadCases(const std::vector<LoadCase>& cases)
{
    testing::ScratchFolder folder;
    const pelorin::File file = folder.file("Preferences.json");
    for (const LoadCase& c : cases) {
        // appendText adds to what is there, so without the removal each case would be read with
        // the texts of the earlier ones in front of it.
        file.remove();
        file.appendText(c.text);
        Preferences expected;
        c.expected(expected);
        // The text is printed on failure because the records alone would not tell which case of
        // the table broke.
        EXPECT_EQ(Preferences::load(file), expected) << c.text;
    }
}

const std::vector<LoadCase>& loadCases()
{
    // Numbers outside a field's range go to the nearest bound: autosaveMinutes 500 becomes 120 and
    // -3 becomes 0, undoLevels 3 becomes 10. Numbers and booleans in quotes are converted, so
    // "7.5" gives 7.5, but a quoted NaN keeps the default because it has no nearest bound.
    // Language codes and key names must match in exact case. Text that does not parse as a whole
    // object gives the defaults, even for keys that stood before the break.
    static const std::vector<LoadCase> cases = {
        {R"({"autosaveMinutes": 500})", [](Preferences& p) { p.autosaveMinutes = 120; }},
        {R"({"autosaveMinutes": -3})", [](Preferences& p) { p.autosaveMinutes = 0; }},
        {R"({"autosaveMinutes": "nan"})", [](Preferences&) {}},
        {R"({"stillSeconds": "nan", "aiFontSize": "NaN"})", [](Preferences&) {}},
        {R"({"stillSeconds": "1e999"})", [](Preferences& p) { p.stillSeconds = 3600; }},
        {R"({"transitionSeconds": 0})", [](Preferences& p) { p.transitionSeconds = 0.04; }},
        {R"({"undoLevels": 3})", [](Preferences& p) { p.undoLevels = 10; }},
        {R"({"undoLevels": 50000})", [](Preferences& p) { p.undoLevels = 10000; }},
        {R"({"undoLevels": 5000000000})", [](Preferences& p) { p.undoLevels = 10000; }},
        {R"({"undoLevels": 1e19, "mcpPort": 1e300})",
         [](Preferences& p) {
             // 1e19 is above the largest signed 64-bit integer, about 9.22e18, and 1e300 is far
             // beyond it. Converting such a double to an integer is undefined in C++, so the clamp
             // has to come before the conversion.
             p.undoLevels = 10000;
             p.mcpPort = 65535;
         }},
        {R"({"undoLevels": -1e19})", [](Preferences& p) { p.undoLevels = 10; }},
        {R"({"mcpPort": -1})", [](Preferences& p) { p.mcpPort = 0; }},
        {R"({"mcpPort": 70000})", [](Preferences& p) { p.mcpPort = 65535; }},
        {R"({"stillSeconds": "7.5"})", [](Preferences& p) { p.stillSeconds = 7.5; }},
        {R"({"gpu": "yes"})", [](Preferences& p) { p.gpu = true; }},
        {R"({"gpu": true})", [](Preferences& p) { p.gpu = true; }},
        {R"({"gpu": null})", [](Preferences&) {}},
        {R"({"gpu": 0, "snapping": "TRUE", "scrubAudio": null})",
         [](Preferences& p) {
             // Zero is a definite "no", unlike null, which leaves gpu unset. For a plain boolean
             // such as scrubAudio there is no unset state, and null reads as false even though the
             // default is true.
             p.gpu = false;
             p.scrubAudio = false;
         }},
        {R"({"language": "TR"})", [](Preferences&) {}},
        {R"({"language": "de"})", [](Preferences&) {}},
        {R"({"language": "tr"})", [](Preferences& p) { p.language = "tr"; }},
        {R"({"language": "en", "Language": "tr", "GPU": false})", [](Preferences& p) { p.language = "en"; }},
        {"[1, 2]", [](Preferences&) {}},
        {R"({"gpu": false,)", [](Preferences&) {}},
        {"", [](Preferences&) {}},
        {R"({"aiFontSize": 30, "overlapTransitions": true, "mcpServer": false})",
         [](Preferences& p) {
             // 30 is over the limit of 26 for this field, while the two booleans differ from their
             // defaults, so the case shows clamped and plain values being read from the same
             // object.
             p.aiFontSize = 26;
             p.overlapTransitions = true;
             p.mcpServer = false;
         }},
    };
    return cases;
}

TEST(Preferences, ReadingClampsConvertsAndFallsBack) { runLoadCases(loadCases()); }

// Case folding and number reading must not follow the process locale (Turkish dotless i, decimal comma).
TEST(Preferences, ReadingIgnoresTheProcessLocale)
{
    // Systems spell the same locale differently, so both names are tried and the first that is
    // installed is used. With neither present this loop checks nothing and the comma locale below
    // still runs.
    for (const char* name : {"tr_TR.UTF-8", "tr_TR.utf8"})
        if (std::setlocale(LC_ALL, name) != nullptr) {
            runLoadCases(loadCases());
            // Writing matters as much as reading here: under a decimal comma a locale-aware
            // formatter would give "2,0", which is not JSON.
            EXPECT_EQ(Preferences {}.toJsonText(), kDefaultsText);
            break;
        }
    // setlocale acts on the whole process, so the Turkish setting is dropped before the comma
    // locale is put in place and does not reach later tests.
    std::setlocale(LC_ALL, "C");
    testing::CommaLocale comma;
    runLoadCases(loadCases());
    EXPECT_EQ(Preferences {}.toJsonText(), kDefaultsText);
}

TEST(Preferences, FilesThatAreNotSmallRegularFilesGiveTheDefaultsAtOnce)
{
    testing::ScratchFolder folder;
    const pelorin::File fifo = folder.file("fifo.json");
    // Opening a FIFO for reading normally blocks until some process opens it for writing, and none
    // does here. A load that simply opened the path would hang.
    ASSERT_EQ(::mkfifo(fifo.getPath().c_str(), 0600), 0);
    const pelorin::File big = folder.file("big.json");
    big.appendText(R"({"gpu": false})");
    // The file grows to 100 MiB (100 << 20 = 104857600 bytes) without that much being written. It
    // still begins with a valid object setting gpu to false, so a load that parsed only the
    // beginning would differ from the defaults and fail.
    ASSERT_EQ(::truncate(big.getPath().c_str(), 100 << 20), 0);
    // In order: the folder itself, the pipe, a device that never reaches an end, and the oversized
    // file.
    for (const pelorin::File& file : {folder.file(), fifo, pelorin::File("/dev/zero"), big}) {
        const auto started = std::chrono::steady_clock::now();
        // The byte count is taken as a difference around the load, since the process has already
        // read other things. The allowance of 1 MiB is far below the 100 MiB file.
        const long long before = testing::processReads().bytes;
        EXPECT_EQ(Preferences::load(file), Preferences {}) << file.getPath();
        // None is read through, and a pipe without a writer is not waited on.
        EXPECT_LT(testing::processReads().bytes - before, 1 << 20) << file.getPath();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << file.getPath();
    }
}

TEST(Preferences, SavedRecordsEqualPythonsIndentedDump)
{
    // The fixed seed makes the same 40 records on every run with a given standard library, so a
    // failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string texts;
    for (int i = 0; i < 40; ++i) {
        // Each value stays inside the range that loading enforces, or the read-back below would be
        // clamped and differ. At the last round, i = 39, undoLevels is 10 + 9750 = 9760, under
        // 10000, and mcpPort is 62400, under 65535.
        Preferences p;
        p.autosaveMinutes = std::round(unit(random) * 120 * 1000) / 1000;
        // Unrounded doubles need up to 17 significant digits, which tests that the writer gives
        // enough of them to read back exactly. autosaveMinutes is rounded to thousandths to cover
        // short decimals as well.
        p.stillSeconds = 0.1 + unit(random) * 3599;
        p.transitionSeconds = i % 3 == 0 ? 2.0 : 0.04 + unit(random);
        // Every third record leaves gpu unset, so null is written and read back along with true
        // and false.
        if (i % 3 != 2)
            p.gpu = i % 2 == 0;
        p.snapping = i % 3 == 0;
        p.undoLevels = 10 + i * 250;
        p.aiFontSize = 11 + unit(random) * 15;
        p.mcpPort = i * 1600;
        p.language = i % 3 == 0 ? "tr" : (i % 3 == 1 ? "en" : "auto");
        texts += p.toJsonText();
        // A zero byte cannot occur in the JSON text, so it separates the records for the script.
        // The last one also ends in a zero byte, which leaves an empty piece after the split; the
        // script drops it with [:-1].
        texts += '\0';
        // The saved text reads back to the same record.
        testing::ScratchFolder folder;
        ASSERT_TRUE(p.save(folder.file("p.json")));
        EXPECT_EQ(Preferences::load(folder.file("p.json")), p);
    }
    // Python parses each text and dumps it again with the same indent. Any difference in spacing,
    // escaping or number spelling makes the bytes unequal, for instance a double written with more
    // digits than Python's shortest form.
    const auto judged = testing::runPython(R"(
import json, sys
texts = sys.stdin.buffer.read().split(b"\0")[:-1]
bad = [t for t in texts if json.dumps(json.loads(t), indent=2).encode() != t]
print(len(texts), len(bad))
if bad: print(bad[0].decode())
)",
                                           texts);
    // The first number shows that all 40 records reached the script, so an empty input cannot pass
    // as "no bad records".
    EXPECT_EQ(judged.out, "40 0\n") << judged.err;
}

TEST(Preferences, SavingExtraKeysDropsThemAndKeepsTheOrder)
{
    testing::ScratchFolder folder;
    const pelorin::File file = folder.write("p.json", R"({"extra": 1, "language": "tr", "gpu": false})");
    // Loading ignores the unknown key, so the record has nowhere to carry it and the save writes
    // only its own keys, in the fixed order and not in that of the file.
    Preferences p = Preferences::load(file);
    ASSERT_TRUE(p.save(file));
    Preferences expected;
    expected.language = "tr";
    expected.gpu = false;
    EXPECT_EQ(readText(file), expected.toJsonText());
}

// A save that cannot finish (here the file-size limit stops it) leaves the old file whole.
TEST(Preferences, AFailedSaveLeavesTheOldFileWhole)
{
    // A file-size limit holds for the whole process and would hit whatever else the test program
    // writes, so the body runs only where this call returns true.
    if (!testing::runInOwnProcess())
        return;
    testing::ScratchFolder folder;
    const pelorin::File file = folder.file("Preferences.json");
    Preferences old;
    old.language = "tr";
    ASSERT_TRUE(old.save(file));
    // Starts as true so that only a failure reported by save() can satisfy the check after the
    // block.
    bool saved = true;
    {
        // 64 bytes is less than any full settings text, so the write is cut partway. The inner
        // block bounds the limit's lifetime.
        const testing::LoweredFileSizeLimit limit(64);
        ASSERT_TRUE(limit.active());
        Preferences changed;
        changed.undoLevels = 5000;
        saved = changed.save(file);
    }
    EXPECT_FALSE(saved) << "a cut save must report failure";
    // Writing straight into the old file would have left it shortened to the part that fitted.
    EXPECT_EQ(readText(file), old.toJsonText());
}

// The defaults that a save writes over a damaged file would leave the user nothing of its hand edits.
TEST(Preferences, AnUnreadableFileIsKeptAsideOnceBeforeASaveReplacesIt)
{
    const auto writeText = [](const std::string& path, const std::string& text) {
        pelorin::File(path).replaceContents(text.data(), text.size());
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    // These four are unreadable in different ways: broken syntax, valid JSON of the wrong shape,
    // too large to read, and not a regular file. The last two must be put aside without reading
    // their content.
    const Case cases[] = {
        {"garbage", [&](const std::string& path) { writeText(path, R"({"gpu": false,, "snapping")"); }},
        {"not an object", [&](const std::string& path) { writeText(path, "[1, 2]"); }},
        {"2 GB", [&](const std::string& path) {
             writeText(path, R"({"gpu": false})");
             // The shift is done in 64 bits because 2 << 30 is 2147483648, one more than a 32-bit
             // int can hold.
             ASSERT_EQ(::truncate(path.c_str(), std::int64_t(2) << 30), 0);
         }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    // Describes a path by inode, size and mode. A rename keeps the inode while a copy gets a new
    // one, and this works without opening the FIFO or reading 2 GB. lstat looks at a link itself
    // and not at its target.
    const auto identity = [](const std::string& path) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return std::string("nothing");
        return std::to_string(info.st_ino) + "/" + std::to_string(info.st_size) + "/" + std::to_string(info.st_mode);
    };
    for (const Case& c : cases) {
        testing::ScratchFolder folder;
        const std::string path = folder.file("Preferences.json").getPath();
        c.make(path);
        const std::string damaged = identity(path);
        Preferences changed;
        changed.undoLevels = 500;
        ASSERT_TRUE(changed.save(pelorin::File(path))) << c.what;
        EXPECT_EQ(Preferences::load(pelorin::File(path)), changed) << c.what;
        EXPECT_EQ(identity(path + ".unreadable"), damaged) << c.what << ": the very file is kept, not a copy";
        // The first save has left a readable file, so this second one has nothing to rescue and
        // must not use up another name.
        changed.undoLevels = 600;
        ASSERT_TRUE(changed.save(pelorin::File(path))) << c.what;
        EXPECT_EQ(identity(path + ".unreadable"), damaged) << c.what;
        EXPECT_EQ(identity(path + ".unreadable-2"), "nothing") << c.what << ": kept once";
    }

    // A copy kept by an earlier run keeps its name; a readable file is simply replaced.
    testing::ScratchFolder folder;
    const std::string path = folder.file("Preferences.json").getPath();
    // A link from a dotfiles folder whose file is not made yet: the save makes it, and the link stays.
    ASSERT_EQ(::symlink("dots.json", path.c_str()), 0);
    // A link whose target is missing is not an unreadable file: nothing is put aside, and the text
    // goes to dots.json beside it.
    ASSERT_TRUE(Preferences {}.save(pelorin::File(path)));
    EXPECT_EQ(Preferences::load(folder.file("dots.json")), Preferences {});
    EXPECT_EQ(identity(path + ".unreadable"), "nothing");
    // Removes the link only, so that the next write makes a regular file at this path and does not
    // go through to dots.json.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // With ".unreadable" already taken, the file holding "second" has to go to ".unreadable-2".
    // Reusing the first name would destroy the older copy.
    writeText(path + ".unreadable", "first");
    writeText(path, "second");
    ASSERT_TRUE(Preferences {}.save(pelorin::File(path)));
    EXPECT_EQ(readText(pelorin::File(path + ".unreadable")), "first");
    EXPECT_EQ(readText(pelorin::File(path + ".unreadable-2")), "second");
    ASSERT_TRUE(Preferences {}.save(pelorin::File(path)));
    EXPECT_EQ(identity(path + ".unreadable-3"), "nothing");
}

// The user's links are theirs. A dotfiles set-up is saved where its chain ends, every link kept; a chain
// that loops or leads into a missing folder is refused, logged and left as it was, never replaced by a
// file of ours; a damaged file behind a link goes aside in its own folder.
TEST(Preferences, SavesThroughTheUsersLinksAndLeavesThoseItCannotFollow)
{
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // link -> target, in the scratch folder
        const char* saved;                                       // the path given to the save
        const char* written;                                     // where the text lands; null: refused
        const char* logged = nullptr;                            // what the log says of a refusal
    };
    // Link targets are relative to the folder that holds the link. In the first case config/lirvo
    // leads to dotfiles/lirvo, and the link in there leads by ../shared to
    // dotfiles/shared/prefs.json, so both a folder and a file are reached through links.
    const Case cases[] = {
        {"dotfiles: a linked settings folder holding a link",
         {{"config/lirvo", "../dotfiles/lirvo"}, {"dotfiles/lirvo/Preferences.json", "../shared/prefs.json"}},
         "config/lirvo/Preferences.json", "dotfiles/shared/prefs.json"},
        {"a link into a folder that does not exist", {{"Preferences.json", "gone/prefs.json"}}, "Preferences.json",
         nullptr, "(No such file or directory)"},
        {"a loop of links", {{"Preferences.json", "loop.json"}, {"loop.json", "Preferences.json"}},
         "Preferences.json", nullptr, "(Too many levels of symbolic links)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScratchFolder folder;
        for (const char* made : {"config", "dotfiles/lirvo", "dotfiles/shared"})
            std::filesystem::create_directories(folder.path() / made);
        // A private file of the user's, which the save must neither lose nor open to others.
        const pelorin::File shared = folder.write("dotfiles/shared/prefs.json", "{\"undoLevels\": 7}");
        // Owner read and write only. A save that puts a new file in place would normally give it
        // the process's default mode, so the old permissions have to be carried over.
        std::filesystem::permissions(shared.getPath(), std::filesystem::perms::owner_read
                                                           | std::filesystem::perms::owner_write);
        for (const auto& [link, target] : c.links)
            std::filesystem::create_symlink(target, folder.path() / link);
        initLog(folder.file("settings.log"));
        Preferences changed;
        changed.undoLevels = 500;
        const bool saved = changed.save(folder.file(c.saved));
        // The log is closed before it is read, so the refusal's line is sure to be in the file.
        closeLog();
        for (const auto& [link, target] : c.links) {
            // Checked for refused and successful saves alike: each link must still be a link and
            // still hold its original target text, not a resolved path.
            EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / link)) << link;
            EXPECT_EQ(std::filesystem::read_symlink(folder.path() / link).string(), target) << link;
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "Preferences.json.unreadable"));
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "gone"));
        if (c.written == nullptr) {
            EXPECT_FALSE(saved);
            // In the refused cases no link leads to this file, so its text must be exactly what
            // was written above.
            EXPECT_EQ(readText(shared), "{\"undoLevels\": 7}");
            const std::string log = readText(folder.file("settings.log"));
            // The message names the path the caller gave, not the place where the chain broke,
            // followed by the system's error text.
            EXPECT_NE(log.find("Settings: could not write " + folder.file(c.saved).getPath() + " " + c.logged),
                      std::string::npos)
                << log;
            continue;
        }
        ASSERT_TRUE(saved);
        EXPECT_EQ(Preferences::load(folder.file(c.written)), changed);
        // The mode is read at the end of the chain, where the new text landed.
        EXPECT_EQ(std::filesystem::status(folder.path() / c.written).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }

    // A damaged file behind a link goes aside beside itself; the link stays and is written through.
    testing::ScratchFolder folder;
    const pelorin::File damaged = folder.write("dotfiles/prefs.json", "{\"undoLevels\": 7,,");
    std::filesystem::create_symlink("dotfiles/prefs.json", folder.path() / "Preferences.json");
    ASSERT_TRUE(Preferences {}.save(folder.file("Preferences.json")));
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path() / "Preferences.json"));
    // The name comes from the link's target and not from the link, so the old text stays in the
    // folder where the user keeps the real file.
    EXPECT_EQ(readText(folder.file("dotfiles/prefs.json.unreadable")), "{\"undoLevels\": 7,,");
    EXPECT_EQ(readText(damaged), kDefaultsText);
}

// Gives an Editor settings and autosave paths inside a scratch folder. The variables are set
// before a test body builds its Editor and cleared in TearDown, which runs before the folder
// member is destroyed.
class PreferencesEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Makes the test's thread the message thread before any Editor exists.
        pelorin::MessageLoop::instance().setMessageThread();
        ::setenv("LIRVO_PREFS_FILE", folder.file("Preferences.json").getPath().c_str(), 1);
        ::setenv("LIRVO_AUTOSAVE_DIR", folder.file("Autosave").getPath().c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("LIRVO_PREFS_FILE");
        ::unsetenv("LIRVO_AUTOSAVE_DIR");
    }
    testing::ScratchFolder folder;
};

TEST_F(PreferencesEditorTest, ApplyingAndBuildingFromTheEditor)
{
    EXPECT_EQ(preferencesPath(), folder.file("Preferences.json"));
    Editor editor;
    // Counts calls of the callback, to show that applyTo compares the MCP fields with the editor's
    // current ones and reports a change once for each call.
    int restarts = 0;
    editor.onMcpSettingsChanged = [&restarts] { ++restarts; };

    Preferences p;
    p.autosaveMinutes = 1.5;
    p.stillSeconds = 7.5;
    p.undoLevels = 300;
    p.overlapTransitions = true;
    p.applyTo(editor);
    EXPECT_EQ(restarts, 0) << "unchanged MCP settings restart nothing";
    // The record holds minutes and the editor seconds: 1.5 * 60 = 90.
    EXPECT_DOUBLE_EQ(editor.autosaveSeconds, 90.0);
    EXPECT_DOUBLE_EQ(editor.stillSeconds, 7.5);
    EXPECT_EQ(editor.undoLevels, 300);
    EXPECT_TRUE(editor.overlapTransitions);

    p.mcpPort = 47801;
    p.applyTo(editor);
    EXPECT_EQ(restarts, 1);
    p.mcpServer = false;
    p.mcpPort = 47802;
    p.applyTo(editor);
    EXPECT_EQ(restarts, 2) << "both changing at once is one restart";

    // Unset, the engine is the machine's default; a choice either way is the user's.
    EXPECT_EQ(editor.gpuPreferred, std::nullopt);
    // gpuPreferred keeps the user's choice, including "none made", while useGpu is the engine that
    // results from it. Keeping them apart lets the record be built again later without turning a
    // machine default into a choice.
    EXPECT_EQ(editor.useGpu, Editor::gpuByDefault());
    p.gpu = true;
    p.applyTo(editor);
    EXPECT_EQ(editor.gpuPreferred, true);
    // Compared with gpuAvailable() and not with true, so the test also holds on a machine without
    // a usable GPU.
    EXPECT_EQ(editor.useGpu, Editor::gpuAvailable()) << "a chosen GPU is used even where it is not the default";
    p.gpu = false;
    p.applyTo(editor);
    EXPECT_EQ(editor.gpuPreferred, false);
    EXPECT_FALSE(editor.useGpu);

    // The language is the file's, not the editor's.
    folder.write("Preferences.json", R"({"language": "tr"})");
    // fromEditor takes most values from the editor but reads the language from the settings file,
    // since the editor has no such field to give back. A save built this way therefore keeps the
    // language the user set.
    const Preferences built = Preferences::fromEditor(editor);
    EXPECT_EQ(built.language, "tr");
    EXPECT_DOUBLE_EQ(built.autosaveMinutes, 1.5);
    EXPECT_EQ(built.gpu, false);
    EXPECT_EQ(built.mcpPort, 47802);
    EXPECT_FALSE(built.mcpServer);
    folder.file("Preferences.json").remove();
    // With the file gone, the language falls back to its default.
    EXPECT_EQ(Preferences::fromEditor(editor).language, "auto");
}

} // namespace
} // namespace lirvo
