#pragma once

#include "pelorin/gui/KeyPress.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

// The editor's keyboard commands and the user's rebindings of them. Key handling is written against the
// default keys, so a rebinding works by translating the pressed key back to the default key of the
// command it was bound to. Message thread only; the table itself may be read from any thread.
class ShortcutMap {
public:
    struct Command {
        std::string_view id;
        std::string_view label;
        std::string_view defaultKey;
    };

    // The user's changes, by command id in byte order: an entry overrides the default key, an empty
    // text leaves the command without a key. A map in all but name; every change to it is counted, so
    // that the keys the map parsed from it are parsed again only after a change.
    class Bindings {
    public:
        using Entries = std::map<std::string, std::string, std::less<>>;
        using const_iterator = Entries::const_iterator;

        const_iterator begin() const { return entries_.begin(); }
        const_iterator end() const { return entries_.end(); }
        const_iterator find(std::string_view id) const { return entries_.find(id); }
        bool contains(std::string_view id) const { return entries_.find(id) != entries_.end(); }
        std::size_t size() const { return entries_.size(); }
        bool empty() const { return entries_.empty(); }
        const std::string& at(std::string_view id) const { return entries_.find(id)->second; }

        void set(std::string_view id, std::string key);
        std::size_t erase(std::string_view id);
        void clear();
        std::uint64_t revision() const { return revision_; }

        friend bool operator==(const Bindings& a, const Bindings& b) { return a.entries_ == b.entries_; }

    private:
        Entries entries_;
        std::uint64_t revision_ = 0;
    };

    Bindings bindings;

    // The 94 commands in table order; built once and shared.
    static std::span<const Command> commands();
    // The seven category names in display order.
    static std::span<const std::string_view> categories();
    // "Editing" for ids in no category, also for ids outside the table.
    static std::string_view categoryOf(std::string_view id);

    // Replaces the bindings by those in the file; a missing or unusable file leaves the defaults. A file
    // that exists but cannot be read as bindings is set aside by the next save to it.
    void load(const std::string& path);
    // Writes the bindings, replacing the file only once the new one is whole on disk.
    bool save(const std::string& path);

    // The user's entry (possibly empty), else the default key, else (unknown id) empty.
    std::string keyFor(std::string_view id) const;
    // The key to run, in default keys; none when the key is the old default of a command the user moved.
    std::optional<pelorin::KeyPress> toDefaultKey(const pelorin::KeyPress& pressed) const;
    // The first command in table order, other than `ignoredId`, whose key is `key`; empty when none.
    std::string findConflict(const pelorin::KeyPress& key, std::string_view ignoredId) const;
    // Gives `key` to the command, taking it from every other command that had it; returns the id of the
    // last of those, or empty.
    std::string assign(std::string_view id, const pelorin::KeyPress& key);

    // The names the preferences use for the same things.
    std::string commandUsing(const pelorin::KeyPress& key, std::string_view ignoredId) const
    {
        return findConflict(key, ignoredId);
    }

    // Letters in upper case, Ctrl and Cmd as one modifier, no mouse buttons, no typed character: the form
    // in which keys are compared.
    static pelorin::KeyPress normalised(const pelorin::KeyPress& key);

private:
    struct ParsedKeys {
        std::uint64_t revision = ~std::uint64_t(0);
        // The entries' keys in bindings order, each with the default key of its command.
        std::vector<std::pair<pelorin::KeyPress, pelorin::KeyPress>> rebound;
        // The default keys of the commands that have an entry, in table order.
        std::vector<pelorin::KeyPress> movedDefaults;
    };
    const ParsedKeys& parsedKeys() const;

    mutable ParsedKeys parsed_;
    // The file that load() found but could not read, kept aside before save() first replaces it.
    std::string unreadableFile_;
};

inline std::span<const std::string_view> shortcutCategories() { return ShortcutMap::categories(); }

// LIRVO_SHORTCUTS_FILE when set and not empty, else "Shortcuts.json" in the per-user data folder.
std::string shortcutsFilePath();

} // namespace lirvo
