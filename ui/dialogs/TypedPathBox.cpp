/*
 * Asks for a file path in an alert box when the system's file chooser cannot be shown, and repeats
 * until the path is usable or the user cancels. installTypedPathFallback registers
 * askForTypedPath, which builds each box, waits for it in waitForAnswer and hands the text to
 * checkTypedPath. A refused path returns as a problem text that heads the next box, with the typed
 * text kept for correction. The wait pumps the message loop inside the caller's own call, so other
 * queued work can run before the path is returned.
 */
#include "ui/dialogs/TypedPathBox.h"

#include "base/Log.h"
#include "base/Translations.h"
#include "model/io/Translate.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/widgets/AlertWindow.h"

#include <memory>

namespace lirvo {

using pelorin::File;

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A pasted path often comes with a line end, or quoted as a shell would want it.
std::string cleaned(const std::string& typed)
{
    // The kept part is [begin, end). Both loops stop where the two meet, so blank-only input gives
    // an empty string.
    std::size_t begin = 0, end = typed.size();
    while (begin < end && isBlank(typed[begin]))
        ++begin;
    while (end > begin && isBlank(typed[end - 1]))
        --end;
    // The length test keeps a lone quote from counting as its own partner. One pair at most comes
    // off, and blanks inside it stay.
    if (end - begin >= 2 && (typed[begin] == '"' || typed[begin] == '\'') && typed[end - 1] == typed[begin]) {
        ++begin;
        --end;
    }
    return typed.substr(begin, end - begin);
}

std::string joined(const File& folder, const std::string& name)
{
    // The slash is added only when missing, so "/" and "a.mov" give "/a.mov". An empty name leaves
    // the folder with its slash, ready for a name to be typed after it.
    std::string path = folder.getPath();
    if (path.empty() || path.back() != '/')
        path.push_back('/');
    return path + name;
}

File homeFolder() { return File::specialFolder(File::SpecialFolder::home); }

struct BoxAnswer {
    int button = 0;
    std::string text;
};

// Shows the box and pumps the message loop until it is answered. A box that goes away unanswered, or a
// quit asked for meanwhile, counts as Cancel.
BoxAnswer waitForAnswer(pelorin::AlertWindow* box)
{
    // The callback holds its own share of the answer, so it still has somewhere valid to write if
    // it runs after the early return below.
    auto answer = std::make_shared<std::optional<BoxAnswer>>();
    pelorin::Component::SafePointer alive(box);
    box->show([answer, alive](int button) {
        BoxAnswer given {button, {}};
        if (auto* shown = dynamic_cast<pelorin::AlertWindow*>(alive.getComponent()))
            given.text = shown->getTextEditorContents("path");
        *answer = std::move(given);
    });
    pelorin::MessageLoop& loop = pelorin::MessageLoop::instance();
    while (!answer->has_value()) {
        // The empty answer returned here has button 0, the value Cancel has in both boxes.
        if (loop.isQuitRequested()) {
            if (pelorin::Component* shown = alive.getComponent())
                shown->exitModalState(0);
            return {};
        }
        // Running the loop in short slices lets the answer and the quit flag be looked at again in
        // between.
        loop.getNativeLoop().runFor(20);
    }
    return **answer;
}

} // namespace

TypedPath checkTypedPath(const std::string& typed, bool save, const File& base)
{
    std::string path = cleaned(typed);
    if (path.empty())
        return {std::nullopt, tr("Type the path of a file."), false};
    // Only "~" alone or before a slash means the home folder; "~bob/a.mov" is taken as a relative
    // path. "~/" leaves no name, so it becomes the home folder itself and is refused below.
    if (path == "~" || path.starts_with("~/"))
        path = joined(homeFolder(), path.size() > 2 ? path.substr(2) : std::string());
    else if (path.front() != '/')
        path = joined(base.isEmpty() ? homeFolder() : base, path);
    const File file(path);
    if (file.isFolder())
        return {std::nullopt, trFormat("\"{}\" is a folder: type the name of a file in it.", path), false};
    if (!save) {
        if (!file.exists())
            return {std::nullopt, trFormat("There is no file at \"{}\".", path), false};
        return {file, {}, false};
    }
    // Only the direct parent is tested, and no folder is created here.
    if (const File folder = file.getParent(); !folder.isFolder())
        return {std::nullopt,
                trFormat("The folder \"{}\" does not exist, so the file cannot be saved there.", folder.getPath()),
                false};
    return {file, {}, file.exists()};
}

std::optional<File> askForTypedPath(const pelorin::native::FileDialogFallbackRequest& request)
{
    // The reasons come in English from below; the one a user meets most often has its translation.
    const std::string why = trFormat("The file chooser could not be shown ({}).", tr(request.reason));
    const std::string ask = request.save ? tr("Type the path to save the file to:") : tr("Type the path of the file to open:");
    const File start = request.initialFolder.isEmpty() ? homeFolder() : request.initialFolder;
    std::string typed = joined(start, request.save ? request.defaultName : std::string());
    std::string problem;
    logMessage("File dialog: asking for a typed path ({})", request.title);
    for (;;) {
        // Each round needs a new box. The last problem, if there is one, takes the place of the
        // reason the chooser is missing.
        auto* box = new pelorin::AlertWindow(request.title, (problem.empty() ? why : problem) + "\n\n" + ask,
                                             pelorin::AlertWindow::WarningIcon);
        box->addTextEditor("path", typed, tr("File path"));
        box->addButton(tr("OK"), 1, pelorin::KeyPress(pelorin::KeyPress::returnKey));
        box->addButton(tr("Cancel"), 0, pelorin::KeyPress(pelorin::KeyPress::escapeKey));
        const BoxAnswer answer = waitForAnswer(box);
        if (answer.button != 1)
            return std::nullopt;
        typed = answer.text;
        const TypedPath checked = checkTypedPath(typed, request.save, request.initialFolder);
        problem = checked.problem;
        if (!checked.file)
            continue;
        if (checked.replaces) {
            auto* confirm = new pelorin::AlertWindow(
                request.title, trFormat("\"{}\" already exists. Replace it?", checked.file->getPath()),
                pelorin::AlertWindow::WarningIcon);
            confirm->addButton(tr("Replace"), 1);
            // Return keeps the file that is there.
            confirm->addButton(tr("Cancel"), 0, pelorin::KeyPress(pelorin::KeyPress::returnKey),
                               pelorin::KeyPress(pelorin::KeyPress::escapeKey));
            // Declining goes back to the path box with the typed path in it; problem is empty by
            // now, so the box shows the first reason again.
            if (waitForAnswer(confirm).button != 1)
                continue;
        }
        logMessage("File dialog: typed path '{}'", checked.file->getPath());
        return checked.file;
    }
}

void installTypedPathFallback()
{
    // The language is read once, at this call; a later change reaches the dialogs only if this
    // runs again.
    pelorin::native::setFileDialogLanguage(languageCode(language()));
    pelorin::native::setFileDialogFallback(askForTypedPath);
}

} // namespace lirvo
