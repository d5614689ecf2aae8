// The shell's modal folder-selection dialog.
#pragma once

#include <cstdint>
#include <string>

// The message the dialog sends its callback once it is shown.
constexpr unsigned kDialogInitialized = 1;

// Called on the calling thread while the dialog runs; `window` identifies the
// dialog, `data` is what show_folder_dialog was given. It keeps the shape of
// the Windows shell's browse callback so that the program's one callback
// (browse_callback) is written once for both builds: the POSIX prompt calls
// it once, with kDialogInitialized, as the shell does when the dialog is
// shown, and the "path: " trace line comes out the same on both.
using DialogCallback = int (*)(void* window, unsigned message, std::intptr_t param,
                               std::intptr_t data);

// How the POSIX prompt reads a typed line: the line in the system's bytes
// and the home folder in, the folder it means out (empty: none). How a user
// types a folder is the program's rule, not the system's, so the caller
// hands it in; the Windows dialog hands back a folder, and never calls it.
using TypedFolderRule = std::string (*)(const std::string& typed, const std::string& home);

// Shows the dialog titled `title`, restricted to file-system folders, and
// waits for it to close. True with the chosen folder's path in `chosen`;
// false when the user cancelled or the choice has no file-system path.
//
// Windows: the shell's browse-for-folder dialog. POSIX: a prompt on the
// console, its line read by `typed_folder`; an empty line or the end of
// input cancels.
bool show_folder_dialog(const std::wstring& title, DialogCallback callback, std::intptr_t data,
                        TypedFolderRule typed_folder, std::wstring* chosen);

// From the callback: makes `path` the dialog's selected folder.
void select_dialog_folder(void* window, const wchar_t* path);
