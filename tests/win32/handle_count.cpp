// Windows test tool: prints how many handles the one running process whose
// program file is named NAME has open, from the system's list of every
// process's handles (Wine answers GetProcessHandleCount with 0).
//   handle_count NAME
// Exits 1 when no such process runs, or more than one does.
#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <cstdio>
#include <cwchar>
#include <vector>

const char kUsage[] = "Usage: handle_count NAME\n";

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && argv[1][0] == L'-') {
    std::fprintf(stderr, "handle_count: unknown option \"%ls\" (try --help)\n", argv[1]);
    return 125;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 125;
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 125;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  int matches = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, argv[1]) != 0) continue;
    found = entry.th32ProcessID;
    ++matches;
  }
  CloseHandle(snapshot);
  if (matches != 1) {
    std::fprintf(stderr, "handle_count: %d processes named \"%ls\"\n", matches, argv[1]);
    return 1;
  }
  std::vector<char> table(1 << 20);
  NTSTATUS status;
  // STATUS_INFO_LENGTH_MISMATCH: the table did not fit.
  while ((status = NtQuerySystemInformation(SystemHandleInformation, table.data(),
                                            static_cast<ULONG>(table.size()), nullptr)) ==
         static_cast<NTSTATUS>(0xC0000004))
    table.resize(table.size() * 2);
  if (status != 0) {
    std::fprintf(stderr, "handle_count: no list of handles (status %lx)\n",
                 static_cast<unsigned long>(status));
    return 125;
  }
  const auto* handles = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(table.data());
  unsigned long count = 0;
  for (ULONG i = 0; i < handles->Count; ++i) count += handles->Handle[i].OwnerPid == found;
  std::printf("%lu\n", count);
  return 0;
}
