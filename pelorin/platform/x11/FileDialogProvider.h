#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::x11 {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions; // without dots
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    std::vector<DialogFilter> filters;
    std::string initialFolder; // bytes of a path; empty for the dialog's own choice
    std::string defaultName;   // save dialogs only
    unsigned long parentWindow = 0; // the active window the dialog belongs to, 0 for none
};

// What a dialog answered: a path (bytes, as chosen), a cancel, or a failure with its reason.
struct FileDialogResult {
    std::optional<std::string> path;
    std::string error; // empty for a choice or a cancel
};

// Shows the system's file dialogs. The zenity provider is the default; tests script their own.
class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;
    virtual FileDialogResult run(const FileDialogRequest& request) = 0;
};

// Runs zenity, or kdialog on KDE desktops or where zenity is missing, as a child process while the
// message loop keeps running.
class DesktopDialogProvider final : public FileDialogProvider {
public:
    FileDialogResult run(const FileDialogRequest& request) override;
};

// The argument lists of the two programs (argv[0] included).
std::vector<std::string> zenityArguments(const FileDialogRequest& request);
std::vector<std::string> kdialogArguments(const FileDialogRequest& request);

// The outcome of a dialog program: exit code 0 with its path printed, 1 a cancel, anything else a failure.
FileDialogResult interpretDialogExit(const std::string& program, int exitCode, int signal, const std::string& out);

// Set while a dialog runs: windows then take no mouse or key input (they still paint).
bool isInputBlockedByDialog();

} // namespace pelorin::x11
