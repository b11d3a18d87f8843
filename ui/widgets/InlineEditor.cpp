/*
 * Builds a text editor that the caller owns and the field only displays, and later takes it down
 * in two stages, first from the field and then from memory.
 */
#include "ui/widgets/InlineEditor.h"

#include "pelorin/core/MessageLoop.h"

namespace lirvo {

std::unique_ptr<pelorin::TextEditor> openInlineEditor(pelorin::Component& field, const InlineEditorStyle& style,
                                                      const std::string& text, std::function<void()> apply,
                                                      std::function<void()> discard)
{
    auto editor = std::make_unique<pelorin::TextEditor>();
    editor->setFont(style.font);
    editor->setColour(pelorin::TextEditor::ColourIds::background, style.background);
    editor->setColour(pelorin::TextEditor::ColourIds::text, style.text);
    if (style.outline) {
        editor->setColour(pelorin::TextEditor::ColourIds::outline, *style.outline);
        editor->setColour(pelorin::TextEditor::ColourIds::focusedOutline, *style.outline);
    }
    editor->setText(text, false);
    editor->setSelectAllOnFocus(true);
    // Return and loss of focus both commit. The callback is copied here because the next line
    // moves it away.
    editor->onReturnPressed = apply;
    editor->onFocusLost = std::move(apply);
    editor->onEscapePressed = std::move(discard);
    field.addAndMakeVisible(*editor);
    return editor;
}

void retireInlineEditor(pelorin::Component& field, std::unique_ptr<pelorin::TextEditor>& editor)
{
    // An empty pointer means the editor is already retired, so a repeated call does nothing.
    if (!editor)
        return;
    editor->onReturnPressed = nullptr;
    editor->onFocusLost = nullptr;
    editor->onEscapePressed = nullptr;
    field.removeChildComponent(editor.get());
    // Empties the caller's pointer at once; the editor then lives until the last copy of the
    // queued lambda goes. Capturing a unique_ptr would make that lambda uncopyable.
    std::shared_ptr<pelorin::TextEditor> retired(std::move(editor));
    pelorin::MessageLoop::instance().callAsync([retired] {});
}

} // namespace lirvo
