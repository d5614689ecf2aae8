// printable: which characters of a name reach the output and which print
// as "?". Each case is one character between two letters, with the
// characters on either side of every masked range among the cases.
#include <ostream>

#include "platform/console.h"
#include "tests/test_support.h"

namespace {

// One character to test; `name` labels the case, and `masked` says whether printable must turn the
// character into "?".
struct CharCase {
  const char* name;
  wchar_t c;
  bool masked;
};

// Lets the test framework print a failing case by its name rather than by the raw character.
std::ostream& operator<<(std::ostream& out, const CharCase& c) { return out << c.name; }

class PrintableTest : public ::testing::TestWithParam<CharCase> {};

// The character is appended as a wchar_t, so even NUL stays inside the string and does not end it.
// A masked character becomes exactly one "?", which keeps the length at 7.
TEST_P(PrintableTest, MasksWhatDisguisesAName) {
  const CharCase& p = GetParam();
  std::wstring name = std::wstring(L"a") + p.c + L"b.mg1";
  std::wstring expected = p.masked ? L"a?b.mg1" : name;
  EXPECT_EQ(printable(name), expected);
}

// The cases run in code-point order, with an unmasked neighbour on each side of a masked run. For
// example, 0x1F is masked and 0x20 is not. 0x7E is kept, 0x7F to 0x9F are masked, and 0xA0 is
// kept. 0x61C sits between 0x61B and 0x61D. 0x200B to 0x200F sit between 0x200A and 0x2010. 0x2028
// to 0x202E sit between 0x2027 and 0x202F. 0x2060 to 0x2069 sit between 0x205F and 0x206A.
INSTANTIATE_TEST_SUITE_P(
    Characters, PrintableTest,
    ::testing::Values(CharCase{"nul", 0x0000, true},
                      CharCase{"unit_separator_1F", 0x001F, true},
                      CharCase{"space_20", 0x0020, false},
                      CharCase{"tilde_7E", 0x007E, false},
                      CharCase{"del_7F", 0x007F, true},
                      CharCase{"c1_first_80", 0x0080, true},
                      CharCase{"c1_csi_9B", 0x009B, true},
                      CharCase{"c1_last_9F", 0x009F, true},
                      CharCase{"no_break_space_A0", 0x00A0, false},
                      CharCase{"e_acute_E9", 0x00E9, false},
                      CharCase{"arabic_semicolon_61B", 0x061B, false},
                      CharCase{"arabic_letter_mark_61C", 0x061C, true},
                      CharCase{"arabic_triple_dot_61D", 0x061D, false},
                      CharCase{"hair_space_200A", 0x200A, false},
                      CharCase{"zero_width_space_200B", 0x200B, true},
                      CharCase{"zero_width_joiner_200D", 0x200D, true},
                      CharCase{"left_to_right_mark_200E", 0x200E, true},
                      CharCase{"right_to_left_mark_200F", 0x200F, true},
                      CharCase{"hyphen_2010", 0x2010, false},
                      CharCase{"hyphenation_point_2027", 0x2027, false},
                      CharCase{"line_separator_2028", 0x2028, true},
                      CharCase{"paragraph_separator_2029", 0x2029, true},
                      CharCase{"ltr_embedding_202A", 0x202A, true},
                      CharCase{"ltr_override_202D", 0x202D, true},
                      CharCase{"rtl_override_202E", 0x202E, true},
                      CharCase{"narrow_no_break_space_202F", 0x202F, false},
                      CharCase{"math_space_205F", 0x205F, false},
                      CharCase{"word_joiner_2060", 0x2060, true},
                      CharCase{"ltr_isolate_2066", 0x2066, true},
                      CharCase{"pop_isolate_2069", 0x2069, true},
                      CharCase{"inhibit_swapping_206A", 0x206A, false},
                      CharCase{"arabic_ligature_FEFC", 0xFEFC, false},
                      CharCase{"byte_order_mark_FEFF", 0xFEFF, true},
                      CharCase{"fullwidth_exclamation_FF01", 0xFF01, false}),
    CaseName());

// Every character of a name is looked at, not only the first.
TEST(PrintableNameTest, MasksEachOneInAName) {
  // U+202E at the start and the adjacent U+200B and U+2066 each become their own "?", so
  // neighbouring masked characters are not merged. An empty name stays empty.
  EXPECT_EQ(printable(L"\x202E" L"1gm.exe\x200B\x2066.mg1"), L"?1gm.exe??.mg1");
  EXPECT_EQ(printable(L""), L"");
}

}  // namespace
