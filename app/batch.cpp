// Batch mode: the folders and recordings named on the command line.
#include "app/program.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "recording/recording_name.h"
#include "repair/repair.h"
#include "repair/tally.h"
#include "savefolder/save_folder.h"
#include "text/printable.h"

namespace {

// How the lines of several targets are laid out: each folder's under a line
// "PATH:", with an empty line between a folder's lines and what follows.
struct Layout {
  bool headings;        // more than one target
  bool printed;         // anything written to standard output yet
  bool after_folder;    // the last lines were a folder's
  RepairSettings settings;
};

void repair_one_file(const std::wstring& target, const std::wstring& openable, Layout* layout) {
  if (layout->after_folder) print_out(L"\n");
  print_out(L"%ls => ", printable(target).c_str());
  repair_file(openable, layout->settings);
  layout->printed = true;
  layout->after_folder = false;
}

// Returns false, after saying why on standard error, when `target` is
// neither a folder nor a recording; nothing is opened for writing then.
bool repair_target(const std::wstring& target, Layout* layout) {
  // A Windows path ("C:\\...") is found through the first Wine prefix whose
  // drive has it (POSIX); the prefixes are looked for only then.
  const std::wstring where =
      needs_drive_letters(target) ? find_windows_path_in(target, find_registries()) : target;
  std::wstring error;
  switch (examine_path(where, &error)) {
    case PathKind::Folder:
      if (!enter_folder(where, &error)) {
        console_write_error(L"mg1repair: cannot open folder \"" + printable(target) + L"\": " +
                            error + L"\n");
        return false;
      }
      if (layout->headings) {
        if (layout->printed) print_out(L"\n");
        print_out(L"%ls:\n", printable(target).c_str());
      }
      repair_folder(layout->settings);
      layout->printed = true;
      layout->after_folder = true;
      return true;
    case PathKind::RegularFile:
      // The folder pass looks only at recordings' names; a file named here
      // gets the same rule, so that nothing else (a program, a document) is
      // ever written to.
      if (!is_recording_name(target)) {
        console_write_error(L"mg1repair: \"" + printable(target) +
                            L"\" is not a recording: only *.mg1 files are repaired\n");
        return false;
      }
      repair_one_file(target, where, layout);
      return true;
    case PathKind::Other:
      console_write_error(L"mg1repair: \"" + printable(target) + L"\" is not a regular file\n");
      return false;
    case PathKind::Missing:
      break;
  }
  // Never fall back to the folder the program was started in: those are not
  // the files the user asked for.
  console_write_error(L"mg1repair: cannot open \"" + printable(target) + L"\": " + error + L"\n");
  return false;
}

}  // namespace

int run_batch(const std::vector<std::wstring>& targets, const RepairSettings& settings) {
  // Every target is named relative to the folder the program started in.
  const std::wstring start = current_folder();
  Layout layout{targets.size() > 1, false, false, settings};
  bool all_found = true;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) enter_folder(start, nullptr);
    all_found = repair_target(targets[i], &layout) && all_found;
  }
  if (!all_found) return 2;
  return settings.check_only && repair_tally.recordings_repaired > 0 ? 1 : 0;
}
