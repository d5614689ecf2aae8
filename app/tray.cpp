// The notification-area program's rules that every system shares: see
// app/tray.h.
#include "app/tray.h"

#include <cwctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// These texts must match the lines watch mode prints, character for character: take_watch_line
// recognises lines only by them, and a line in any other form changes nothing.
const std::wstring kArrow = L" => ";
const std::wstring kWatching = L"watching ";
const std::wstring kWaiting = L"waiting for the game's save folder";
const std::wstring kGone = L"\" was removed or moved away: no longer watching it";

// The size test comes first: without it text.size() - tail.size() would wrap around for a short
// text.
bool ends_with(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool starts_with(const std::wstring& text, const std::wstring& head) {
  return text.compare(0, head.size(), head) == 0;
}

// Counts one problem in *count. Only the first problem's line and the first notice's time are
// kept, so later problems never push the balloon back.
void note_problem(PendingNotices* notices, int* count, const std::wstring& line,
                  std::int64_t now_ms) {
  ++*count;
  if (notices->first_problem.empty()) notices->first_problem = line;
  if (notices->first_ms < 0) notices->first_ms = now_ms;
}

// plural(2, ...) gives "2 recordings could not be written"; a count of 1 picks the singular text.
std::wstring plural(int count, const wchar_t* one, const wchar_t* many) {
  return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

// The file's name of a "NAME => outcome" line: with several folders the
// line names the folder too, which the menu has no room for.
std::wstring file_of(const std::wstring& line) {
  // rfind takes the last arrow; a line without one keeps all of it. The part after the last slash
  // or backslash is the name: "C:\saves\a.mg1 =>  repaired" gives "a.mg1".
  std::wstring name = line.substr(0, line.rfind(kArrow));
  std::size_t slash = name.find_last_of(L"\\/");
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

std::wstring what_it_does(const TrayView& view) {
  if (view.folders.size() == 1) return L"watching " + view.folders.front();
  if (view.folders.size() > 1)
    return L"watching " + std::to_wstring(view.folders.size()) + L" folders";
  if (view.waiting) return L"waiting for the game's save folder";
  return L"starting";
}

// One to four bytes by the code point's range, each continuation byte carrying 6 bits: U+00E9
// gives 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0xE9 & 0x3F).
void put_utf8(std::string* out, std::uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 (Windows) or UTF-32 (POSIX) text as UTF-8; a lone surrogate
// becomes U+FFFD.
std::string to_utf8(const std::wstring& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = static_cast<std::uint32_t>(text[i]);
    // A high surrogate followed by a low one is one code point: 0xD83D 0xDE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and the low half is skipped. Any other surrogate becomes
    // U+FFFD below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() &&
        static_cast<std::uint32_t>(text[i + 1]) >= 0xDC00 &&
        static_cast<std::uint32_t>(text[i + 1]) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    put_utf8(&out, c);
  }
  return out;
}

std::wstring reason_of(const std::error_code& code) {
  std::string message = code.message();
  return std::wstring(message.begin(), message.end());
}

}  // namespace

const wchar_t kTrayUsage[] =
    L"Usage: mg1repair-tray [FOLDER]...\n"
    L"       mg1repair-tray --quit\n"
    L"       mg1repair-tray --autostart on|off\n"
    L"       mg1repair-tray --run [--] COMMAND [ARG]...\n"
    L"\n"
    L"Keeps every recording of the FOLDERs (with none, of every save folder of the\n"
    L"game found) repaired as mg1repair --watch does, with an icon in the\n"
    L"notification area and no console window; its lines go to\n"
    L"%LOCALAPPDATA%\\mg1repair\\watch.log. One runs per user: a second start tells\n"
    L"the running one, which shows what it watches.\n"
    L"\n"
    L"      --quit       ask the running one to end (between two files) and wait\n"
    L"                   for it\n"
    L"      --autostart on|off\n"
    L"                   start it at log-on (with the FOLDERs named), or no more\n"
    L"      --run        run COMMAND with its ARGs, and meanwhile watch the game's\n"
    L"                   save folders as mg1repair --run does, with a last pass\n"
    L"                   when it ends; no icon, the lines to the log. Exit status:\n"
    L"                   COMMAND's (127, 126 when it cannot be started). In Steam's\n"
    L"                   launch options: \"C:\\...\\mg1repair-tray.exe\" --run %command%\n"
    L"  -h, --help       this text\n"
    L"      --version    the version\n";

// Unlike mg1repair's parser there are no clusters of short options, and each action word replaces
// the one before it, so "--quit --version" asks for the version; only --run ends the reading.
bool parse_tray_command_line(const std::vector<std::wstring>& args, TrayCommandLine* line,
                             std::wstring* error) {
  *line = TrayCommandLine{};
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (options_ended || arg.size() < 2 || arg[0] != L'-') {
      // "/?" asks for help wherever it stands, even after "--", since it is tested inside the
      // target branch.
      if (arg == L"/?") {
        line->action = TrayAction::Help;
        continue;
      }
      line->folders.push_back(arg);
    } else if (arg == L"--") {
      options_ended = true;
    } else if (arg == L"--help" || arg == L"-h") {
      line->action = TrayAction::Help;
    } else if (arg == L"--version") {
      line->action = TrayAction::Version;
    } else if (arg == L"--run") {
      if (!line->folders.empty()) {
        *error = L"--run comes before the command";
        return false;
      }
      // The game's own arguments are never read as options.
      std::size_t first = i + 1 < args.size() && args[i + 1] == L"--" ? i + 2 : i + 1;
      // The command is every word after --run, less one "--" right after it: "--run -- game.exe
      // -x" gives {game.exe, -x}.
      line->command.assign(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
      if (line->command.empty()) {
        *error = L"no command named after --run";
        return false;
      }
      line->action = TrayAction::Run;
      // Nothing after --run is read as an option, and an action named before it is replaced by
      // Run.
      return true;
    } else if (arg == L"--quit") {
      line->action = TrayAction::Quit;
    } else if (arg == L"--autostart") {
      // Takes the next word as its value, moving past it; with none left the value is empty and
      // refused. The match is exact, so "ON" is refused.
      std::wstring word = i + 1 < args.size() ? args[++i] : std::wstring();
      if (word == L"on") {
        line->action = TrayAction::AutostartOn;
      } else if (word == L"off") {
        line->action = TrayAction::AutostartOff;
      } else {
        *error = L"--autostart takes on or off";
        return false;
      }
    } else {
      *error = L"unknown option \"" + arg + L"\"";
      return false;
    }
  }
  return true;
}

void take_watch_line(TrayView* view, PendingNotices* notices, const std::wstring& line,
                     std::time_t now, std::int64_t now_ms) {
  // The forms are tried in this order and the first match decides; a second "watching" line for
  // the same folder adds it again.
  if (starts_with(line, kWatching)) {
    view->folders.push_back(line.substr(kWatching.size()));
    view->waiting = false;
  } else if (line == kWaiting) {
    view->waiting = true;
  } else if (ends_with(line, kGone)) {
    std::size_t open = line.find(L'"');
    // The path lies between the first quote and kGone, which starts with the closing quote: its
    // length is the line's length less kGone, the text before the quote and the quote itself.
    std::wstring path = line.substr(open + 1, line.size() - kGone.size() - open - 1);
    // Removes only the first entry equal to the path, compared exactly: case counts here, unlike
    // in same_path.
    for (auto it = view->folders.begin(); it != view->folders.end(); ++it) {
      if (*it != path) continue;
      view->folders.erase(it);
      break;
    }
    note_problem(notices, &notices->folders_gone, line, now_ms);
  } else if (line.find(kArrow) != std::wstring::npos) {
    // "NAME =>  repaired": the outcome after the arrow and its spaces.
    std::wstring outcome = line.substr(line.rfind(kArrow) + kArrow.size());
    // Leading spaces go, so "=>  repaired" and "=>  repaired (body offset 0 -> 300)" are both
    // compared from the word repaired.
    outcome.erase(0, outcome.find_first_not_of(L' '));
    // The verbose form is matched by its start; outcomes such as OK or needs repair change
    // nothing.
    if (outcome == L"repaired" || starts_with(outcome, L"repaired (body offset ")) {
      view->last_repaired = file_of(line);
      view->last_repaired_at = now;
    } else if (outcome == L"cannot write file") {
      note_problem(notices, &notices->cannot_write, line, now_ms);
    } else if (outcome == L"cannot open file") {
      note_problem(notices, &notices->cannot_open, line, now_ms);
    } else if (outcome == L"scan error") {
      note_problem(notices, &notices->scan_errors, line, now_ms);
    }
  }
}

void note_start(PendingNotices* notices, std::int64_t now_ms) {
  // Starts the gathering clock unless a notice already did; a now_ms kGatherNoticesMs in the past
  // makes balloon_due true at once.
  notices->started = true;
  if (notices->first_ms < 0) notices->first_ms = now_ms;
}

bool balloon_due(const PendingNotices& notices, std::int64_t now_ms) {
  return notices.first_ms >= 0 && now_ms - notices.first_ms >= kGatherNoticesMs;
}

void take_balloon(PendingNotices* notices, const TrayView& view, std::wstring* title,
                  std::wstring* text, bool* warning) {
  const PendingNotices& n = *notices;
  int problems = n.cannot_write + n.cannot_open + n.scan_errors + n.folders_gone;
  *warning = problems > 0;
  text->clear();
  // With exactly one problem its own watch line is the text, and the title tells a folder gone
  // apart from a recording's problem.
  if (problems == 1) {
    *title = n.folders_gone == 1 ? L"A save folder went away" : L"A recording needs you";
    *text = n.first_problem;
  } else if (problems > 1) {
    *title = L"Recordings need you";
    // Several problems give one summary per kind, joined by "; ": 2 cannot write and 1 scan error
    // give "2 recordings could not be written; 1 file is no valid recording (see the log)".
    std::vector<std::wstring> parts;
    if (n.cannot_write > 0)
      parts.push_back(plural(n.cannot_write, L"recording could not be written",
                             L"recordings could not be written"));
    if (n.cannot_open > 0)
      parts.push_back(plural(n.cannot_open, L"recording could not be opened",
                             L"recordings could not be opened"));
    if (n.scan_errors > 0)
      parts.push_back(plural(n.scan_errors, L"file is no valid recording",
                             L"files are no valid recordings"));
    if (n.folders_gone > 0)
      parts.push_back(plural(n.folders_gone, L"save folder went away", L"save folders went away"));
    for (const std::wstring& part : parts) *text += (text->empty() ? L"" : L"; ") + part;
  } else {
    *title = L"mg1repair is running";
    *text = what_it_does(view);
  }
  // Only problem balloons point at the log; afterwards every pending notice is cleared, so the
  // next balloon counts afresh.
  if (problems > 0) *text += L" (see the log)";
  *notices = PendingNotices{};
}

std::wstring tray_tooltip(const TrayView& view, std::size_t limit) {
  std::wstring tip = L"mg1repair: " + what_it_does(view);
  if (!view.log_error.empty()) tip += L"; no log: " + view.log_error;
  // A tip longer than `limit` is cut to limit - 3 characters and "...", exactly `limit` in all:
  // with limit 10, "mg1repair: starting" becomes "mg1repa...".
  if (tip.size() > limit) tip = tip.substr(0, limit - 3) + L"...";
  return tip;
}

std::wstring tray_menu_status(const TrayView& view) {
  if (view.last_repaired.empty()) return L"No recording repaired yet";
  std::tm when{};
#if defined(_WIN32)
  localtime_s(&when, &view.last_repaired_at);
#else
  localtime_r(&view.last_repaired_at, &when);
#endif
  wchar_t clock[32];
  std::wcsftime(clock, sizeof clock / sizeof clock[0], L"%Y-%m-%d %H:%M", &when);
  return L"Last repaired: " + view.last_repaired + L" at " + clock;
}

std::string log_line_text(const std::tm& when, const std::wstring& text) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &when);
  // The stamp ends in a space; the text is UTF-8 and the line ends in CR LF, on every system.
  return stamp + to_utf8(text) + "\r\n";
}

bool append_to_log(const TrayLog& log, const std::string& line, std::wstring* error,
                   std::uintmax_t limit) {
  fs::path path(log.path);
  std::error_code code;
  fs::create_directories(path.parent_path(), code);
  std::uintmax_t size = fs::file_size(path, code);
  // A missing log sets `code`, so its first line never rolls over; otherwise the log is renamed to
  // old_path when this line would take it past `limit`.
  if (!code && size + line.size() > limit) {
    fs::rename(path, fs::path(log.old_path), code);
    if (code) {
      *error = L"cannot roll over " + log.path + L": " + reason_of(code);
      return false;
    }
  }
  // Binary so that the CR LF already in the line is not turned into CR CR LF by text mode on
  // Windows.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Flushed before the test so that a write the system refuses shows in the stream; a failed open
  // fails the test too.
  out.flush();
  if (!out) {
    *error = L"cannot write " + log.path;
    return false;
  }
  return true;
}

bool log_exists(const TrayLog& log) {
  std::error_code code;
  // Either file counts, and run_tray treats neither as a first start; a query that fails counts as
  // absent.
  return fs::exists(fs::path(log.path), code) || fs::exists(fs::path(log.old_path), code);
}

std::wstring run_value_text(const std::wstring& program, const std::vector<std::wstring>& folders) {
  // Program first, then each folder, each quoted and one space apart, in the form split_command
  // reads back.
  std::wstring text = quote_argument(program);
  for (const std::wstring& folder : folders) text += L" " + quote_argument(folder);
  return text;
}

namespace {

// The arguments of a command line, read back by the rules quote_argument
// writes for.
std::vector<std::wstring> split_command(const std::wstring& value) {
  std::vector<std::wstring> args;
  std::size_t i = 0;
  for (;;) {
    while (i < value.size() && (value[i] == L' ' || value[i] == L'\t')) ++i;
    if (i >= value.size()) return args;
    std::wstring arg;
    bool quoted = false;
    while (i < value.size()) {
      wchar_t c = value[i];
      if (!quoted && (c == L' ' || c == L'\t')) break;
      if (c == L'\\') {
        // A run of backslashes counts as a whole: before a quote it is halved, else kept. Three
        // then a quote give one backslash and a literal quote; two then a quote give one
        // backslash, and the quote opens or closes quoting.
        std::size_t end = value.find_first_not_of(L'\\', i);
        if (end == std::wstring::npos) end = value.size();
        std::size_t backslashes = end - i;
        bool before_quote = end < value.size() && value[end] == L'"';
        arg.append(before_quote ? backslashes / 2 : backslashes, L'\\');
        // An odd count escapes the quote; an even one leaves it to quote.
        if (before_quote && backslashes % 2 == 1) {
          arg += L'"';
          ++end;
        }
        i = end;
      } else if (c == L'"') {
        // Quote marks are dropped; "" still yields an empty argument, pushed below.
        quoted = !quoted;
        ++i;
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(arg);
  }
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  // Same length and the same letters ignoring case; separators are not made alike, so "C:/a" and
  // "C:\a" differ.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<std::wint_t>(a[i])) != std::towlower(static_cast<std::wint_t>(b[i])))
      return false;
  return true;
}

}  // namespace

std::vector<std::wstring> run_value_folders(const std::wstring& value) {
  std::vector<std::wstring> args = split_command(value);
  if (!args.empty()) args.erase(args.begin());
  return args;
}

bool run_value_names(const std::wstring& value, const std::wstring& program) {
  std::vector<std::wstring> args = split_command(value);
  return !args.empty() && same_path(args.front(), program);
}

bool startup_marked_disabled(const std::vector<unsigned char>& data) {
  // Empty data is not disabled; otherwise the lowest bit of the first byte decides.
  return !data.empty() && (data[0] & 1) != 0;
}
