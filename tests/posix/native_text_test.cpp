// Names as bytes and as wide text: UTF-8 whatever the locale, every byte
// string back to itself, and letters compared without regard to case as
// Windows compares names.
#include <clocale>

#include "platform/posix/native_text.h"
#include "platform/text.h"
#include "tests/test_support.h"

namespace {

// `bytes` is a name as the file system stores it. `text` is what from_native should give, and
// `shown` is what to_display prints for that text.
struct TextCase {
  const char* name;
  std::string bytes;
  std::wstring text;
  std::string shown;
};

// Each case runs under the C locale too: the program never sets one, and
// what a name means must not depend on it.
class NativeTextTest : public ::testing::TestWithParam<std::tuple<TextCase, const char*>> {
 protected:
  // The locale in force is saved so that TearDown can put it back for the tests that follow.
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    // The second tuple element is the locale name, "C" or "C.UTF-8".
    std::setlocale(LC_ALL, std::get<1>(GetParam()));
  }
  // `saved_` holds a copy because the string setlocale returns may be overwritten by the next
  // setlocale call.
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }
  std::string saved_;
};

TEST_P(NativeTextTest, ConvertsBothWays) {
  const TextCase& c = std::get<0>(GetParam());
  // Both directions are checked on every case, so even undecodable bytes must come back exactly as
  // they were.
  EXPECT_EQ(from_native(c.bytes), c.text);
  EXPECT_EQ(to_native(c.text), c.bytes);
  EXPECT_EQ(to_display(c.text), c.shown);
}

// Each undecodable byte b becomes the single character kByte + b. For example, the byte 0xE4
// becomes 0xDCE4.
constexpr wchar_t kByte = 0xDC00;  // a byte that does not decode: U+DC00 + byte

// An invalid sequence is escaped byte by byte, with its ASCII follower kept as it is. Overlong
// forms, surrogates and values above U+10FFFF are all rejected, while U+10FFFF itself decodes.
// to_display prints one '?' per escaped byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, NativeTextTest,
    ::testing::Combine(
        ::testing::Values(
            TextCase{"ascii", "a b.mg1", L"a b.mg1", "a b.mg1"},
            TextCase{"two_bytes", "p\xc3\xa4rty", L"p\u00e4rty", "p\xc3\xa4rty"},
            TextCase{"three_bytes", "\xe2\x82\xac", L"\u20ac", "\xe2\x82\xac"},
            TextCase{"four_bytes", "\xf0\x9f\x8e\xae", L"\U0001F3AE", "\xf0\x9f\x8e\xae"},
            TextCase{"latin1_byte", "p\xe4rty", {L'p', kByte + 0xE4, L'r', L't', L'y'}, "p?rty"},
            TextCase{"stray_continuation", "\x80", {kByte + 0x80}, "?"},
            TextCase{"cut_off_at_the_end", "a\xc3", {L'a', kByte + 0xC3}, "a?"},
            TextCase{"cut_off_by_ascii", "\xe2\x82z", {kByte + 0xE2, kByte + 0x82, L'z'}, "??z"},
            TextCase{"overlong_slash", "\xc0\xaf", {kByte + 0xC0, kByte + 0xAF}, "??"},
            TextCase{"overlong_three", "\xe0\x80\xaf", {kByte + 0xE0, kByte + 0x80, kByte + 0xAF},
                     "???"},
            TextCase{"surrogate", "\xed\xa0\x80", {kByte + 0xED, kByte + 0xA0, kByte + 0x80}, "???"},
            // U+DCE4 written out as UTF-8 would read back as the byte E4.
            TextCase{"escape_range_surrogate", "\xed\xb3\xa4",
                     {kByte + 0xED, kByte + 0xB3, kByte + 0xA4}, "???"},
            TextCase{"past_u10ffff", "\xf4\x90\x80\x80",
                     {kByte + 0xF4, kByte + 0x90, kByte + 0x80, kByte + 0x80}, "????"},
            TextCase{"largest", "\xf4\x8f\xbf\xbf", L"\U0010FFFF", "\xf4\x8f\xbf\xbf"}),
        ::testing::Values("C", "C.UTF-8")),
    [](const ::testing::TestParamInfo<std::tuple<TextCase, const char*>>& p) {
      // The locale name "C" has its terminator at index 1 and "C.UTF-8" does not, which tells the
      // two suffixes apart.
      return std::string(std::get<0>(p.param).name) +
             (std::get<1>(p.param)[1] == '\0' ? "_c_locale" : "_utf8_locale");
    });

// Two names and whether same_ignoring_case should treat them as equal.
struct CaseFoldCase {
  const char* name;
  std::wstring a;
  std::wstring b;
  bool same;
};

class IgnoringCaseTest : public ::testing::TestWithParam<CaseFoldCase> {};

TEST_P(IgnoringCaseTest, ComparesLetters) {
  // Both argument orders are checked, so the comparison must be symmetric.
  EXPECT_EQ(same_ignoring_case(GetParam().a, GetParam().b), GetParam().same);
  EXPECT_EQ(same_ignoring_case(GetParam().b, GetParam().a), GetParam().same);
}

// Upper and lower pairs match across Latin-1, Latin Extended, Vietnamese, accented Greek,
// Cyrillic, Armenian and fullwidth letters. The times sign and the division sign sit where Latin-1
// case pairs do, yet they do not match. U+0178 pairs with U+00FF across blocks. Neighbouring code
// points that are different letters stay different, and characters without case equal only
// themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoringCaseTest,
    ::testing::Values(
        CaseFoldCase{"ascii", L"SaveGame", L"SAVEGAME", true},
        CaseFoldCase{"different_letters", L"SaveGame", L"SaveGamf", false},
        CaseFoldCase{"different_lengths", L"Save", L"Saves", false},
        CaseFoldCase{"latin1", L"\u00c4RGER \u00de\u00c9", L"\u00e4rger \u00fe\u00e9", true},
        CaseFoldCase{"times_is_not_divide", L"\u00d7", L"\u00f7", false},
        CaseFoldCase{"y_diaeresis", L"\u0178", L"\u00ff", true},
        CaseFoldCase{"latin_extended", L"\u0141\u00d3D\u0179 \u0150", L"\u0142\u00f3d\u017a \u0151",
                     true},
        CaseFoldCase{"small_letters_stay", L"\u0142", L"\u0143", false},
        CaseFoldCase{"vietnamese", L"\u1EA0\u1EF8", L"\u1EA1\u1EF9", true},
        CaseFoldCase{"greek", L"\u0391\u03a3\u03a9\u0386\u038f", L"\u03b1\u03c3\u03c9\u03ac\u03ce",
                     true},
        CaseFoldCase{"cyrillic", L"\u0401\u0416\u042f\u0490", L"\u0451\u0436\u044f\u0491", true},
        CaseFoldCase{"armenian", L"\u0531\u0556", L"\u0561\u0586", true},
        CaseFoldCase{"fullwidth", L"\uff21\uff3a", L"\uff41\uff5a", true},
        CaseFoldCase{"no_case", L"\u4e2d\u6587", L"\u4e2d\u6587", true}),
    CaseName());

}  // namespace
