// printable: which characters of a name reach the output and which print
// as "?". Each case is one character between two letters, with the
// characters on either side of every masked range among the cases. The
// same table runs in both builds: on Windows a character past U+FFFF is a
// surrogate pair, and is masked as one "?" all the same.
#include <ostream>

#include "text/printable.h"
#include "tests/test_support.h"

namespace {

struct CharCase {
  const char* name;
  char32_t c;
  bool masked;
};

// `c` as the build's wide text: one unit, or on Windows (UTF-16) two past
// U+FFFF.
std::wstring wide(char32_t c) {
  if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
    c -= 0x10000;
    return {static_cast<wchar_t>(0xD800 + (c >> 10)), static_cast<wchar_t>(0xDC00 + (c & 0x3FF))};
  }
  return std::wstring(1, static_cast<wchar_t>(c));
}

std::ostream& operator<<(std::ostream& out, const CharCase& c) { return out << c.name; }

class PrintableTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(PrintableTest, MasksWhatDisguisesAName) {
  const CharCase& p = GetParam();
  std::wstring name = L"a" + wide(p.c) + L"b.mg1";
  std::wstring expected = p.masked ? L"a?b.mg1" : name;
  EXPECT_EQ(printable(name), expected);
}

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
                      CharCase{"inhibit_swapping_206A", 0x206A, true},
                      CharCase{"arabic_ligature_FEFC", 0xFEFC, false},
                      CharCase{"byte_order_mark_FEFF", 0xFEFF, true},
                      CharCase{"fullwidth_exclamation_FF01", 0xFF01, false},
                      // The rest of Unicode's default ignorable code points.
                      CharCase{"not_sign_AC", 0x00AC, false},
                      CharCase{"soft_hyphen_AD", 0x00AD, true},
                      CharCase{"registered_sign_AE", 0x00AE, false},
                      CharCase{"combining_grapheme_joiner_34F", 0x034F, true},
                      CharCase{"hangul_choseong_115E", 0x115E, false},
                      CharCase{"hangul_choseong_filler_115F", 0x115F, true},
                      CharCase{"hangul_jungseong_filler_1160", 0x1160, true},
                      CharCase{"hangul_jungseong_a_1161", 0x1161, false},
                      CharCase{"khmer_vowel_inherent_aq_17B4", 0x17B4, true},
                      CharCase{"mongolian_nirugu_180A", 0x180A, false},
                      CharCase{"mongolian_free_variation_selector_180B", 0x180B, true},
                      CharCase{"mongolian_vowel_separator_180E", 0x180E, true},
                      CharCase{"mongolian_digit_zero_1810", 0x1810, false},
                      CharCase{"invisible_plus_2064", 0x2064, true},
                      CharCase{"nominal_digit_shapes_206F", 0x206F, true},
                      CharCase{"superscript_zero_2070", 0x2070, false},
                      CharCase{"hangul_filler_3164", 0x3164, true},
                      CharCase{"variation_selector_16_FE0F", 0xFE0F, true},
                      CharCase{"presentation_comma_FE10", 0xFE10, false},
                      CharCase{"halfwidth_hangul_filler_FFA0", 0xFFA0, true},
                      CharCase{"reserved_FFF8", 0xFFF8, true},
                      CharCase{"interlinear_annotation_anchor_FFF9", 0xFFF9, false},
                      CharCase{"replacement_character_FFFD", 0xFFFD, false},
                      CharCase{"linear_a_sign_10600", 0x10600, false},
                      CharCase{"shorthand_letter_overlap_1BCA0", 0x1BCA0, true},
                      CharCase{"musical_begin_beam_1D173", 0x1D173, true},
                      CharCase{"video_game_1F3AE", 0x1F3AE, false},
                      CharCase{"plane_13_last_DFFFF", 0xDFFFF, false},
                      CharCase{"reserved_tag_E0000", 0xE0000, true},
                      CharCase{"tag_capital_a_E0041", 0xE0041, true},
                      CharCase{"variation_selector_256_E01EF", 0xE01EF, true},
                      CharCase{"reserved_E0FFF", 0xE0FFF, true},
                      CharCase{"plane_14_E1000", 0xE1000, false},
                      CharCase{"private_use_F0000", 0xF0000, false}),
    CaseName());

// Every character of a name is looked at, not only the first.
TEST(PrintableNameTest, MasksEachOneInAName) {
  EXPECT_EQ(printable(L"\x202E" L"1gm.exe\x200B\x2066.mg1"), L"?1gm.exe??.mg1");
  EXPECT_EQ(printable(L""), L"");
}

// A character past U+FFFF is one "?" in both builds, wherever it stands;
// characters around it are left as they are.
TEST(PrintableNameTest, MasksCharactersPastTheBasicPlaneAsOne) {
  EXPECT_EQ(printable(L"duel" + wide(0xE0041) + wide(0xE007F) + L".mg1"), L"duel??.mg1");
  EXPECT_EQ(printable(wide(0xE0001) + L"x" + wide(0x1F3AE) + wide(0xE0100)),
            L"?x" + wide(0x1F3AE) + L"?");
}

// On Windows a surrogate without its other half is no character; it is
// left for the output layer (which shows it as U+FFFD), not taken together
// with a neighbour into a character it is not.
TEST(PrintableNameTest, LoneSurrogatesAreNotPairedWithNeighbours) {
  std::wstring high_then_letter = std::wstring(1, static_cast<wchar_t>(0xDB40)) + L"A";
  EXPECT_EQ(printable(high_then_letter), high_then_letter);
  std::wstring low_alone = L"a" + std::wstring(1, static_cast<wchar_t>(0xDC41));
  EXPECT_EQ(printable(low_alone), low_alone);
}

}  // namespace
