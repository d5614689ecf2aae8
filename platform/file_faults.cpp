// The test hooks of files.h, shared by both builds.
#include "platform/files.h"

namespace {
FileFaultHook fault_hook = nullptr;
int open_handles = 0;
}

void set_file_fault_hook(FileFaultHook hook) { fault_hook = hook; }

bool file_op_allowed(FileOp op, const std::wstring& name) {
  // With no hook set every operation goes ahead; otherwise the hook's answer decides.
  return fault_hook == nullptr || fault_hook(op, name);
}

int files_left_open() { return open_handles; }

void count_file_opened(FileHandle file) {
  // A failed open (kNoFile) is not counted, so only real handles need a matching
  // count_file_closed.
  if (file != kNoFile) ++open_handles;
}

void count_file_closed() { --open_handles; }
