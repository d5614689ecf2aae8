// POSIX build: folder_dialog.h as a prompt on the console. The dialog's
// title is the prompt; the typed line is the chosen folder, taken as a
// terminal user types or drops it (by the caller's rule). Whether it can be
// entered is for the caller to say (savefolder's choose_folder), which knows
// through which Wine prefix a "C:\..." path is meant.
#include <cstdlib>

#include "platform/console.h"
#include "platform/folder_dialog.h"
#include "platform/posix/console_line.h"
#include "platform/posix/native_text.h"

bool show_folder_dialog(const std::wstring& title, DialogCallback callback, std::intptr_t data,
                        TypedFolderRule typed_folder, std::wstring* chosen) {
  callback(nullptr, kDialogInitialized, 0, data);
  console_write(title);
  std::wstring line;
  if (!console_read_line(&line)) return false;
  const char* home = std::getenv("HOME");
  std::string path = typed_folder(to_native(line), home != nullptr ? home : "");
  if (path.empty()) return false;
  *chosen = from_native(path);
  return true;
}

// The prompt has nothing to preselect; the starting folder is what an empty
// answer keeps.
void select_dialog_folder(void*, const wchar_t*) {}
