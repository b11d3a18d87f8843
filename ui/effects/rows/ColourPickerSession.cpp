#include "ui/effects/rows/ColourPickerSession.h"

namespace lirvo::effectrows {

bool ColourPickerSession::isOpen() const
{
    // Another gesture may have replaced ours: then the open live edit has another name, or the history
    // moved on since ours began.
    return begun_ && editor_.liveEditActive && editor_.liveEditBase.name == name_
           && std::int64_t(editor_.undoStack.size()) == undoDepth_;
}

void ColourPickerSession::apply(const Editor::Edit& edit)
{
    if (!isOpen()) {
        editor_.beginLiveEdit(name_);
        begun_ = true;
        undoDepth_ = std::int64_t(editor_.undoStack.size());
    }
    editor_.updateLiveEdit(edit);
}

void ColourPickerSession::end()
{
    if (isOpen())
        editor_.endLiveEdit();
    begun_ = false;
}

} // namespace lirvo::effectrows
