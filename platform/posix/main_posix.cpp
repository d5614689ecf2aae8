// POSIX build: the process entry. Arguments arrive as bytes and become wide
// text losslessly, so any folder name given can be entered again.
#include <langinfo.h>  // nl_langinfo

#include <clocale>
#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/posix/native_text.h"

namespace {

// The user's locale; under the plain C or POSIX locale (LANG unset, say),
// whose encoding is ASCII, names and paths are taken as UTF-8, as every
// current desktop writes them.
void use_locale() {
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0)
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

int main(int argc, char** argv) {
  use_locale();
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(from_native(argv[i]));
  int status = run_program(args);
  std::fflush(stdout);
  return status;
}
