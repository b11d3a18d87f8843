#pragma once

#include "pelorin/core/File.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace lirvo {

// Called just before a settings file is replaced. What stands at `file` and cannot be read as that file
// (damaged text, a file above `maxBytes`, a link into a missing folder or round in a loop, a FIFO or a
// device) is renamed to "<name>.unreadable" ("<name>.unreadable-2" and on up to "-100" when that is taken;
// with all of them taken the copy written longest ago is removed for it) and the move is logged, so that
// the defaults written in its place never lose a user's hand edits. `readable` judges the text of a regular
// file. Nothing there, a readable file, a folder and a link to a file not made yet in a folder that exists
// (the save makes that file) are left alone.
void keepUnreadableSettingsAside(const pelorin::File& file, std::uint64_t maxBytes,
                                 const std::function<bool(std::string_view text)>& readable);

} // namespace lirvo
