// POSIX build: folder_dialog.h as a prompt on the console. The dialog's
// title is the prompt; the typed line is the chosen folder, taken as a
// terminal user types or drops it.
#include <sys/stat.h>  // stat
#include <unistd.h>    // access

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/folder_dialog.h"
#include "platform/posix/console_line.h"
#include "platform/posix/native_text.h"
#include "platform/typed_path.h"
#include "wine/drive_letters.h"

namespace {

// Why the program could not stand in `path`, or empty if it could.
std::string why_not_a_folder(const std::string& path) {
  std::string native;
  struct stat st;
  if (!stat_path(from_native(path), &native, &st)) return std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
  if (::access(native.c_str(), X_OK) != 0) return std::strerror(errno);
  return std::string();
}

}  // namespace

bool show_folder_dialog(const std::wstring& title, DialogCallback callback, std::intptr_t data,
                        std::wstring* chosen) {
  callback(nullptr, kDialogInitialized, 0, data);
  console_write(title);
  std::wstring line;
  if (!console_read_line(&line)) return false;
  const char* home = std::getenv("HOME");
  std::string path = typed_path(to_native(line), home != nullptr ? home : "");
  if (path.empty()) return false;
  // The program then stays where it can; say why it is not where asked.
  std::string why = why_not_a_folder(path);
  if (!why.empty())
    console_write_error(L"mg1repair: cannot open folder \"" + printable(from_native(path)) +
                        L"\": " + from_native(why) + L"\n");
  *chosen = from_native(path);
  return true;
}

// The prompt has nothing to preselect; the starting folder is what an empty
// answer keeps.
void select_dialog_folder(void*, const wchar_t*) {}
