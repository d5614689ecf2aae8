// Windows test tool: a game as run mode starts it. Writes a recording into
// its save folder as the game does (held open with no write sharing while
// it is written), says so on standard output, waits, and exits with the
// status given.
//   fake_game SOURCE FOLDER WAIT_MS STATUS
// Copies SOURCE's bytes to FOLDER\m.mg1.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fputs("usage: fake_game SOURCE FOLDER WAIT_MS STATUS\n", stderr);
    return 125;
  }
  std::vector<char> bytes;
  if (FILE* in = _wfopen(argv[1], L"rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(in);
  }
  std::wstring dest = std::wstring(argv[2]) + L"\\m.mg1";
  HANDLE out = CreateFileW(dest.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    std::fputs("fake_game: cannot create the recording\n", stderr);
    return 125;
  }
  DWORD written = 0;
  WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(out);
  std::fputs("game wrote m.mg1\n", stdout);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  return static_cast<int>(std::wcstol(argv[4], nullptr, 10));
}
