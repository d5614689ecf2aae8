// The pass over every recording of the current folder.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/folders.h"
#include "platform/read_ahead.h"
#include "repair/repair.h"
#include "repair/tally.h"
#include "text/printable.h"

void repair_folder(const RepairSettings& settings) {
  std::vector<std::wstring> names;
  std::wstring error;
  bool listed = list_recordings(&names, &error);
  // Only reading runs ahead; each file is still checked, repaired, printed
  // and counted here, in the listing's order.
  start_read_ahead(&names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    read_ahead_reached(i);
    print_out(L"%ls => ", printable(names[i]).c_str());
    repair_file(names[i], settings);
    ++repair_tally.files_scanned;
  }
  stop_read_ahead();
  if (!listed) {
    std::wstring folder = current_folder();
    console_write_error(L"mg1repair: cannot read folder \"" + printable(folder) + L"\": " + error + L"\n");
  }
}
