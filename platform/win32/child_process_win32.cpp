// Windows build: child_process.h over CreateProcessW. The command line is
// built from the words with the system's quoting rules, so that the game's
// own parser gives them back as given; the system looks for the program
// (this program's folder, the current one, the system's, PATH; ".exe"
// added when it has no extension). The game gets this program's
// environment and standard handles; Windows has no signals to pass on.
#include <windows.h>

#include "platform/child_process.h"
#include "platform/command_line.h"
#include "platform/win32/child_end.h"
#include "platform/win32/signals.h"
#include "platform/win32/system_error.h"

namespace {

HANDLE child = nullptr;

std::wstring command_line_of(const std::vector<std::wstring>& command) {
  std::wstring line;
  for (const std::wstring& word : command) {
    if (!line.empty()) line += L' ';
    line += quote_argument(word);
  }
  return line;
}

bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

}  // namespace

bool start_child(const std::vector<std::wstring>& command, std::wstring* error, int* status) {
  std::wstring line = command_line_of(command);
  STARTUPINFOW start{};
  start.cb = sizeof start;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // Standard handles given only when there are some: a program with none
  // (the notification-area program) lets the system give the game its
  // defaults. The program's own handles are never made inheritable, so
  // these are all the game inherits.
  if (valid(in) || valid(out) || valid(err)) {
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in;
    start.hStdOutput = out;
    start.hStdError = err;
  }
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                      &started)) {
    DWORD code = GetLastError();
    *error = system_error_text(code);
    // Some of the system's texts name the program as "%1".
    std::size_t insert = error->find(L"%1");
    if (insert != std::wstring::npos) error->replace(insert, 2, command.front());
    // As shells say: 127 when there is no such program, 126 when it is
    // there but cannot be run.
    *status = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                      code == ERROR_INVALID_NAME || code == ERROR_BAD_PATHNAME
                  ? 127
                  : 126;
    return false;
  }
  CloseHandle(started.hThread);
  child = started.hProcess;
  leave_console_breaks_to_the_game();
  forward_child_end(child);
  return true;
}

int wait_for_child() {
  if (child == nullptr) return 0;
  WaitForSingleObject(child, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child, &code);
  forward_child_end(nullptr);
  CloseHandle(child);
  child = nullptr;
  // The code as the game gave it: a crash's NTSTATUS comes back whole.
  return static_cast<int>(code);
}
