// files.h for both builds: each file operation asks the test hook first and
// keeps the count of open handles, then calls the build's own system calls
// (files_os.h).
#include "platform/files.h"

#include "platform/files_os.h"
#include "recording/recording_name.h"

namespace {

FileFaultHook fault_hook = nullptr;
int open_handles = 0;

bool allowed(FileOp op, const std::wstring& name) {
  return fault_hook == nullptr || fault_hook(op, name);
}

FileHandle counted(FileHandle file) {
  if (file != kNoFile) ++open_handles;
  return file;
}

bool same_regular_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.regular && b.regular && a.volume == b.volume &&
         a.index == b.index;
}

}  // namespace

void set_file_fault_hook(FileFaultHook hook) { fault_hook = hook; }

int files_left_open() { return open_handles; }

FileHandle open_file_for_reading(const std::wstring& name) {
  if (!allowed(FileOp::OpenRead, name)) return kNoFile;
  bool maybe_linked = false;
  std::wstring final_name;
  FileHandle file = os_open_for_reading(name, &maybe_linked, &final_name);
  // A link named like a recording may lead to a backup or a document, which
  // a repair would then write into.
  if (file != kNoFile && maybe_linked && !is_recording_name(final_name)) {
    os_close(file);
    return kNoFile;
  }
  return counted(file);
}

FileHandle open_file_for_update(const std::wstring& name, const FileIdentity& checked,
                                bool* held) {
  bool held_elsewhere = false;
  if (held != nullptr) *held = false;
  if (!allowed(FileOp::OpenUpdate, name)) return kNoFile;
  FileHandle file = os_open_for_update(name, &held_elsewhere);
  if (held != nullptr) *held = held_elsewhere;
  // The name is looked up again here, and may lead elsewhere by now: only
  // the file that was checked may be written.
  if (file != kNoFile && !same_regular_file(file_identity(file), checked)) {
    os_close(file);
    return kNoFile;
  }
  return counted(file);
}

std::int64_t read_file_at(FileHandle file, std::int64_t offset, void* buffer,
                          std::size_t size) {
  if (!allowed(FileOp::Read, std::wstring())) return -1;
  return os_read_at(file, offset, buffer, size);
}

bool write_file_at(FileHandle file, std::int64_t offset, const void* buffer,
                   std::size_t size) {
  if (!allowed(FileOp::Write, std::wstring())) return false;
  return os_write_at(file, offset, buffer, size);
}

bool close_file(FileHandle file) {
  bool allowed_to_close = allowed(FileOp::Close, std::wstring());
  // The handle is released even when a fault is injected, as after a real
  // failed close.
  bool closed = os_close(file);
  --open_handles;
  return allowed_to_close && closed;
}
