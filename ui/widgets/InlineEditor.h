#pragma once

#include "pelorin/widgets/TextEditor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace lirvo {

// The one-line editor a value or timecode field opens for typing, and its safe retirement: the editor is
// taken off the field at once, so a second Return or the focus loss that removal causes cannot commit
// twice, and deleted later on the message thread, so that its own callback (which is what commits) can
// return first.
struct InlineEditorStyle {
    pelorin::Font font;
    pelorin::Colour background;
    pelorin::Colour text;
    std::optional<pelorin::Colour> outline;
};

std::unique_ptr<pelorin::TextEditor> openInlineEditor(pelorin::Component& field, const InlineEditorStyle& style,
                                                      const std::string& text, std::function<void()> apply,
                                                      std::function<void()> discard);

void retireInlineEditor(pelorin::Component& field, std::unique_ptr<pelorin::TextEditor>& editor);

} // namespace lirvo
