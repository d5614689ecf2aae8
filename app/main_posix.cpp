// POSIX build: the process entry. Arguments arrive as bytes and become wide
// text losslessly, so any folder name given can be entered again. The locale
// is never set: text is UTF-8 and messages are English on every system.
#include <signal.h>  // signal, SIGPIPE

#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/posix/child_end.h"
#include "platform/posix/console_line.h"
#include "platform/posix/native_text.h"

int main(int argc, char** argv) {
  // Before anything changes them: a game started by run mode gets the
  // signal mask and dispositions this program was started with.
  keep_signals_as_started();
  // Output into a pipe whose reader has gone (`mg1repair DIR | head -1`) is
  // a write error like any other: every file is still done, and the run
  // ends with the error said and status 2, instead of being killed between
  // two files.
  ::signal(SIGPIPE, SIG_IGN);
  occupy_closed_standard_streams();
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(from_native(argv[i]));
  int status = run_program(args);
  std::fflush(stdout);
  return status;
}
