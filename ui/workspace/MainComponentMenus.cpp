/*
 * Builds the popup menus of the main window's menu bar and turns key presses into editor, panel
 * and dialog actions. One getMenuForIndex call runs one builder, which reads the editor's current
 * state into MenuRow values, and toPopup converts those into a popup whose actions run later
 * through captured references. Shortcut texts in the rows are display only: keyPressed does the
 * real key handling, first mapping the key to its default, then trying command combinations, then
 * plain keys, where the first match wins. Menus and keys mostly call the same Editor methods with
 * the same arguments, so a changed shortcut or argument usually has to be changed on both sides.
 */
#include "base/Log.h"
#include "base/UndoNames.h"
#include "model/io/Translate.h"
#include "model/records/DisplayNames.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/widgets/AlertWindow.h"
#include "render/gpu/GpuCompositor.h"
#include "ui/audio/AudioChainWindow.h"
#include "ui/dialogs/AboutWindow.h"
#include "ui/dialogs/AttributesDialog.h"
#include "ui/dialogs/CaptionStyleDialog.h"
#include "ui/dialogs/ClipSpeedDialog.h"
#include "ui/dialogs/PreferencesDialog.h"
#include "ui/dialogs/SequenceSettingsDialog.h"
#include "ui/workspace/MainComponent.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <fmt/format.h>

namespace lirvo {
namespace {

// One menu row: a label already translated and filled, a shortcut text shown as is, its state and action,
// or a sub-menu. An empty label is a separator.
struct MenuRow {
    // Leaves the label empty, which is exactly what toPopup reads as a separator.
    MenuRow() = default;
    // Fixes the order text, keys, enabled, ticked, action, so that the menu tables below can be
    // written as plain brace lists. Sub-menu rows need two more fields, which subMenu() fills in
    // afterwards.
    MenuRow(std::string text, std::string keys, bool isEnabled, bool isTicked, std::function<void()> run)
        : label(std::move(text)), shortcut(std::move(keys)), enabled(isEnabled), ticked(isTicked), action(std::move(run))
    {
    }

    std::string label;
    // Shown beside the label and nothing more. Writing a key here does not bind it; keyPressed
    // must handle the same combination.
    std::string shortcut;
    bool enabled = true;
    bool ticked = false;
    // Left empty for separators and sub-menus. The actions capture the main component or its
    // editor by reference, so both must outlive a popup built from these rows.
    std::function<void()> action;
    std::vector<MenuRow> subMenu = {};
    // Kept apart from subMenu because a sub-menu may have no rows and must still be shown as a
    // sub-menu, not as a plain item.
    bool isSubMenu = false;
};

MenuRow separator() { return {}; }

MenuRow subMenu(std::string label, bool enabled, std::vector<MenuRow> rows)
{
    MenuRow row {std::move(label), "", enabled, false, {}};
    row.subMenu = std::move(rows);
    row.isSubMenu = true;
    return row;
}

// Consumes the rows: labels, shortcuts and actions are moved out, so a row list can be converted
// only once. Calls itself for sub-menus, which therefore follow the same separator rules at every
// depth.
pelorin::PopupMenu toPopup(std::vector<MenuRow>& rows)
{
    pelorin::PopupMenu menu;
    for (MenuRow& row : rows) {
        if (row.label.empty()) {
            menu.addSeparator();
            continue;
        }
        if (row.isSubMenu) {
            menu.addSubMenu(std::move(row.label), toPopup(row.subMenu), row.enabled, row.ticked);
            continue;
        }
        menu.addItem(std::move(row.label), row.enabled, row.ticked, std::move(row.action));
        // addItem is not given the shortcut text, so it is set on the item just appended. This has
        // to come straight after addItem, while back() is still that item.
        menu.getItems().back().shortcutKeyDescription = std::move(row.shortcut);
    }
    // Drops one trailing separator, so a builder may end a group with one without knowing whether
    // more rows follow. Two in a row at the end would leave one behind, and a leading one is kept.
    if (!menu.getItems().empty() && menu.getItems().back().isSeparator)
        menu.getItems().pop_back();
    return menu;
}

} // namespace

// The position of a name is the index that getMenuForIndex receives. The order here and the order
// of its builders table must stay the same, or a title opens another title's menu.
std::vector<std::string> MainComponent::getMenuBarNames()
{
    return {tr("File"), tr("Edit"), tr("Clip"), tr("Sequence"), tr("Markers"), tr("Graphics"), tr("Window"), tr("Help")};
}

namespace {

// A file dialog that ended without a path: a real failure (no dialog program) is shown, a cancel is not.
void tellDialogFailure(MainComponent& main, const std::string& title)
{
    if (const std::string& error = pelorin::native::lastFileDialogError(); !error.empty())
        main.tell(title, error);
}

// A save dialog for an interchange file named after the sequence, then the editor writes it.
void exportInterchange(MainComponent& m, const char* title, const char* filter, const char* extension,
                       std::string (Editor::*write)(const pelorin::File&))
{
    // The filter takes the extension bare while the proposed name needs the dot: for "edl" the
    // filter gets "edl" and the name is built with ".edl".
    const std::optional<pelorin::File> chosen = pelorin::native::showSaveFileDialog(
        tr(title), {{filter, {extension}}}, {}, safeProposedName(m.editor.sequence.name, std::string(".") + extension));
    if (!chosen)
        return tellDialogFailure(m, tr(title));
    // The writer is passed as a pointer to an Editor member, so one function serves both export
    // formats. It reports by returned text: empty means success, anything else is shown to the
    // user.
    if (const std::string error = (m.editor.*write)(*chosen); !error.empty())
        m.tell(tr(title), error);
}

std::vector<MenuRow> fileMenu(MainComponent& m)
{
    Editor& e = m.editor;
    // Looked up only to decide whether Link Media is enabled, which needs a selected item that is
    // offline. The action reads the selected id again when it runs.
    const std::optional<MediaItem> selectedMedia = e.mediaPool.find(m.project.selectedId);
    return {
        {tr("New Project"), "", true, false,
         [&m] {
             // With nothing unsaved there is nothing to confirm, so the new project starts at
             // once.
             if (!m.editor.modified)
                 return m.editor.newProject();
             // The box answers through a callback, so this action returns before the user has
             // chosen and the project is replaced only from inside that callback.
             pelorin::AlertWindow::showOkCancelBox(pelorin::AlertWindow::WarningIcon, tr("New Project"),
                                                   tr("Unsaved changes will be lost."), tr("Continue"), tr("Cancel"),
                                                   &m, [alive = m.aliveToken, &m](int r) {
                                                       // The token is captured by value and tested first,
                                                       // because the main component may be gone by the time
                                                       // the box is answered, and m would then dangle. The
                                                       // order of the two tests matters only for keeping
                                                       // that check in front of any use of m.
                                                       if (*alive && r == 1)
                                                           m.editor.newProject();
                                                   });
         }},
        {tr("Open Project..."), "ctrl + O", true, false, [&m] { m.openProjectDialog(); }},
        separator(),
        {tr("Save"), "ctrl + S", true, false, [&m] { m.saveProjectDialog(false); }},
        {tr("Save As..."), "ctrl + shift + S", true, false, [&m] { m.saveProjectDialog(true); }},
        separator(),
        {tr("Import..."), "ctrl + I", true, false, [&m] { m.project.importMediaDialog(); }},
        {tr("Import Image Sequence..."), "", true, false, [&m] { m.project.importImageSequenceDialog(); }},
        {tr("Import Final Cut Pro XML..."), "", true, false,
         [&m] {
             const std::optional<pelorin::File> chosen =
                 pelorin::native::showOpenFileDialog(tr("Import XML"), {{"Final Cut Pro XML", {"xml"}}}, {});
             if (!chosen)
                 return tellDialogFailure(m, tr("Import XML"));
             // Any returned text is shown, whether or not the import changed the project; an empty
             // text means there is nothing to tell.
             if (const std::string text = m.editor.importFcpXml(*chosen); !text.empty())
                 m.tell(tr("Import XML"), text);
         }},
        {tr("Export EDL (CMX3600)..."), "", true, false,
         [&m] { exportInterchange(m, "Export EDL", "EDL", "edl", &Editor::exportEdl); }},
        {tr("Export Final Cut Pro XML..."), "", true, false,
         [&m] { exportInterchange(m, "Export XML", "Final Cut Pro XML", "xml", &Editor::exportFcpXml); }},
        {tr("Import Captions (.srt / .vtt)..."), "", true, false, [&m] { m.captions.importCaptions(); }},
        {tr("Link Media..."), "", selectedMedia && selectedMedia->offline, false,
         [&m] { m.project.linkMediaDialog(m.project.selectedId); }},
        {tr("Export Captions (.srt / .vtt)..."), "", !e.sequence.captions.empty(), false,
         [&m] { m.captions.exportCaptions(); }},
        separator(),
        {tr("Export Media..."), "ctrl + M", true, false, [&m] { m.revealPanel(m.exportDock.get()); }},
        {tr("Export Frame"), "", true, false, [&m] { m.programMonitor.exportFrame(); }},
    };
}

std::vector<MenuRow> editMenu(MainComponent& m)
{
    Editor& e = m.editor;
    // Rows that act on selected clips are greyed out while the selection is empty. Paste stays
    // enabled with an empty clipboard, whereas Paste Attributes needs both a selection and
    // clipboard content.
    const bool any = !e.selectedClips.empty();
    // The newest entry is at the back of the stack. The empty test must come first, since back()
    // on an empty vector is undefined; in that case the plain label is used and the row is
    // disabled.
    const std::string undoLabel = e.undoStack.empty() ? tr("Undo") : trFormat("Undo {}", trUndoName(e.undoStack.back().name));
    const std::string redoLabel = e.redoStack.empty() ? tr("Redo") : trFormat("Redo {}", trUndoName(e.redoStack.back().name));
    return {
        {undoLabel, "ctrl + Z", !e.undoStack.empty(), false, [&e] { e.undo(); }},
        {redoLabel, "ctrl + shift + Z", !e.redoStack.empty(), false, [&e] { e.redo(); }},
        separator(),
        {tr("Cut"), "ctrl + X", any, false, [&e] { e.cut(); }},
        {tr("Copy"), "ctrl + C", any, false, [&e] { e.copySelection(); }},
        {tr("Paste"), "ctrl + V", true, false, [&e] { e.paste(false); }},
        {tr("Paste Insert"), "ctrl + shift + V", true, false, [&e] { e.paste(true); }},
        {tr("Paste Attributes..."), "ctrl + alt + V", any && !e.clipboard.empty(), false,
         [&m] { m.openDialog("paste attributes", [&m] { showAttributesDialog(m.editor, &m, false); }); }},
        {tr("Remove Attributes..."), "", any, false,
         [&m] { m.openDialog("remove attributes", [&m] { showAttributesDialog(m.editor, &m, true); }); }},
        {tr("Clear"), "", any, false, [&e] { e.deleteSelection(false); }},
        {tr("Ripple Delete"), "", any, false, [&e] { e.deleteSelection(true); }},
        separator(),
        {tr("Select All"), "ctrl + A", true, false, [&e] { e.selectAll(); }},
        {tr("Select Clip at Playhead (D)"), "", true, false, [&e] { e.selectAtPlayhead(); }},
        {tr("Nudge Selection Left (Ctrl+Left, Shift: 5)"), "", any, false, [&e] { e.nudgeSelection(-1); }},
        {tr("Nudge Selection Right (Ctrl+Right, Shift: 5)"), "", any, false, [&e] { e.nudgeSelection(1); }},
        {tr("Nudge Selection Up (Alt+Up)"), "", any, false, [&e] { e.nudgeSelectionTrack(1); }},
        {tr("Nudge Selection Down (Alt+Down)"), "", any, false, [&e] { e.nudgeSelectionTrack(-1); }},
        separator(),
        {tr("Preferences..."), "ctrl + ,", true, false, [&m] { m.showPreferencesPage(0); }},
        {tr("Keyboard Shortcuts..."), "ctrl + alt + K", true, false, [&m] { m.showPreferencesPage(1); }},
        {tr("Deselect All"), "ctrl + shift + A", true, false, [&e] { e.deselectAll(); }},
    };
}

std::vector<MenuRow> clipMenu(MainComponent& m)
{
    Editor& e = m.editor;
    // The count matters, not just whether something is selected: linking, synchronizing and
    // merging need at least two clips, while most other rows need one.
    const std::size_t selected = e.selectedClips.size();
    const bool any = selected > 0;
    // May be null, so each use below tests it first. It is read only while the rows are built; no
    // action captures it, because the clip could be deleted or moved in memory before a row is
    // chosen.
    const Clip* clip = e.selectedClip();
    const bool source = e.sourceMedia != 0;

    std::vector<MenuRow> interpolation;
    // The mode is captured by value, since the loop variable is gone when the row is clicked. The
    // tick marks the selected clip's current mode, and without a selected clip none is ticked.
    for (const TimeInterpolation mode :
         {TimeInterpolation::frameSampling, TimeInterpolation::frameBlending, TimeInterpolation::opticalFlow})
        interpolation.push_back({tr(std::string(timeInterpolationName(mode))), "", true,
                                 clip != nullptr && clip->interpolation == mode,
                                 [&e, mode] { e.setTimeInterpolation(mode); }});

    std::vector<MenuRow> rows {
        {tr("Speed/Duration..."), "ctrl + R", any, false,
         [&m] { m.openDialog("speed", [&m] { showSpeedDialog(m.editor, &m); }); }},
        subMenu(tr("Time Interpolation"), clip != nullptr && clip->kind == ClipKind::video, std::move(interpolation)),
        {tr("Enable"), "", any, clip != nullptr && clip->enabled, [&e] { e.setClipEnabled(true); }},
        {tr("Link"), "", selected >= 2, false, [&e] { e.linkSelection(); }},
        {tr("Unlink"), "", any, false, [&e] { e.unlinkSelection(); }},
        {tr("Synchronize by Audio"), "", selected >= 2, false, [&m] { m.synchronizeSelection(false); }},
        {tr("Merge Clips"), "", selected >= 2, false, [&m] { m.synchronizeSelection(true); }},
        separator(),
        {tr("Replace With Source Clip"), "", source, false, [&e] { e.replaceFromSource(); }},
        {tr("Nest..."), "", any, false, [&e] { e.nestSelection(); }},
        separator(),
        {tr("Set Reference Frame"), "", true, false, [&e] { e.setReferenceFrame(e.playhead); }},
        {e.comparisonView ? tr("Hide Comparison View") : tr("Comparison View"), "", true, false,
         [&e] { e.toggleComparisonView(); }},
        {tr("Color Match to Reference"), "", e.referenceFrame >= 0, false,
         [&m] {
             // The row is enabled only when a reference frame exists, but the call can still fail,
             // for instance when no clip is under the playhead, so the result is checked and the
             // message covers both conditions.
             if (!m.editor.colorMatchToReference())
                 m.tell(tr("Color Match"), tr("Set a reference frame first (Clip > Set Reference Frame), then put the "
                                              "playhead on the clip to match."));
         }},
        separator(),
        {tr("Add Frame Hold"), "", true, false, [&e] { e.addFrameHold(); }},
        {tr("Insert Frame Hold Segment"), "", true, false, [&e] { e.insertFrameHoldSegment(2.0); }},
        {tr("Remove Frame Hold"), "", clip != nullptr && clip->hold >= 0.0, false, [&e] { e.removeFrameHold(); }},
        {tr("Time Remapping (Speed Keyframes)"), "", true, false, [&e] { e.addTimeRemapping(); }},
        separator(),
        {tr("Audio Gain: Normalize to -16 LUFS"), "", any, false, [&e] { e.normalizeClipLoudness(-16.0); }},
        {tr("Audio Gain: Normalize to -23 LUFS (EBU R128)"), "", any, false, [&e] { e.normalizeClipLoudness(-23.0); }},
        separator(),
    };
    // Camera rows appear only when a multicam clip is under the playhead and its sequence can be
    // found. They stop at nine to match the digit keys in keyPressed. Labels count from one and
    // angles from zero: "Camera 3" has j = 2 and calls switchAngle(2), just as key 3 does.
    if (const Clip* multicam = e.multicamClipAtPlayhead())
        if (const Sequence* cameras = e.findSequence(multicam->sequence))
            for (std::int32_t j = 0; j < std::int32_t(cameras->video.size()) && j < 9; ++j)
                rows.push_back({trFormat("Multi-Camera: Camera {} ({})", j + 1, j + 1), "", true, j == multicam->angle,
                                [&e, j] { e.switchAngle(j); }});
    rows.push_back({tr("Insert (,)"), "", source, false, [&e] { e.placeSource(false); }});
    rows.push_back({tr("Overwrite (.)"), "", source, false, [&e] { e.placeSource(true); }});
    return rows;
}

std::vector<MenuRow> sequenceMenu(MainComponent& m)
{
    Editor& e = m.editor;
    std::vector<MenuRow> buses;
    // The index, not the bus, is captured, so the row opens whatever bus has that position when it
    // is clicked. The name is only the one at build time.
    for (std::size_t j = 0; j < e.sequence.buses.size(); ++j)
        buses.push_back({trFormat("{}...", e.sequence.buses[j].name), "", true, false,
                         [&m, j] { m.showBusChain(std::int32_t(j)); }});
    // Added only after existing buses, because toPopup removes a trailing separator but not a
    // leading one, and a sequence without buses would open this sub-menu with a line.
    if (!buses.empty())
        buses.push_back(separator());
    // The first element is spelled as std::pair to fix the element type for the braced second one.
    // The type is copied with an init-capture because structured bindings cannot be captured
    // directly before C++20. addBus returns the index of the new bus, whose chain is then opened.
    for (const auto& [label, type] : {std::pair {"Add Reverb Bus", EffectType::reverb}, {"Add Delay Bus", EffectType::delay}})
        buses.push_back({tr(label), "", true, false, [&m, type = type] { m.showBusChain(m.editor.addBus(type)); }});

    struct Aspect {
        const char* label;
        std::int32_t a, b;
    };
    std::vector<MenuRow> reframe;
    // The two numbers are the ratio in the order of the label, so "Vertical 9:16" passes 9 and 16.
    // Each action holds its own copy of the pair, because the loop variable does not live until
    // the click.
    for (const Aspect aspect : {Aspect {"Square 1:1", 1, 1}, Aspect {"Vertical 9:16", 9, 16}, Aspect {"Vertical 4:5", 4, 5},
                                Aspect {"Horizontal 16:9", 16, 9}})
        reframe.push_back({tr(aspect.label), "", true, false, [&m, aspect] {
                               if (!m.editor.autoReframe(aspect.a, aspect.b))
                                   m.tell(tr("Auto Reframe"), tr("The sequence has no video clips to reframe."));
                           }});

    // The two playback engine rows are ticked from the same flag, one directly and one inverted,
    // so exactly one is ticked. In the trim rows the first argument picks the previous or next
    // edit and the second asks for a ripple, matching what Q and W pass in keyPressed.
    return {
        {tr("New Sequence"), "", true, false, [&e] { e.newSequence(); }},
        {tr("Sequence Settings..."), "", true, false,
         [&m] { m.openDialog("sequence settings", [&m] { showSequenceSettings(m.editor, &m); }); }},
        separator(),
        {trFormat("Playback Engine: GPU Acceleration ({})", GpuCompositor::apiName()), "", Editor::gpuAvailable(),
         bool(e.useGpu), [&e] { e.setUseGpu(true); }},
        {tr("Playback Engine: Software Only"), "", true, !bool(e.useGpu), [&e] { e.setUseGpu(false); }},
        separator(),
        {tr("Match Frame (F)"), "", true, false, [&e] { e.matchFrame(); }},
        {tr("Add Edit"), "ctrl + K", true, false, [&e] { e.addEdit(false); }},
        {tr("Trim Mode"), "shift + T", true, false, [&e] { e.toggleTrimMode(); }},
        subMenu(tr("Audio Buses"), true, std::move(buses)),
        subMenu(tr("Auto Reframe Sequence"), true, std::move(reframe)),
        {tr("Add Edit to All Tracks"), "ctrl + shift + K", true, false, [&e] { e.addEdit(true); }},
        {tr("Apply Video Transition"), "ctrl + D", true, false, [&e] { e.applyDefaultTransition(true, false); }},
        {tr("Apply Audio Transition"), "ctrl + shift + D", true, false, [&e] { e.applyDefaultTransition(false, true); }},
        separator(),
        {tr("Lift (;)"), "", true, false, [&e] { e.liftOrExtract(false); }},
        {tr("Extract (')"), "", true, false, [&e] { e.liftOrExtract(true); }},
        separator(),
        {tr("Ripple Trim Previous Edit to Playhead (Q)"), "", true, false, [&e] { e.trimToPlayhead(true, true); }},
        {tr("Ripple Trim Next Edit to Playhead (W)"), "", true, false, [&e] { e.trimToPlayhead(false, true); }},
        {tr("Trim Previous Edit to Playhead (Shift+Q)"), "", true, false, [&e] { e.trimToPlayhead(true, false); }},
        {tr("Trim Next Edit to Playhead (Shift+W)"), "", true, false, [&e] { e.trimToPlayhead(false, false); }},
        separator(),
        {tr("Play In to Out (Shift+Space)"), "", true, false, [&e] { e.playInToOut(); }},
        {tr("Play Around (Shift+K)"), "", true, false, [&e] { e.playAround(); }},
        separator(),
        {tr("Zoom In (=)"), "", true, false, [&m] { m.timeline.zoomIn(); }},
        {tr("Zoom Out (-)"), "", true, false, [&m] { m.timeline.zoomOut(); }},
        {tr("Zoom to Sequence (\\)"), "", true, false, [&m] { m.timeline.zoomToSequence(); }},
        {tr("Snap in Timeline (S)"), "", true, e.snapping, [&e] { e.setSnapping(!e.snapping); }},
        {tr("Linked Selection"), "", true, e.linkedSelection, [&e] { e.setLinkedSelection(!e.linkedSelection); }},
        separator(),
        {tr("Add Video Track"), "", true, false, [&e] { e.addTrack(TrackType::video); }},
        {tr("Add Audio Track"), "", true, false, [&e] { e.addTrack(TrackType::audio); }},
        {tr("Delete Empty Tracks"), "", true, false, [&e] { e.deleteEmptyTracks(); }},
        {tr("Expand All Tracks (Shift+=)"), "", true, false, [&e] { e.resizeTracks(1); }},
        {tr("Minimize All Tracks (Shift+-)"), "", true, false, [&e] { e.resizeTracks(-1); }},
    };
}

std::vector<MenuRow> markersMenu(MainComponent& m)
{
    Editor& e = m.editor;
    // Chooses only the label of the render row. A job object may remain after it has finished, so
    // a non-null pointer alone does not mean that a render is running.
    const bool rendering = e.renderCacheJob != nullptr && !e.renderCacheJob->isDone();
    return {
        {tr("Mark In (I)"), "", true, false, [&e] { e.markIn(); }},
        {tr("Mark Out (O)"), "", true, false, [&e] { e.markOut(); }},
        {tr("Mark Clip (X)"), "", true, false, [&e] { e.markClip(); }},
        {tr("Mark Selection (/)"), "", true, false, [&e] { e.markSelection(); }},
        {tr("Clear In (Alt+I)"), "", e.sequence.in >= 0, false, [&e] { e.clearIn(); }},
        {tr("Clear Out (Alt+O)"), "", e.sequence.out >= 0, false, [&e] { e.clearOut(); }},
        {tr("Clear In and Out (Alt+X)"), "", true, false, [&e] { e.clearInOut(); }},
        separator(),
        {tr("Add Marker (M)"), "", true, false, [&e] { e.addMarker(); }},
        {tr("Go to Next Marker (Shift+M)"), "", true, false, [&m] { m.editor.goToMarker(1); m.timeline.revealPlayhead(); }},
        separator(),
        {tr("Play Audio While Scrubbing"), "", true, e.scrubAudio, [&e] { e.scrubAudio = !e.scrubAudio; }},
        {tr("Loop Playback"), "", true, e.loopPlayback, [&e] { e.setLoopPlayback(!e.loopPlayback); }},
        {tr("Enable Proxies"), "", true, e.useProxies, [&e] { e.setProxiesEnabled(!e.useProxies); }},
        separator(),
        {rendering ? tr("Cancel Render") : tr("Render In to Out"), "return", true, false,
         [&e] {
             // Tested again instead of reusing the value from build time, because the render can
             // end while the menu is open. In that case choosing "Cancel Render" starts a render.
             if (e.renderCacheJob != nullptr && !e.renderCacheJob->isDone())
                 e.cancelRender();
             else
                 e.renderInToOut();
         }},
        {tr("Delete Render Files"), "", true, false, [&e] { e.deleteRenderFiles(); }},
        {e.isRecordingVoiceover() ? tr("Stop Voiceover Recording") : tr("Record Voiceover"), "", true, false,
         [&m] {
             // Also decided at click time, for the same reason as the render row. Starting returns
             // an error text, empty on success; stopping reports nothing.
             if (m.editor.isRecordingVoiceover())
                 m.editor.stopVoiceover();
             else if (const std::string error = m.editor.startVoiceover(true); !error.empty())
                 m.tell(tr("Voiceover"), error);
         }},
        {tr("Add Caption"), "ctrl + alt + C", true, false, [&e] { e.addCaption(tr("Caption")); }},
        {tr("Show Captions"), "", true, e.sequence.captionsVisible, [&e] { e.setCaptionsVisible(!e.sequence.captionsVisible); }},
        {tr("Caption Style..."), "", true, false,
         [&m] { m.openDialog("caption style", [&m] { showCaptionStyleDialog(m.editor, &m); }); }},
        separator(),
        {tr("Measure Loudness"), "", !m.isMeasuringLoudness(), false, [&m] { m.measureLoudnessReport(); }},
        {tr("Go to Previous Marker"), "ctrl + shift + M", true, false, [&m] { m.editor.goToMarker(-1); m.timeline.revealPlayhead(); }},
        {tr("Clear All Markers"), "", !e.sequence.markers.empty(), false,
         [&e] { e.perform("Clear Markers", [](Sequence& s) { s.markers.clear(); }); }},
    };
}

std::vector<MenuRow> graphicsMenu(MainComponent& m)
{
    Editor& e = m.editor;
    std::vector<MenuRow> rows {
        {tr("New Title"), "ctrl + T", true, false, [&m] { m.newTitle(); }},
        {tr("New Color Matte"), "", true, false, [&e] { e.newColorMatte(0xFF2060C0u); }},
        {tr("New Adjustment Layer"), "", true, false, [&e] { e.newAdjustmentLayer(); }},
        separator(),
        {tr("New Shape: Rectangle"), "", true, false, [&e] { e.newShape(ShapeType::rectangle, -1); }},
        {tr("New Shape: Rounded Rectangle"), "", true, false, [&e] { e.newShape(ShapeType::roundedRectangle, -1); }},
        {tr("New Shape: Ellipse"), "", true, false, [&e] { e.newShape(ShapeType::ellipse, -1); }},
        separator(),
    };
    // Applying a preset needs selected clips, so these rows are disabled without a selection,
    // unlike the rows above, which create something new. The preset is captured by value for the
    // later click.
    for (const GraphicPreset preset : {GraphicPreset::fadeIn, GraphicPreset::fadeOut, GraphicPreset::fadeInAndOut,
                                       GraphicPreset::slideUp, GraphicPreset::popIn})
        rows.push_back({trFormat("Animate: {}", tr(graphicPresetName(preset))), "", !e.selectedClips.empty(), false,
                        [&e, preset] { e.applyPreset(preset); }});
    return rows;
}

std::vector<MenuRow> windowMenu(MainComponent& m)
{
    Editor& e = m.editor;
    // The array position is the workspace number: it is compared with currentWorkspace for the
    // tick and passed to applyWorkspacePreset. Reordering the names would make labels and layouts
    // disagree.
    static constexpr std::array<const char*, 4> presets {"Editing", "Color", "Effects", "Audio"};
    std::vector<MenuRow> rows;
    const auto addPresets = [&] {
        for (std::size_t i = 0; i < presets.size(); ++i)
            rows.push_back({trFormat("Workspace: {}", tr(presets[i])), "", true, m.currentWorkspace == int(i),
                            [&m, i] { m.applyWorkspacePreset(int(i)); }});
    };
    // Captures everything by reference, but only for use while this function runs. The stored
    // action takes the panel pointer by value, so the panel must outlive the menu.
    const auto reveal = [&](const char* label, pelorin::Component* panel) {
        rows.push_back({tr(label), "", true, false, [&m, panel] { m.revealPanel(panel); }});
    };
    addPresets();
    rows.push_back(separator());
    reveal("Source Monitor", &m.sourceMonitor);
    reveal("Effect Controls", &m.effectControls);
    reveal("Project", &m.project);
    reveal("Effects", &m.effects);
    reveal("Markers", &m.markers);
    reveal("Tintara Scopes", &m.scopes);
    reveal("Audio Track Mixer", &m.mixer);
    reveal("Tintara Color", &m.tintaraPanel);
    reveal("Vizezivev Izizo", &m.vizezivevIzizo);
    reveal("Export", m.exportDock.get());
    rows.push_back({tr("AI Assistant"), "", true, false, [&m] { m.focusAssistantInput(); }});
    rows.push_back({tr("AI Settings..."), "", true, false, [&m] { m.showAiSettings(); }});
    // Always brings the capture panel to the front. A running recording is stopped as well, but
    // none is started from here: that is left to the panel.
    rows.push_back({e.screenRecording ? tr("Stop Screen Recording") : tr("Screen Capture..."), "", true, false, [&m] {
                        m.revealPanel(&m.capture);
                        if (m.editor.screenRecording)
                            m.editor.stopScreenRecording();
                    }});
    rows.push_back(separator());
    const std::vector<pelorin::Display>& displays = pelorin::NativeDesktop::getInstance().getDisplays();
    // Displays are numbered from one in the label and from zero in the call, so "Display 2" opens
    // index 1. Only the first row shows the shortcut, because Ctrl+Shift+F in keyPressed opens
    // index 0. The action keeps the index and not the display, since the list can change before
    // the click.
    for (std::size_t k = 0; k < displays.size(); ++k)
        rows.push_back({trFormat("Full Screen Program: Display {}{}", k + 1, displays[k].isMain ? tr(" (main)") : ""),
                        k == 0 ? "ctrl + shift + F" : "", true, false,
                        [&m, k] { m.programMonitor.openFullscreen(int(k)); }});
    rows.push_back({tr("Exit Full Screen (Esc)"), "", m.programMonitor.getFullscreen() != nullptr, false,
                    [&m] { m.programMonitor.closeFullscreen(); }});
    reveal("Captions", &m.captions);
    reveal("History", &m.history);
    reveal("Export Queue", &m.exportQueue);
    rows.push_back(separator());
    addPresets();
    // The layout is copied into the action, so the row keeps working if the saved workspaces
    // change while the menu is open. The name was chosen by the user and is inserted untranslated.
    for (const auto& [name, layout] : m.savedWorkspaces)
        rows.push_back({trFormat("Workspace: {}", name), "", true, false, [&m, layout = layout] { m.applyLayout(layout); }});
    rows.push_back({tr("Save as New Workspace..."), "", true, false, [&m] { m.saveWorkspaceDialog(); }});
    rows.push_back(separator());
    rows.push_back({tr("MCP Server (AI Assistants)..."), "", true, false, [&m] { m.showMcpInfo(); }});
    return rows;
}

std::vector<MenuRow> helpMenu(MainComponent& m)
{
    return {
        {tr("About Lirvo"), "", true, false, [&m] { m.showAboutLirvo(); }},
        separator(),
        {tr("Save Diagnostic Report..."), "", true, false, [&m] { m.saveDiagnosticReport(); }},
        {tr("Show Log Folder"), "", true, false,
         [] {
             // Without a log path there is nothing to reveal and the row does nothing.
             if (const pelorin::File log = logFilePath(); !log.getPath().empty())
                 log.reveal();
         }},
    };
}

} // namespace

// Rebuilds the rows on each call, so labels, ticks and enabled states are those of this moment.
// Only the index selects the menu; the name is ignored, as it is translated text.
pelorin::PopupMenu MainComponent::getMenuForIndex(int index, const std::string&)
{
    using Builder = std::vector<MenuRow> (*)(MainComponent&);
    // Must keep the order and length of getMenuBarNames. A new menu needs an entry in both, and
    // its builder must have exactly this signature to fit the table.
    static constexpr std::array<Builder, 8> builders {fileMenu,    editMenu,     clipMenu,   sequenceMenu,
                                                      markersMenu, graphicsMenu, windowMenu, helpMenu};
    // An index outside the table, such as a negative one for no menu, gives an empty popup.
    if (index < 0 || index >= int(builders.size()))
        return {};
    // Needs a named variable because toPopup takes the rows by non-const reference and moves their
    // content out.
    std::vector<MenuRow> rows = builders[std::size_t(index)](*this);
    return toPopup(rows);
}

namespace {

// A key that moves the playhead (Home, End, an edit point, a mark, a marker, a step past the edge) scrolls
// the timeline to it when it left the view, whichever branch of the key handler moved it.
class RevealPlayheadAfterKey {
public:
    RevealPlayheadAfterKey(const Editor& editor, TimelinePanel& timeline)
        : editor_(editor), timeline_(timeline), before_(editor.playhead)
    {
    }
    // Runs on whichever return leaves the scope, after the key's action is finished. A key that
    // leaves the playhead where it was does not scroll, so the user's view is kept.
    ~RevealPlayheadAfterKey()
    {
        if (editor_.playhead != before_)
            timeline_.revealPlayhead();
    }
    // Copying is forbidden because each copy would run the destructor and scroll once more.
    RevealPlayheadAfterKey(const RevealPlayheadAfterKey&) = delete;
    RevealPlayheadAfterKey& operator=(const RevealPlayheadAfterKey&) = delete;

private:
    const Editor& editor_;
    TimelinePanel& timeline_;
    // A copy of the position at construction, while editor_ is a reference and shows the new
    // position in the destructor. The object must therefore be created before the key is acted on.
    const std::int64_t before_;
};

// True when the source monitor is the front tab of the active frame. Many keys then act on the
// source clip and its marks instead of the sequence. The tab index is tested first, as a frame may
// have no current tab.
bool sourceIsActive(const MainComponent& m)
{
    const PanelFrame* frame = PanelFrame::activeFrame;
    return frame != nullptr && frame->getCurrentTab() >= 0
        && frame->getTabComponent(frame->getCurrentTab()) == &m.sourceMonitor;
}

} // namespace

// Returns true when the key was used and false to let it pass on. Stages run from specific to
// general: command combinations, digits, letters and signs, arrows with modifiers or in trim mode,
// then the remaining keys. Moving a stage changes which action wins.
bool MainComponent::keyPressed(const pelorin::KeyPress& pressed)
{
    // Translates the user's own assignment into the default key, so all code below is written
    // against the defaults only. No result means that the pressed key has no meaning here.
    const std::optional<pelorin::KeyPress> mapped = shortcuts.toDefaultKey(pressed);
    if (!mapped)
        return false;
    const pelorin::KeyPress key = *mapped;
    const int code = key.getKeyCode();
    const pelorin::ModifierKeys mods = key.getModifiers();
    const bool cmd = mods.isCommandDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    // Folds capitals to lower case, so 'A' (65) becomes 'a' (97) and a letter matches with or
    // without Shift. Other codes pass unchanged; Shift is read from the modifiers instead.
    const int letter = code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
    // Step size for the arrow keys: one, or five with Shift.
    const std::int64_t n = shift ? 5 : 1;
    using K = pelorin::KeyPress;
    Editor& e = editor;
    // Placed before the first action so that it records the old playhead. Key branches need not
    // scroll by themselves; the marker rows in the menu, which have no such guard, call
    // revealPlayhead directly.
    const RevealPlayheadAfterKey reveal(e, timeline);

    // Each case returns, and so does the default, so a command combination never reaches the plain
    // keys below. Ctrl+J, for example, is left unused instead of shuttling.
    if (cmd) {
        switch (letter) {
        case K::leftKey: e.nudgeSelection(-n); return true;
        case K::rightKey: e.nudgeSelection(n); return true;
        case '+':
        case '=': e.resizeTracks(1, TrackType::video); return true;
        case '-':
        case '_': e.resizeTracks(-1, TrackType::video); return true;
        case ',': showPreferencesPage(0); return true;
        case 'a': shift ? e.deselectAll() : e.selectAll(); return true;
        // The cast to void gives both branches of the conditional the same type, whatever
        // addCaption returns.
        case 'c': alt ? void(e.addCaption(tr("Caption"))) : e.copySelection(); return true;
        // The arguments are video, then audio: Ctrl+D gives (true, false) and Ctrl+Shift+D gives
        // (false, true).
        case 'd': e.applyDefaultTransition(!shift, shift); return true;
        case 'f':
            if (!shift)
                return false;
            if (programMonitor.getFullscreen() != nullptr)
                programMonitor.closeFullscreen();
            else
                programMonitor.openFullscreen(0);
            return true;
        case 'i': project.importMediaDialog(); return true;
        case 'k':
            // Ctrl+Alt+K is the shortcut editor the Edit menu shows; it must not split clips too.
            if (alt)
                showPreferencesPage(1);
            else
                e.addEdit(shift);
            return true;
        case 'l': {
            const Clip* clip = e.selectedClip();
            // Works as a toggle judged by the selected clip: a nonzero link means it is linked and
            // the selection is unlinked. Otherwise, also with no such clip, linking is tried.
            clip != nullptr && clip->link != 0 ? e.unlinkSelection() : e.linkSelection();
            return true;
        }
        case 'm': shift ? e.goToMarker(-1) : revealPanel(exportDock.get()); return true;
        case 'o': openProjectDialog(); return true;
        case 'r': openDialog("speed", [this] { showSpeedDialog(editor, this); }); return true;
        case 's': saveProjectDialog(shift); return true;
        case 't': newTitle(); return true;
        case 'v':
            if (alt)
                openDialog("paste attributes", [this] { showAttributesDialog(editor, this, false); });
            else
                e.paste(shift);
            return true;
        case 'x': e.cut(); return true;
        case 'z': shift ? e.redo() : e.undo(); return true;
        default: return false;
        }
    }

    const bool sourceActive = sourceIsActive(*this);
    // Jumps to a mark, with negative values meaning unset. An active source monitor uses its own
    // mark, but when that is unset the sequence mark is used instead. With neither set nothing
    // moves.
    const auto goToMark = [&](bool in) {
        const double sourceMark = in ? e.sourceIn : e.sourceOut;
        const std::int64_t sequenceMark = in ? e.sequence.in : e.sequence.out;
        if (sourceActive && sourceMark >= 0.0)
            e.setSourceTime(sourceMark);
        else if (sequenceMark >= 0)
            e.setPlayhead(in ? sequenceMark : std::max<std::int64_t>(sequenceMark - 1, 0));
    };
    const auto mark = [&](bool in) {
        if (alt) {
            if (sourceActive) {
                (in ? e.sourceIn : e.sourceOut) = -1.0;
                e.sourceMarksChanged();
            } else {
                in ? e.clearIn() : e.clearOut();
            }
        } else if (shift) {
            goToMark(in);
        } else if (sourceActive) {
            in ? e.markSourceIn() : e.markSourceOut();
        } else {
            in ? e.markIn() : e.markOut();
        }
    };
    // Digits become zero-based angles: key 5 gives 4. The key is used up only when switchAngle
    // accepts it; otherwise it continues and ends unhandled.
    if (letter >= '1' && letter <= '9' && e.switchAngle(letter - '1'))
        return true;
    switch (letter) {
    case K::spaceKey:
        // Shift+Space plays the marked range of the sequence only. With the source monitor active,
        // Space plays the source with or without Shift.
        if (shift && !sourceActive)
            e.playInToOut();
        else if (sourceActive)
            e.playSource();
        else
            e.play();
        return true;
    case '\'': e.liftOrExtract(true); return true;
    case ';': e.liftOrExtract(false); return true;
    case '+':
    case '=':
    case '-':
    case '_': {
        const bool taller = letter == '+' || letter == '=';
        // Alt resizes audio tracks and wins over Shift, which resizes all tracks; with neither,
        // the timeline zooms. Video tracks alone are handled in the command switch above.
        if (shift || alt)
            alt ? e.resizeTracks(taller ? 1 : -1, TrackType::audio) : e.resizeTracks(taller ? 1 : -1);
        else
            taller ? timeline.zoomIn() : timeline.zoomOut();
        return true;
    }
    case ',': e.placeSource(false); return true;
    case '.': e.placeSource(true); return true;
    case '/': e.markSelection(); return true;
    case '\\': timeline.zoomToSequence(); return true;
    // Several letters only choose a tool by its number. Tool 0, on V, is also the one Escape
    // returns to.
    case 'a': e.setTool(shift ? 13 : 12); return true;
    case 'b': e.setTool(1); return true;
    case 'c': e.setTool(4); return true;
    case 'd': shift ? e.applyDefaultTransition(true, true) : e.selectAtPlayhead(); return true;
    case 'e':
        if (!shift)
            return false;
        e.setClipEnabled(true);
        return true;
    case 'f': e.matchFrame(); return true;
    case 'g': e.setTool(11); return true;
    case 'h': e.setTool(7); return true;
    case 'i': mark(true); return true;
    case 'j': e.shuttle(-1); return true;
    case 'k':
        if (shift)
            e.playAround();
        else if (alt)
            e.playInToOut();
        else
            e.shuttle(0);
        return true;
    case 'l': e.shuttle(1); return true;
    case 'm': shift ? e.goToMarker(1) : e.addMarker(); return true;
    case 'n': e.setTool(2); return true;
    case 'o': mark(false); return true;
    case 'p': e.setTool(shift ? 10 : 9); return true;
    case 'q':
    case 'w':
        // Plain Q or W ripples and Shift turns that off, so Q calls trimToPlayhead(true, true).
        // With the source monitor active the key is still used up, but nothing is trimmed.
        if (!sourceActive)
            e.trimToPlayhead(letter == 'q', !shift);
        return true;
    case 'r': e.setTool(3); return true;
    case 's': e.setSnapping(!e.snapping); return true;
    case 't': shift ? e.toggleTrimMode() : e.setTool(8); return true;
    case 'u': e.setTool(6); return true;
    case 'v': e.setTool(0); return true;
    case 'x':
        if (!alt)
            e.markClip();
        else if (sourceActive)
            e.clearSourceInOut();
        else
            e.clearInOut();
        return true;
    case 'y': e.setTool(5); return true;
    default: break;
    }

    const bool horizontal = code == K::leftKey || code == K::rightKey;
    // Minus one for Left and plus one for any other key, so it has a meaning only where the key is
    // known to be Left or Right. Shift+Left gives -1 * 5 = -5.
    const std::int64_t direction = code == K::leftKey ? -1 : 1;
    // Tested before trim mode and plain stepping, so Alt moves the selected clips even while
    // trimming. With the source monitor active it is skipped, and the arrow steps the source
    // below.
    if (alt && horizontal && !sourceActive) {
        e.nudgeSelection(direction * n);
        return true;
    }
    if (alt && (code == K::upKey || code == K::downKey)) {
        e.nudgeSelectionTrack(code == K::upKey ? 1 : -1);
        return true;
    }
    // In trim mode the arrows move the edit instead of the playhead. The source monitor, when
    // active, keeps its own frame stepping.
    if (e.trimMode.active && !sourceActive && horizontal) {
        e.trimModeNudge(direction * n);
        return true;
    }
    switch (code) {
    case '`': togglePanelMaximised(); return true;
    case K::backspaceKey:
    case K::deleteKey:
        // The front tab of the active frame decides what is deleted. In the project panel its own
        // selection is cleared and timeline clips stay untouched; elsewhere the clips go, with
        // Shift or Alt asking for a ripple delete.
        if (const PanelFrame* frame = PanelFrame::activeFrame;
            frame != nullptr && frame->getTabComponent(frame->getCurrentTab()) == &project)
            project.clearSelected();
        else
            e.deleteSelection(shift || alt);
        return true;
    case K::returnKey:
    case K::escapeKey:
        // Return and Escape both offer to finish a mask first. When a mask was being drawn the key
        // ends there and neither renders nor cancels anything.
        if (e.finishMaskDrawing())
            return true;
        if (code == K::returnKey)
            e.renderInToOut();
        else if (e.trimMode.active)
            e.exitTrimMode();
        else if (e.renderCacheJob != nullptr && !e.renderCacheJob->isDone())
            e.cancelRender();
        else if (programMonitor.getFullscreen() != nullptr)
            programMonitor.closeFullscreen();
        else {
            e.deselectAll();
            e.setTool(0);
        }
        return true;
    case K::homeKey: e.setPlayhead(0); return true;
    case K::endKey: e.setPlayhead(e.sequence.duration()); return true;
    case K::leftKey:
    case K::rightKey:
        if (sourceActive) {
            const std::optional<MediaItem> media = e.mediaPool.find(e.sourceMedia);
            // Seconds per step come from the media's frame rate. The lower limit of 1 prevents a
            // division by zero, and 30 is used when the media is not found. At 25 fps, Shift+Right
            // adds 5 / 25 = 0.2.
            const double fps = media ? std::max(media->fps, 1.0) : 30.0;
            e.setSourceTime(e.sourceTime + double(direction * n) / fps);
        } else {
            e.stepFrames(direction * n);
        }
        return true;
    case K::upKey:
    case K::downKey: e.goToEdit(code == K::upKey ? -1 : 1, shift); return true;
    default: return false;
    }
}

// Enlarges the active frame by moving the splitters, not by hiding the other panels, which remain
// as narrow strips. The second call returns to the workspace preset.
void MainComponent::togglePanelMaximised()
{
    panelMaximised = !panelMaximised;
    if (!panelMaximised) {
        // No splitter positions are stored when maximising, so the way back is to apply the
        // current preset again.
        applyWorkspacePreset(currentWorkspace);
        return;
    }
    const PanelFrame* active = PanelFrame::activeFrame;
    const bool top = active == &topLeftFrame || active == &topRightFrame;
    // The ratio is the share of the upper half, so 0.92 favours the top frames and 0.08 the bottom
    // ones. The splitter inside that half is set next, by the same rule for its left side.
    mainSplit.setRatio(top ? 0.92f : 0.08f);
    if (active == &topLeftFrame)
        topSplit.setRatio(0.92f);
    else if (active == &topRightFrame)
        topSplit.setRatio(0.08f);
    else if (active == &bottomLeftFrame)
        bottomSplit.setRatio(0.92f);
    else if (active == &timelineFrame)
        bottomSplit.setRatio(0.05f);
}

} // namespace lirvo
