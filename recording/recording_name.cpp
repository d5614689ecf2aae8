// Both builds: see recording_name.h.
#include "recording/recording_name.h"

// Names shorter than four characters cannot hold the extension.
bool is_recording_name(const std::wstring& name) {
  std::size_t n = name.size();
  if (n < 4) return false;
  const wchar_t* ext = name.c_str() + n - 4;
  // OR-ing 0x20 lowers an ASCII capital, so ".MG1" and ".mg1" both match; the digit needs no
  // folding.
  return ext[0] == L'.' && (ext[1] | 0x20) == L'm' && (ext[2] | 0x20) == L'g' && ext[3] == L'1';
}
