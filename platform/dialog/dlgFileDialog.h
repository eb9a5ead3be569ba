#pragma once
#include <optional>
#include <string>

namespace plat {

struct FileDialogRequest {
    bool save = false;
    std::string folder;     // the initial folder, an operating-system path; empty for the current one
    std::string fileName;   // the initial name, shown selected; a wildcard pattern is no name
    std::string filter;     // patterns such as "*.map;*.lua" the list is limited to; empty for all
    bool mustExist = false; // an open dialog accepts only an existing file
};

// Shows a modal file dialog (zenity when it is installed) and returns the chosen operating-system
// path, or nothing when the user cancelled or no dialog can be shown (headless mode included).
std::optional<std::string> ShowFileDialog(const FileDialogRequest& request);

// Lets a test answer file dialogs in place of the user; null restores the dialog.
using FileDialogHook = std::optional<std::string> (*)(const FileDialogRequest& request);
void SetFileDialogHook(FileDialogHook hook);

} // namespace plat
