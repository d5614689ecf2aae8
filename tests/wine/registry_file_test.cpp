// The Wine registry file reader, on both builds: a table of files as Wine
// writes them and as damage leaves them, and the quick search that passes
// over other games' registry files.
#include <cctype>

#include "wine/registry_file.h"
#include "tests/test_support.h"

namespace {

// A valid header line followed by a comment line. The "not_a_registry_file" case shows that text
// starting with any other first line is refused.
const char kHeader[] = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";

// `found` says whether a string should come back. A null `data` marks the long value, which is
// compared in the test body and not written in the table.
struct ReaderCase {
  const char* name;
  std::string file;
  const wchar_t* key;
  const wchar_t* value;
  bool found;
  const wchar_t* data;
};

// Prefixing the header keeps each case about its body alone.
std::string reg(const std::string& body) { return kHeader + body; }

// In the C++ source "\\\\" is two backslashes in the file, which the reader turns into one, in key
// names too. Cases expect names compared ignoring case; str(2) read as text; \x taking at most
// four hex digits ("263a5" gives U+263A then "5"); \101 giving "A"; unknown escapes standing for
// their letter; \0 ending the text; the last section of a name to win; dword and hex refused; and
// a bad line spoiling only itself.
const ReaderCase kReaderCases[] = {
    {"plain", reg("[Software\\\\Game] 1\n\"Game Path\"=\"C:\\\\Games\\\\D\"\n"), L"Software\\Game",
     L"Game Path", true, L"C:\\Games\\D"},
    {"key_and_value_case", reg("[SOFTWARE\\\\game] 1\n\"game path\"=\"x\"\n"), L"software\\Game",
     L"Game Path", true, L"x"},
    {"expand_string", reg("[K] 1\n\"V\"=str(2):\"%ProgramFiles%\\\\D\"\n"), L"K", L"V", true,
     L"%ProgramFiles%\\D"},
    {"escapes", reg("[K] 1\n\"V\"=\"a\\\"b\\tc\\x263a\\101\\q\"\n"), L"K", L"V", true,
     L"a\"b\tc\x263a" L"Aq"},
    {"embedded_zero_ends_text", reg("[K] 1\n\"V\"=\"ab\\0cd\"\n"), L"K", L"V", true, L"ab"},
    {"utf8_bytes", reg("[K] 1\n\"V\"=\"p\xc3\xa4rty\"\n"), L"K", L"V", true, L"p\u00e4rty"},
    {"crlf_lines", "WINE REGISTRY Version 2\r\n\r\n[K] 1\r\n\"V\"=\"x\"\r\n", L"K", L"V", true, L"x"},
    {"default_value", reg("[K] 1\n@=\"d\"\n"), L"K", L"@", true, L"d"},
    {"later_section_of_same_name", reg("[K] 1\n\"A\"=\"a\"\n[Other] 1\n\"V\"=\"o\"\n[k] 2\n\"V\"=\"x\"\n"),
     L"K", L"V", true, L"x"},
    {"dword_is_not_a_string", reg("[K] 1\n\"V\"=dword:00000001\n"), L"K", L"V", false, L""},
    {"hex_is_not_a_string", reg("[K] 1\n\"V\"=hex:41,00,00,00\n"), L"K", L"V", false, L""},
    {"missing_value", reg("[K] 1\n\"W\"=\"x\"\n"), L"K", L"V", false, L""},
    {"missing_key", reg("[Kx] 1\n\"V\"=\"x\"\n"), L"K", L"V", false, L""},
    {"value_in_other_key", reg("[A] 1\n\"V\"=\"a\"\n[K] 1\n"), L"K", L"V", false, L""},
    {"not_a_registry_file", "REGEDIT4\n[K]\n\"V\"=\"x\"\n", L"K", L"V", false, L""},
    {"empty_file", "", L"K", L"V", false, L""},
    {"truncated_value_line", reg("[K] 1\n\"V\"=\"unterminated\n"), L"K", L"V", false, L""},
    {"truncated_name", reg("[K] 1\n\"V\n"), L"K", L"V", false, L""},
    {"malformed_line_spoils_only_itself", reg("[K] 1\n\"V=\"x\n\"V\"=\"ok\"\n"), L"K", L"V", true,
     L"ok"},
    {"unterminated_section", reg("[K\n\"V\"=\"x\"\n"), L"K", L"V", false, L""},
    {"trailing_backslash", reg("[K] 1\n\"V\"=\"x\\"), L"K", L"V", false, L""},
    {"missing_closing_quote_then_good_line", reg("[K] 1\n\"V\"=\"x\n\"V\"=\"y\"\n"), L"K", L"V", true, L"y"},
    {"missing_opening_quote", reg("[K] 1\n\"V\"=x\"\n"), L"K", L"V", false, L""},
    {"invalid_escapes_stand_for_themselves", reg("[K] 1\n\"V\"=\"\\q\\x\\9\\xZ\"\n"), L"K", L"V", true, L"qx9xZ"},
    {"hex_escape_past_16_bits", reg("[K] 1\n\"V\"=\"\\x263a5\"\n"), L"K", L"V", true, L"\x263a" L"5"},
    {"truncated_file", reg("[K] 1\n\"V\"=\"C:\\\\Ga"), L"K", L"V", false, L""},
    {"long_value", reg("[K] 1\n\"V\"=\"" + std::string(10000, 'a') + "\"\n"), L"K", L"V", true,
     nullptr},
};

class RegistryReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(RegistryReaderTest, Reads) {
  const ReaderCase& c = GetParam();
  // Preset so that a miss is also checked to leave the output untouched.
  std::wstring data = L"untouched";
  EXPECT_EQ(find_registry_string(c.file, c.key, c.value, &data), c.found);
  if (!c.found) {
    EXPECT_EQ(data, L"untouched");
  } else if (c.data != nullptr) {
    EXPECT_EQ(data, c.data);
  } else {
    // The long_value case: all 10000 letters must come through.
    EXPECT_EQ(data, std::wstring(10000, L'a'));
  }
}

INSTANTIATE_TEST_SUITE_P(Files, RegistryReaderTest, ::testing::ValuesIn(kReaderCases), CaseName());

// The quick test that passes over other games' registry files, held to a
// plain search over every placement of the word in texts of every kind.
TEST(ContainsIgnoringCaseTest, AgreesWithAPlainSearch) {
  const std::string word = "Drakmoor: Ironvale";
  // Reference search: at each start where the word still fits, count bytes equal after tolower.
  // The cast to unsigned char keeps the high bytes of "\xc4\xe4" in tolower's range.
  auto plain = [&](const std::string& text) {
    for (std::size_t at = 0; at + word.size() <= text.size(); ++at) {
      std::size_t k = 0;
      while (k < word.size() && std::tolower(static_cast<unsigned char>(text[at + k])) ==
                                    std::tolower(static_cast<unsigned char>(word[k])))
        ++k;
      if (k == word.size()) return true;
    }
    return false;
  };
  // Fillers that could begin a false match (the first word, all but the last letter, a lone "D"),
  // the word's second half, and non-ASCII bytes.
  const std::string fillers[] = {"x", "DRAKMOOR", "drakmoor: ironval", "D", "ironvale: ", "\xc4\xe4"};
  // The three case spellings must match. The wrong last letter and the missing space must not.
  const std::string spellings[] = {"Drakmoor: Ironvale", "DRAKMOOR: IRONVALE", "drakmoor: ironvale",
                                   "Drakmoor: Ironvalf", "Drakmoor:Ironvale"};
  int checked = 0;
  for (const std::string& filler : fillers) {
    for (const std::string& spelling : spellings) {
      // The spelling is slid over offsets 0 to 79. For example, filler "DRAKMOOR" at before 10
      // gives "DRAKMOORDR", followed by the spelling and two fillers.
      for (std::size_t before = 0; before < 80; ++before) {
        std::string text;
        while (text.size() < before) text += filler;
        text = text.substr(0, before) + spelling + filler + filler;
        ASSERT_EQ(contains_ignoring_case(text, word), plain(text)) << text;
        // The same text cut right after the spelling, so a match ending at the last byte is
        // checked as well.
        ASSERT_EQ(contains_ignoring_case(text.substr(0, before + spelling.size()), word),
                  plain(text.substr(0, before + spelling.size())))
            << text;
        ++checked;
      }
    }
  }
  EXPECT_TRUE(contains_ignoring_case("[Software\\\\Tollbrook\\\\DRAKMOOR: ironvale\\\\1.0]", word));
  EXPECT_FALSE(contains_ignoring_case("", word));
  // An empty word is held by any text, but empty text holds a non-empty word nowhere.
  EXPECT_TRUE(contains_ignoring_case("anything", ""));
  // The loops run 6 × 5 × 80 = 2400 times; this guards against them being cut short.
  EXPECT_GT(checked, 1000);
}

}  // namespace
