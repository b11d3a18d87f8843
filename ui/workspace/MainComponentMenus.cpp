#include "model/io/Translate.h"
#include "pelorin/gui/KeyPress.h"
#include "pelorin/widgets/AlertWindow.h"
#include "ui/audio/AudioChainWindow.h"
#include "ui/dialogs/AboutWindow.h"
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

// One menu row: a label already translated and filled, a shortcut text shown as is, its state and action.
// An empty label is a separator.
struct MenuRow {
    MenuRow() = default;
    MenuRow(std::string text, std::string keys, bool isEnabled, bool isTicked, std::function<void()> run)
        : label(std::move(text)), shortcut(std::move(keys)), enabled(isEnabled), ticked(isTicked), action(std::move(run))
    {
    }

    std::string label;
    std::string shortcut;
    bool enabled = true;
    bool ticked = false;
    std::function<void()> action;
    std::shared_ptr<const pelorin::PopupMenu> subMenu; // set: the row opens this menu
};

MenuRow separator() { return {}; }

MenuRow subMenuRow(std::string label, pelorin::PopupMenu menu)
{
    MenuRow row(std::move(label), "", true, false, {});
    row.subMenu = std::make_shared<const pelorin::PopupMenu>(std::move(menu));
    return row;
}

pelorin::PopupMenu toPopup(const std::vector<MenuRow>& rows)
{
    pelorin::PopupMenu menu;
    bool lastWasItem = false;
    for (const MenuRow& row : rows) {
        if (row.label.empty()) {
            if (lastWasItem)
                menu.addSeparator();
            lastWasItem = false;
            continue;
        }
        if (row.subMenu) {
            menu.addSubMenu(row.label, *row.subMenu, row.enabled, row.ticked);
        } else {
            menu.addItem(row.label, row.enabled, row.ticked, row.action);
            menu.getItems().back().shortcutKeyDescription = row.shortcut;
        }
        lastWasItem = true;
    }
    if (!menu.getItems().empty() && menu.getItems().back().isSeparator)
        menu.getItems().pop_back();
    return menu;
}

// Keeps the frame under the middle of the clip area in place while the scale changes.
void zoomTimeline(TimelinePanel& timeline, bool in)
{
    constexpr double headers = 168.0;
    const double area = std::max(double(timeline.getWidth()) - headers, 1.0);
    const double anchor = timeline.scrollFrame + area / 2.0 / timeline.pixelsPerFrame;
    const double scale = std::clamp(in ? timeline.pixelsPerFrame * 1.5 : timeline.pixelsPerFrame / 1.5, 0.01, 60.0);
    const float x = float((anchor - timeline.scrollFrame) * timeline.pixelsPerFrame + headers);
    timeline.pixelsPerFrame = scale;
    timeline.scrollFrame = std::max(0.0, anchor - (double(x) - headers) / scale);
    timeline.repaint();
}

} // namespace

std::vector<std::string> MainComponent::getMenuBarNames()
{
    return {"File", "Edit", "Clip", "Sequence", "Markers", "Graphics", "Window", "Help"};
}

pelorin::PopupMenu MainComponent::getMenuForIndex(int index, const std::string&)
{
    Editor& e = editor;
    const std::size_t selected = e.selectedClipIds().size();
    const bool any = selected > 0;
    std::vector<MenuRow> rows;
    switch (index) {
    case 0:
        rows = {
            {tr("New Project"), "", true, false,
             [this] {
                 if (!editor.modified)
                     editor.newProject();
                 else
                     pelorin::AlertWindow::showOkCancelBox(
                         pelorin::AlertWindow::WarningIcon, tr("New Project"), tr("Unsaved changes will be lost."),
                         tr("Continue"), tr("Cancel"), this, [alive = aliveToken, this](int r) {
                             if (*alive && r == 1)
                                 editor.newProject();
                         });
             }},
            {tr("Open Project..."), "ctrl + O", true, false, [this] { openProjectDialog(); }},
            separator(),
            {tr("Save"), "ctrl + S", true, false, [this] { saveProjectDialog(false); }},
            {tr("Save As..."), "ctrl + shift + S", true, false, [this] { saveProjectDialog(true); }},
            separator(),
            {tr("Import..."), "ctrl + I", true, false, [this] { project.importMediaDialog(); }},
            separator(),
            {tr("Export Media..."), "ctrl + M", true, false, [this] { revealPanel(exportDock.get()); }},
        };
        break;
    case 1: {
        const std::string undoLabel = e.undoStack.empty() ? tr("Undo") : trFormat("Undo {}", tr(e.undoStack.back().name));
        const std::string redoLabel = e.redoStack.empty() ? tr("Redo") : trFormat("Redo {}", tr(e.redoStack.back().name));
        rows = {
            {undoLabel, "ctrl + Z", !e.undoStack.empty(), false, [&e] { e.undo(); }},
            {redoLabel, "ctrl + shift + Z", !e.redoStack.empty(), false, [&e] { e.redo(); }},
            separator(),
            {tr("Cut"), "ctrl + X", any, false, [&e] { e.cut(); }},
            {tr("Copy"), "ctrl + C", any, false, [&e] { e.copySelection(); }},
            {tr("Paste"), "ctrl + V", true, false, [&e] { e.paste(false); }},
            {tr("Paste Insert"), "ctrl + shift + V", true, false, [&e] { e.paste(true); }},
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
            {tr("Preferences..."), "ctrl + ,", true, false, [this] { showPreferencesDialog(editor, this, &shortcuts, 0); }},
            {tr("Keyboard Shortcuts..."), "ctrl + alt + K", true, false,
             [this] { showPreferencesDialog(editor, this, &shortcuts, 1); }},
            {tr("Deselect All"), "ctrl + shift + A", true, false, [&e] { e.deselectAll(); }},
        };
        break;
    }
    case 2:
        rows = {
            {tr("Speed/Duration..."), "", any, false, [this] { showSpeedDialog(editor, this); }},
            {tr("Enable"), "", any, any && e.selectedClip() != nullptr && e.selectedClip()->enabled,
             [&e] {
                 const Clip* clip = e.selectedClip();
                 e.setClipEnabled(clip == nullptr || !clip->enabled);
             }},
            {tr("Link"), "", selected >= 2, false, [&e] { e.linkSelection(); }},
            {tr("Unlink"), "", any, false, [&e] { e.unlinkSelection(); }},
            separator(),
            {tr("Synchronize by Audio"), "", selected >= 2, false, [this] { synchronizeSelection(false); }},
            {tr("Merge Clips"), "", selected >= 2, false, [this] { synchronizeSelection(true); }},
            separator(),
            {tr("Replace With Source Clip"), "", true, false, [&e] { e.replaceFromSource(); }},
            separator(),
            {tr("Add Frame Hold"), "", true, false, [&e] { e.addFrameHold(); }},
            {tr("Time Remapping (Speed Keyframes)"), "", true, false, [&e] { e.addTimeRemapping(); }},
        };
        break;
    case 3: {
        // The buses of the sequence, each opening its window, then the two that add one.
        pelorin::PopupMenu buses;
        for (std::size_t b = 0; b < e.sequence.buses.size(); ++b)
            buses.addItem(trFormat("{}...", e.sequence.buses[b].name),
                          [this, b] { showAudioChainWindow(editor, this, true, int(b)); });
        if (!e.sequence.buses.empty())
            buses.addSeparator();
        for (const auto& [label, type] : {std::pair {"Add Reverb Bus", EffectType::reverb}, std::pair {"Add Delay Bus", EffectType::delay}})
            buses.addItem(tr(label), [this, type = type] { showAudioChainWindow(editor, this, true, editor.addBus(type)); });
        rows = {
            {tr("Sequence Settings..."), "", true, false, [this] { showSequenceSettings(editor, this); }},
            separator(),
            {tr("Match Frame (F)"), "", true, false, [&e] { e.matchFrame(); }},
            {tr("Add Edit"), "ctrl + K", true, false, [&e] { e.addEdit(false); }},
            subMenuRow(tr("Audio Buses"), std::move(buses)),
            {tr("Add Edit to All Tracks"), "ctrl + shift + K", true, false, [&e] { e.addEdit(true); }},
            {tr("Apply Video Transition"), "ctrl + D", true, false, [&e] { e.applyDefaultTransition(true, false); }},
            {tr("Apply Audio Transition"), "ctrl + shift + D", true, false, [&e] { e.applyDefaultTransition(false, true); }},
            separator(),
            {tr("Lift (;)"), "", true, false, [&e] { e.liftOrExtract(false); }},
            {tr("Extract (')"), "", true, false, [&e] { e.liftOrExtract(true); }},
            separator(),
            {tr("Play In to Out (Shift+Space)"), "", true, false, [&e] { e.playInToOut(); }},
            {tr("Play Around (Shift+K)"), "", true, false, [&e] { e.playAround(); }},
            separator(),
            {tr("Zoom In (=)"), "", true, false, [this] { zoomTimeline(timeline, true); }},
            {tr("Zoom Out (-)"), "", true, false, [this] { zoomTimeline(timeline, false); }},
            {tr("Zoom to Sequence (\\)"), "", true, false, [this] { timeline.zoomToSequence(); }},
            {tr("Snap in Timeline (S)"), "", true, e.snapping, [&e] { e.setSnapping(!e.snapping); }},
            {tr("Linked Selection"), "", true, e.linkedSelection, [&e] { e.setLinkedSelection(!e.linkedSelection); }},
            separator(),
            {tr("Add Video Track"), "", true, false, [&e] { e.addTrack(TrackType::video); }},
            {tr("Add Audio Track"), "", true, false, [&e] { e.addTrack(TrackType::audio); }},
            {tr("Delete Empty Tracks"), "", true, false, [&e] { e.deleteEmptyTracks(); }},
        };
        break;
    }
    case 4:
        rows = {
            {tr("Mark In (I)"), "", true, false, [&e] { e.markIn(); }},
            {tr("Mark Out (O)"), "", true, false, [&e] { e.markOut(); }},
            {tr("Mark Clip (X)"), "", true, false, [&e] { e.markClip(); }},
            {tr("Mark Selection (/)"), "", true, false, [&e] { e.markSelection(); }},
            {tr("Clear In (Alt+I)"), "", e.sequence.in >= 0, false, [&e] { e.clearIn(); }},
            {tr("Clear Out (Alt+O)"), "", e.sequence.out >= 0, false, [&e] { e.clearOut(); }},
            {tr("Clear In and Out (Alt+X)"), "", true, false, [&e] { e.clearInOut(); }},
            separator(),
            {tr("Add Marker (M)"), "", true, false, [&e] { e.addMarker(); }},
            {tr("Go to Next Marker (Shift+M)"), "", true, false, [&e] { e.goToMarker(1); }},
            {tr("Go to Previous Marker"), "ctrl + shift + M", true, false, [&e] { e.goToMarker(-1); }},
            separator(),
            {tr("Loop Playback"), "", true, e.loopPlayback, [&e] { e.setLoopPlayback(!e.loopPlayback); }},
        };
        break;
    case 5:
        rows = {
            {tr("New Title"), "", true, false, [&e] { e.newTitle(e.playhead, 0.5, 0.5); }},
            {tr("Adjustment Layer"), "", true, false, [&e] { e.newAdjustmentLayer(); }},
        };
        break;
    case 6: {
        static const std::array<const char*, 4> presets {"Editing", "Color", "Effects", "Audio"};
        for (std::size_t i = 0; i < presets.size(); ++i)
            rows.push_back({trFormat("Workspace: {}", tr(presets[i])), "", true, currentWorkspace == int(i),
                            [this, i] { applyWorkspacePreset(int(i)); }});
        rows.push_back(separator());
        for (const RegistryRow& row : panelRegistry)
            if (pelorin::Component* panel = panelById(row.id))
                rows.push_back({tr(row.title), "", true, false, [this, panel] { revealPanel(panel); }});
        break;
    }
    case 7:
        rows = {
            {tr("About Lirvo"), "", true, false, [this] { showAboutWindow(editor, this, false); }},
        };
        break;
    default:
        break;
    }
    return toPopup(rows);
}

bool MainComponent::keyPressed(const pelorin::KeyPress& pressed)
{
    const std::optional<pelorin::KeyPress> mapped = shortcuts.toDefaultKey(pressed);
    if (!mapped)
        return false;
    const pelorin::KeyPress key = *mapped;
    const int code = key.getKeyCode();
    const pelorin::ModifierKeys mods = key.getModifiers();
    const bool cmd = mods.isCommandDown(), shift = mods.isShiftDown(), alt = mods.isAltDown();
    const int letter = code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
    Editor& e = editor;
    if (cmd) {
        switch (letter) {
        case 'z': shift ? e.redo() : e.undo(); return true;
        case 's': saveProjectDialog(shift); return true;
        case 'o': openProjectDialog(); return true;
        case 'k': e.addEdit(shift); return true;
        case 'a': shift ? e.deselectAll() : e.selectAll(); return true;
        case 'c': e.copySelection(); return true;
        case 'x': e.cut(); return true;
        case 'v': e.paste(shift); return true;
        case 'd': e.applyDefaultTransition(!shift, shift); return true;
        case 'q': requestQuit(); return true;
        default: break;
        }
        if (code == pelorin::KeyPress::leftKey || code == pelorin::KeyPress::rightKey) {
            e.nudgeSelection((code == pelorin::KeyPress::leftKey ? -1 : 1) * (shift ? 5 : 1));
            return true;
        }
        return false;
    }
    if (alt) {
        if (code == pelorin::KeyPress::upKey || code == pelorin::KeyPress::downKey) {
            e.nudgeSelectionTrack(code == pelorin::KeyPress::upKey ? 1 : -1);
            return true;
        }
        switch (letter) {
        case 'i': e.clearIn(); return true;
        case 'o': e.clearOut(); return true;
        case 'x': e.clearInOut(); return true;
        default: return false;
        }
    }
    switch (code) {
    case pelorin::KeyPress::spaceKey:
        shift ? e.playInToOut() : (e.engine.isPlaying() ? e.stop() : e.play());
        return true;
    case pelorin::KeyPress::deleteKey:
    case pelorin::KeyPress::backspaceKey: e.deleteSelection(shift); return true;
    case pelorin::KeyPress::leftKey: e.stepFrames(shift ? -5 : -1); return true;
    case pelorin::KeyPress::rightKey: e.stepFrames(shift ? 5 : 1); return true;
    case pelorin::KeyPress::upKey: e.goToEdit(-1, false); return true;
    case pelorin::KeyPress::downKey: e.goToEdit(1, false); return true;
    case pelorin::KeyPress::homeKey: e.setPlayhead(0); return true;
    case pelorin::KeyPress::endKey: e.setPlayhead(e.sequence.duration()); return true;
    default: break;
    }
    switch (letter) {
    case 'i': e.markIn(); return true;
    case 'o': e.markOut(); return true;
    case 'x': e.markClip(); return true;
    case '/': e.markSelection(); return true;
    case 'm':
        if (shift)
            e.goToMarker(1);
        else
            e.addMarker();
        return true;
    case 'd': e.selectAtPlayhead(); return true;
    case 'f': e.matchFrame(); return true;
    case 's': e.setSnapping(!e.snapping); return true;
    case 'j': e.shuttle(-1); return true;
    case 'k': shift ? e.playAround() : e.stop(); return true;
    case 'l': e.shuttle(1); return true;
    case ';': e.liftOrExtract(false); return true;
    case '\'': e.liftOrExtract(true); return true;
    case '=': zoomTimeline(timeline, true); return true;
    case '-': zoomTimeline(timeline, false); return true;
    case '\\': timeline.zoomToSequence(); return true;
    default: return false;
    }
}

} // namespace lirvo
