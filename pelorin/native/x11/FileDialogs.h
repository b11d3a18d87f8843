#pragma once

#include "pelorin/core/File.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::x11 {
class FileDialogProvider;
}

namespace pelorin::native {

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without dots
};

// Modal file dialogs: the chosen file, or nothing for a cancel or a failure. Paths are the bytes the
// dialog gave, never converted, so a name in any encoding opens. A failure is logged once and kept
// for the caller in lastFileDialogError(); a choice or a cancel clears it.
std::optional<File> showOpenFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                       const File& initialFolder);
std::optional<File> showSaveFileDialog(const std::string& title, const std::vector<FileFilter>& filters,
                                       const File& initialFolder, const std::string& defaultName);
const std::string& lastFileDialogError();

// Replaces the desktop's dialog programs (tests); null restores them.
void setFileDialogProvider(std::unique_ptr<x11::FileDialogProvider> provider);

// The interface's language ("tr"): a dialog program run in a locale that is not UTF-8 gets that
// language's UTF-8 locale when the machine has one.
void setFileDialogLanguage(const std::string& code);

// What a dialog that could not be shown was asked, for the application to ask it another way.
struct FileDialogFallbackRequest {
    bool save = false;
    std::string title;
    std::vector<FileFilter> filters;
    File initialFolder; // empty, or a folder that exists
    std::string defaultName;
    std::string reason; // why no dialog could be shown
};

// Called, when set, in place of reporting a dialog that failed: it answers for the dialog (the file, or
// nothing for a cancel), and the failure is then logged but not kept in lastFileDialogError(), since
// the fallback has told the user. Not called without a display. Empty restores plain failures.
using FileDialogFallback = std::function<std::optional<File>(const FileDialogFallbackRequest&)>;
void setFileDialogFallback(FileDialogFallback fallback);

// Plain text on the system clipboard; "" and a no-op without a display.
std::string getTextFromClipboard();
bool copyTextToClipboard(const std::string& utf8);

} // namespace pelorin::native
