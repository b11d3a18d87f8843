/*
 * Shows a three-row form for the caption style and applies only the rows the user touched. The
 * opening texts and box state are kept in a shared Fields record; on OK, edited() compares the
 * widgets with them and changes a copy of the style as it is at that moment, which then goes to
 * the editor.
 */
#include "ui/dialogs/CaptionStyleDialog.h"

#include "editor/Editor.h"
#include "model/io/Translate.h"
#include "pelorin/core/NumberText.h"
#include "ui/dialogs/DialogFrame.h"

#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace lirvo {

namespace {

constexpr std::uint32_t defaultBox = 0xa0000000;

bool hasBox(std::uint32_t background)
{
    // True when the top byte, the alpha, is not zero: 0xa0000000 has a box, while 0x00ffffff has a
    // colour but counts as none.
    return background >= 0x1000000u;
}

// The widgets belong to the form, so the pointers are good only while the dialog lives. The other
// members hold what was shown at opening.
struct Fields {
    pelorin::TextEditor* size = nullptr;
    pelorin::TextEditor* margin = nullptr;
    pelorin::ToggleButton* box = nullptr;
    std::string sizeText, marginText;
    bool boxOn = false;
};

// Only what the user changed is written over the live style: a colour set elsewhere meanwhile stays,
// and so does a size the field can show only rounded.
CaptionStyle edited(CaptionStyle style, const Fields& fields)
{
    // A size of 42.4 is shown as "42"; left alone, the texts match and 42.4 survives. Text that is
    // no number also leaves the size as it is.
    if (const std::string text = fields.size->getText(); text != fields.sizeText)
        if (const std::optional<double> size = pelorin::readLenientNumber(text))
            style.size = std::clamp(*size, 8.0, 400.0);
    // The field is in percent and the style in fractions: 7 becomes 0.07, and 95 is held at 0.9.
    if (const std::string text = fields.margin->getText(); text != fields.marginText)
        if (const std::optional<double> percent = pelorin::readLenientNumber(text))
            style.margin = std::clamp(*percent / 100.0, 0.0, 0.9);
    if (const bool on = fields.box->getToggleState(); on != fields.boxOn)
        style.background = on ? (hasBox(style.background) ? style.background : defaultBox) : 0u;
    return style;
}

} // namespace

void showCaptionStyleDialog(Editor& editor, pelorin::Component* parent)
{
    const CaptionStyle& style = editor.sequence.captionStyle;
    // Shared because the OK callback is built before the rows exist; the widget pointers are
    // filled in afterwards and the callback sees them.
    auto fields = std::make_shared<Fields>();
    fields->sizeText = fmt::format("{:.0f}", style.size);
    fields->marginText = fmt::format("{:.0f}", style.margin * 100.0);
    fields->boxOn = hasBox(style.background);

    auto form = std::make_unique<Form>(tr("OK"), [&editor, fields] {
        editor.setCaptionStyle(edited(editor.sequence.captionStyle, *fields));
        closeParentDialog(fields->size, dialogApplied);
    });
    fields->size = form->addRow(tr("Font Size (1080p)"), makeTextField(fields->sizeText));
    fields->margin = form->addRow(tr("Bottom Margin (%)"), makeTextField(fields->marginText));
    fields->box = form->addRow("", makeToggle(tr("Background Box")));
    fields->box->setToggleState(fields->boxOn, pelorin::dontSendNotification);

    form->setSize(420, Form::heightFor(3));
    std::unique_ptr<pelorin::Component> content = std::move(form);
    launchDialog(content, tr("Caption Style"), parent);
}

} // namespace lirvo
