// POSIX build: the process entry. Arguments arrive as bytes and become wide
// text losslessly, so any folder name given can be entered again. The locale
// is never set: text is UTF-8 and messages are English on every system.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/posix/console_line.h"
#include "platform/posix/native_text.h"
#include "platform/posix/signals.h"

int main(int argc, char** argv) {
  // Before anything changes them, kept for run mode's game; then SIGPIPE
  // ignored, so that a closed output pipe is a write error (signals.cpp).
  take_signals_at_start();
  occupy_closed_standard_streams();
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(from_native(argv[i]));
  int status = run_program(args);
  std::fflush(stdout);
  return status;
}
