// Windows build: child_process.h is not available; run mode is for
// launchers on Linux (Steam's launch options under Proton).
#include "platform/child_process.h"

bool start_child(const std::vector<std::wstring>&, std::wstring* error, int* status) {
  *error = L"--run is available only in the Linux build";
  *status = 2;
  return false;
}

int wait_for_child() { return 0; }

