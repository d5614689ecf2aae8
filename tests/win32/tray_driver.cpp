// Drives the running mg1repair-tray.exe through its window's messages, as
// the shell and a player's clicks do, without pixels: finds its hidden
// window by its class and sends it a menu command, Explorer's
// TaskbarCreated broadcast, or takes its icon away as an Explorer that
// ended would. Exit status 0 when the window was found and took it.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win32/tray_win32.h"

int wmain(int argc, wchar_t** argv) {
  std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"--help" || what.empty()) {
    std::printf("Usage: tray_driver command ID | taskbar-created | delete-icon | exists\n");
    return what.empty() ? 2 : 0;
  }
  HWND window = FindWindowW(kTrayWindowClass, nullptr);
  if (window == nullptr) {
    std::printf("no window\n");
    return 1;
  }
  if (what == L"exists") return 0;
  if (what == L"command" && argc > 2) {
    // Posted, as a menu's choice is: the program may end on it.
    return PostMessageW(window, WM_COMMAND, static_cast<WPARAM>(std::wcstol(argv[2], nullptr, 10)), 0)
               ? 0
               : 1;
  }
  if (what == L"taskbar-created") {
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0,
                               SMTO_ABORTIFHUNG, 10000, &result)
               ? 0
               : 1;
  }
  if (what == L"delete-icon") {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_DELETE, &data) ? 0 : 1;
  }
  std::printf("unknown request\n");
  return 2;
}
