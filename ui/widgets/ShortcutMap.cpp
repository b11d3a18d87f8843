/*
 * Keeps the commands with their default keys and the user's changes to them, and turns a pressed
 * key into the default key of the command it now stands for. Only changes are stored: bindings
 * maps an id to a key text, an empty text leaves the command without a key, and an id with no
 * entry keeps its default. Loading fills bindings from a JSON file, assigning edits them and
 * saving writes them back. Changes to bindings raise a revision number, which tells the key lookup
 * when its parsed copy is out of date. Keys are normalised before they are compared.
 */
#include "ui/widgets/ShortcutMap.h"

#include "base/Log.h"
#include "base/SettingsFileAside.h"
#include "base/UserFolders.h"
#include "pelorin/core/File.h"
#include "pelorin/core/Json.h"
#include "pelorin/platform/core/FileSystem.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace lirvo {

using pelorin::KeyPress;
using pelorin::ModifierKeys;

namespace {

// Pairs a command with its category, so that commands() can hand out the commands alone while
// categoryOf reads the other half by index.
struct Row {
    ShortcutMap::Command command;
    std::string_view category;
};

constexpr std::string_view playback = "Playback", navigation = "Navigation", marking = "Marking",
                           editing = "Editing", tools = "Tools", view = "View", file = "File";

// This order is the one categories() returns.
constexpr std::array<std::string_view, 7> categoryNames {playback, navigation, marking, editing, tools, view, file};

// The ids are also the member names in the saved file, so renaming one makes load ignore the
// user's key for it. The row count 94 is repeated in commandTable and defaultKeys, and the three
// must change together. Row order decides which command findConflict reports first.
constexpr std::array<Row, 94> table {{
    {{"play", "Play / Stop", "space"}, playback},
    {{"shuttleBack", "Shuttle Left", "J"}, playback},
    {{"shuttleStop", "Shuttle Stop", "K"}, playback},
    {{"shuttleFwd", "Shuttle Right", "L"}, playback},
    {{"stepBack", "Step Back 1 Frame", "left"}, playback},
    {{"stepFwd", "Step Forward 1 Frame", "right"}, playback},
    {{"prevEdit", "Go to Previous Edit Point", "up"}, navigation},
    {{"nextEdit", "Go to Next Edit Point", "down"}, navigation},
    {{"trimMode", "Trim Mode (again: change side)", "shift + T"}, editing},
    {{"home", "Go to Sequence Start", "home"}, navigation},
    {{"end", "Go to Sequence End", "end"}, navigation},
    {{"playInOut", "Play In to Out", "shift + space"}, playback},
    {{"playAround", "Play Around", "shift + K"}, playback},
    {{"prevEditAny", "Go to Previous Edit Point on Any Track", "shift + up"}, navigation},
    {{"nextEditAny", "Go to Next Edit Point on Any Track", "shift + down"}, navigation},
    {{"rippleTrimPrev", "Ripple Trim Previous Edit to Playhead", "Q"}, editing},
    {{"rippleTrimNext", "Ripple Trim Next Edit to Playhead", "W"}, editing},
    {{"trimPrev", "Trim Previous Edit to Playhead", "shift + Q"}, editing},
    {{"trimNext", "Trim Next Edit to Playhead", "shift + W"}, editing},
    {{"selectAtPlayhead", "Select Clip at Playhead", "D"}, editing},
    {{"nudgeLeft", "Nudge Clip Selection Left 1 Frame", "ctrl + left"}, editing},
    {{"nudgeRight", "Nudge Clip Selection Right 1 Frame", "ctrl + right"}, editing},
    {{"nudgeLeft5", "Nudge Clip Selection Left 5 Frames", "ctrl + shift + left"}, editing},
    {{"nudgeRight5", "Nudge Clip Selection Right 5 Frames", "ctrl + shift + right"}, editing},
    {{"nudgeUp", "Nudge Clip Selection Up", "alt + up"}, editing},
    {{"nudgeDown", "Nudge Clip Selection Down", "alt + down"}, editing},
    {{"rippleDelete", "Ripple Delete", "shift + delete"}, editing},
    {{"markClip", "Mark Clip", "X"}, marking},
    {{"markSelection", "Mark Selection", "/"}, marking},
    {{"clearIn", "Clear In", "alt + I"}, marking},
    {{"clearOut", "Clear Out", "alt + O"}, marking},
    {{"clearInOut", "Clear In and Out", "alt + X"}, marking},
    {{"goToIn", "Go to In", "shift + I"}, navigation},
    {{"goToOut", "Go to Out", "shift + O"}, navigation},
    {{"markIn", "Mark In", "I"}, marking},
    {{"markOut", "Mark Out", "O"}, marking},
    {{"marker", "Add Marker", "M"}, marking},
    {{"nextMarker", "Go to Next Marker", "shift + M"}, navigation},
    {{"prevMarker", "Go to Previous Marker", "ctrl + shift + M"}, navigation},
    {{"toolSelect", "Selection Tool", "V"}, tools},
    {{"toolTrackFwd", "Track Select Forward Tool", "A"}, tools},
    {{"toolTrackBack", "Track Select Backward Tool", "shift + A"}, tools},
    {{"toolPen", "Pen Tool", "G"}, tools},
    {{"toolRipple", "Ripple Edit Tool", "B"}, tools},
    {{"toolRolling", "Rolling Edit Tool", "N"}, tools},
    {{"toolRate", "Rate Stretch Tool", "R"}, tools},
    {{"toolRazor", "Razor Tool", "C"}, tools},
    {{"toolSlip", "Slip Tool", "Y"}, tools},
    {{"toolSlide", "Slide Tool", "U"}, tools},
    {{"toolHand", "Hand Tool", "H"}, tools},
    {{"toolText", "Type Tool", "T"}, tools},
    {{"toolRectangle", "Rectangle Tool", "P"}, tools},
    {{"toolEllipse", "Ellipse Tool", "shift + P"}, tools},
    {{"matchFrame", "Match Frame", "F"}, navigation},
    {{"snap", "Snap in Timeline", "S"}, view},
    {{"insert", "Insert (Source)", ","}, editing},
    {{"overwrite", "Overwrite (Source)", "."}, editing},
    {{"lift", "Lift", ";"}, editing},
    {{"extract", "Extract", "'"}, editing},
    {{"zoomIn", "Zoom In", "="}, view},
    {{"zoomOut", "Zoom Out", "-"}, view},
    {{"zoomFit", "Zoom to Sequence", "\\"}, view},
    {{"tracksExpand", "Expand All Tracks", "shift + ="}, view},
    {{"tracksMinimize", "Minimize All Tracks", "shift + -"}, view},
    {{"videoTracksTaller", "Increase Video Track Height", "ctrl + ="}, view},
    {{"videoTracksShorter", "Decrease Video Track Height", "ctrl + -"}, view},
    {{"audioTracksTaller", "Increase Audio Track Height", "alt + ="}, view},
    {{"audioTracksShorter", "Decrease Audio Track Height", "alt + -"}, view},
    {{"enableClip", "Enable / Disable Clip", "shift + E"}, editing},
    {{"transitionBoth", "Apply Default Transitions to Selection", "shift + D"}, editing},
    {{"render", "Render In to Out", "return"}, view},
    {{"addEdit", "Add Edit", "ctrl + K"}, editing},
    {{"addEditAll", "Add Edit to All Tracks", "ctrl + shift + K"}, editing},
    {{"undo", "Undo", "ctrl + Z"}, editing},
    {{"redo", "Redo", "ctrl + shift + Z"}, editing},
    {{"copy", "Copy", "ctrl + C"}, editing},
    {{"cut", "Cut", "ctrl + X"}, editing},
    {{"paste", "Paste", "ctrl + V"}, editing},
    {{"pasteInsert", "Paste Insert", "ctrl + shift + V"}, editing},
    {{"pasteAttributes", "Paste Attributes", "ctrl + alt + V"}, editing},
    {{"selectAll", "Select All", "ctrl + A"}, editing},
    {{"deselect", "Deselect All", "ctrl + shift + A"}, editing},
    {{"transition", "Apply Default Transition", "ctrl + D"}, editing},
    {{"speed", "Speed / Duration", "ctrl + R"}, editing},
    {{"link", "Link / Unlink", "ctrl + L"}, editing},
    {{"import", "Import", "ctrl + I"}, file},
    {{"export", "Export Media", "ctrl + M"}, file},
    {{"save", "Save", "ctrl + S"}, file},
    {{"saveAs", "Save As", "ctrl + shift + S"}, file},
    {{"open", "Open Project", "ctrl + O"}, file},
    {{"title", "New Title", "ctrl + T"}, editing},
    {{"caption", "Add Caption", "ctrl + alt + C"}, editing},
    {{"fullscreen", "Full Screen Program", "ctrl + shift + F"}, view},
    {{"preferences", "Preferences", "ctrl + ,"}, file},
}};

// A settings file is a few kilobytes; anything larger is not one, and reading it whole would let a
// stray multi-gigabyte file stall the start-up.
constexpr std::uintmax_t maximumFileSize = 1 << 20;

const std::array<ShortcutMap::Command, 94>& commandTable()
{
    // Built on first use and kept for the whole run, because commands() returns a span into it.
    // The copy is needed since a span of Command cannot step over the categories in table.
    static const std::array<ShortcutMap::Command, 94> rows = [] {
        std::array<ShortcutMap::Command, 94> out {};
        for (std::size_t i = 0; i < table.size(); ++i)
            out[i] = table[i].command;
        return out;
    }();
    return rows;
}

// The default keys, parsed once.
const std::array<KeyPress, 94>& defaultKeys()
{
    static const std::array<KeyPress, 94> keys = [] {
        std::array<KeyPress, 94> out {};
        // Index i here belongs to table[i], so an index from indexOf can be used on both.
        // Normalising now lets later code compare these keys directly.
        for (std::size_t i = 0; i < table.size(); ++i)
            out[i] = ShortcutMap::normalised(KeyPress::fromDescription(table[i].command.defaultKey));
        return out;
    }();
    return keys;
}

// Returns the row of an id, or -1 if there is none; callers test the sign before they convert to
// size_t.
int indexOf(std::string_view id)
{
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].command.id == id)
            return int(i);
    return -1;
}

// The key a text names, normalised; none for an empty text or one that names no key.
std::optional<KeyPress> keyOf(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const KeyPress key = KeyPress::fromDescription(text);
    // A text that names no key is treated like an empty one, so a command holding it can never
    // match a press or count as a conflict.
    if (!key.isValid())
        return std::nullopt;
    return ShortcutMap::normalised(key);
}

// What load does next depends on this: missing leaves the defaults in force, unreadable makes it
// remember the path so that save keeps a copy, and text goes on to the JSON parser.
enum class Contents { missing, unreadable, text };

// Regular files of a bounded size only: a FIFO would block the reader and a device may never end.
Contents readSettingsFile(const std::string& path, std::string& text)
{
    std::error_code error;
    // status follows symbolic links, so a link to a regular file passes the type test below.
    const auto status = std::filesystem::status(path, error);
    if (error || status.type() == std::filesystem::file_type::not_found)
        return Contents::missing;
    if (status.type() != std::filesystem::file_type::regular)
        return Contents::missing;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return Contents::missing;
    // A file of exactly 1048576 bytes is still read; one byte more is refused before anything is
    // allocated.
    if (size > maximumFileSize)
        return Contents::unreadable;
    // Binary mode keeps the bytes read comparable with file_size, as no line endings are
    // translated.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Contents::missing;
    // The extra byte is there to notice growth. With a size of 100 the buffer takes 101: an
    // unchanged file yields 100 and passes, while a longer one yields 101 and is refused.
    text.resize(std::size_t(size) + 1);
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    // It grew past its size while being read: not a settings file being written by someone sane.
    if (text.size() > size)
        return Contents::unreadable;
    return Contents::text;
}

} // namespace

// Adds or replaces the entry. The revision rises even if the key is the same as before, which
// costs no more than one needless rebuild in parsedKeys.
void ShortcutMap::Bindings::set(std::string_view id, std::string key)
{
    entries_.insert_or_assign(std::string(id), std::move(key));
    ++revision_;
}

// Returns how many entries went, 0 or 1. The revision stays put when nothing was removed, so the
// parsed keys remain valid.
std::size_t ShortcutMap::Bindings::erase(std::string_view id)
{
    const auto found = entries_.find(id);
    if (found == entries_.end())
        return 0;
    entries_.erase(found);
    ++revision_;
    return 1;
}

void ShortcutMap::Bindings::clear()
{
    entries_.clear();
    ++revision_;
}

std::span<const ShortcutMap::Command> ShortcutMap::commands() { return commandTable(); }

std::span<const std::string_view> ShortcutMap::categories() { return categoryNames; }

// An unknown id falls into the Editing category.
std::string_view ShortcutMap::categoryOf(std::string_view id)
{
    const int index = indexOf(id);
    return index < 0 ? editing : table[std::size_t(index)].category;
}

// Brings a key to the one form used for comparing, so a lower-case letter matches its capital: 'a'
// is 97, less 32 gives 65, 'A'. Applying it twice changes nothing further.
KeyPress ShortcutMap::normalised(const KeyPress& key)
{
    int code = key.getKeyCode();
    if (code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    // A mouse button held during the key press must not stop the shortcut from matching.
    int flags = key.getModifiers().getRawFlags() & ~ModifierKeys::allMouseButtonModifiers;
    // Ctrl and command count as the same modifier: either one sets both flags, so a default
    // written with "ctrl" also answers to command.
    if ((flags & (ModifierKeys::ctrlModifier | ModifierKeys::commandModifier)) != 0)
        flags |= ModifierKeys::ctrlModifier | ModifierKeys::commandModifier;
    return KeyPress(code, ModifierKeys(flags));
}

void ShortcutMap::load(const std::string& path)
{
    // Both are reset before reading, so an early return leaves the plain defaults and no file
    // marked for keeping.
    bindings.clear();
    unreadableFile_.clear();
    std::string text;
    const Contents contents = readSettingsFile(path, text);
    if (contents == Contents::missing)
        return;
    // Text refused by the reader is not parsed; a default result takes its place, so both cases go
    // through the one test below.
    const pelorin::JsonParseResult parsed =
        contents == Contents::text ? pelorin::parseJson(text) : pelorin::JsonParseResult {};
    if (!parsed.ok || parsed.value.getObject() == nullptr) {
        unreadableFile_ = path;
        return;
    }
    // Walking the command table rather than the file drops ids that no command has.
    for (const Command& command : commandTable()) {
        const std::string* key = parsed.value.get(command.id).getString();
        // An empty text is kept, since it records that the user left the command without a key. A
        // value that is no string, or names no key, is skipped and the default stays.
        if (key != nullptr && (key->empty() || keyOf(*key)))
            bindings.set(command.id, *key);
    }
}

bool ShortcutMap::save(const std::string& path)
{
    const pelorin::File target(path);
    // Applies only when saving to the very path that load failed on; saving elsewhere leaves the
    // mark in place.
    if (!unreadableFile_.empty() && unreadableFile_ == path) {
        // What load could not read may still be the user's work: keep it beside the new file.
        const pelorin::File aside(path + ".unreadable");
        // Through a link the text is in the file the chain ends at; the write below keeps the link.
        const pelorin::File damaged(pelorin::platform::pathBehindLinks(path).value_or(path));
        // If the copy fails, nothing is written and the mark remains, so the old text survives and
        // the next save tries again.
        if (damaged.isRegularFile() && !damaged.copyTo(aside))
            return false;
        logMessage("Shortcuts: {} could not be read; kept as {}", path, aside.getPath());
        // Without this the next save would set aside the good file written below.
        unreadableFile_.clear();
    }
    pelorin::Var object = pelorin::Var::object();
    for (const auto& [id, key] : bindings)
        object.set(id, key);
    const std::string json = pelorin::toJson(object, {.pretty = true, .indent = 2});
    return writeSettingsFile(target, json);
}

// A binding wins even when its text is empty, so a command stripped of its key does not fall back
// to its default. An unknown id with no binding gives an empty text.
std::string ShortcutMap::keyFor(std::string_view id) const
{
    if (const auto entry = bindings.find(id); entry != bindings.end())
        return entry->second;
    const int index = indexOf(id);
    return index < 0 ? std::string() : std::string(table[std::size_t(index)].command.defaultKey);
}

// Parsing key texts on each press would be wasteful, so the result is cached until the bindings'
// revision moves on. The returned reference shows new contents after the next rebuild.
const ShortcutMap::ParsedKeys& ShortcutMap::parsedKeys() const
{
    if (parsed_.revision == bindings.revision())
        return parsed_;
    parsed_.rebound.clear();
    parsed_.movedDefaults.clear();
    for (const auto& [id, key] : bindings) {
        const int index = indexOf(id);
        // Commands with an empty key get no pair here, but their defaults still join movedDefaults
        // below, which is what silences them.
        if (const auto parsedKey = keyOf(key); parsedKey && index >= 0)
            parsed_.rebound.emplace_back(*parsedKey, defaultKeys()[std::size_t(index)]);
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        if (bindings.contains(table[i].command.id))
            parsed_.movedDefaults.push_back(defaultKeys()[i]);
    // Recorded last, once both lists match the bindings.
    parsed_.revision = bindings.revision();
    return parsed_;
}

// Translates a press into the default key of the command it is bound to, so the caller can go on
// comparing with defaults. Suppose Play moves from space to P, and the Rectangle Tool, whose
// default is P, loses its key. Then P gives space, space gives nothing, and Q comes back as it
// was.
std::optional<KeyPress> ShortcutMap::toDefaultKey(const KeyPress& pressed) const
{
    if (bindings.empty())
        return pressed;
    const KeyPress key = normalised(pressed);
    const ParsedKeys& keys = parsedKeys();
    // Must run before the moved defaults are checked: in that example P is in both lists, and the
    // other order would swallow it.
    for (const auto& [bound, defaultKey] : keys.rebound)
        if (bound == key)
            return defaultKey;
    for (const KeyPress& moved : keys.movedDefaults)
        if (moved == key)
            return std::nullopt;
    // The press is returned as it came, not in normalised form.
    return pressed;
}

// Returns the id of the first other command in table order that now answers to the key, or an
// empty text. It goes by current keys, so a default its command has given up is free to take.
std::string ShortcutMap::findConflict(const KeyPress& key, std::string_view ignoredId) const
{
    const KeyPress wanted = normalised(key);
    for (const Command& command : commandTable()) {
        if (command.id == ignoredId)
            continue;
        if (const auto current = keyOf(keyFor(command.id)); current && *current == wanted)
            return std::string(command.id);
    }
    return {};
}

// Gives the key to the command and takes it from any other that holds it. The return value is the
// id that lost it, the last in table order if there were several, or empty if none did.
std::string ShortcutMap::assign(std::string_view id, const KeyPress& key)
{
    const KeyPress wanted = normalised(key);
    std::string lost;
    for (const Command& command : commandTable()) {
        if (command.id == id)
            continue;
        if (const auto current = keyOf(keyFor(command.id)); current && *current == wanted) {
            // An empty entry is needed here; erasing would bring the command's default back, which
            // may be this very key.
            bindings.set(command.id, {});
            lost = std::string(command.id);
        }
    }
    bindings.set(id, wanted.getTextDescription());
    // A command back on its default needs no entry, so the saved file holds only differences.
    // Putting Play back on space removes its entry, but a command that lost its key to Play
    // meanwhile stays without one.
    if (const int index = indexOf(id); index >= 0 && defaultKeys()[std::size_t(index)] == wanted)
        bindings.erase(id);
    return lost;
}

std::string shortcutsFilePath()
{
    // The environment variable replaces the whole path, file name included; when set but empty it
    // counts as unset.
    if (const char* moved = std::getenv("LIRVO_SHORTCUTS_FILE"); moved != nullptr && *moved != '\0')
        return moved;
    return appDataDir().getChild("Shortcuts.json").getPath();
}

} // namespace lirvo
