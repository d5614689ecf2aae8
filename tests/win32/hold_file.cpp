// Windows test tool: holds a file open the way the game holds a recording it
// is writing (write access, no write sharing for others), runs a command
// while it does, and exits with that command's status. A FILE named
// \\.\pipe\NAME is a named pipe, made and held while the command runs.
//   hold_file FILE PROGRAM [ARGS...]
//   hold_file FILE -     print "held", then hold until standard input ends
#include <windows.h>

#include <io.h>       // _read
#include <process.h>  // _wspawnv

#include <cstdio>
#include <cwchar>

const char kUsage[] = "Usage: hold_file FILE PROGRAM [ARGS...] | hold_file FILE -\n";

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && (std::wcscmp(argv[1], L"--help") == 0 || std::wcscmp(argv[1], L"-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc > 1 && argv[1][0] == L'-') {
    std::fprintf(stderr, "hold_file: unknown option \"%ls\" (try --help)\n", argv[1]);
    return 125;
  }
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 125;
  }
  HANDLE held = std::wcsncmp(argv[1], L"\\\\.\\pipe\\", 9) == 0
                    ? CreateNamedPipeW(argv[1], PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                       PIPE_UNLIMITED_INSTANCES, 512, 512, 0, nullptr)
                    : CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fputs("hold_file: cannot open the file to hold\n", stderr);
    return 125;
  }
  intptr_t status = 0;
  if (std::wcscmp(argv[2], L"-") == 0) {
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char c;
    while (_read(0, &c, 1) == 1) {
    }
  } else {
    std::fflush(stdout);
    status = _wspawnv(_P_WAIT, argv[2], argv + 2);
  }
  CloseHandle(held);
  return static_cast<int>(status);
}
