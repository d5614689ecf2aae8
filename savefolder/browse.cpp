// Letting the user choose the folder in the shell's folder dialog.
#include "platform/console.h"
#include "platform/folder_dialog.h"
#include "platform/folders.h"
#include "savefolder/save_folder.h"
#include "savefolder/typed_path.h"
#include "text/printable.h"

int browse_callback(void* window, unsigned message, std::intptr_t, std::intptr_t data) {
  if (message == kDialogInitialized) {
    const wchar_t* start = reinterpret_cast<const wchar_t*>(data);
    console_write(L"path: " + printable(start) + L"\n");
    console_flush();
    select_dialog_folder(window, start);
  }
  return 0;
}

namespace {

// The folder chosen in the dialog opened on `start`, or `start` itself when
// the dialog is cancelled.
std::wstring browse_for_folder(const std::wstring& start) {
  std::wstring chosen;
  if (show_folder_dialog(L"Browse for folder...", browse_callback,
                         reinterpret_cast<std::intptr_t>(start.c_str()), typed_path, &chosen))
    return chosen;
  return start;
}

}  // namespace

std::wstring choose_folder(const std::wstring& start, const Registry& registry) {
  std::wstring chosen = browse_for_folder(start);
  if (chosen == start) return start;  // cancelled, or where the program is
  std::wstring folder = find_windows_path_in(chosen, {registry});
  std::wstring why;
  if (!can_enter_folder(folder, &why))
    console_write_error(L"mg1repair: cannot open folder \"" + printable(chosen) + L"\": " + why +
                        L"\n");
  return folder;
}
