// The program: the choice of mode from the command line, and each mode.
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"
#include "repair/repair.h"

// Runs the program with its command-line arguments (without the program's
// own name) and returns the exit status: 2 after a usage error, a target
// that is neither a folder nor a recording, or output that could not be
// written (the menu excepted), else 1 when a check found files that need a
// repair, else 0.
int run_program(const std::vector<std::wstring>& args);

// The program's version, as --version says it ("2.0.0").
const wchar_t* program_version();

// What the command line asks for.
struct CommandLine {
  bool help;
  bool version;
  bool check;    // -n, --check: read only
  bool verbose;  // -v, --verbose: the offsets of each repair
  bool watch;    // --watch: keep repairing what is written to the folders
  std::vector<std::wstring> targets;  // with --run: the command and its arguments
  bool run;      // --run: run the command, watching while it runs
};

// Reads options and targets; options may stand before or among the targets,
// and "--" ends them. After --run the first target ends them too: it is the
// command, and what follows are its own arguments. False, with the reason
// in `error`, for an unknown option.
bool parse_command_line(const std::vector<std::wstring>& args, CommandLine* line,
                        std::wstring* error);

// Batch mode: repairs each target in turn, a folder's recordings or one
// recording, as `settings` say. Returns the exit status.
int run_batch(const std::vector<std::wstring>& targets, const RepairSettings& settings);

// True when batch mode should wait for a key before ending: only when
// Windows opened a console window for this program alone, which closes as
// soon as it ends (a folder dropped on the program in Explorer), and the
// program reads and writes that window. Not in a console shared with a shell
// or script, not with redirected input or output, and never under Wine.
bool wants_pause_before_exit(const ConsoleSituation& situation);

// Interactive mode: the menu over the game's save folder. It has no
// options: it repairs, and shows no offsets.
void run_interactive();

// Run mode: runs `command` (the program, then its arguments) and watches the
// game's save folders while it runs, as watch mode does, with one last pass
// when it ends, as `settings` say. Returns its exit status (128 + N when
// signal N ended it), or 127 or 126 when it could not be started.
int run_game(const std::vector<std::wstring>& command, const RepairSettings& settings);
