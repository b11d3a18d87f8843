/*
 * Runs open and save dialogs through one shared routine and hands clipboard calls straight to the
 * X11 clipboard. Each dialog call builds a request from its arguments and the process-wide
 * settings, then gives it to the installed provider or, without one, to the desktop's dialog
 * programs. An error is logged, then either answered by the fallback or stored as the last error.
 * The setters only change the shared settings, which the next dialog reads.
 */
#include "pelorin/native/x11/FileDialogs.h"

#include "pelorin/core/Logger.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/platform/x11/FileDialogProvider.h"
#include "pelorin/platform/x11/X11Clipboard.h"
#include "pelorin/platform/x11/X11Setup.h"

namespace pelorin::native {

namespace {
struct DialogState {
    std::unique_ptr<x11::FileDialogProvider> provider;
    std::string lastError;
    std::string language;
    FileDialogFallback fallback;
};

DialogState& dialogState()
{
    // Built on first use, so a setter called during another file's static initialisation still
    // finds it constructed.
    static DialogState s;
    return s;
}

// The window the dialog belongs to: the focused one, else the first shown one.
unsigned long activeWindow()
{
    Component* focused = Component::getCurrentlyFocusedComponent();
    if (focused != nullptr)
        if (ComponentPeer* peer = focused->getTopLevelComponent()->getPeer())
            if (peer->getNativeView() != nullptr)
                return static_cast<unsigned long>(peer->getNativeView()->getNativeHandle());
    // Also reached when the focused component's window has no peer or no native view. Temporary
    // peers are passed over as parents.
    for (int i = 0; i < ComponentPeer::getNumPeers(); ++i) {
        ComponentPeer* peer = ComponentPeer::getPeer(i);
        if (peer->getNativeView() != nullptr && peer->isVisible() && !peer->isTemporary())
            return static_cast<unsigned long>(peer->getNativeView()->getNativeHandle());
    }
    // Zero is X11's "no window", so the dialog is requested without a parent.
    return 0;
}

std::optional<File> runDialog(bool save, const std::string& title, const std::vector<FileFilter>& filters,
                              const File& initialFolder, const std::string& defaultName)
{
    DialogState& s = dialogState();
    s.lastError.clear();
    x11::FileDialogRequest request;
    request.save = save;
    request.title = title;
    for (const FileFilter& f : filters)
        request.filters.push_back({f.name, f.extensions});
    // A folder that is not there is left to the dialog's own choice.
    if (!initialFolder.isEmpty() && initialFolder.isFolder())
        request.initialFolder = initialFolder.getPath();
    request.defaultName = save ? defaultName : std::string();
    request.language = s.language;
    x11::FileDialogResult result;
    bool hasDisplay = true;
    // An installed provider is asked before the display check, so it runs without a display too;
    // hasDisplay then stays true and its failure can still reach the fallback.
    if (s.provider) {
        request.parentWindow = activeWindow();
        result = s.provider->run(request);
    } else if (!x11::hasX11Display()) {
        result.error = "no display for a file dialog";
        hasDisplay = false;
    } else {
        request.parentWindow = activeWindow();
        x11::DesktopDialogProvider desktop;
        result = desktop.run(request);
    }
    if (!result.error.empty()) {
        Logger::writeToLog("File dialog: " + result.error);
        if (hasDisplay && s.fallback) {
            // Copied: the fallback runs the message loop, where a caller may replace it.
            const FileDialogFallback fallback = s.fallback;
            FileDialogFallbackRequest asked {save, title, filters, {}, request.defaultName, result.error};
            if (!request.initialFolder.empty())
                asked.initialFolder = File(request.initialFolder);
            return fallback(asked);
        }
        // Reached with no fallback set, or with no display even when one is set.
        s.lastError = result.error;
        return std::nullopt;
    }
    // Neither an error nor a path means the user cancelled.
    if (!result.path)
        return std::nullopt;
    return File(*result.path);
}
} // namespace

std::optional<File> showOpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                       const File& initialFolder)
{
    return runDialog(false, title, filters, initialFolder, {});
}

std::optional<File> showSaveFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                       const File& initialFolder, const std::string& defaultName)
{
    return runDialog(true, title, filters, initialFolder, defaultName);
}

// The reference is to the shared string, which the next dialog clears; copy it to keep the text.
const std::string& lastFileDialogError() { return dialogState().lastError; }

void setFileDialogProvider(std::unique_ptr<x11::FileDialogProvider> provider)
{
    // Destroys the previous provider at once, so this must not be called while that provider's run
    // is still in progress.
    dialogState().provider = std::move(provider);
}

void setFileDialogLanguage(const std::string& code) { dialogState().language = code; }

void setFileDialogFallback(FileDialogFallback fallback) { dialogState().fallback = std::move(fallback); }

std::string getTextFromClipboard() { return x11::X11Clipboard::getText(); }

bool copyTextToClipboard(const std::string& utf8) { return x11::X11Clipboard::copyText(utf8); }

} // namespace pelorin::native
