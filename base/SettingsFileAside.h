#pragma once

#include "pelorin/core/File.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace lirvo {

// Called just before a settings file is replaced. What stands at `file` and cannot be read as that file
// (damaged text, a file above `maxBytes`, a FIFO or a device) is renamed to "<name>.unreadable"
// ("<name>.unreadable-2" and on up to "-100" when that is taken; with all of them taken the copy written
// longest ago is removed for it) and the move is logged, so that the defaults written in its place never
// lose a user's hand edits. `readable` judges the text of a regular file. Through a link it is the file at
// the end of the chain that goes aside, in its own folder; the links stay. Nothing there, a readable file,
// a folder, and a link to a file not made yet, into a missing folder or round in a loop are left alone (the
// save makes that file, or refuses and says why).
void keepUnreadableSettingsAside(const pelorin::File& file, std::uint64_t maxBytes,
                                 const std::function<bool(std::string_view text)>& readable);

// Replaces a settings file atomically, written through the user's links. A failure is logged with its
// reason (errno is left telling it), since a write at quit has no one else to tell.
bool writeSettingsFile(const pelorin::File& file, std::string_view text,
                       pelorin::FileAccess access = pelorin::FileAccess::everyone);

} // namespace lirvo
