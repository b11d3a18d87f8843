#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lirvo {

// Why no file may be written at `path`, a path that a user or an agent named for a file to be written:
// none given, a NUL in it (the system would see only the text before it), not absolute (it would land
// wherever the program happens to run), naming a folder, or in a folder that is missing, is not a
// folder, or may not be written here. None when the write may be tried. Asked before anything is
// queued or written, by every writer of such a file; no writer makes a folder the user did not name.
std::optional<std::string> outputPathRefusal(std::string_view path);

// "Could not write file: PATH (reason)" for a refused path, the form of every failed write a user reads.
std::optional<std::string> outputPathError(std::string_view path);

} // namespace lirvo
