// The program's choices that do not need a real console or folder: the
// command line, and when to wait for a key before ending.
#include "app/program.h"
#include "tests/test_support.h"

namespace {

// One row of the pause table: the case's name, the situation handed to wants_pause_before_exit,
// and whether a pause is expected.
struct PauseCase {
  const char* name;
  ConsoleSituation situation;
  bool pauses;
};

// The fixture is empty; every row comes from the Situations instantiation below, so a new
// situation is only a new PauseCase.
class PauseBeforeExitTest : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseBeforeExitTest, OnlyWhereAWindowWouldCloseUnderTheUser) {
  EXPECT_EQ(wants_pause_before_exit(GetParam().situation), GetParam().pauses);
}

// Fields: alone in the console, input is the console, output is the
// console, under Wine.
INSTANTIATE_TEST_SUITE_P(
    Situations, PauseBeforeExitTest,
    ::testing::Values(
        PauseCase{"dropped_on_in_explorer", {true, true, true, false}, true},
        PauseCase{"started_from_a_shell", {false, true, true, false}, false},
        PauseCase{"output_redirected", {true, true, false, false}, false},
        PauseCase{"input_redirected", {true, false, true, false}, false},
        PauseCase{"under_wine_in_a_terminal", {true, true, true, true}, false},
        PauseCase{"no_console", {false, false, false, false}, false}),
    CaseName());

// One command line and what parsing it must give; the flags and targets are checked only when
// error is empty.
struct ParseCase {
  const char* name;
  std::vector<std::wstring> args;
  std::wstring error;  // empty when the line is sound
  bool check, verbose, help;
  std::vector<std::wstring> targets;
};

// Prints only the name, so a failing case is reported by name rather than as a dump of wide
// strings and vectors.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CommandLineTest, OptionsAndTargets) {
  const ParseCase& c = GetParam();
  CommandLine line;
  std::wstring error;
  // parse_command_line must return true exactly when no error is expected, and the error text is
  // compared even on success, where it must stay empty.
  ASSERT_EQ(parse_command_line(c.args, &line, &error), c.error.empty());
  EXPECT_EQ(error, c.error);
  // A refused line sets no expected fields, so nothing past the error is compared.
  if (!c.error.empty()) return;
  EXPECT_EQ(line.check, c.check);
  EXPECT_EQ(line.verbose, c.verbose);
  EXPECT_EQ(line.help, c.help);
  EXPECT_EQ(line.targets, c.targets);
}

// Options may sit among targets, "--" ends them, a lone "-" is a target and "/?" sets help; an
// unknown short option is reported as its own letter ("-nx" gives "-x"), with C0 and C1 controls
// shown as '?' and 0xA0 kept as is.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    ::testing::Values(
        ParseCase{"one_folder", {L"saves"}, L"", false, false, false, {L"saves"}},
        ParseCase{"options_among_targets", {L"a", L"-n", L"b", L"--verbose"}, L"", true, true, false, {L"a", L"b"}},
        ParseCase{"short_cluster", {L"-nv", L"a"}, L"", true, true, false, {L"a"}},
        ParseCase{"long_check", {L"--check", L"a"}, L"", true, false, false, {L"a"}},
        ParseCase{"double_dash_ends_options", {L"--", L"-v", L"--check"}, L"", false, false, false, {L"-v", L"--check"}},
        ParseCase{"lone_dash_is_a_target", {L"-"}, L"", false, false, false, {L"-"}},
        ParseCase{"windows_help", {L"/?"}, L"", false, false, true, {}},
        ParseCase{"unknown_long", {L"--frobnicate", L"a"}, L"unknown option \"--frobnicate\"", false, false, false, {}},
        ParseCase{"unknown_long_with_a_control", {L"--x\x1b[2J"}, L"unknown option \"--x?[2J\"", false, false, false, {}},
        ParseCase{"unknown_short", {L"-nx", L"a"}, L"unknown option \"-x\"", false, false, false, {}},
        ParseCase{"unknown_short_control", {L"-\x9b"}, L"unknown option \"-?\"", false, false, false, {}},
        // The last C1 control, and the first character after them.
        ParseCase{"unknown_short_last_control", {L"-\x9f"}, L"unknown option \"-?\"", false, false, false, {}},
        ParseCase{"unknown_short_after_the_controls", {L"-\xa0"}, L"unknown option \"-\xa0\"", false, false, false, {}}),
    CaseName());

}  // namespace
