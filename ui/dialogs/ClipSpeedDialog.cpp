#include "ui/dialogs/ClipSpeedDialog.h"

#include "editor/Editor.h"
#include "model/edit/EditClips.h"
#include "model/edit/EditTrim.h"
#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/core/NumberText.h"
#include "ui/dialogs/DialogFrame.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>

namespace lirvo {

namespace {

struct Fields {
    pelorin::TextEditor* speed = nullptr;
    pelorin::TextEditor* duration = nullptr;
    pelorin::ToggleButton* reverse = nullptr;
    pelorin::ToggleButton* ripple = nullptr;
};

// What the dialog was opened on: its fields are compared with these, not with a fresh reading.
struct Opening {
    std::int32_t shownClip = 0;
    std::vector<std::int32_t> clipIds;
    double fps = 30.0;
    std::string speedText;
};

// False when the clip shown has gone: the dialog then stays open and changes nothing.
bool apply(Editor& editor, const Fields& fields, const Opening& opening)
{
    const std::string speedText = fields.speed->getText();
    // A field left as it opened asks for no new speed: its one decimal may not show the speed exactly.
    const bool speedTyped = speedText != opening.speedText;
    const double speed = pelorin::readLenientNumber(speedText).value_or(100.0) / 100.0;
    const std::optional<std::int64_t> duration = parseTimecode(fields.duration->getText(), opening.fps);
    const bool ripple = fields.ripple->getToggleState();
    const bool reverse = fields.reverse->getToggleState();

    const Clip* clip = editor.sequence.findClip(opening.shownClip);
    if (clip == nullptr)
        return false;
    const std::vector<std::int32_t> ids = editor.unlockedClipIds(opening.clipIds);
    if (ids.empty())
        return true;

    // One press of OK is one change, however many of the fields it takes.
    Editor::Transaction applying(editor, Editor::Transaction::NamedAfter::lastStep);
    if (reverse != clip->reversed)
        editor.perform("Reverse Speed", [&](Sequence& s) { edit::setReversed(s, ids, reverse); });
    clip = editor.sequence.findClip(opening.shownClip);
    if (clip != nullptr && speedTyped && std::abs(speed - clip->speed) > 1e-6)
        editor.perform("Speed/Duration", [&](Sequence& s) { edit::setSpeed(s, ids, speed, ripple); });
    else if (clip != nullptr && duration && *duration != clip->dur)
        editor.perform("Speed/Duration", [&](Sequence& s) { edit::setDuration(s, ids, *duration, ripple); });
    applying.commit();
    return true;
}

} // namespace

void showSpeedDialog(Editor& editor, pelorin::Component* parent)
{
    const Clip* clip = editor.selectedClip();
    if (clip == nullptr)
        return;
    auto opening = std::make_shared<Opening>();
    opening->shownClip = clip->id;
    opening->clipIds = editor.selectedClipIds();
    opening->fps = editor.playbackFps();
    opening->speedText = fmt::format("{:.1f}", clip->speed * 100.0);

    auto fields = std::make_shared<Fields>();
    auto form = std::make_unique<Form>(tr("OK"), [&editor, fields, opening] {
        if (apply(editor, *fields, *opening))
            closeParentDialog(fields->speed, dialogApplied);
    });
    fields->speed = form->addRow(tr("Speed (%)"), makeTextField(opening->speedText));
    fields->duration = form->addRow(tr("Duration"), makeTextField(formatTimecode(clip->dur, opening->fps)));
    fields->reverse = form->addRow("", makeToggle(tr("Reverse Speed")));
    fields->reverse->setToggleState(clip->reversed, pelorin::dontSendNotification);
    fields->ripple = form->addRow("", makeToggle(tr("Ripple Edit, Shifting Trailing Clips")));

    form->setSize(420, Form::heightFor(4));
    std::unique_ptr<pelorin::Component> content = std::move(form);
    launchDialog(content, tr("Clip Speed / Duration"), parent);
}

} // namespace lirvo
