#pragma once

#include "model/records/Sequence.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/TextEditor.h"
#include "ui/widgets/FlatButton.h"

namespace lirvo {

class Editor;

// Changes the text and the in and out times of one caption of the live sequence. Return in the text
// starts a new line and Escape stays in the fields: only OK, Cancel or the title bar end it.
class CaptionEditor : public pelorin::Component {
public:
    static constexpr int width = 460, height = 250;

    CaptionEditor(Editor& editor, int index);
    ~CaptionEditor() override = default;

    void paint(pelorin::Graphics& g) override;
    void resized() override;

    // Writes the fields back as one "Edit Caption" step when they differ from the caption; nothing when
    // they do not. False when the caption was changed or removed elsewhere since the editor opened.
    bool apply();

    Editor& editor;
    const int index;
    const Caption opened; // what the fields were filled from
    pelorin::TextEditor text;
    pelorin::TextEditor in;
    pelorin::TextEditor out;
    FlatButton okButton;
    FlatButton cancelButton;
    pelorin::Component::SafePointer noticeParent; // where a notice goes once the editor has closed
};

// Opens the caption at `index` in a caption editor; nothing for an index the sequence does not have.
void showCaptionEditor(Editor& editor, int index, pelorin::Component* parent);

} // namespace lirvo
