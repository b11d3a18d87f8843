#pragma once

#include "editor/Editor.h"

#include <string>

namespace lirvo::effectrows {

// The colours one open picker reports, kept as one undo step: a live edit begun at the first colour and
// ended when the picker closes. An edit elsewhere that closed it makes the next colour begin a new one.
class ColourPickerSession {
public:
    ColourPickerSession(Editor& editor, std::string undoName) : editor_(editor), name_(std::move(undoName)) {}

    void apply(const Editor::Edit& edit);
    void end();
    bool isOpen() const;

private:
    Editor& editor_;
    std::string name_;
    bool begun_ = false;
    std::int64_t undoDepth_ = 0;
};

} // namespace lirvo::effectrows
