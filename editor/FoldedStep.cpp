#include "editor/FoldedStep.h"

namespace lirvo {

void performFolded(Editor& editor, const std::string& name, const Editor::Edit& edit, std::int64_t mark)
{
    // A gesture still open changed nothing while the mark holds; one that did becomes a step of its own.
    editor.endLiveEdit();
    if (mark != editor.changeCount || editor.undoStack.empty()) {
        editor.perform(name, edit);
        return;
    }
    editor.undoStack.back().name = name;
    editor.applyWithoutUndo(edit);
    // Back where the step began: it is no step any more.
    if (editor.undoStack.back().holds(editor.sequence, editor.sequences))
        editor.undoStack.pop_back();
}

} // namespace lirvo
