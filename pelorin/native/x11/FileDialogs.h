#pragma once

#include "pelorin/core/File.h"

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

// Plain text on the system clipboard; "" and a no-op without a display.
std::string getTextFromClipboard();
bool copyTextToClipboard(const std::string& utf8);

} // namespace pelorin::native
