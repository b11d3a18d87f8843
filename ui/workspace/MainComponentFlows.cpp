/*
 * Carries out the main window's commands: quitting, saving and opening projects, the message and
 * MCP dialogs, the diagnostic report and the loudness measurement. Quitting goes from requestQuit
 * to requestQuitAfterExport and, with unsaved changes, on to saveProjectDialog. An alert answers
 * later through a callback, so a method that shows one returns at once and the callback carries
 * the flow on. Callbacks that use the component hold a copy of aliveToken and test it first, since
 * the component may be gone by then. The native file choosers return their result directly, with a
 * separate error text that tells a failure from a cancel.
 */
#include "audio/Mixdown.h"
#include "base/Log.h"
#include "model/io/OutputPath.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/platform/core/ThreadStart.h"
#include "pelorin/widgets/AlertWindow.h"
#include "ui/audio/AudioChainWindow.h"
#include "ui/dialogs/AboutWindow.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/dialogs/PreferencesDialog.h"
#include "ui/timeline/TimelineServices.h"
#include "ui/workspace/MainComponent.h"

#include <cmath>
#include <fmt/format.h>

namespace lirvo {
namespace {

// Shared by the save and open choosers, so both offer the same file type.
std::vector<pelorin::native::FileFilter> projectFilter() { return {{tr("Lirvo Project"), {"lirvo"}}}; }

} // namespace

void MainComponent::tell(const std::string& title, const std::string& message)
{
    if (messageHook)
        messageHook(title, message);
    else
        showMessage(this, title, message);
}

// Works byte by byte, which leaves UTF-8 names intact because the bytes of their non-ASCII
// characters are all 0x80 or above. "Cut 1/2" with ".lirvo" gives "Cut 1_2.lirvo".
std::string safeProposedName(std::string stem, std::string_view extension)
{
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there, compare
    // below 0x20 and be replaced.
    for (char& c : stem)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    // An empty stem ends up here too, as the search finds nothing in it. "..." becomes "Untitled",
    // while ".a" is kept.
    if (stem.find_first_not_of('.') == std::string::npos)
        stem = "Untitled";
    return stem + std::string(extension);
}

void MainComponent::requestQuit()
{
    // A dialog left open would sit behind the questions below, or outlive the window: it ends as cancelled.
    pelorin::ModalComponentManager& modal = pelorin::ModalComponentManager::getInstance();
    // The count is read once before the loop, so the number of rounds is fixed even if closing one
    // dialog opens another. Result 0 is also what the Cancel buttons in these flows answer.
    for (int open = modal.getNumModalComponents(); open > 0; --open)
        if (pelorin::Component* top = modal.getModalComponent(0))
            top->exitModalState(0);
    // Quitting would cut an export short: ask first, then go on to the usual question.
    if (editor.isPanelExportRunning() || editor.isExportQueueRunning()) {
        logMessage("Quit requested (export running: asking)");
        pelorin::AlertWindow::showOkCancelBox(pelorin::AlertWindow::WarningIcon, "Lirvo",
                                              tr("An export is still running. Quit and cancel it?"), tr("Quit"),
                                              tr("Cancel"), this, [alive = aliveToken, this](int result) {
                                                  // The token comes first in the test because nothing
                                                  // of the component may be touched once it is gone.
                                                  // Any answer but Quit leaves the export running and
                                                  // the window open.
                                                  if (!*alive || result != 1)
                                                      return;
                                                  editor.cancelPanelExport();
                                                  requestQuitAfterExport();
                                              });
        // The answer arrives in the callback above; going on from here would quit while the
        // question is still open.
        return;
    }
    requestQuitAfterExport();
}

void MainComponent::requestQuitAfterExport()
{
    // A take still recording lands in the project, as its stop command would, before anything is asked.
    if (editor.isRecordingVoiceover())
        editor.stopVoiceover();
    if (editor.screenRecording)
        editor.stopScreenRecording();
    // Preferences and layout are written before the question about unsaved changes, so they are
    // saved even when the user then cancels the quit.
    if (saveSettingsOnQuit) {
        if (writePreferences)
            writePreferences();
        // Keeps its default value when this component has no other component above it;
        // saveLayoutFile is called all the same.
        pelorin::Rectangle<int> bounds;
        if (pelorin::Component* top = getTopLevelComponent(); top != nullptr && top != this) {
            bounds = top->getBounds();
            // The window manager moves the native window without telling the component: ask the peer.
            if (const pelorin::ComponentPeer* peer = top->getPeer()) {
                // Only the position comes from the peer; width and height stay those of the
                // component. Rounding takes 99.6 to 100, where a bare cast would cut it to 99.
                const pelorin::Point<float> at = peer->getScreenPosition();
                bounds.x = int(std::lround(at.x));
                bounds.y = int(std::lround(at.y));
            }
        }
        saveLayoutFile(bounds, layoutFilePath());
    }
    // Read only after the recordings have stopped: a take that has just landed can be the sole
    // unsaved change, and an earlier reading would quit without asking about it.
    const bool unsaved = editor.modified;
    logMessage("Quit requested ({})", unsaved ? "unsaved changes: asking" : "no unsaved changes");
    // Does not test aliveToken itself. It is either called directly below or from alert callbacks
    // that have tested the token already, and a new caller has to keep to that.
    const auto finish = [this] {
        logMessage("Quit");
        if (pelorin::Component* top = getTopLevelComponent(); top != nullptr && top != this)
            top->setVisible(false);
        if (quit)
            quit();
        else
            pelorin::quitApp();
    };
    if (!unsaved) {
        finish();
        return;
    }
    pelorin::AlertWindow::showYesNoCancelBox(
        pelorin::AlertWindow::QuestionIcon, "Lirvo", tr("Save changes to the project?"), tr("Yes"), tr("No"),
        tr("Cancel"), this,
        [alive = aliveToken, this, finish](int result) {
            if (!*alive)
                return;
            logMessage("Quit dialog: {}", result == 1 ? "save" : result == 2 ? "don't save" : "cancel");
            // finish runs at most once. "No" runs it here, and "Yes" runs it here if the project
            // was saved at once. If saveProjectDialog has to ask about a changed file it returns
            // false and runs finish itself after a later save. A cancelled or failed save runs it
            // nowhere, so the application stays open.
            if (result == 2 || (result == 1 && saveProjectDialog(false, finish)))
                finish();
        });
}

// Picks the path, checks whether that file changed on disk, then writes or asks. A false result
// covers a cancel, a failed write and a question still open, so callers must not take it for an
// error; the first two have been dealt with by then.
bool MainComponent::saveProjectDialog(bool saveAs, std::function<void()> afterSave)
{
    std::string path = editor.projectPath.getPath();
    if (path.empty() || saveAs) {
        const std::optional<pelorin::File> chosen = pelorin::native::showSaveFileDialog(
            tr("Save Project"), projectFilter(), {}, safeProposedName(editor.sequence.name, ".lirvo"));
        if (!chosen) {
            if (const std::string& error = pelorin::native::lastFileDialogError(); !error.empty())
                tell(tr("Save Project"), error);
            return false;
        }
        path = chosen->getPath();
        // The comparison is case-sensitive: "cut" becomes "cut.lirvo" and "cut.LIRVO" becomes
        // "cut.LIRVO.lirvo". It comes before the check for changes, so that check looks at the
        // file that will really be written.
        if (!path.ends_with(".lirvo"))
            path += ".lirvo";
    }
    const pelorin::File target(path);
    const std::optional<ProjectFileChange> change = editor.projectFileChange(target);
    if (!change)
        return writeProject(target);
    const std::string what = describeChange(*change), name = target.getFileName();
    logMessage("Save: '{}' changed on disk ({}): asking", path, what);
    const std::string message =
        change->sinceSave ? trFormat("\"{}\" has changed on disk since you last saved it: {}.\n\nOverwrite it with "
                                     "this project, or save the project as another file?",
                                     name, what)
                          : trFormat("\"{}\" has changed on disk since you opened it: {}.\n\nOverwrite it with "
                                     "this project, or save the project as another file?",
                                     name, what);
    // Allocated with new because the box has to outlive this function, which returns before the
    // user answers.
    auto* alert = new pelorin::AlertWindow(tr("Save"), message, pelorin::AlertWindow::WarningIcon, this);
    alert->addButton(tr("Overwrite"), 1);
    // Return takes the answer that loses nothing.
    alert->addButton(tr("Save As..."), 2, pelorin::KeyPress(pelorin::KeyPress::returnKey));
    alert->addButton(tr("Cancel"), 0, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    // Captures the target by value, so Overwrite writes the file the question was about even if
    // the project's path changes meanwhile.
    alert->show([alive = aliveToken, this, target, afterSave = std::move(afterSave)](int result) {
        if (!*alive)
            return;
        logMessage("Save over the changed file: {}", result == 1 ? "overwrite" : result == 2 ? "save as" : "cancel");
        // Save As goes through the whole check again for the new path. If that file needs a
        // question too, the inner call returns false and its own box holds a copy of afterSave, so
        // afterSave does not run twice.
        const bool saved = (result == 1 && writeProject(target)) || (result == 2 && saveProjectDialog(true, afterSave));
        if (saved && afterSave)
            afterSave();
    });
    return false;
}

bool MainComponent::writeProject(const pelorin::File& target)
{
    // saveProject answers with an error text, and an empty one means success.
    const std::string error = editor.saveProject(target);
    if (!error.empty()) {
        tell(tr("Save"), error);
        return false;
    }
    repaint();
    return true;
}

// Does not look at editor.modified, so a caller has to ask about unsaved changes first, as
// openProjectDialog does.
void MainComponent::chooseAndOpenProject()
{
    const std::optional<pelorin::File> chosen = pelorin::native::showOpenFileDialog(tr("Open Project"), projectFilter(), {});
    if (!chosen) {
        // No file and no error text means the user cancelled, which needs no message.
        if (const std::string& error = pelorin::native::lastFileDialogError(); !error.empty())
            tell(tr("Open Project"), error);
        return;
    }
    if (const std::string error = editor.openProject(*chosen); !error.empty())
        tell(tr("Open Project"), error);
}

void MainComponent::openProjectDialog()
{
    if (!editor.modified) {
        chooseAndOpenProject();
        return;
    }
    pelorin::AlertWindow::showOkCancelBox(pelorin::AlertWindow::WarningIcon, tr("Open Project"),
                                          tr("Unsaved changes will be lost."), tr("Continue"), tr("Cancel"), this,
                                          [alive = aliveToken, this](int result) {
                                              if (*alive && result == 1)
                                                  chooseAndOpenProject();
                                          });
}

void MainComponent::synchronizeSelection(bool merge)
{
    std::int32_t moved = 0;
    // An empty report means there is nothing to tell, and the method stays silent. With a report
    // and 3 moved clips the message opens with "3 clips were aligned." and lists the rest under
    // "Not aligned:"; with none moved the report stands alone.
    const std::string report = editor.synchronizeSelection(merge, &moved);
    if (report.empty())
        return;
    const std::string message =
        moved > 0 ? trFormat("{} clips were aligned.", moved) + "\n\n" + tr("Not aligned:") + "\n" + report : report;
    tell(tr(merge ? "Merge Clips" : "Synchronize by Audio"), message);
}

void MainComponent::openDialog(const std::string& name, const std::function<void()>& open)
{
    if (dialogHook)
        dialogHook(name);
    else
        open();
}

void MainComponent::showPreferencesPage(int page)
{
    // The page is part of the name, so a hook can tell "preferences 2" from "preferences 3";
    // showBusChain does the same with its bus.
    openDialog(fmt::format("preferences {}", page), [this, page] { showPreferencesDialog(editor, this, &shortcuts, page); });
}

void MainComponent::showAboutLirvo()
{
    openDialog("about", [this] { showAboutWindow(editor, this, false); });
}

void MainComponent::showAiSettings()
{
    // The assistant panel holds the assistant's settings while no settings window is installed.
    openDialog("ai settings", [this] {
        if (showAiSettingsHook)
            showAiSettingsHook(this);
        else
            revealPanel(&assistant);
    });
}

void MainComponent::showBusChain(std::int32_t bus)
{
    openDialog(fmt::format("bus {}", bus), [this, bus] { showAudioChainWindow(editor, this, true, bus); });
}

void MainComponent::newTitle()
{
    // Typing right after would otherwise reach the timeline's shortcuts (play, tools, in and out).
    if (editor.newTitle(-1, 0.0, 0.0) == 0)
        return;
    // Revealed before the focus call, so that the text field is on show when it is given the keys.
    // When no title was made, the focus stays where it was.
    revealPanel(&effectControls);
    effectControls.focusTitleText();
}

void MainComponent::focusAssistantInput()
{
    revealPanel(&assistant);
    // The focus is left alone if the panel is still not on screen after the reveal.
    if (assistant.isShowing())
        assistant.inputBox().grabKeyboardFocus();
}

void MainComponent::saveDiagnosticReport()
{
    // Year first, so the names sort by time. The name goes down to the minute, so two reports
    // within one minute get the same proposal.
    const std::string name = "Lirvo-report-" + clock().formatted("%Y%m%d-%H%M") + ".zip";
    const std::optional<pelorin::File> chosen =
        pelorin::native::showSaveFileDialog(tr("Save Diagnostic Report"), {{"Zip", {"zip"}}}, {}, name);
    if (!chosen) {
        if (const std::string& error = pelorin::native::lastFileDialogError(); !error.empty())
            tell(tr("Diagnostic Report"), error);
        return;
    }
    // The path is checked first and the report is written only if it passes. A missing writer
    // counts as a failure, so the success message cannot appear without a report.
    std::string error = outputPathError(chosen->getPath()).value_or(std::string());
    if (error.empty())
        error = writeDiagnosticReport ? writeDiagnosticReport(*chosen) : tr("Could not write the report.");
    if (!error.empty()) {
        tell(tr("Diagnostic Report"), error);
        return;
    }
    chosen->reveal();
    tell(tr("Diagnostic Report"),
         trFormat("Report saved:\n{}\n\nPlease send us this file (and describe how the problem occurred).",
                  chosen->getPath()));
}

// Inside single quotes a POSIX shell takes each character literally except the quote itself, so
// the quoting is closed, an escaped quote added and the quoting opened again: it's becomes
// 'it'\''s'. Empty text gives '', which is still one argument.
std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Works from its arguments alone, without the editor or a window. With an empty endpoint
// httpCommand stays empty, by which showMcpInfo knows to leave out its button, and `unpublished`
// is ignored.
McpInfo mcpInfo(const std::string& endpoint, const std::string& executable, const std::string& unpublished)
{
    McpInfo info;
    // Quoted for a POSIX shell: a path may hold blanks, quotes, "$" or backquotes.
    info.stdioCommand = "claude mcp add lirvo -- " + shellQuoted(executable) + " --mcp";
    if (!endpoint.empty()) {
        info.httpCommand = "claude mcp add --transport http lirvo " + endpoint;
        info.message = trFormat("The MCP server is running (this computer only):\n{}\n\nConnect over HTTP (while Lirvo is "
                                "open):\n{}\n\n",
                                endpoint, info.httpCommand);
        // The stdio command finds the window through mcp.json alone.
        if (!unpublished.empty())
            info.message += trFormat("The address could not be published, so the stdio command below does not "
                                     "find this window:\n{}\n\n",
                                     unpublished);
    } else {
        info.message = tr("The MCP server is off (Preferences > MCP Server).\n\n");
    }
    info.message += trFormat("Connect over stdio (connects to Lirvo if it is open, otherwise runs without a window):\n{}"
                             "\n\nOther MCP clients (Claude Desktop etc.): command \"{}\", argument \"--mcp\".",
                             info.stdioCommand, executable);
    return info;
}

void MainComponent::showMcpInfo()
{
    const McpInfo info =
        mcpInfo(editor.mcpAddress, pelorin::File::specialFolder(pelorin::File::SpecialFolder::executableFile).getPath(),
                editor.mcpAddressUnpublished);
    auto* alert = new pelorin::AlertWindow(tr("MCP Server"), info.message, pelorin::AlertWindow::InfoIcon, this);
    alert->addButton(tr("Copy stdio Command"), 1);
    if (!info.httpCommand.empty())
        alert->addButton(tr("Copy HTTP Command"), 2);
    alert->addButton(tr("Close"), 0, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    // Captures a copy of the texts and not the component, so it needs no aliveToken.
    alert->show([info](int result) {
        if (result == 1)
            pelorin::copyTextToClipboard(info.stdioCommand);
        else if (result == 2)
            pelorin::copyTextToClipboard(info.httpCommand);
    });
}

void MainComponent::saveWorkspaceDialog()
{
    auto* alert = new pelorin::AlertWindow(tr("Save Workspace"), tr("Workspace name:"), pelorin::AlertWindow::NoIcon, this);
    alert->addTextEditor("name", tr("My Layout"));
    alert->addButton(tr("Save"), 1, pelorin::KeyPress(pelorin::KeyPress::returnKey));
    alert->addButton(tr("Cancel"), 0, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
    alert->show([alive = aliveToken, this, box = pelorin::Component::SafePointer(alert)](int result) {
        // A dismissed box is deleted once this has run; one deleted another way answers 0 and is gone.
        const auto* window = dynamic_cast<pelorin::AlertWindow*>(box.getComponent());
        // Read before the token is tested, which is fine as it touches only the box. An empty
        // name, typed or from a box that is gone, saves nothing.
        const std::string name = window != nullptr ? window->getTextEditorContents("name") : std::string();
        if (*alive && result == 1 && !name.empty())
            saveWorkspaces(name);
    });
}

void MainComponent::measureLoudnessReport()
{
    if (isMeasuringLoudness())
        return;
    // A finished thread stays joinable until it is joined, and assigning over a joinable
    // std::thread ends the program. The wait is short, since the earlier worker posts its result
    // as its last step.
    if (loudnessWorker_.joinable())
        loudnessWorker_.join();
    // An hour of mix takes a while: it runs on a worker over copies, and the answer comes back here.
    loudnessRunning_ = std::make_shared<std::atomic<bool>>(true);
    // The shared pointers keep both snapshots alive for as long as the worker needs them.
    std::shared_ptr<const Sequence> sequence = editor.sequenceSnapshot();
    std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences = editor.sequencesSnapshot();
    // The worker reaches editor.mediaPool through `this`, so it has to end before the component
    // does; the token guards only the call it posts.
    loudnessWorker_ = pelorin::startThread([this, sequence, sequences, running = loudnessRunning_,
                                            cancel = loudnessCancel_, alive = aliveToken] {
        const dsp::LoudnessResult result =
            mix::measureMixLoudness(*sequence, editor.mediaPool, 0, sequence->duration(), sequences.get(), cancel.get());
        // A cancelled run posts nothing, so no message appears for it.
        if (*cancel)
            return;
        // tell opens a window and belongs on the message thread, so the result is handed over. The
        // running flag is cleared through its own shared pointer and before the token is tested,
        // which works even when the component is gone.
        pelorin::MessageLoop::instance().callAsync([this, result, running, alive] {
            *running = false;
            if (!*alive)
                return;
            // Exactly -70.0 still counts as silent, while -69.9 is reported with its figures.
            // Values are shown to one decimal, so -23.04 reads "-23.0".
            const std::string text =
                result.integrated <= -70.0
                    ? tr("The sequence is silent.")
                    : trFormat("Integrated: {:.1f} LUFS\nTrue Peak: {:.1f} dBTP\nSample Peak: {:.1f} dBFS",
                               result.integrated, result.truePeak, result.samplePeak);
            tell(tr("Loudness"), text);
        });
    });
}

} // namespace lirvo
