// The notification-area program's portable rules: its command line, what
// the icon and menu say from watch mode's lines, how notices become one
// balloon, the log's lines and roll-over, and the start at log-on's text.
// Watch mode's lines are as it prints them: "NAME =>  repaired", the arrow
// and the outcome's own leading space.
#include "app/tray.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// One command line and what parsing must give. `command` defaults to empty, so only the --run
// cases set it; when `ok` is false, `action` and `folders` are never compared.
struct ParseCase {
  const char* name;
  std::vector<std::wstring> args;
  bool ok;
  TrayAction action;
  std::vector<std::wstring> folders;
  std::vector<std::wstring> command = {};
};

class TrayCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(TrayCommandLineTest, ReadsWhatIsAsked) {
  const ParseCase& c = GetParam();
  TrayCommandLine line;
  std::wstring error;
  // A failed parse must still leave a message in `error`. That is all a failing case checks, since
  // the test returns before comparing the line's fields.
  ASSERT_EQ(parse_tray_command_line(c.args, &line, &error), c.ok);
  if (!c.ok) {
    EXPECT_FALSE(error.empty());
    return;
  }
  EXPECT_EQ(line.action, c.action);
  EXPECT_EQ(line.folders, c.folders);
  EXPECT_EQ(line.command, c.command);
}

// "--" ends the options, so a later "--quit" is a folder. After --run, every later word, including
// "--", belongs to the game's command, except a "--" right after --run itself. --run with no
// command, or after a folder, is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayCommandLineTest,
    ::testing::Values(
        ParseCase{"none_follows_the_game", {}, true, TrayAction::Watch, {}},
        ParseCase{"folders", {L"C:\\a", L"D:\\b"}, true, TrayAction::Watch, {L"C:\\a", L"D:\\b"}},
        ParseCase{"quit", {L"--quit"}, true, TrayAction::Quit, {}},
        ParseCase{"autostart_on", {L"--autostart", L"on"}, true, TrayAction::AutostartOn, {}},
        ParseCase{"autostart_on_with_folder", {L"--autostart", L"on", L"C:\\s"}, true,
                  TrayAction::AutostartOn, {L"C:\\s"}},
        ParseCase{"autostart_off", {L"--autostart", L"off"}, true, TrayAction::AutostartOff, {}},
        ParseCase{"autostart_without_word", {L"--autostart"}, false, TrayAction::Watch, {}},
        ParseCase{"autostart_wrong_word", {L"--autostart", L"yes"}, false, TrayAction::Watch, {}},
        ParseCase{"unknown_option", {L"--watch"}, false, TrayAction::Watch, {}},
        ParseCase{"dash_folder_after_double_dash", {L"--", L"--quit"}, true, TrayAction::Watch,
                  {L"--quit"}},
        ParseCase{"help", {L"-h"}, true, TrayAction::Help, {}},
        ParseCase{"windows_help", {L"/?"}, true, TrayAction::Help, {}},
        ParseCase{"version", {L"--version"}, true, TrayAction::Version, {}},
        // The game's own words are never read as options.
        ParseCase{"run", {L"--run", L"C:\\g.exe", L"-v", L"--quit", L"--"}, true, TrayAction::Run,
                  {}, {L"C:\\g.exe", L"-v", L"--quit", L"--"}},
        ParseCase{"run_after_double_dash", {L"--run", L"--", L"--g.exe"}, true, TrayAction::Run, {},
                  {L"--g.exe"}},
        ParseCase{"run_without_command", {L"--run"}, false, TrayAction::Watch, {}},
        ParseCase{"run_without_command_after_double_dash", {L"--run", L"--"}, false,
                  TrayAction::Watch, {}},
        ParseCase{"run_after_a_folder", {L"C:\\a", L"--run", L"g.exe"}, false, TrayAction::Watch,
                  {}}),
    CaseName());

TEST(TrayView, FollowsTheFoldersAndTheLastRepair) {
  TrayView view;
  PendingNotices notices;
  EXPECT_EQ(tray_tooltip(view), L"mg1repair: starting");
  take_watch_line(&view, &notices, L"waiting for the game's save folder", 100, 0);
  EXPECT_EQ(tray_tooltip(view), L"mg1repair: waiting for the game's save folder");
  take_watch_line(&view, &notices, L"watching C:\\Games\\Drak\\SaveGame", 100, 0);
  EXPECT_EQ(tray_tooltip(view), L"mg1repair: watching C:\\Games\\Drak\\SaveGame");
  EXPECT_EQ(tray_menu_status(view), L"No recording repaired yet");
  // The name is everything before " =>  ", spaces included, so "match 1.mg1" stays whole.
  take_watch_line(&view, &notices, L"match 1.mg1 =>  repaired", 100, 0);
  EXPECT_EQ(view.last_repaired, L"match 1.mg1");
  EXPECT_EQ(tray_menu_status(view).rfind(L"Last repaired: match 1.mg1 at ", 0), 0u)
      << tray_menu_status(view);
  // A second "watching" line adds a folder rather than replacing the first. From then on the
  // tooltip gives a count instead of a path.
  take_watch_line(&view, &notices, L"watching D:\\other", 100, 0);
  EXPECT_EQ(tray_tooltip(view), L"mg1repair: watching 2 folders");
  // With several folders the line names the folder: the menu keeps the name.
  take_watch_line(&view, &notices, L"D:\\other\\b.mg1 =>  repaired (body offset 0 -> 300)", 200, 0);
  EXPECT_EQ(view.last_repaired, L"b.mg1");
  EXPECT_EQ(view.last_repaired_at, 200);
  // No repair is a notice.
  EXPECT_EQ(notices.first_ms, -1);
  // The removal line takes just that folder out of `folders` and counts one `folders_gone` notice
  // for the balloon.
  take_watch_line(&view, &notices,
                  L"mg1repair: \"D:\\other\" was removed or moved away: no longer watching it", 300,
                  0);
  EXPECT_EQ(view.folders, std::vector<std::wstring>{L"C:\\Games\\Drak\\SaveGame"});
  EXPECT_EQ(notices.folders_gone, 1);
}

TEST(TrayView, TooltipSaysWhyNoLogAndFitsItsRoom) {
  TrayView view;
  // With 200 characters the tooltip is cut to 127. Its last three are "...", so 124 characters of
  // text remain.
  view.folders = {std::wstring(200, L'x')};
  std::wstring tip = tray_tooltip(view);
  EXPECT_EQ(tip.size(), 127u);
  EXPECT_EQ(tip.substr(124), L"...");
  view.folders = {L"C:\\s"};
  // A log error is appended after "; no log: ", so the player sees why there is no log.
  view.log_error = L"access denied";
  EXPECT_EQ(tray_tooltip(view), L"mg1repair: watching C:\\s; no log: access denied");
}

struct BalloonCase {
  const char* name;
  std::vector<std::wstring> lines;
  // When `started` is set, note_start runs before the lines, as the program does on its first
  // start.
  bool started;
  std::wstring title;
  std::wstring text;
  bool warning;
};

class TrayBalloonTest : public ::testing::TestWithParam<BalloonCase> {};

TEST_P(TrayBalloonTest, SeveralBecomeOne) {
  const BalloonCase& c = GetParam();
  TrayView view;
  view.folders = {L"C:\\s"};
  PendingNotices notices;
  if (c.started) note_start(&notices, 1000);
  // Every line arrives at 1000 ms. The balloon must wait exactly kGatherNoticesMs, and not one
  // millisecond less, so notices close together share one balloon.
  for (const std::wstring& line : c.lines) take_watch_line(&view, &notices, line, 0, 1000);
  EXPECT_FALSE(balloon_due(notices, 1000 + kGatherNoticesMs - 1));
  ASSERT_TRUE(balloon_due(notices, 1000 + kGatherNoticesMs));
  std::wstring title, text;
  bool warning = false;
  take_balloon(&notices, view, &title, &text, &warning);
  EXPECT_EQ(title, c.title);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(warning, c.warning);
  // Taking the balloon empties the pending notices, so nothing is due again, however late.
  EXPECT_FALSE(balloon_due(notices, 1000000));
}

// Notices are counted by kind, and repaired lines are skipped: three_not_written counts 3, not 4.
// One notice gets a singular title. Several kinds are joined by "; ", and every problem text ends
// with " (see the log)". The plain start balloon is no warning.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayBalloonTest,
    ::testing::Values(
        BalloonCase{"start", {}, true, L"mg1repair is running", L"watching C:\\s", false},
        BalloonCase{"one_not_written",
                    {L"a.mg1 =>  cannot write file"},
                    false,
                    L"A recording needs you",
                    L"a.mg1 =>  cannot write file (see the log)",
                    true},
        BalloonCase{"three_not_written",
                    {L"a.mg1 =>  cannot write file", L"b.mg1 =>  cannot write file",
                     L"c.mg1 =>  repaired", L"d.mg1 =>  cannot write file"},
                    true,
                    L"Recordings need you",
                    L"3 recordings could not be written (see the log)",
                    true},
        BalloonCase{"mixed",
                    {L"a.mg1 =>  cannot open file", L"b.mg1 =>  scan error",
                     L"c.mg1 =>  scan error",
                     L"mg1repair: \"C:\\s\" was removed or moved away: no longer watching it"},
                    false,
                    L"Recordings need you",
                    L"1 recording could not be opened; 2 files are no valid recordings; 1 save "
                    L"folder went away (see the log)",
                    true}),
    CaseName());

TEST(TrayBalloon, NoneForRepairsAlone) {
  TrayView view;
  PendingNotices notices;
  // Repaired and OK lines raise no notice, so no balloon ever falls due.
  take_watch_line(&view, &notices, L"a.mg1 =>  repaired", 0, 0);
  take_watch_line(&view, &notices, L"b.mg1 =>  OK", 0, 0);
  EXPECT_FALSE(balloon_due(notices, 1000000));
}

class TrayLogTest : public ScratchFolder {};

TEST_F(TrayLogTest, LinesCarryTheirTimeInUtf8) {
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so 2026 - 1900 and 4 give "2026-05-01".
  when.tm_year = 2026 - 1900;
  when.tm_mon = 4;
  when.tm_mday = 1;
  when.tm_hour = 14;
  when.tm_min = 3;
  when.tm_sec = 7;
  // The name is written as UTF-8: é takes two bytes, and the character past U+FFFF takes four,
  // even where wchar_t holds it as two units. Each line ends in CRLF.
  EXPECT_EQ(log_line_text(when, L"r\u00e9gion \U0001F3AE.mg1 =>  repaired"),
            "2026-05-01 14:03:07 r\xc3\xa9gion \xf0\x9f\x8e\xae.mg1 =>  repaired\r\n");
}

TEST_F(TrayLogTest, RollsOverAtItsLimit) {
  // The "logs" folder does not exist yet. The first append succeeds all the same, so appending
  // makes the folder.
  TrayLog log{(folder_ / "logs" / "watch.log").wstring(), (folder_ / "logs" / "watch.old.log").wstring()};
  EXPECT_FALSE(log_exists(log));
  std::wstring error;
  const std::string line(100, 'a');
  // Ten lines fill 1,000 bytes exactly; the eleventh starts a new log.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(append_to_log(log, line, &error, 1000)) << i;
  EXPECT_TRUE(log_exists(log));
  EXPECT_EQ(fs::file_size(log.path), 1000u);
  EXPECT_FALSE(fs::exists(log.old_path));
  ASSERT_TRUE(append_to_log(log, "new", &error, 1000));
  EXPECT_EQ(fs::file_size(log.old_path), 1000u);
  EXPECT_EQ(read_bytes(log.path), Bytes({'n', 'e', 'w'}));
  // The next roll-over replaces the old log.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(append_to_log(log, line, &error, 1000));
  EXPECT_EQ(read_bytes(log.old_path).front(), 'n');
  // The real limit is 1 MiB; the tests pass 1000 only to stay small.
  EXPECT_EQ(kLogLimit, 1024u * 1024u);
}

TEST_F(TrayLogTest, SaysWhyItCannotWrite) {
  // A folder where the log should be: it cannot be opened for writing.
  fs::create_directories(folder_ / "watch.log");
  TrayLog log{(folder_ / "watch.log").wstring(), (folder_ / "watch.old.log").wstring()};
  std::wstring error;
  EXPECT_FALSE(append_to_log(log, "x", &error, 1000));
  // The message names the file, so the tooltip's "no log" reason says which log failed.
  EXPECT_NE(error.find(L"watch.log"), std::wstring::npos);
}

struct QuoteCase {
  const char* name;
  std::wstring arg;
  std::wstring quoted;
};

class TrayQuoteTest : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(TrayQuoteTest, QuotesAndReadsBack) {
  const QuoteCase& c = GetParam();
  // The quoted form must also read back unchanged through a Run value, so quoting and reading
  // agree.
  EXPECT_EQ(quote_argument(c.arg), c.quoted);
  std::wstring value = run_value_text(L"C:\\Program Files\\mg1repair\\mg1repair-tray.exe", {c.arg});
  EXPECT_EQ(run_value_folders(value), std::vector<std::wstring>{c.arg}) << value;
}

// Backslashes are doubled only when a quote follows them, whether that quote is inside the word or
// the closing one. So "C:\" ends "\\\"" while backslashes inside a path stay single. An inner
// quote becomes \", and the empty word becomes "".
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayQuoteTest,
    ::testing::Values(QuoteCase{"plain", L"C:\\Games\\Saves", L"\"C:\\Games\\Saves\""},
                      QuoteCase{"spaces", L"C:\\My Games\\a b", L"\"C:\\My Games\\a b\""},
                      QuoteCase{"drive_root", L"C:\\", L"\"C:\\\\\""},
                      QuoteCase{"trailing_backslashes", L"D:\\x\\\\", L"\"D:\\x\\\\\\\\\""},
                      QuoteCase{"quote_inside", L"a\"b", L"\"a\\\"b\""},
                      QuoteCase{"backslash_then_quote", L"a\\\"b", L"\"a\\\\\\\"b\""},
                      QuoteCase{"empty", L"", L"\"\""}),
    CaseName());

// The program is matched without regard to case, with or without quotes, and any folders after it
// are ignored. Another folder, another program name or an empty value does not match.
TEST(TrayRunValue, NamesThisProgramOnly) {
  const std::wstring program = L"C:\\Tools\\mg1repair-tray.exe";
  std::wstring value = run_value_text(program, {});
  EXPECT_EQ(value, L"\"C:\\Tools\\mg1repair-tray.exe\"");
  EXPECT_TRUE(run_value_names(value, program));
  EXPECT_TRUE(run_value_names(L"\"c:\\tools\\MG1REPAIR-TRAY.EXE\" \"D:\\s\"", program));
  EXPECT_TRUE(run_value_names(L"C:\\Tools\\mg1repair-tray.exe", program));
  EXPECT_FALSE(run_value_names(L"\"C:\\Old\\mg1repair-tray.exe\"", program));
  EXPECT_FALSE(run_value_names(L"\"C:\\Tools\\mg1repair.exe\" --watch", program));
  EXPECT_FALSE(run_value_names(L"", program));
  EXPECT_EQ(run_value_folders(run_value_text(program, {L"D:\\s", L"E:\\t u"})),
            (std::vector<std::wstring>{L"D:\\s", L"E:\\t u"}));
}

TEST(TrayRunValue, TaskManagersMarkDisables) {
  // A first byte of 03 reads as disabled and 02 does not. An empty value is not disabled either.
  EXPECT_TRUE(startup_marked_disabled({0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(startup_marked_disabled({0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(startup_marked_disabled({}));
}

}  // namespace
