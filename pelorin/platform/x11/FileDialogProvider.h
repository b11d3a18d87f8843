#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    std::string language;           // the interface's ("tr"), whose locale the dialog gets when ours is not UTF-8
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
// message loop keeps running. When the first program fails (not a cancel), the other one is tried.
class DesktopDialogProvider final : public FileDialogProvider {
public:
    FileDialogResult run(const FileDialogRequest& request) override;
};

// The argument lists of the two programs (argv[0] included).
std::vector<std::string> zenityArguments(const FileDialogRequest& request);
std::vector<std::string> kdialogArguments(const FileDialogRequest& request);

// The outcome of a dialog program: exit code 0 with its path printed, 1 a cancel, anything else a failure.
FileDialogResult interpretDialogExit(const std::string& program, int exitCode, int signal, const std::string& out);

// Whether the locale that "NAME=value" entries give character conversion (LC_ALL, else LC_CTYPE, else
// LANG, else C) is a UTF-8 one.
bool hasUtf8Locale(const std::vector<std::string>& environment);

// The environment a dialog program runs in: ours, unless its locale is not UTF-8. The dialog toolkits
// cannot convert a title such as "İçe Aktar" to a C locale and exit, so such a child gets LC_ALL set to
// the interface language's UTF-8 locale when `installed` (as `locale -a` lists them) has one, else to
// C.UTF-8.
std::vector<std::string> dialogEnvironment(const std::vector<std::string>& ours,
                                           const std::vector<std::string>& installed, std::string_view language);

// Set while a dialog runs: windows then take no mouse or key input (they still paint).
bool isInputBlockedByDialog();

} // namespace pelorin::x11
