#pragma once

#include "editor/Editor.h"

#include <cstdint>
#include <string>

namespace lirvo {

// Takes an edit into the editor's newest undo step, under a new name, when nothing changed since `mark`
// (a `changeCount` read after that step was recorded); otherwise performs it as a step of its own. A
// gesture's second half so undoes as one with its first: a double-click with the click before it.
void performFolded(Editor& editor, const std::string& name, const Editor::Edit& edit, std::int64_t mark);

} // namespace lirvo
