// Run mode (--run): starts the game's command as a launcher gives it
// (Steam's launch options: "mg1repair --run %command%"), watches the game's
// save folders while it runs with watch mode's own loop, makes one last
// pass when it ends and exits with its status. Standard output is the
// game's: the program's lines go to standard error.
#include "app/program.h"
#include "app/watch.h"
#include "platform/child_process.h"
#include "platform/console.h"
#include "platform/registry.h"
#include "savefolder/save_folder.h"
#include "text/printable.h"

namespace {

// The game's SaveGame folders only: an installation without one has not
// been played yet, and its recordings will not go into the folder above.
std::vector<std::wstring> save_game_folders(const std::vector<std::wstring>& folders) {
  const std::wstring subfolder = L"/SaveGame";
  std::vector<std::wstring> kept;
  for (const std::wstring& folder : folders)
    if (folder.size() >= subfolder.size() &&
        folder.compare(folder.size() - subfolder.size(), subfolder.size(), subfolder) == 0)
      kept.push_back(folder);
  return kept;
}

// The prefix the launcher runs the game in, when it names one that holds
// the game: that prefix alone, since the others' recordings are not this
// game's session. Otherwise every installation discovery finds.
std::vector<std::wstring> folders_of_the_game() {
  Registry launcher;
  if (launcher_registry(&launcher)) {
    std::vector<std::wstring> installed = list_save_folders({launcher});
    if (!installed.empty()) return save_game_folders(installed);
  }
  return save_game_folders(save_folders_to_watch());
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
  std::vector<std::wstring> folders = folders_of_the_game();
  WatchState state;
  state.settings = settings;
  state.running_a_game = true;
  bool watching = false;
  if (folders.empty()) {
    console_write_error(L"mg1repair: no save folder of the game was found: nothing is watched\n");
  } else {
    // Could not watch them all: said, and the game still runs its course.
    watching = begin_watch(folders, &state) == 0;
  }
  // Until the game ends, or until no watched folder is left.
  if (watching) watch_loop(&state, system_watch());
  status = wait_for_child();
  if (watching) {
    // What the game wrote as it ended, and what a process it left behind
    // has written and closed since.
    WatchSystem sys = system_watch();
    for (std::size_t i = 0; i < state.folders.size(); ++i)
      look_at_folder(&state, sys, static_cast<int>(i));
    end_watching();
  }
  return status;
}
