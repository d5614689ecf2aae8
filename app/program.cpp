// Program entry after the platform's own main: the command line's options
// and targets, then batch mode, or the interactive menu when there are none.
#include "app/program.h"

#include "app/watch.h"
#include "platform/console.h"
#include "repair/repair.h"
#include "text/printable.h"

#ifndef MG1REPAIR_VERSION
// Used only when the build names no version; program_version() and --version then both give this
// text.
#define MG1REPAIR_VERSION "0.0.0"
#endif

namespace {

// Two steps so that the argument is expanded before the paste: WIDEN(MG1REPAIR_VERSION) gives
// L"0.0.0", while WIDEN2 alone would paste L onto the macro's name, giving the identifier
// LMG1REPAIR_VERSION.
#define WIDEN2(x) L##x
#define WIDEN(x) WIDEN2(x)

// Printed by --help as the argument of a %ls format, not as the format itself, so the % signs in
// %command% come out as written.
const wchar_t kUsage[] =
    L"Usage: mg1repair [OPTION]... FOLDER|FILE...\n"
    L"       mg1repair [OPTION]... --watch [FOLDER]...\n"
    L"       mg1repair [OPTION]... --run [--] COMMAND [ARG]...\n"
    L"       mg1repair\n"
    L"\n"
    L"Repairs Drakmoor: Ironvale recorded games (*.mg1) that cannot be replayed\n"
    L"because their body offset (the first 4 bytes) is 0 or points at the wrong\n"
    L"place. The tool finds the body by its marker and writes its offset into\n"
    L"those 4 bytes; nothing else in a file is changed, and sound files are left\n"
    L"alone.\n"
    L"\n"
    L"  mg1repair FOLDER   repair every *.mg1 file in FOLDER, one line each\n"
    L"  mg1repair FILE     repair that one *.mg1 file\n"
    L"  mg1repair A B ...  each in turn; a folder's lines follow a line \"A:\"\n"
    L"  mg1repair          menu: find the game's save folder, repair, choose\n"
    L"                     another folder, exit\n"
    L"\n"
    L"Options:\n"
    L"  -n, --check    read only: write nothing, and say \"needs repair\" where\n"
    L"                 a file would be repaired\n"
    L"  -v, --verbose  end each repaired line with the offsets, as in\n"
    L"                 \"b.mg1 =>  repaired (body offset 0 -> 300)\"\n"
    L"      --watch    repair each recording of the FOLDERs (with none, of every\n"
    L"                 save folder of the game found) as soon as the program\n"
    L"                 writing it closes it, after a first pass; prints a line\n"
    L"                 for each file repaired or not readable or writable, until\n"
    L"                 Ctrl-C or SIGTERM (exit status 0)\n"
    L"      --run      run COMMAND with its ARGs as given, and meanwhile watch the\n"
    L"                 game's save folders as --watch does (Steam's prefix of the\n"
    L"                 game when STEAM_COMPAT_DATA_PATH names one), with a last\n"
    L"                 pass when it ends; lines go to standard error, none for\n"
    L"                 sound files. Exit status: COMMAND's (128+N after signal N;\n"
    L"                 127, 126 when it cannot be started). In Steam's launch\n"
    L"                 options: mg1repair --run %command%\n"
    L"  -h, --help     this text\n"
    L"      --version  the version\n"
    L"  --             what follows is a folder or file, even if it starts with -\n"
    L"\n"
    L"Each file gets a line: its name, \" => \" and OK, repaired, needs repair,\n"
    L"scan error (no body marker: not a valid recording), cannot open file or\n"
    L"cannot write file.\n"
    L"\n"
    L"Exit status: 0; 1 when --check found files that need a repair; 2 when an\n"
    L"option is unknown (then nothing is done), when a target is neither a\n"
    L"folder nor a *.mg1 file (the other targets are still done), or when the\n"
    L"output cannot be written.\n";

// "/?" reaches read_option only because parse_command_line lets it through although it does not
// start with '-'.
bool is_help_request(const std::wstring& arg) {
  return arg == L"--help" || arg == L"-h" || arg == L"/?";
}

// One option word: a long option, or a cluster of short ones ("-nv").
bool read_option(const std::wstring& arg, CommandLine* line, std::wstring* error) {
  if (is_help_request(arg)) {
    line->help = true;
  } else if (arg == L"--version") {
    line->version = true;
  } else if (arg == L"--check") {
    line->check = true;
  } else if (arg == L"--verbose") {
    line->verbose = true;
  } else if (arg == L"--watch") {
    line->watch = true;
  } else if (arg == L"--run") {
    // The command comes after it: the targets before it would be taken
    // for the command.
    if (!line->targets.empty()) {
      *error = L"--run comes before the command";
      return false;
    }
    line->run = true;
  } else if (arg.compare(0, 2, L"--") == 0) {
    *error = L"unknown option \"" + printable(arg) + L"\"";
    return false;
  } else {
    // Index 0 is the '-'; each later letter is one option, so "-nv" sets check and verbose. A lone
    // "-" never comes here: parse_command_line keeps words shorter than two characters as targets.
    for (std::size_t i = 1; i < arg.size(); ++i) {
      switch (arg[i]) {
        case L'n': line->check = true; break;
        case L'v': line->verbose = true; break;
        case L'h': line->help = true; break;
        default:
          *error = L"unknown option \"-" + printable(std::wstring(1, arg[i])) + L"\"";
          return false;
      }
    }
  }
  return true;
}

}  // namespace

bool parse_command_line(const std::vector<std::wstring>& args, CommandLine* line,
                        std::wstring* error) {
  *line = CommandLine{false, false, false, false, false, {}, false};
  bool options_ended = false;
  for (const std::wstring& arg : args) {
    // A word is a target once options have ended, when it is shorter than two characters (so "-"
    // alone), or when it does not start with '-' and is not "/?".
    if (options_ended || arg.size() < 2 || (arg[0] != L'-' && arg != L"/?")) {
      line->targets.push_back(arg);
      // The game's own arguments are never read as options.
      options_ended = options_ended || line->run;
    } else if (arg == L"--") {
      // The first "--" is dropped; any later "--" is taken as a target by the test above.
      options_ended = true;
    } else if (!read_option(arg, line, error)) {
      // Stops at the first bad option: `line` keeps what was read before it, and run_command_line
      // then returns 2 without running any mode.
      return false;
    }
  }
  return true;
}

bool wants_pause_before_exit(const ConsoleSituation& situation) {
  return situation.alone_in_console && situation.input_is_console &&
         situation.output_is_console && !situation.under_wine;
}

namespace {

int run_command_line(const std::vector<std::wstring>& args) {
  CommandLine line;
  std::wstring error;
  // The mode checks run only after a good parse and when neither help nor version is asked, so
  // "--help --run" prints the usage. A failed parse has already filled `error`.
  if (parse_command_line(args, &line, &error) && !line.help && !line.version) {
    if (line.run && line.watch)
      error = L"--run and --watch cannot be used together";
    else if (line.run && line.targets.empty())
      error = L"no command named after --run";
    else if (!line.watch && !line.run && line.targets.empty())
      error = L"no folder or file named";
  }
  // Either kind of error ends here with status 2, before any file is touched.
  if (!error.empty()) {
    console_write_error(L"mg1repair: " + error + L"\nTry \"mg1repair --help\".\n");
    return 2;
  }
  // Help is tested first, so with both --help and --version only the usage is printed.
  if (line.help) {
    print_out(L"%ls", kUsage);
    return 0;
  }
  if (line.version) {
    print_out(L"mg1repair %ls\n", WIDEN(MG1REPAIR_VERSION));
    return 0;
  }
  const RepairSettings settings{line.check, line.verbose};
  if (line.watch) return run_watch(line.targets, settings);
  if (line.run) return run_game(line.targets, settings);
  // Only batch mode reaches the pause below; watch and run modes have returned above.
  int status = run_batch(line.targets, settings);
  // A player who drops folders on the program gets a console window that
  // closes as soon as it ends; keep it open until they have read the lines.
  // A failed key read (no console input) ends the wait at once.
  if (wants_pause_before_exit(console_situation())) {
    print_out(L"Press any key to close...\n");
    console_read_key();
  }
  return status;
}

}  // namespace

const wchar_t* program_version() { return WIDEN(MG1REPAIR_VERSION); }

int run_program(const std::vector<std::wstring>& args) {
  // With no arguments at all the menu runs and the status is always 0; its output is not checked
  // for lost lines.
  if (args.empty()) {
    run_interactive();
    return 0;
  }
  int status = run_command_line(args);
  // A script that keeps the lines in a log must not take a run whose lines
  // were lost for a success. The repairs made stay made.
  std::wstring reason;
  // Checked after every command-line outcome, help and usage errors included: a check run that
  // would return 1 returns 2 when its lines could not all be written.
  if (!console_output_complete(&reason)) {
    console_write_error(L"mg1repair: write error: " + reason + L"\n");
    return 2;
  }
  return status;
}
