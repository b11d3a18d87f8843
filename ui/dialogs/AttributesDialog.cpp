/*
 * Builds a small form of toggles for the kinds of settings to paste onto, or remove from, the
 * selected clips, and hands the choice to the editor on confirmation. The form's callback and the
 * code that adds the rows share one Fields object: the rows fill it in after the callback is
 * created, and the callback reads it only when the user confirms.
 */
#include "ui/dialogs/AttributesDialog.h"

#include "editor/Editor.h"
#include "model/io/Translate.h"
#include "ui/dialogs/DialogFrame.h"

#include <memory>

namespace lirvo {

namespace {

// Pointers to toggles that live in the form. Null means the row was not added, which isOn treats
// as off.
struct Fields {
    pelorin::ToggleButton* motion = nullptr;
    pelorin::ToggleButton* opacity = nullptr;
    pelorin::ToggleButton* timeRemapping = nullptr;
    pelorin::ToggleButton* videoEffects = nullptr;
    pelorin::ToggleButton* volume = nullptr;
    pelorin::ToggleButton* audioEffects = nullptr;
    pelorin::ToggleButton* scaleTimes = nullptr;
};

bool isOn(const pelorin::ToggleButton* toggle)
{
    return toggle != nullptr && toggle->getToggleState();
}

} // namespace

void showAttributesDialog(Editor& editor, pelorin::Component* parent, bool remove)
{
    const std::string title = tr(remove ? "Remove Attributes" : "Paste Attributes");
    const std::vector<std::int32_t> ids = editor.selectedClipIds();
    // Both actions need a selection, and pasting also needs something on the clipboard.
    if (ids.empty() || (!remove && editor.clipboard.empty())) {
        showMessage(parent, title,
                    tr(remove ? "Select the clips to reset first."
                              : "Copy a clip, then select the clips that should get its settings."));
        return;
    }

    bool video = false, audio = false;
    if (remove) {
        // Every kind other than audio counts as video. Ids that no longer match a clip are
        // skipped.
        for (const std::int32_t id : ids)
            if (const Clip* clip = editor.sequence.findClip(id))
                (clip->kind == ClipKind::audio ? audio : video) = true;
    } else {
        video = editor.clipboardHasKind(true);
        audio = editor.clipboardHasKind(false);
    }

    // Shared ownership keeps the pointers available to the callback after this function has
    // returned.
    auto fields = std::make_shared<Fields>();
    auto form = std::make_unique<Form>(tr(remove ? "Remove" : "Paste"), [&editor, fields, remove] {
        // Filled by position, so the order must match the members of edit::Attributes.
        const edit::Attributes chosen {isOn(fields->motion),       isOn(fields->opacity), isOn(fields->timeRemapping),
                                       isOn(fields->videoEffects), isOn(fields->volume),  isOn(fields->audioEffects),
                                       isOn(fields->scaleTimes)};
        if (remove)
            editor.removeAttributes(chosen);
        else
            editor.pasteAttributes(chosen);
        // With no toggle to walk up from there is nothing to confirm: the dialog stays for Cancel.
        if (pelorin::ToggleButton* first = fields->motion != nullptr ? fields->motion : fields->volume)
            closeParentDialog(first, dialogApplied);
    });
    // An empty label continues the group above it, as Opacity does under Video.
    const auto toggleRow = [&form](const char* label, const char* text, bool on) {
        auto* toggle = form->addRow(label[0] != '\0' ? tr(label) : std::string(), makeToggle(tr(text)));
        toggle->setToggleState(on, pelorin::dontSendNotification);
        return toggle;
    };
    if (video) {
        fields->motion = toggleRow("Video", "Motion", true);
        fields->opacity = toggleRow("", "Opacity", true);
        fields->timeRemapping = toggleRow("", "Time Remapping", true);
        fields->videoEffects = toggleRow("", "Effects", true);
    }
    if (audio) {
        fields->volume = toggleRow("Audio", "Volume", true);
        fields->audioEffects = toggleRow("", "Effects", true);
    }
    // Scaling times applies to pasting only, and starts off while the other toggles start on.
    if (!remove)
        fields->scaleTimes = toggleRow("Keyframes", "Scale Attribute Times", false);

    form->labelWidth = 90;
    // The height follows the rows actually added: seven when pasting both kinds, two when removing
    // from audio clips alone.
    form->setSize(360, Form::heightFor(static_cast<int>(form->getRows().size())));
    std::unique_ptr<pelorin::Component> content = std::move(form);
    launchDialog(content, title, parent);
}

} // namespace lirvo
