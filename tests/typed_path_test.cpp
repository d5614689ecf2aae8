// A folder as typed at the prompt, or as dragging it onto a terminal
// inserts it.
#include "savefolder/typed_path.h"
#include "tests/test_support.h"

namespace {

// One row of the table: what the user typed and the folder it should come out as.
struct TypedCase {
  const char* name;
  const char* typed;
  // Expected result of typed_path for `typed` when the home folder is "/home/me".
  const char* path;
};

class TypedPathTest : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedPathTest, MeansThePath) {
  // Home is fixed at "/home/me", so the tilde cases expand predictably: "~/saves" becomes
  // "/home/me/saves".
  EXPECT_EQ(typed_path(GetParam().typed, "/home/me"), GetParam().path);
}

// The cases expect quotes stripped only when they match at both ends, "~bob" and non-local file
// URIs kept as typed, malformed percent escapes left undecoded, and blanks alone giving an empty
// string.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedPathTest,
    ::testing::Values(
        TypedCase{"plain", "/games/saves", "/games/saves"},
        TypedCase{"blanks_around", "  /games/saves \t", "/games/saves"},
        TypedCase{"single_quotes", "'/my games/saves' ", "/my games/saves"},
        TypedCase{"double_quotes", "\"/my games/saves\"", "/my games/saves"},
        TypedCase{"unmatched_quote_kept", "'/games", "'/games"},
        TypedCase{"lone_quote_kept", "'", "'"},
        TypedCase{"tilde_slash", "~/saves", "/home/me/saves"},
        TypedCase{"tilde_alone", "~", "/home/me"},
        TypedCase{"tilde_user_kept", "~bob/saves", "~bob/saves"},
        TypedCase{"quoted_tilde", "'~/my saves'", "/home/me/my saves"},
        TypedCase{"file_uri", "file:///my%20games/D%C3%B6rp", "/my games/D\xc3\xb6rp"},
        TypedCase{"file_uri_localhost", "file://localhost/saves", "/saves"},
        TypedCase{"file_uri_other_host_kept", "file://server/saves", "file://server/saves"},
        TypedCase{"bad_percent_kept", "file:///a%2/b%zz%", "/a%2/b%zz%"},
        TypedCase{"windows_path_kept", "C:\\Games\\Drak", "C:\\Games\\Drak"},
        TypedCase{"only_blanks", "   ", ""}),
    CaseName());

}  // namespace
