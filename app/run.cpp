// Run mode (--run): starts the game's command as a launcher gives it
// (Steam's launch options: "mg1repair --run %command%"), watches the game's
// save folders while it runs with watch mode's own loop, makes one last
// pass when it ends and exits with its status. Standard output is the
// game's: the program's lines go to standard error.
#include "app/program.h"
#include "app/watch.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "savefolder/save_folder.h"
#include "text/printable.h"

namespace {

// The prefix the launcher runs the game in, when it names one that holds
// the game: that prefix's SaveGame folders alone, since the others'
// recordings are not this game's session. Empty otherwise, and for an
// installation without SaveGame: not played yet, its recordings will not
// go into the folder above.
std::vector<std::wstring> folders_in_the_launchers_prefix() {
  Registry launcher;
  if (!launcher_registry(&launcher)) return {};
  std::vector<std::wstring> folders;
  for (const std::wstring& game_path : list_game_paths({launcher})) {
    std::wstring saves = game_path + L"/" + kSaveSubfolder;
    if (!game_path.empty() && can_enter_folder(saves, nullptr)) folders.push_back(saves);
  }
  return folders;
}

}  // namespace

int run_game(const std::vector<std::wstring>& command, const RepairSettings& settings) {
  console_output_to_error(L"mg1repair: ");
  std::wstring error;
  int status = 0;
  // The game first: the search for its folders must not delay it.
  if (!start_child(command, &error, &status)) {
    console_write_error(L"mg1repair: cannot run \"" + printable(command.front()) + L"\": " +
                        error + L"\n");
    return status;
  }
  std::vector<std::wstring> folders = folders_in_the_launchers_prefix();
  WatchState state;
  state.settings = settings;
  state.running_a_game = true;
  WatchSystem sys = system_watch();
  bool watching = true;
  if (folders.empty()) {
    // Discovery's folders, followed as --watch follows them: a first launch
    // makes the prefix, the registry entries and SaveGame while the game
    // runs.
    start_following(&state, sys);
    pass_over_new_folders(&state, sys);
  } else {
    // Could not watch them all: said, and the game still runs its course.
    watching = begin_watch(folders, &state) == 0;
  }
  // Until the game ends, or until no watched folder is left.
  if (watching) watch_loop(&state, sys);
  status = wait_for_child();
  if (watching) {
    // What the game wrote as it ended, and what a process it left behind
    // has written and closed since.
    for (std::size_t i = 0; i < state.folders.size(); ++i)
      look_at_folder(&state, sys, static_cast<int>(i));
    end_watching();
  }
  return status;
}
