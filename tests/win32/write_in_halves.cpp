// Windows test tool: writes a recording the way the game does, holding it
// open with write access and no write sharing for others, in two halves a
// pause apart.
//   write_in_halves SOURCE DEST PAUSE_MS
// Copies SOURCE's bytes to DEST (created or emptied), prints "half" after
// the first half and "done" once DEST is closed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: write_in_halves SOURCE DEST PAUSE_MS\n", stderr);
    return 125;
  }
  std::vector<char> bytes;
  if (FILE* in = _wfopen(argv[1], L"rb")) {
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(in);
  }
  HANDLE out = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    std::fputs("write_in_halves: cannot create the file\n", stderr);
    return 125;
  }
  DWORD half = static_cast<DWORD>(bytes.size() / 2), written = 0;
  WriteFile(out, bytes.data(), half, &written, nullptr);
  std::fputs("half\n", stdout);
  std::fflush(stdout);
  Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
  WriteFile(out, bytes.data() + half, static_cast<DWORD>(bytes.size()) - half, &written, nullptr);
  CloseHandle(out);
  std::fputs("done\n", stdout);
  std::fflush(stdout);
  return 0;
}
