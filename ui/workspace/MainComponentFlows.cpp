#include "base/Log.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/native/x11/FileDialogs.h"
#include "pelorin/widgets/AlertWindow.h"
#include "ui/dialogs/DialogFrame.h"
#include "ui/workspace/MainComponent.h"

#include <fmt/format.h>

namespace lirvo {
namespace {

std::vector<pelorin::native::FileFilter> projectFilter() { return {{tr("Lirvo Project"), {"lirvo"}}}; }

} // namespace

void MainComponent::tell(const std::string& title, const std::string& message)
{
    if (messageHook)
        messageHook(title, message);
    else
        showMessage(this, title, message);
}

void MainComponent::requestQuit()
{
    if (saveSettingsOnQuit) {
        if (writePreferences)
            writePreferences();
        pelorin::Rectangle<int> bounds;
        if (pelorin::Component* top = getTopLevelComponent(); top != nullptr && top != this)
            bounds = top->getBounds();
        saveLayoutFile(bounds, layoutFilePath());
    }
    const bool unsaved = editor.modified;
    logMessage("Quit requested ({})", unsaved ? "unsaved changes: asking" : "no unsaved changes");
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
        pelorin::AlertWindow::QuestionIcon, "Lirvo", tr("Save changes to the project?"), this,
        [alive = aliveToken, this, finish](int result) {
            if (!*alive)
                return;
            logMessage("Quit dialog: {}", result == 1 ? "save" : result == 2 ? "don't save" : "cancel");
            if (result == 2 || (result == 1 && saveProjectDialog(false)))
                finish();
        });
}

bool MainComponent::saveProjectDialog(bool saveAs)
{
    std::string path = editor.projectPath.getPath();
    if (path.empty() || saveAs) {
        std::string stem = editor.sequence.name;
        // A proposed name never leads the dialog elsewhere: no separators or control bytes, no dot-only stem.
        for (char& c : stem)
            if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '_';
        if (stem.find_first_not_of('.') == std::string::npos)
            stem = "Untitled";
        const std::optional<pelorin::File> chosen =
            pelorin::native::showSaveFileDialog(tr("Save Project"), projectFilter(), {}, stem + ".lirvo");
        if (!chosen) {
            if (const std::string& error = pelorin::native::lastFileDialogError(); !error.empty())
                tell(tr("Save Project"), error);
            return false;
        }
        path = chosen->getPath();
        if (!path.ends_with(".lirvo"))
            path += ".lirvo";
    }
    const std::string error = editor.saveProject(pelorin::File(path));
    if (!error.empty()) {
        tell(tr("Save"), error);
        return false;
    }
    repaint();
    return true;
}

void MainComponent::chooseAndOpenProject()
{
    const std::optional<pelorin::File> chosen = pelorin::native::showOpenFileDialog(tr("Open Project"), projectFilter(), {});
    if (!chosen) {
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
    const std::string report = editor.synchronizeSelection(merge, &moved);
    if (report.empty())
        return;
    const std::string message =
        moved > 0 ? trFormat("{} clips were aligned.", moved) + "\n\n" + tr("Not aligned:") + "\n" + report : report;
    tell(tr(merge ? "Merge Clips" : "Synchronize by Audio"), message);
}

} // namespace lirvo
