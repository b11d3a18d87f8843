/*
 * Builds the form for the editor's selected transition and sends its changes straight to the
 * editor. The row keeps no transition of its own: handlers and text methods look at the selection
 * when they run and do nothing, or return empty text, without one. Only the list of types is
 * fixed, at construction. The alignment is worked out from the neighbouring clips and painted as
 * text, not edited.
 */
#include "ui/effects/rows/TransitionRow.h"

#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/widgets/NotificationType.h"

#include <fmt/format.h>

#include <cmath>

namespace lirvo::effectrows {

TransitionRow::TransitionRow(EffectControlsPanel& owner) : FormRow(owner), removeButton(tr("Remove Transition"))
{
    removeButton.setButtonText(tr("Remove Transition"));
    Editor& ed = editor();
    const auto current = ed.selectedTransition ? ed.findTransition(*ed.selectedTransition) : std::nullopt;
    // The list offers only types of the same kind, audio or not, as the selected transition. If
    // none is found, it holds the types that are not audio.
    const bool audio = current && isAudioTransition(current->type);
    for (TransitionType t : allTransitionTypes())
        if (isAudioTransition(t) == audio)
            types.push_back(t);
    for (std::size_t i = 0; i < types.size(); ++i)
        typeBox.addItem(tr(transitionName(types[i])), int(i) + 1);
    typeBox.onChange = [this] {
        const int id = typeBox.getSelectedId();
        Editor& e = editor();
        if (e.selectedTransition && id >= 1 && id <= int(types.size()))
            e.setTransitionType(*e.selectedTransition, types[std::size_t(id - 1)]);
    };
    addAndMakeVisible(typeBox);

    durationField = &own(std::make_unique<ValueField>());
    durationField->minimum = 1.0;
    durationField->maximum = 100000.0;
    durationField->step = 1.0;
    durationField->decimals = 0;
    durationField->setSuffix(" fr");
    // A drag opens a live edit here, onChange updates the length within it, and onDragEnd closes
    // it.
    durationField->onDragStart = [this] { editor().beginLiveEdit("Transition Duration"); };
    durationField->onChange = [this](double v) {
        Editor& e = editor();
        // A typed text must never reach the transition as a length that is no number.
        if (!e.selectedTransition || !std::isfinite(v))
            return;
        // Clamped before rounding, so the result stays from 1 to 100000: 0.2 becomes 1 and 24.6
        // becomes 25.
        e.setTransitionDuration(*e.selectedTransition, std::llround(std::clamp(v, 1.0, 100000.0)));
    };
    durationField->onDragEnd = [this] { editor().endLiveEdit(); };

    removeButton.onClick = [this] {
        Editor& e = editor();
        // The removal changes the selection, which rebuilds the panel: this row is released only after
        // this handler has returned.
        if (e.selectedTransition)
            e.deleteSelection(false);
    };
    addAndMakeVisible(removeButton);

    addLine("Type", {{&typeBox, 160}});
    addLine("Duration", {{durationField, 90}});
    // This line has a label but no widgets; paint() writes the alignment text into it.
    addLine("Alignment", {});
    addLine("", {{&removeButton, 150}});
    refresh();
}

std::string TransitionRow::alignmentText() const
{
    const Editor& e = editor();
    if (!e.selectedTransition)
        return {};
    if (e.selectedTransition->edge == 1)
        return "End at Cut";
    const ClipLocation at = e.sequence.locateClip(e.selectedTransition->clipId);
    if (at.clipIndex > 0) {
        if (const Track* track = e.sequence.track(TrackRef {at.kind, at.trackIndex})) {
            const Clip& previous = track->clips[std::size_t(at.clipIndex - 1)];
            const Clip& self = track->clips[std::size_t(at.clipIndex)];
            // The transition is centred only when the previous clip ends exactly where this one
            // starts. A clip at 100 lasting 50 frames touches one at 150; a start at 151 leaves a
            // gap and gives "Start at Cut".
            if (previous.start + previous.dur == self.start)
                return "Center at Cut";
        }
    }
    return "Start at Cut";
}

std::string TransitionRow::secondsText() const
{
    const Editor& e = editor();
    // Written as a negated test so that a rate that is not a number is turned away along with zero
    // and negative ones. 50 frames at 25 fps give "2.00 s".
    if (!e.selectedTransition || !(e.sequence.fps > 0.0))
        return {};
    const auto t = e.findTransition(*e.selectedTransition);
    return t ? fmt::format("{:.2f} s", double(t->dur) / e.sequence.fps) : std::string();
}

void TransitionRow::refresh()
{
    Editor& e = editor();
    if (!e.selectedTransition)
        return;
    const auto t = e.findTransition(*e.selectedTransition);
    if (!t)
        return;
    // A type missing from the list leaves the box's selection unchanged.
    for (std::size_t i = 0; i < types.size(); ++i)
        if (types[i] == t->type)
            typeBox.setSelectedId(int(i) + 1, pelorin::dontSendNotification);
    durationField->value = double(t->dur);
    durationField->repaint();
    repaint();
}

void TransitionRow::paint(pelorin::Graphics& g)
{
    FormRow::paint(g);
    g.setColour(pelorin::Colour(0xFFC8C8C8));
    g.setFont(pelorin::Font(11.0f, false));
    constexpr int justify = pelorin::Justification::left | pelorin::Justification::centredVertically;
    // Just right of the duration field, and the alignment where a widget of its line would be.
    const float x = float(widgetsX());
    // The field is 90 pixels wide, so 96 leaves a gap of 6.
    g.drawText(secondsText(), {x + 96.0f, 28.0f, 80.0f, 24.0f}, justify, false);
    const std::string alignment = alignmentText();
    if (!alignment.empty())
        g.drawText(tr(alignment), {x, 54.0f, 200.0f, 24.0f}, justify, false);
}

} // namespace lirvo::effectrows
