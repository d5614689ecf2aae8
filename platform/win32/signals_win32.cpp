// Windows build: the console control handler (signals.h), which turns
// Ctrl-C and its kin into watch mode's stop event.
#include "platform/win32/signals.h"

namespace {

HANDLE stop_event = nullptr;

BOOL WINAPI on_console_event(DWORD type) {
  SetEvent(the_stop_event());
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  // Closing the window, logging off, shutting down: the process ends when
  // this returns, so wait here while the main thread finishes its file.
  Sleep(INFINITE);
  return TRUE;
}

BOOL WINAPI on_console_event_while_the_game_runs(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

HANDLE the_stop_event() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return stop_event;
}

void take_console_control_events() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void leave_console_breaks_to_the_game() {
  SetConsoleCtrlHandler(on_console_event_while_the_game_runs, TRUE);
}
