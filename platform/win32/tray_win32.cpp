// Windows build: tray_win32.h over a hidden top-level window,
// Shell_NotifyIconW, a popup menu and the per-user Run key.
#include <windows.h>

#include <shellapi.h>  // Shell_NotifyIconW, ShellExecuteW

#include <cstdint>
#include <vector>

#include "platform/folder_dialog.h"
#include "platform/win32/code_page.h"
#include "platform/win32/system_error.h"
#include "platform/win32/tray_win32.h"


namespace {

// Named in the session-local namespace, so each logged-on session can hold one tray instance of
// its own.
const wchar_t kMutexName[] = L"Local\\mg1repair-tray";
// The per-user Run key and its StartupApproved twin both hold a value under kRunValueName.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const wchar_t kRunValueName[] = L"mg1repair";
constexpr UINT kIconId = 1;
// Private messages above WM_APP: the icon's callback message and the nudge that tray_nudge posts.
constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kNudgeMessage = WM_APP + 3;
// The one timer; window_procedure kills it on its first tick, so each tray_set_timer call fires
// once.
constexpr UINT_PTR kTimerId = 1;

// Shared state: window is set by tray_create_window, read by icon_data and every post, and cleared
// when the message loop ends; icon_tooltip holds the last tooltip sent so that tray_set_tooltip
// can skip repeats.
HANDLE instance_mutex = nullptr;
HWND window = nullptr;
TrayHandlers handlers{};
UINT taskbar_created = 0;
bool icon_shown = false;
std::wstring icon_tooltip;

// Truncates to room - 1 characters and always ends in a zero: a 200-character tooltip into szTip's
// 128 slots keeps 127 characters plus the terminator.
void copy_text(wchar_t* to, std::size_t room, const std::wstring& text) {
  std::size_t n = text.size() < room - 1 ? text.size() : room - 1;
  text.copy(to, n);
  to[n] = L'\0';
}

// The shell identifies the icon by window and id, so every add, modify and delete must pass this
// same pair; tray_create_window must run first.
NOTIFYICONDATAW icon_data(UINT flags) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  data.uFlags = flags;
  return data;
}

// The program's own icon, at the size Windows asks for in the
// notification area.
HICON small_icon() {
  // Resource 1 is also the window class's icon in tray_create_window.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON),
                                       GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

// The menu is rebuilt from handlers.menu() on each open. The status line is a grayed item with id
// 0, and a chosen item arrives as WM_COMMAND with its id, which handlers.command receives.
void show_menu() {
  TrayMenu content = handlers.menu();
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, content.status.c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayRepairNow, L"Repair now");
  AppendMenuW(menu, MF_STRING | (content.has_folder ? 0 : MF_GRAYED), kTrayOpenFolder,
              L"Open save folder");
  AppendMenuW(menu, MF_STRING, kTrayChooseFolder, L"Choose folder...");
  AppendMenuW(menu, MF_STRING, kTrayShowLog, L"Show log");
  AppendMenuW(menu, MF_STRING | (content.starts_at_logon ? MF_CHECKED : 0), kTrayStartAtLogon,
              L"Start at log-on");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayQuit, L"Quit");
  POINT at;
  GetCursorPos(&at);
  // API oddity: without the window in the foreground the menu stays open
  // when the user clicks elsewhere; the empty message after it lets the
  // next click through.
  SetForegroundWindow(window);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0, window, nullptr);
  PostMessageW(window, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

// The registered TaskbarCreated id is not a constant, so it is tested before the switch. The
// non-zero guard matters: if registration failed it would be 0, equal to WM_NULL, and the WM_NULL
// that show_menu posts would re-add the icon.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created && taskbar_created != 0) {
    handlers.icon_again();
    return 0;
  }
  switch (message) {
    case kIconMessage:
      // Version 4: the event in the low word. The menu on WM_CONTEXTMENU
      // alone: the button's release comes too, and would open it twice.
      if (LOWORD(lparam) == WM_CONTEXTMENU) show_menu();
      return 0;
    case WM_COMMAND:
      handlers.command(LOWORD(wparam));
      return 0;
    case kTraySecondStartMessage:
      handlers.second_start();
      return 0;
    case kNudgeMessage:
      handlers.nudged();
      return 0;
    case WM_TIMER:
      // SetTimer repeats until killed; killing it here keeps handlers.timer to one call per
      // tray_set_timer.
      if (wparam == kTimerId) {
        KillTimer(hwnd, kTimerId);
        handlers.timer();
      }
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    // wparam is TRUE only when the session really ends, not when another program cancelled the
    // log-off.
    case WM_ENDSESSION:
      if (wparam) handlers.end_session();
      return 0;
    // Routes a close through the same quit command as the menu and tray_quit_running_instance.
    case WM_CLOSE:
      handlers.command(kTrayQuit);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The class name alone identifies the running instance's window.
HWND running_window() { return FindWindowW(kTrayWindowClass, nullptr); }

// RegCreateKeyExW creates the key when missing; nullptr on any failure.
HKEY open_key(const wchar_t* path, REGSAM access) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, access, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

}  // namespace

bool tray_claim_instance() {
  // Created owned; when the name already exists the call still returns a handle but sets
  // ERROR_ALREADY_EXISTS, and that copy is dropped. A failed create returns true as well.
  instance_mutex = CreateMutexW(nullptr, TRUE, kMutexName);
  if (instance_mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(instance_mutex);
    instance_mutex = nullptr;
    return false;
  }
  return true;
}

void tray_release_instance() {
  if (instance_mutex == nullptr) return;
  // Released before closing because this process took ownership at creation.
  ReleaseMutex(instance_mutex);
  CloseHandle(instance_mutex);
  instance_mutex = nullptr;
}

bool tray_tell_running_instance() {
  // The running one may be starting still: its window comes soon after its
  // claim.
  for (int tries = 0; tries < 50; ++tries) {
    HWND running = running_window();
    if (running != nullptr) return PostMessageW(running, kTraySecondStartMessage, 0, 0) != 0;
    Sleep(100);
  }
  return false;
}

bool tray_quit_running_instance(int wait_ms) {
  HWND running = running_window();
  if (running == nullptr) return false;
  DWORD process_id = 0;
  GetWindowThreadProcessId(running, &process_id);
  // Opened before the quit is posted so its end can be waited on; true means only that the message
  // was posted, whether or not the process ended within wait_ms.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  PostMessageW(running, WM_COMMAND, kTrayQuit, 0);
  if (process != nullptr) {
    WaitForSingleObject(process, static_cast<DWORD>(wait_ms));
    CloseHandle(process);
  }
  return true;
}

bool tray_create_window(const TrayHandlers& given) {
  // Handlers are copied in before the window exists, since any message may call them.
  handlers = given;
  taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
  WNDCLASSEXW type{};
  type.cbSize = sizeof type;
  type.lpfnWndProc = window_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.hIcon = LoadIconW(type.hInstance, MAKEINTRESOURCEW(1));
  type.lpszClassName = kTrayWindowClass;
  if (RegisterClassExW(&type) == 0) return false;
  // Top-level and never shown: a message-only window would get no
  // WM_QUERYENDSESSION.
  window = CreateWindowExW(0, kTrayWindowClass, L"mg1repair", WS_OVERLAPPED, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                           type.hInstance, nullptr);
  return window != nullptr;
}

void tray_add_icon(const std::wstring& tooltip) {
  // Deleting first lets this run again after TaskbarCreated or a second call without NIM_ADD
  // failing on an icon already there.
  NOTIFYICONDATAW gone = icon_data(0);
  Shell_NotifyIconW(NIM_DELETE, &gone);
  NOTIFYICONDATAW data = icon_data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
  data.uCallbackMessage = kIconMessage;
  data.hIcon = small_icon();
  copy_text(data.szTip, sizeof data.szTip / sizeof data.szTip[0], tooltip);
  icon_tooltip = tooltip;
  icon_shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  // Version 4 is what makes window_procedure find the event in the low word of lparam.
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  if (data.hIcon != nullptr) DestroyIcon(data.hIcon);
}

void tray_set_tooltip(const std::wstring& tooltip) {
  if (tooltip == icon_tooltip) return;
  icon_tooltip = tooltip;
  NOTIFYICONDATAW data = icon_data(NIF_TIP | NIF_SHOWTIP);
  copy_text(data.szTip, sizeof data.szTip / sizeof data.szTip[0], tooltip);
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

// Modifies the existing icon, so it shows only after tray_add_icon; the title and text are cut to
// the structure's fixed fields.
void tray_show_balloon(const std::wstring& title, const std::wstring& text, bool warning) {
  NOTIFYICONDATAW data = icon_data(NIF_INFO);
  copy_text(data.szInfoTitle, sizeof data.szInfoTitle / sizeof data.szInfoTitle[0], title);
  copy_text(data.szInfo, sizeof data.szInfo / sizeof data.szInfo[0], text);
  data.dwInfoFlags = warning ? NIIF_WARNING : NIIF_INFO;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void tray_remove_icon() {
  NOTIFYICONDATAW data = icon_data(0);
  Shell_NotifyIconW(NIM_DELETE, &data);
  icon_shown = false;
}

// The same id replaces any pending timer instead of adding a second.
void tray_set_timer(int ms) { SetTimer(window, kTimerId, static_cast<UINT>(ms), nullptr); }

void tray_nudge() { PostMessageW(window, kNudgeMessage, 0, 0); }

void tray_run_messages() {
  MSG message;
  // Ends on WM_QUIT (0) or an error (-1); the window is destroyed only after.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (window != nullptr) DestroyWindow(window);
  window = nullptr;
}

// Posts to the calling thread's queue, so it must run on the thread inside tray_run_messages.
void tray_end_messages() { PostQuitMessage(0); }

namespace {

int select_start(void* dialog, unsigned message, std::intptr_t, std::intptr_t data) {
  // data is the start path's pointer, valid while tray_choose_folder's caller holds start.
  if (message == kDialogInitialized)
    select_dialog_folder(dialog, reinterpret_cast<const wchar_t*>(data));
  return 0;
}

}  // namespace

bool tray_choose_folder(const std::wstring& start, std::wstring* chosen) {
  return show_folder_dialog(L"Choose the folder whose recordings mg1repair keeps repaired",
                            select_start, reinterpret_cast<std::intptr_t>(start.c_str()), nullptr,
                            chosen);
}

void tray_open(const std::wstring& path) {
  ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool tray_start_again(const std::vector<std::wstring>& args) {
  std::wstring program = tray_program_path();
  std::wstring line = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) {
    // The folder dialog's paths hold no quote; a trailing backslash (a
    // drive's root) would escape the closing quote.
    std::wstring quoted = arg;
    // Doubling makes "C:\" into "C:\\", so the closing quote stays a quote under the usual
    // command-line parsing.
    if (!quoted.empty() && quoted.back() == L'\\') quoted += L'\\';
    line += L" \"" + quoted + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence a writable buffer rather than c_str().
  // The new process is not waited for.
  if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

std::wstring tray_program_path() {
  // 32768 characters covers the longest extended-length path.
  std::vector<wchar_t> path(32768);
  DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), length);
}

std::wstring tray_local_app_data() {
  std::vector<wchar_t> value(32768);
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(),
                                         static_cast<DWORD>(value.size()));
  // Zero means unset or empty; a length at or past the buffer means it was too small. Both give an
  // empty string.
  if (length == 0 || length >= value.size()) return std::wstring();
  return std::wstring(value.data(), length);
}

// Milliseconds since system start, 64-bit so it does not wrap after 49 days.
long long tray_now_ms() { return static_cast<long long>(GetTickCount64()); }

bool tray_read_run_value(std::wstring* value) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  std::vector<wchar_t> data(32768, L'\0');
  // One character short of the buffer, so the last character stays zero and assign below ends even
  // if the stored string has no terminator.
  DWORD size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
  DWORD type = 0;
  LONG status = RegQueryValueExW(key, kRunValueName, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  value->assign(data.data());
  return true;
}

std::vector<unsigned char> tray_startup_approved_data() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return {};
  // Raw bytes, up to 64; larger data fails and, like a missing value, gives an empty vector.
  std::vector<unsigned char> data(64);
  DWORD size = static_cast<DWORD>(data.size());
  LONG status = RegQueryValueExW(key, kRunValueName, nullptr, nullptr, data.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return {};
  data.resize(size);
  return data;
}

bool tray_write_run_value(const std::wstring& value, std::wstring* error) {
  HKEY key = open_key(kRunKey, KEY_SET_VALUE);
  if (key == nullptr) {
    *error = L"cannot open the Run key";
    return false;
  }
  // The size counts the terminating zero.
  LONG status = RegSetValueExW(key, kRunValueName, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) {
    *error = system_error_text(static_cast<DWORD>(status));
    return false;
  }
  // Ticked again after Task Manager disabled it: its mark goes.
  HKEY approved = nullptr;
  // Failing to open the StartupApproved key leaves the write a success.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_SET_VALUE, &approved) ==
      ERROR_SUCCESS) {
    RegDeleteValueW(approved, kRunValueName);
    RegCloseKey(approved);
  }
  return true;
}

bool tray_remove_run_value(std::wstring* error) {
  HKEY key = nullptr;
  // No Run key or no value (below) means nothing to remove, which counts as success.
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return true;
  LONG status = RegDeleteValueW(key, kRunValueName);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    *error = system_error_text(static_cast<DWORD>(status));
    return false;
  }
  return true;
}

void tray_write_standard(bool error, const std::wstring& text) {
  // No console or redirection gives no usable handle; text is written as UTF-8 bytes and a failed
  // write is ignored.
  HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  std::string bytes = to_code_page(text, CP_UTF8);
  DWORD written = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
