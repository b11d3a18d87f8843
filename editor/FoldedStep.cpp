#include "editor/FoldedStep.h"

#include <string>
#include <utility>

namespace lirvo {

void performFolded(Editor& editor, const std::string& name, const Editor::Edit& edit, std::int64_t mark)
{
    // A gesture still open changed nothing while the mark holds; one that did becomes a step of its own.
    editor.endLiveEdit();
    if (mark != editor.changeCount || editor.undoStack.empty()) {
        editor.perform(name, edit);
        return;
    }
    std::string was = std::exchange(editor.undoStack.back().name, name);
    try {
        editor.applyWithoutUndo(edit);
    } catch (...) {
        // Refused (a lock): the step keeps its name as well.
        editor.undoStack.back().name = std::move(was);
        throw;
    }
    // Back where the step began: it is no step any more.
    if (editor.undoStack.back().holds(editor.sequence, editor.sequences))
        editor.undoStack.pop_back();
}

} // namespace lirvo
