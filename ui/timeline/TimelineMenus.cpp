// The right-button menus of the track area and the ruler: built fresh at every press from the editor's
// state, each item asks the editor (or one of its dialogs) to act.

#include "ui/timeline/TimelinePanel.h"

#include "model/edit/EditGaps.h"
#include "model/edit/EditTransitions.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/widgets/PopupMenu.h"
#include "ui/dialogs/AttributesDialog.h"
#include "ui/dialogs/ClipSpeedDialog.h"
#include "ui/dialogs/DialogFrame.h"

#include <cmath>
#include <functional>

namespace lirvo {

namespace {

std::string label(const char* text) { return tr(std::string_view(text)); }

// Both parts must hold: a transition with a type but no frames counts as none, so it gets no
// Remove item.
bool hasTransition(const Transition& t) { return t.type != TransitionType::none && t.dur > 0; }

void showAtMouse(const pelorin::PopupMenu& menu)
{
    menu.showMenuAsync(pelorin::PopupMenu::Options().withMousePosition(), [](int) {});
}

} // namespace

// The items differ in what they act on: scene detection and transition removal carry clipId, while
// calls such as cut, linkSelection and setTimeInterpolation pass no clip and leave the choice to
// the editor. Ticks and enabled states are fixed when the menu is built. An id that is not found
// shows no menu.
void TimelinePanel::showClipMenu(std::int32_t clipId, const pelorin::MouseEvent&)
{
    const Clip* found = editor.sequence.findClip(clipId);
    if (!found)
        return;
    const Clip clip = *found;
    const std::size_t selected = editor.selectedClips.size();
    const bool video = clip.kind == ClipKind::video;
    const bool audio = clip.kind == ClipKind::audio;
    pelorin::PopupMenu menu;
    auto item = [&menu](const char* text, bool enabled, bool ticked, std::function<void()> action) {
        menu.addItem(label(text), enabled, ticked, std::move(action));
    };

    item("Cut", true, false, [this] { editor.cut(); });
    item("Copy", true, false, [this] { editor.copySelection(); });
    item("Clear", true, false, [this] { editor.deleteSelection(false); });
    item("Ripple Delete", true, false, [this] { editor.deleteSelection(true); });
    item("Paste Attributes...", !editor.clipboard.empty(), false, [this] { showAttributesDialog(editor, this, false); });
    item("Remove Attributes...", true, false, [this] { showAttributesDialog(editor, this, true); });
    menu.addSeparator();
    item("Enable", true, clip.enabled, [this] { editor.setClipEnabled(true); });
    // A link of 0 means the clip is unlinked. It then gets Link, greyed until two clips are
    // selected, in place of Unlink.
    if (clip.link != 0)
        item("Unlink", true, false, [this] { editor.unlinkSelection(); });
    else
        item("Link", selected >= 2, false, [this] { editor.linkSelection(); });
    if (selected >= 2) {
        const auto synchronise = [this](bool merge) {
            // A returned text is shown to the user under the title of the command chosen; an empty
            // one means there is nothing to report.
            const std::string said = editor.synchronizeSelection(merge, nullptr);
            if (!said.empty())
                showMessage(this, label(merge ? "Merge Clips" : "Synchronize by Audio"), said);
        };
        item("Synchronize by Audio", true, false, [synchronise] { synchronise(false); });
        item("Merge Clips", true, false, [synchronise] { synchronise(true); });
    }
    item("Speed/Duration...", true, false, [this] { showSpeedDialog(editor, this); });
    if (video) {
        // Scenes are found in moving pictures only: a still has none.
        if (const auto media = editor.mediaPool.find(clip.media); media && media->kind == MediaItem::video) {
            pelorin::PopupMenu scenes;
            scenes.addItem(label("Cut at Scene Changes"), true, false,
                           [this, clipId] { editor.detectSceneEdits(clipId, SceneAction::cut); });
            scenes.addItem(label("Add Markers at Scene Changes"), true, false,
                           [this, clipId] { editor.detectSceneEdits(clipId, SceneAction::addMarkers); });
            menu.addSubMenu(label("Scene Edit Detection"), scenes, true, false, 0);
        }
        pelorin::PopupMenu interpolation;
        // The tick follows the clip the menu was opened for, even when other selected clips have
        // another mode.
        for (const auto mode : {TimeInterpolation::frameSampling, TimeInterpolation::frameBlending,
                                TimeInterpolation::opticalFlow})
            interpolation.addItem(tr(timeInterpolationName(mode)), true, clip.interpolation == mode,
                                  [this, mode] { editor.setTimeInterpolation(mode); });
        menu.addSubMenu(label("Time Interpolation"), interpolation, true, false, 0);
    }
    menu.addSeparator();
    if (audio)
        item("Apply Default Audio Transitions", true, false, [this] { editor.applyDefaultTransition(false, true); });
    else
        item("Apply Default Transitions", true, false, [this] { editor.applyDefaultTransition(true, false); });
    // The id and edge are enough for the edit, which gets its sequence when the item is chosen.
    // Edge::start goes with tin and Edge::end with tout.
    const auto removeTransition = [this, clipId](edit::Edge edge) {
        editor.perform("Remove Transition", [clipId, edge](Sequence& s) { edit::removeTransition(s, clipId, edge); });
    };
    if (hasTransition(clip.tin))
        item("Remove Transition (In)", true, false, [removeTransition] { removeTransition(edit::Edge::start); });
    if (hasTransition(clip.tout))
        item("Remove Transition (Out)", true, false, [removeTransition] { removeTransition(edit::Edge::end); });
    if (video || audio) {
        menu.addSeparator();
        item("Reveal in Project / Open in Source", true, false,
             [this, media = clip.media] { editor.setSourceMedia(media); });
    }
    showAtMouse(menu);
}

void TimelinePanel::showRangeMenu()
{
    const Sequence& s = editor.sequence;
    // In and out both have to be set and enclose at least one frame. In 10 and out 10 fail, in 10
    // and out 11 pass; out needs no test of its own against 0, being above in. Every item takes
    // this flag, so without a range the menu still opens, but fully greyed.
    const bool valid = s.in >= 0 && s.out > s.in;
    pelorin::PopupMenu menu;
    auto item = [&menu, valid](const char* text, std::function<void()> action) {
        menu.addItem(label(text), valid, false, std::move(action));
    };
    item("Lift (;)", [this] { editor.liftOrExtract(false); });
    item("Extract (')", [this] { editor.liftOrExtract(true); });
    item("Copy Range", [this] { editor.copyInOut(); });
    // The copy comes first and must succeed, or the range would be removed without having been
    // copied. The removal is the same call as Lift, not Extract.
    item("Cut Range", [this] {
        if (editor.copyInOut())
            editor.liftOrExtract(false);
    });
    menu.addSeparator();
    item("Play Range", [this] { editor.playInToOut(); });
    item("Clear In and Out", [this] { editor.clearInOut(); });
    showAtMouse(menu);
}

// The gap item appears only when a track row lies under the pointer and gapAt finds a gap there;
// the rest of the menu is the same for every press.
void TimelinePanel::showEmptyMenu(const pelorin::MouseEvent& e)
{
    pelorin::PopupMenu menu;
    auto item = [&menu](const char* text, std::function<void()> action) {
        menu.addItem(label(text), true, false, std::move(action));
    };
    if (const auto row = rowAtY(e.y)) {
        const double at = std::floor(frameAtX(e.position.x));
        // Casting a NaN or out-of-range double to an integer is undefined, so a non-finite
        // position becomes frame 0 and the rest is clamped. The bound is below 2^53, where whole
        // numbers are still exact as doubles. Position 12.7 gives frame 12.
        const auto frame = std::isfinite(at) ? std::int64_t(std::clamp(at, -9.0e15, 9.0e15)) : 0;
        if (const auto gap = edit::gapAt(editor.sequence, row->track, frame)) {
            const GapSelection chosen {row->track, gap->first, gap->second};
            item("Ripple Delete", [this, chosen] {
                // The order matters: deleteSelection takes no gap argument, so the gap must be
                // selected before the call. chosen was found at the press and is held by value
                // until then.
                editor.setSelectedGap(chosen);
                editor.deleteSelection(true);
            });
            menu.addSeparator();
        }
    }
    item("Paste", [this] { editor.paste(false); });
    item("Paste Insert", [this] { editor.paste(true); });
    menu.addSeparator();
    item("Add Video Track", [this] { editor.addTrack(TrackType::video); });
    item("Add Audio Track", [this] { editor.addTrack(TrackType::audio); });
    menu.addSeparator();
    item("Zoom to Sequence", [this] { zoomToSequence(); });
    showAtMouse(menu);
}

} // namespace lirvo
