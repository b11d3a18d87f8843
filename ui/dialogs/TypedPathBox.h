#pragma once

#include "pelorin/core/File.h"
#include "pelorin/native/x11/FileDialogs.h"

#include <optional>
#include <string>

// Where no file chooser can be shown (no dialog program, or one that fails), the user types the path into
// a box of ours instead, so that Import, Open, Save and Export still lead somewhere.
namespace lirvo {

// What a typed path names: the file to use, or why it cannot be used (translated). `replaces` is set
// for a save over a file that is there.
struct TypedPath {
    std::optional<pelorin::File> file;
    std::string problem;
    bool replaces = false;
};

// Checks a typed path for an open (a file that is there) or a save (a name in a folder that is there).
// "~" stands for the home folder; a relative path is taken in `base`, else in the home folder.
TypedPath checkTypedPath(const std::string& typed, bool save, const pelorin::File& base);

// Asks for the path in a modal box over the program's window, saying why the chooser is missing, and
// runs the message loop until it is answered: the file, or nothing for Cancel. A path that does not
// check out brings the box back with the reason; a save over a file asks first.
std::optional<pelorin::File> askForTypedPath(const pelorin::native::FileDialogFallbackRequest& request);

// Makes the file dialogs fall back on the box and gives their programs the interface's language.
void installTypedPathFallback();

} // namespace lirvo
