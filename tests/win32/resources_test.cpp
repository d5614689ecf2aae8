// What the built mg1repair.exe tells Windows about itself, read back through
// Windows' own resource and version APIs: its manifest, its version
// information and its icon.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/win32/code_page.h"
#include "tests/test_support.h"

#ifndef MG1_PROGRAM_FILE
// Used only to check the OriginalFilename string; a build that names the program differently
// defines this before this point.
#define MG1_PROGRAM_FILE L"mg1repair.exe"
#endif
#ifndef MG1_PROGRAM_SUBSYSTEM
// The value the Subsystem test expects in the optional header; a build of a GUI program defines it
// in place of this console default.
#define MG1_PROGRAM_SUBSYSTEM IMAGE_SUBSYSTEM_WINDOWS_CUI
#endif

namespace {

// Loading as a data file and image resource maps the program without running any of its code, yet
// the resource functions still work on the handle; each caller frees it with FreeLibrary.
HMODULE load_program() {
  return LoadLibraryExW(MG1_PROGRAM_PATH, nullptr,
                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

// Gives an empty string when the resource is absent or cannot be locked, so callers test emptiness
// instead of a null pointer. The bytes are copied out before returning, which is why callers can
// free the module right after. Note that FindResourceW takes the name before the type.
std::string resource_bytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  HRSRC found = FindResourceW(module, name, type);
  if (found == nullptr) return std::string();
  HGLOBAL loaded = LoadResource(module, found);
  const char* data = static_cast<const char*>(LockResource(loaded));
  return data != nullptr ? std::string(data, SizeofResource(module, found)) : std::string();
}

TEST(ResourcesTest, ManifestDeclaresWhatAPlayersWindowsNeeds) {
  HMODULE program = load_program();
  ASSERT_NE(program, nullptr);
  std::string manifest = resource_bytes(program, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  FreeLibrary(program);
  ASSERT_FALSE(manifest.empty()) << "no manifest (type 24, id 1)";
  for (const char* declaration : {
           "level=\"asInvoker\"",
           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
           "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
           "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
           ">true/pm</dpiAware>",
           ">PerMonitorV2, PerMonitor</dpiAwareness>",
           ">true</longPathAware>",
           ">UTF-8</activeCodePage>",
       })
    EXPECT_NE(manifest.find(declaration), std::string::npos) << declaration;
}

// Reads from the string block for language 0409, code page 04B0. An absent entry yields
// "(missing)", which lets tests with no fixed expected text check only that a value exists.
std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
      value == nullptr)
    return L"(missing)";
  return std::wstring(value);
}

TEST(ResourcesTest, VersionInformationIsTheProjectsVersion) {
  DWORD size = GetFileVersionInfoSizeW(MG1_PROGRAM_PATH, nullptr);
  ASSERT_GT(size, 0u) << "no version information (type 16)";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(MG1_PROGRAM_PATH, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // Major goes in the high word and minor in the low word, so version 1.2.3 expects 0x00010002
  // here and 0x00030000 below, with the fourth part always 0.
  EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>(MG1_VERSION_MAJOR << 16 | MG1_VERSION_MINOR));
  EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(MG1_VERSION_PATCH << 16));
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(version_string(info, L"FileVersion"), MG1_VERSION);
  EXPECT_EQ(version_string(info, L"ProductVersion"), MG1_VERSION);
  EXPECT_EQ(version_string(info, L"FileDescription"), L"Repairs Drakmoor: Ironvale recorded games");
  EXPECT_EQ(version_string(info, L"ProductName"), L"mg1repair");
  EXPECT_EQ(version_string(info, L"OriginalFilename"), MG1_PROGRAM_FILE);
  EXPECT_NE(version_string(info, L"CompanyName"), L"(missing)");
  EXPECT_NE(version_string(info, L"LegalCopyright"), L"(missing)");
}

// mg1repair.exe is a console program; mg1repair-tray.exe never opens a
// console window: a GUI program.
TEST(ResourcesTest, Subsystem) {
  // Mapped without the data-file flag, so the returned handle is the mapped base with low bits
  // set, which the next lines clear.
  HMODULE program = LoadLibraryExW(MG1_PROGRAM_PATH, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(program, nullptr);
  // The handle of an image mapped as a resource is its base with its low
  // bits set.
  const char* base = reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(program) & ~std::uintptr_t{3});
  IMAGE_DOS_HEADER dos;
  // The DOS header's e_lfanew gives the offset of the NT headers, and that is where the optional
  // header's Subsystem field is read from.
  std::memcpy(&dos, base, sizeof dos);
  IMAGE_NT_HEADERS64 nt;
  std::memcpy(&nt, base + dos.e_lfanew, sizeof nt);
  FreeLibrary(program);
  EXPECT_EQ(nt.OptionalHeader.Subsystem, MG1_PROGRAM_SUBSYSTEM);
}

TEST(ResourcesTest, IconInFourSizes) {
  HMODULE program = load_program();
  ASSERT_NE(program, nullptr);
  std::string group = resource_bytes(program, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
  FreeLibrary(program);
  // A group icon: a 6-byte header (reserved, type 1, count), then 14 bytes
  // an image, whose first byte is its width (0 for 256).
  ASSERT_GE(group.size(), 6u) << "no group icon (type 14)";
  // The low bytes of the little-endian type and count fields, so the group must be an icon with
  // exactly four images; four 14-byte entries make 62 bytes in all.
  ASSERT_EQ(group[2], 1);
  ASSERT_EQ(group[4], 4);
  ASSERT_EQ(group.size(), 6u + 4 * 14);
  std::string widths;
  // Each width is followed by a space, so 16, 32, 48 and 256 read as "16 32 48 0 ".
  for (int i = 0; i < 4; ++i) widths += std::to_string(static_cast<unsigned char>(group[6 + 14 * i])) + " ";
  EXPECT_EQ(widths, "16 32 48 0 ");
}

// One conversion case: a name for the test instance, the wide input, the target code page and the
// exact bytes expected.
struct CodePageCase {
  const char* name;
  std::wstring text;
  unsigned code_page;
  std::string bytes;
};

class CodePageTest : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(CodePageTest, EveryCharacterOrAQuestionMark) {
  EXPECT_EQ(to_code_page(GetParam().text, GetParam().code_page), GetParam().bytes);
}

// The cases cover UTF-8, page 1252 with characters it lacks, an unrecognised page number expected
// to give UTF-8 output, and empty input.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodePageTest,
    ::testing::Values(
        CodePageCase{"utf8_cjk", L"\u5c71.mg1 =>  repaired\n", CP_UTF8, "\xe5\xb1\xb1.mg1 =>  repaired\n"},
        CodePageCase{"utf8_latin", L"p\u00e4rty.mg1", CP_UTF8, "p\xc3\xa4rty.mg1"},
        CodePageCase{"utf8_outside_the_bmp", L"\U0001F3AE.mg1", CP_UTF8, "\xf0\x9f\x8e\xae.mg1"},
        CodePageCase{"western_latin", L"p\u00e4rty.mg1", 1252, "p\xe4rty.mg1"},
        CodePageCase{"western_cjk_is_a_question_mark", L"\u5c71.mg1", 1252, "?.mg1"},
        CodePageCase{"western_no_best_fit_look_alike", L"\u03a9.mg1 O.mg1", 1252, "?.mg1 O.mg1"},
        CodePageCase{"unknown_page_falls_back_to_utf8", L"\u5c71", 12345, "\xe5\xb1\xb1"},
        CodePageCase{"unknown_page_outside_the_bmp", L"\U0001F3AE.mg1", 12345, "\xf0\x9f\x8e\xae.mg1"},
        CodePageCase{"empty", L"", CP_UTF8, ""}),
    CaseName());

}  // namespace
