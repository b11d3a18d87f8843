/*
 * Checks how pressed keys are matched to commands: the built-in command table, the lookups and
 * edits of a ShortcutMap, and the JSON file it is loaded from and saved to. The map's bindings
 * hold a key text for each rebound command, with an empty text for one that has no key;
 * toDefaultKey turns a pressed key into the default key of the command it now runs. A long random
 * test records its edits and answers as a text trace and lets a Python model check them. The file
 * tests cover unusable input, replacing a broken file, links and failing saves.
 */
#include <fmt/format.h>
#include "ui/widgets/ShortcutMap.h"

#include "base/UserFolders.h"
#include "testsupport/Process.h"
#include "testsupport/ProcessReads.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>

namespace lirvo {
namespace {

using pelorin::KeyPress;
using pelorin::ModifierKeys;

KeyPress key(std::string_view description) { return KeyPress::fromDescription(description); }

// An empty answer means that the pressed key runs nothing, so it gets a text of its own.
std::string describe(const std::optional<KeyPress>& k) { return k ? k->getTextDescription() : "<none>"; }

void writeFile(const std::filesystem::path& path, std::string_view text)
{
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // a caller loads it. A previous file is overwritten.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ShortcutTable, idsKeysAndCategories)
{
    const auto commands = ShortcutMap::commands();
    // Stops the test on a wrong count, since entries 0 and 61 are indexed below. The category
    // counts further down add up to the same 94.
    ASSERT_EQ(commands.size(), 94u);
    std::set<std::string_view> ids;
    std::map<std::pair<int, int>, std::string_view> keys;
    std::map<std::string_view, int> perCategory;
    for (const auto& command : commands) {
        // insert reports false for an id that is already in the set, which catches duplicates.
        EXPECT_TRUE(ids.insert(command.id).second) << command.id;
        const KeyPress k = key(command.defaultKey);
        EXPECT_TRUE(k.isValid()) << command.id;
        // The default key has to be spelled just as KeyPress prints it, because texts taken from
        // the table are compared with printed descriptions.
        EXPECT_EQ(k.getTextDescription(), command.defaultKey) << command.id;
        // Keys are compared in normalised form, so two commands whose keys differ only in what
        // normalising removes still count as a clash.
        const KeyPress n = ShortcutMap::normalised(k);
        const auto [other, fresh] = keys.emplace(std::pair {n.getKeyCode(), n.getModifiers().getRawFlags()}, command.id);
        EXPECT_TRUE(fresh) << command.id << " has the key of " << other->second;
        ++perCategory[ShortcutMap::categoryOf(command.id)];
    }
    const std::vector<std::string_view> order(ShortcutMap::categories().begin(), ShortcutMap::categories().end());
    EXPECT_EQ(order, (std::vector<std::string_view> {"Playback", "Navigation", "Marking", "Editing", "Tools", "View", "File"}));
    EXPECT_EQ(perCategory, (std::map<std::string_view, int> {{"Editing", 35}, {"Tools", 14}, {"View", 12}, {"Navigation", 11},
                                                              {"Playback", 8}, {"Marking", 8}, {"File", 6}}));
    EXPECT_EQ(ShortcutMap::categoryOf("rippleDelete"), "Editing");
    EXPECT_EQ(ShortcutMap::categoryOf("matchFrame"), "Navigation");
    // An id that is not in the table falls into Editing instead of giving an empty category.
    EXPECT_EQ(ShortcutMap::categoryOf("noSuchCommand"), "Editing");
    EXPECT_EQ(commands[0].label, "Play / Stop");
    EXPECT_EQ(commands[61].defaultKey, "\\");
}

struct Scratch {
    testing::ScratchFolder folder;
    std::filesystem::path file(const std::string& name) const { return folder.path() / name; }
};

// Thousands of saves, each flushed to disk, would spend most of the test waiting for a shared disk:
// the model test saves in memory where the system has a memory file system.
struct MemoryScratch {
    std::filesystem::path folder;
    MemoryScratch()
    {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                                   : std::filesystem::temp_directory_path();
        // The random number keeps test runs on the same machine from sharing a folder.
        folder = base / fmt::format("lirvo-shortcut-model-{}", std::random_device {}());
        std::filesystem::create_directories(folder);
    }
    ~MemoryScratch()
    {
        // With an error_code remove_all reports a failed removal there instead of throwing, and a
        // destructor must not throw.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

// What the main window's key handling gets for a pressed key, after a given file was loaded.
TEST(ShortcutMapKeys, rebindingsFromAFile)
{
    struct Case {
        // The text of the file, not its name.
        std::string file;
        // The key pressed and the description of what toDefaultKey returns for it.
        std::vector<std::pair<std::string, std::string>> pressedAndRun;
    };
    // With play moved to P, pressing P answers space, play's default key, while space itself now
    // runs nothing. A key that no command holds passes through, as X does. Entries with an unknown
    // id, a number or words that name no key are skipped and leave the others in force: in the
    // fourth case play stays on space while undo moves to cmd + Y.
    const Case cases[] {
        {R"({"play": "P"})", {{"P", "space"}, {"space", "<none>"}, {"shift + P", "shift + P"}}},
        {R"({"play": ""})", {{"space", "<none>"}, {"P", "P"}}},
        {R"({"play": "space", "noSuchCommand": "X"})", {{"space", "space"}, {"X", "X"}}},
        {R"({"play": 5, "undo": "cmd + Y"})", {{"space", "space"}, {"cmd + Y", "ctrl + Z"}, {"cmd + Z", "<none>"}}},
        {R"({"play": "no such key words"})", {{"space", "space"}}},
        {"", {{"space", "space"}, {"ctrl + z", "ctrl + Z"}}},
    };
    Scratch scratch;
    for (const Case& c : cases) {
        writeFile(scratch.file("Shortcuts.json"), c.file);
        // A new map for each case, so that no binding carries over; the file is simply
        // overwritten.
        ShortcutMap map;
        map.load(scratch.file("Shortcuts.json").string());
        for (const auto& [pressed, run] : c.pressedAndRun)
            EXPECT_EQ(describe(map.toDefaultKey(key(pressed))), run) << c.file << " pressing " << pressed;
    }
    ShortcutMap map;
    map.bindings.set("undo", "cmd + Y");
    // A key as the window reports it: a lower-case letter with Ctrl, a held mouse button, a typed character.
    const KeyPress fromWindow('y', ModifierKeys(ModifierKeys::ctrlModifier | ModifierKeys::leftButtonModifier), 'y');
    // Neither the lower-case letter nor the held mouse button may prevent the match with cmd + Y.
    EXPECT_EQ(describe(map.toDefaultKey(fromWindow)), "ctrl + Z");
    // Undo has left Ctrl+Z, so that key is free.
    EXPECT_EQ(map.findConflict(KeyPress('z', ModifierKeys(ModifierKeys::ctrlModifier)), ""), "");
    EXPECT_EQ(map.findConflict(key("cmd + Y"), ""), "undo");
    // The second argument names a command to leave out, so a command does not conflict with its
    // own key.
    EXPECT_EQ(map.findConflict(key("cmd + Y"), "undo"), "");
    map.bindings.erase("undo"); // the editor's reset of one command acts on the bindings directly
    EXPECT_EQ(map.toDefaultKey(fromWindow), fromWindow) << "without bindings the key passes unchanged";
    // With the binding gone, undo holds its default key again.
    EXPECT_EQ(map.findConflict(KeyPress('z', ModifierKeys(ModifierKeys::ctrlModifier)), ""), "undo");
}

TEST(ShortcutMapKeys, assignTakesTheKeyFromItsHolder)
{
    ShortcutMap map;
    // assign returns the id of the command that held the key, or an empty text if none did. That
    // command is left without a key; it does not fall back to its default.
    EXPECT_EQ(map.assign("play", key("shift + T")), "trimMode");
    EXPECT_EQ(map.keyFor("trimMode"), "");
    EXPECT_EQ(map.keyFor("play"), "shift + T");
    EXPECT_EQ(map.commandUsing(key("shift + T"), ""), "play");
    // Giving a command its default key removes its entry from the bindings. trimMode does not get
    // shift + T back: its empty entry stays until it is changed itself.
    EXPECT_EQ(map.assign("play", key("space")), "");
    EXPECT_FALSE(map.bindings.contains("play")) << "back at its default";
    EXPECT_TRUE(map.bindings.contains("trimMode"));
    EXPECT_EQ(map.assign("undo", KeyPress('y', ModifierKeys(ModifierKeys::ctrlModifier))), "");
    EXPECT_EQ(map.keyFor("undo"), "ctrl + Y") << "stored as the normalised key's description";
    // An unknown id gives the same empty text as a command without a key.
    EXPECT_EQ(map.keyFor("noSuchCommand"), "");
}

// Seeded sequences of edits and questions, each answer checked by an independent python model of the
// same algorithms; every save is read back and compared with what json would write.
TEST(ShortcutMapKeys, randomSequencesAgreeWithAPythonModel)
{
    const MemoryScratch scratch;
    const std::string path = (scratch.folder / "Shortcuts.json").string();
    // The default keys of the table plus some others. Drawing from a small pool makes edits
    // collide often, which is where keys change hands.
    std::vector<std::string> pool;
    for (const auto& command : ShortcutMap::commands())
        pool.emplace_back(command.defaultKey);
    for (const char* extra : {"F5", "F12", "cmd + F", "alt + shift + Q", "control + z", "ctrl + shift + 1", "7", "tab",
                              "page down", "shift + F2", "cmd + alt + shift + P", "escape", "backspace", "insert"})
        pool.emplace_back(extra);
    std::vector<std::string> ids;
    for (const auto& command : ShortcutMap::commands())
        ids.emplace_back(command.id);

    // One line per step with fields parted by tabs: the operation, its arguments, then the answer
    // after "=> ". The command table comes first, so the model works from the same ids and default
    // keys.
    std::string trace;
    for (const auto& command : ShortcutMap::commands())
        trace += fmt::format("command\t{}\t{}\n", command.id, command.defaultKey);
    // A fixed seed repeats the same run with a given standard library; the distributions may give
    // other numbers with another one.
    std::mt19937 random(20261228);
    // The list must not be empty: size() - 1 would wrap around to the largest index.
    const auto pick = [&random](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    // Two hex digits per byte, "{" becoming 7b, so that line breaks and tabs inside a file cannot
    // split a trace line.
    const auto hex = [](std::string_view bytes) {
        std::string out;
        for (unsigned char b : bytes)
            out += fmt::format("{:02x}", b);
        return out;
    };
    // Writes the bindings in their own order and without spaces. A lone backslash is the one key
    // text escaped here; the comma is left out while out still holds just the opening brace.
    const auto bindingsJson = [](const ShortcutMap& map) {
        std::string out = "{";
        for (const auto& [id, k] : map.bindings) {
            if (out.size() > 1)
                out += ",";
            out += "\"" + id + "\":\"" + (k == "\\" ? "\\\\" : k) + "\"";
        }
        return out + "}";
    };
    for (int sequence = 0; sequence < 2000; ++sequence) {
        ShortcutMap map;
        // Tells the model to start over with an empty map, like the one made above.
        trace += "fresh\t=> \n";
        const int steps = std::uniform_int_distribution<int>(1, 12)(random);
        for (int step = 0; step < steps; ++step) {
            // Ten equal chances: three for assign, two for a default-key lookup and one for each
            // of the other five operations.
            const int op = std::uniform_int_distribution<int>(0, 9)(random);
            if (op <= 2) {
                const std::string id = pick(ids), k = pick(pool);
                // The call that changes the map sits inside the format arguments, so the line
                // records the answer of that very edit.
                trace += fmt::format("assign\t{}\t{}\t=> {}\n", id, k, map.assign(id, key(k)));
            } else if (op == 3) {
                const std::string id = pick(ids);
                map.bindings.erase(id);
                trace += fmt::format("remove\t{}\t=> \n", id);
            } else if (op <= 5) {
                const std::string k = pick(pool);
                trace += fmt::format("default\t{}\t=> {}\n", k, describe(map.toDefaultKey(key(k))));
            } else if (op == 6) {
                // About half of the questions leave no command out.
                const std::string k = pick(pool), ignored = random() % 2 ? pick(ids) : "";
                trace += fmt::format("conflict\t{}\t{}\t=> {}\n", k, ignored, map.findConflict(key(k), ignored));
            } else if (op == 7) {
                const std::string id = pick(ids);
                trace += fmt::format("keyfor\t{}\t=> {}\n", id, map.keyFor(id));
            } else if (op == 8) {
                ASSERT_TRUE(map.save(path));
                // The bytes on disk go into the trace, so the model checks the layout of the file
                // as well as its content.
                trace += fmt::format("saved\t=> {}\n", hex(readFile(path)));
                ShortcutMap reloaded;
                reloaded.load(path);
                // Commands without a key have to survive the round trip too, as entries with an
                // empty text.
                ASSERT_EQ(reloaded.bindings, map.bindings);
            } else {
                // A file a user edited by hand: known and unknown ids, texts, numbers and key-less words.
                std::string json = "{";
                const int members = std::uniform_int_distribution<int>(0, 6)(random);
                for (int m = 0; m < members; ++m) {
                    if (m > 0)
                        json += ", ";
                    // Kinds 0 to 2 give a known id a number, an empty text or words that name no
                    // key; 3 gives it a key, and 4 gives a key to an unknown id.
                    const int kind = int(random() % 5);
                    // Known ids are drawn independently, so one file can name the same command
                    // twice.
                    const std::string id = kind == 4 ? "unknown" + std::to_string(m) : pick(ids);
                    const std::string k = pick(pool);
                    json += "\"" + id + "\": "
                            + (kind == 0   ? "12"
                               : kind == 1 ? "\"\""
                               : kind == 2 ? "\"nothing here\""
                                           : "\"" + (k == "\\" ? std::string("\\\\") : k) + "\"");
                }
                json += "}";
                writeFile(path, json);
                // Loads into a map that may hold bindings from earlier steps, so the answer also
                // shows what becomes of those.
                map.load(path);
                trace += fmt::format("load\t{}\t=> {}\n", hex(json), hex(bindingsJson(map)));
            }
        }
    }
    const auto result = testing::runProcess({testing::python3(), std::string(UI_WIDGETS_TESTS_DIR) + "/shortcut_model.py"}, trace);
    // Checked first, with the script's error output as the message, because its normal output says
    // little if it stopped early.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("ok ")) << result.out;
}

TEST(ShortcutMapFile, unusableFilesGiveTheDefaultsQuickly)
{
    Scratch scratch;
    const auto fifo = scratch.file("fifo.json");
    // Opening a pipe for reading normally blocks until a writer comes, and this one never gets a
    // writer.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto huge = scratch.file("huge.json");
    {
        // The block closes the stream, so its buffered text is written before the file is resized.
        std::ofstream out(huge, std::ios::binary);
        out << R"({"play": "P"})";
    }
    // Grows the file to 104857600 bytes, with zeros after the text. The start is a valid binding,
    // so a loader that took just the beginning would wrongly bind play to P.
    std::filesystem::resize_file(huge, 100u << 20);
    struct Case {
        std::string name;
        std::filesystem::path path;
        // Empty for paths that must not be written to: opening the pipe for writing would wait for
        // a reader.
        std::string text;
    };
    const std::vector<Case> cases {
        {"missing", scratch.file("missing.json"), ""},
        {"folder", scratch.folder.path(), ""},
        {"fifo", fifo, ""},
        {"device", "/dev/zero", ""},
        {"100 MiB", huge, ""},
        {"invalid", scratch.file("invalid.json"), R"({"play": "P")"},
        {"array", scratch.file("array.json"), R"([{"play": "P"}])"},
        {"number", scratch.file("number.json"), R"({"play": 7})"},
        {"unknown id", scratch.file("unknown.json"), R"({"plays": "P"})"},
    };
    for (const Case& c : cases) {
        if (!c.text.empty())
            writeFile(c.path, c.text);
        ShortcutMap map;
        // An earlier binding shows that a failed load resets the map rather than leaving it as it
        // was.
        map.bindings.set("play", "F5");
        const auto started = std::chrono::steady_clock::now();
        // The counter covers the whole process, so the difference taken right after the load is
        // what counts.
        const long long before = testing::processReads().bytes;
        map.load(c.path.string());
        const long long read = testing::processReads().bytes - before;
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(map.bindings.empty()) << c.name;
        // Neither the huge file nor the device is read through; a pipe without a writer is not waited on.
        EXPECT_LT(read, 1 << 20) << c.name;
        EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
    }
}

TEST(ShortcutMapFile, savesSortedPrettyJsonAndSetsAnUnreadableFileAside)
{
    Scratch scratch;
    const auto path = scratch.file("Shortcuts.json");
    ShortcutMap map;
    map.assign("rippleDelete", key("delete"));
    map.bindings.set("markClip", "");
    ASSERT_TRUE(map.save(path.string()));
    // Sorted by id although rippleDelete was set first, indented by two spaces, and without a line
    // break at the end. The command without a key is written as an empty text.
    EXPECT_EQ(readFile(path), "{\n  \"markClip\": \"\",\n  \"rippleDelete\": \"delete\"\n}");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.folder.path()), {}), 1) << "no temporary left";

    // A file the user broke by hand is not lost to the next save.
    const std::string broken = "{\"play\": \"P\",,}";
    writeFile(path, broken);
    ShortcutMap fresh;
    fresh.load(path.string());
    // The load itself gives the defaults; the broken text is moved aside by the save that follows.
    EXPECT_TRUE(fresh.bindings.empty());
    fresh.assign("play", key("F5"));
    ASSERT_TRUE(fresh.save(path.string()));
    EXPECT_EQ(readFile(path.string() + ".unreadable"), broken);
    EXPECT_EQ(readFile(path), "{\n  \"play\": \"F5\"\n}");
    // By now the file on disk is readable, so this save has nothing to set aside.
    fresh.assign("play", key("F6"));
    ASSERT_TRUE(fresh.save(path.string()));
    EXPECT_EQ(readFile(path.string() + ".unreadable"), broken) << "set aside once, not overwritten by good files";

    // Behind a link (a dotfiles set-up), the broken text is kept and the link is written through.
    const auto linked = scratch.file("Linked.json");
    writeFile(scratch.file("dots.json"), broken);
    // The target is relative, so it is looked up in the link's own folder.
    std::filesystem::create_symlink("dots.json", linked);
    ShortcutMap dotted;
    dotted.load(linked.string());
    dotted.assign("play", key("F7"));
    ASSERT_TRUE(dotted.save(linked.string()));
    // The copy is named after the link, not after dots.json.
    EXPECT_EQ(readFile(linked.string() + ".unreadable"), broken);
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(readFile(scratch.file("dots.json")), "{\n  \"play\": \"F7\"\n}");

    // A save that cannot be written says so and leaves what was there.
    const auto blocked = scratch.file("blocked");
    std::filesystem::create_directory(blocked);
    // The file inside shows whether a failed save touched the folder's content.
    writeFile(blocked / "keep", "x");
    EXPECT_FALSE(fresh.save(blocked.string()));
    EXPECT_EQ(readFile(blocked / "keep"), "x");
    // The parent is a regular file, so nothing can be created below it.
    EXPECT_FALSE(fresh.save((path / "below-a-file.json").string()));
    EXPECT_EQ(readFile(path), "{\n  \"play\": \"F6\"\n}");
}

TEST(ShortcutMapFile, pathFromTheEnvironmentOrTheDataFolder)
{
    const char* before = std::getenv("LIRVO_SHORTCUTS_FILE");
    // Copied at once, because the setenv calls below may invalidate the pointer from getenv.
    // Afterwards before serves only to tell a set variable from an unset one.
    const std::string kept = before ? before : "";
    ::setenv("LIRVO_SHORTCUTS_FILE", "/tmp/elsewhere/Keys.json", 1);
    EXPECT_EQ(shortcutsFilePath(), "/tmp/elsewhere/Keys.json");
    ::setenv("LIRVO_SHORTCUTS_FILE", "", 1);
    // A variable set to an empty text counts as not set.
    EXPECT_EQ(shortcutsFilePath(), appDataDir().getChild("Shortcuts.json").getPath());
    if (before)
        ::setenv("LIRVO_SHORTCUTS_FILE", kept.c_str(), 1);
    else
        ::unsetenv("LIRVO_SHORTCUTS_FILE");
}

} // namespace
} // namespace lirvo
