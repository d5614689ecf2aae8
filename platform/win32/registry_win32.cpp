// Windows build: registry.h over RegOpenKeyExW and RegQueryValueExW.
#include <windows.h>

#include <vector>

#include "platform/registry.h"

namespace {

bool read_one(const RegistryKey& key, const std::wstring& name, std::size_t capacity,
              std::wstring* data) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(key.root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                    key.path, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return false;
  // The whole buffer is offered; a value that does not fit fails with
  // ERROR_MORE_DATA. The type is not looked at: the data is taken as text.
  std::vector<wchar_t> buffer(capacity, L'\0');
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(capacity * sizeof(wchar_t));
  LONG status = RegQueryValueExW(opened, name.c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(buffer.data()), &size);
  RegCloseKey(opened);
  if (status != ERROR_SUCCESS) return false;
  // API oddity: string data need not end in a zero. Take the text up to the
  // first zero; data that fills the buffer without one leaves no room for
  // the terminator and counts as too long.
  std::size_t chars = size / sizeof(wchar_t);
  std::size_t length = 0;
  while (length < chars && buffer[length] != L'\0') ++length;
  if (length == capacity) return false;
  data->assign(buffer.data(), length);
  return true;
}

}  // namespace

std::vector<Registry> find_registries() { return {Registry{}}; }

std::vector<Registry> find_registries(std::vector<std::wstring>*) { return find_registries(); }

std::wstring registry_folder(const Registry&) { return std::wstring(); }

bool launcher_registry(Registry*) { return false; }

bool read_registry_string(const Registry&, const std::vector<RegistryKey>& keys,
                          const std::wstring& name, std::size_t capacity, std::wstring* data) {
  for (const RegistryKey& key : keys) {
    if (read_one(key, name, capacity, data)) return true;
  }
  return false;
}

// One registry: nothing to read at once.
std::vector<bool> read_registry_strings(const std::vector<Registry>& registries,
                                        const std::vector<RegistryKey>& keys,
                                        const std::wstring& name, std::size_t capacity,
                                        std::vector<std::wstring>* data) {
  data->assign(registries.size(), std::wstring());
  std::vector<bool> found(registries.size(), false);
  for (std::size_t i = 0; i < registries.size(); ++i)
    found[i] = read_registry_string(registries[i], keys, name, capacity, &(*data)[i]);
  return found;
}

// The system's own drives hold every Windows path where it says.
bool find_windows_path(const Registry&, const std::wstring& path, std::wstring* found) {
  *found = path;
  return true;
}
