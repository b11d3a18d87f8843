/*
 * Fills text, in and out fields from one caption and writes them back to the live sequence as a
 * single edit. The constructor keeps a copy of the caption as it was; apply() looks that copy up
 * again in the current list, because captions may have been added, removed or changed while the
 * dialog stood open. OK closes the dialog when apply() returns true and otherwise closes it with a
 * notice on noticeParent. showCaptionEditor() checks the index and hands the finished editor to
 * the dialog launcher.
 */
#include "ui/dialogs/CaptionEditor.h"

#include "editor/Editor.h"
#include "model/io/Translate.h"
#include "model/records/Captions.h"
#include "model/records/Timecode.h"
#include "pelorin/graphics/Graphics.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/EntryAtOpening.h"

#include <memory>

namespace lirvo {

// at() throws for an index outside the list, and a negative one turns into a huge unsigned value
// and throws too, so callers check the range first.
CaptionEditor::CaptionEditor(Editor& e, int i)
    : editor(e), index(i), opened(e.sequence.captions.at(static_cast<std::size_t>(i))),
      okButton(tr("OK"), {}, true), cancelButton(tr("Cancel"), {}, false)
{
    text.setMultiLine(true, true);
    text.setReturnKeyStartsNewLine(true);
    text.setText(opened.text);
    const double fps = editor.playbackFps();
    in.setText(formatTimecode(opened.start, fps));
    out.setText(formatTimecode(opened.end, fps));
    okButton.onClick = [this] {
        if (apply()) {
            closeParentDialog(this, dialogApplied);
            return;
        }
        closeWithNotice(this, noticeParent, tr("Caption"), tr("The caption was changed elsewhere; nothing was changed."));
    };
    cancelButton.onClick = [this] { closeParentDialog(this, dialogCancelled); };
    for (Component* child : std::initializer_list<Component*> {&text, &in, &out, &okButton, &cancelButton})
        addAndMakeVisible(*child);
    setSize(width, height);
}

void CaptionEditor::resized()
{
    const int w = getWidth();
    text.setBounds(16, 38, w - 32, 80);
    in.setBounds(56, 128, 150, 26);
    out.setBounds(272, 128, 150, 26);
    okButton.setBounds(FormLayout::okButton(w, getHeight()));
    cancelButton.setBounds(FormLayout::cancelButton(w, getHeight()));
}

void CaptionEditor::paint(pelorin::Graphics& g)
{
    g.fillAll(pelorin::Colour(0xff1e1e1eu));
    g.setColour(pelorin::Colour(0xffc8c8c8u));
    g.setFont(pelorin::Font(12.0f, false));
    const auto label = [&g](const char* english, float x, float y, float w, float h) {
        g.drawText(tr(std::string_view(english)), pelorin::Rectangle<float> {x, y, w, h},
                   pelorin::Justification::left | pelorin::Justification::centredVertically, false);
    };
    label("Text", 16, 16, 80, 20);
    label("In", 16, 128, 40, 26);
    label("Out", 230, 128, 40, 26);
}

bool CaptionEditor::apply()
{
    // The rate of now: the sequence settings may have changed while the editor was open.
    const double fps = editor.playbackFps();
    // A field that does not parse gives no value, and the time from opening is kept for it below.
    const std::optional<std::int64_t> start = parseTimecode(in.getText(), fps);
    const std::optional<std::int64_t> end = parseTimecode(out.getText(), fps);
    const std::optional<int> at = findEntryAtOpening(editor.sequence.captions, index, opened);
    if (!at)
        return false;
    const Caption wanted {start.value_or(opened.start), end.value_or(opened.end), text.getText()};
    // Unchanged fields count as success but add no edit step. This test comes after the lookup, so
    // a caption that is gone still gives false.
    if (wanted == opened)
        return true;
    // The index is copied but wanted is captured by reference, so the step has to run before
    // apply() returns.
    editor.perform("Edit Caption", [at = *at, &wanted](Sequence& s) {
        setCaptionTextAt(s, at, wanted.text);
        retimeCaption(s, at, wanted.start, wanted.end);
    });
    return true;
}

void showCaptionEditor(Editor& editor, int index, pelorin::Component* parent)
{
    if (index < 0 || static_cast<std::size_t>(index) >= editor.sequence.captions.size())
        return;
    auto captionEditor = std::make_unique<CaptionEditor>(editor, index);
    // Set before the move below, after which this pointer is empty.
    captionEditor->noticeParent = parent;
    std::unique_ptr<pelorin::Component> content = std::move(captionEditor);
    launchDialog(content, tr("Caption"), parent);
}

} // namespace lirvo
