// Watch mode's event handling over real folders, with the events, the
// answers to "is the file in use" and the clock played by the test: which
// files wait, when they are looked at again, what a lost event or a folder
// gone does, and the lines printed.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "app/watch.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "platform/folders.h"
#include "repair/repair.h"
#include "repair/tally.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// The fake system. Each wait hands out the next batch of events; once the
// script is used up, a stop.
std::deque<std::vector<WatchEvent>> script;
std::vector<int> timeouts_asked;
std::map<std::wstring, std::deque<FileUse>> uses;  // answers in turn; the last one stays
std::vector<std::wstring> forgotten;
std::int64_t clock_ms = 0;
// Files looked at (file_use asked), and after how many a stop is asked for
// (-1: never).
int looks = 0;
int looks_before_stop = -1;

void fake_wait(int timeout_ms, std::vector<WatchEvent>* events) {
  timeouts_asked.push_back(timeout_ms);
  if (script.empty()) {
    events->push_back(WatchEvent{WatchEventKind::Stop, -1, L""});
    return;
  }
  events->insert(events->end(), script.front().begin(), script.front().end());
  script.pop_front();
}

FileUse fake_use(int, const std::wstring& name) {
  ++looks;
  if (!fs::exists(fs::path(name))) return FileUse::Gone;
  auto it = uses.find(name);
  if (it == uses.end() || it->second.empty()) return FileUse::Free;
  FileUse use = it->second.front();
  if (it->second.size() > 1) it->second.pop_front();
  return use;
}

void fake_forget(int, const std::wstring& name) { forgotten.push_back(name); }

std::int64_t fake_now() { return clock_ms; }

// Desktop notices shown, summary and text.
std::vector<std::pair<std::wstring, std::wstring>> notices;
void fake_notice(const std::wstring& summary, const std::wstring& body) {
  notices.emplace_back(summary, body);
}

// The folders are entered by path; the state under test names them.
const WatchState* entered_state = nullptr;
bool fake_enter(int folder) {
  return enter_folder(entered_state->folders[static_cast<std::size_t>(folder)].path, nullptr);
}

// When each file last changed, by the test's clock; files it does not name
// changed an hour ago.
std::map<std::wstring, std::int64_t> changed_at;
FileStamp fake_stamp(const std::wstring& name) {
  std::error_code error;
  auto size = fs::file_size(fs::path(name), error);
  if (error) return FileStamp{false, 0, 0, 0};
  auto it = changed_at.find(name);
  std::int64_t changed = it != changed_at.end() ? it->second : clock_ms - 3600 * 1000;
  return FileStamp{true, static_cast<std::int64_t>(size), changed, clock_ms - changed};
}

// Linux: a few looks within a second of a close, then only on the next
// close. Windows: a look every 2 s.
int after_closes(int times_in_use) {
  constexpr int kAfterClose[] = {10, 100, 1000};
  return times_in_use >= 1 && times_in_use <= 3 ? kAfterClose[times_in_use - 1] : -1;
}
int every_2_s(int) { return 2000; }

bool fake_stop() { return looks_before_stop >= 0 && looks >= looks_before_stop; }

WatchEvent written(const std::wstring& name, int folder = 0) {
  return WatchEvent{WatchEventKind::Written, folder, name};
}
WatchEvent closed(const std::wstring& name, int folder = 0) {
  return WatchEvent{WatchEventKind::Closed, folder, name};
}

// The lines in sorted order: Windows lists in the system's order.
std::wstring sorted_lines(const std::wstring& text) {
  std::wistringstream in(text);
  std::vector<std::wstring> all;
  for (std::wstring line; std::getline(in, line);) all.push_back(line + L"\n");
  std::sort(all.begin(), all.end());
  std::wstring out;
  for (const std::wstring& line : all) out += line;
  return out;
}

class WatchEventsTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    script.clear();
    timeouts_asked.clear();
    uses.clear();
    forgotten.clear();
    clock_ms = 1000;
    changed_at.clear();
    notices.clear();
    entered_state = &state_;
    looks = 0;
    looks_before_stop = -1;
    reset_tally();
    console_capture(&output_);
    state_.folders.push_back(WatchedFolder{current_folder(), L"", true});
  }
  void TearDown() override {
    console_capture(nullptr);
    set_file_fault_hook(nullptr);
    ScratchFolder::TearDown();
  }
  WatchSystem on_close_events() {
    return WatchSystem{fake_wait,  fake_use,     fake_forget, fake_enter,
                       fake_stamp, after_closes, fake_now,    fake_stop, fake_notice};
  }
  WatchSystem on_a_timer() {
    return WatchSystem{fake_wait,  fake_use,  fake_forget, fake_enter,
                       fake_stamp, every_2_s, fake_now,    fake_stop, fake_notice};
  }
  // Looks again at the waiting files as the clock reaches each one's time,
  // `times` times.
  void retry_when_due(const WatchSystem& sys, int times) {
    for (int i = 0; i < times; ++i) {
      int wait = next_wait_ms(state_, clock_ms);
      ASSERT_GE(wait, 0) << "no retry due";
      clock_ms += wait;
      retry_due_files(&state_, sys);
    }
  }
  bool waits(const std::wstring& name, int folder = 0) {
    return state_.waiting.count(WaitingKey{folder, name}) > 0;
  }

  WatchState state_;
  std::wstring output_;
  const Bytes sound_ = make_recording(1000, 300, {300});
  const Bytes broken_ = make_recording(1000, 0, {300});
  const Bytes no_marker_ = make_recording(1000, 0, {});
};

// The first pass, and every pass after lost events, as the settings say.
struct PassCase {
  const char* name;
  RepairSettings settings;
  const wchar_t* lines;  // sorted
  bool writes;
};

class WatchPassTest : public WatchEventsTest, public ::testing::WithParamInterface<PassCase> {};

TEST_P(WatchPassTest, SoundFilesAreSilentUnlessVerbose) {
  write_bytes("a.mg1", sound_);
  write_bytes("b.mg1", broken_);
  write_bytes("c.mg1", no_marker_);
  write_bytes("d.mg1old", broken_);
  fs::create_directories("sub");
  write_bytes(fs::path("sub") / "e.mg1", broken_);
  state_.settings = GetParam().settings;
  look_at_folder(&state_, on_close_events(), 0);
  EXPECT_EQ(sorted_lines(output_), GetParam().lines);
  EXPECT_EQ(read_bytes("b.mg1"), GetParam().writes ? with_field(broken_, 300) : broken_);
  EXPECT_EQ(read_bytes("a.mg1"), sound_);
  EXPECT_EQ(read_bytes("c.mg1"), no_marker_);
  EXPECT_EQ(read_bytes("d.mg1old"), broken_);
  EXPECT_EQ(read_bytes(fs::path("sub") / "e.mg1"), broken_);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WatchPassTest,
    ::testing::Values(
        PassCase{"plain", {false, false}, L"b.mg1 =>  repaired\nc.mg1 =>  scan error\n", true},
        PassCase{"verbose", {false, true},
                 L"a.mg1 =>  OK\nb.mg1 =>  repaired (body offset 0 -> 300)\nc.mg1 =>  scan error\n",
                 true},
        PassCase{"check", {true, false}, L"b.mg1 =>  needs repair\nc.mg1 =>  scan error\n", false}),
    CaseName());

TEST_F(WatchEventsTest, FileInUseWaitsSilentlyUntilEveryoneHasClosedIt) {
  WatchSystem sys = on_close_events();
  write_bytes("b.mg1", broken_);
  uses[L"b.mg1"] = {FileUse::InUse, FileUse::InUse, FileUse::InUse, FileUse::InUse,
                    FileUse::InUse, FileUse::Free};
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  EXPECT_TRUE(waits(L"b.mg1"));
  retry_when_due(sys, 3);
  EXPECT_EQ(next_wait_ms(state_, clock_ms), -1) << "a timer still runs while it is held";
  handle_watch_event(&state_, sys, closed(L"b.mg1"));  // a reader closed; the writer has not
  EXPECT_TRUE(waits(L"b.mg1"));
  EXPECT_EQ(read_bytes("b.mg1"), broken_);
  EXPECT_EQ(output_, L"");
  handle_watch_event(&state_, sys, closed(L"b.mg1"));
  EXPECT_FALSE(waits(L"b.mg1"));
  EXPECT_EQ(output_, L"b.mg1 =>  repaired\n");
  EXPECT_EQ(read_bytes("b.mg1"), with_field(broken_, 300));
  EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), L"b.mg1"), forgotten.end());
}

// Linux reports a close a moment before the closer's hold on the file is
// gone: a file that still looks in use just after its close is looked at
// again 10, 100 and 1000 ms later, and after that only on its next close,
// which starts the looks over.
TEST_F(WatchEventsTest, FileStillHeldJustAfterItsCloseIsLookedAtAgainSoon) {
  WatchSystem sys = on_close_events();
  write_bytes("b.mg1", broken_);
  uses[L"b.mg1"] = {FileUse::InUse};
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  std::vector<int> waits_seen;
  for (int i = 0; i < 3; ++i) {
    waits_seen.push_back(next_wait_ms(state_, clock_ms));
    clock_ms += waits_seen.back();
    retry_due_files(&state_, sys);
  }
  EXPECT_EQ(waits_seen, (std::vector<int>{10, 100, 1000}));
  EXPECT_EQ(next_wait_ms(state_, clock_ms), -1) << "held for long: no timer runs";
  EXPECT_EQ(looks, 4);
  handle_watch_event(&state_, sys, closed(L"b.mg1"));
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 10) << "a close starts the looks over";
  uses[L"b.mg1"] = {FileUse::Free};
  retry_when_due(sys, 1);
  EXPECT_FALSE(waits(L"b.mg1"));
  EXPECT_EQ(output_, L"b.mg1 =>  repaired\n");
  EXPECT_EQ(next_wait_ms(state_, clock_ms), -1);
}

// A file that has waited through its looks: it is written again, closed
// again, or events are lost that may have held its close. Each starts its
// looks over.
struct LooksOverCase {
  const char* name;
  WatchEvent event;
};

class LooksOverTest : public WatchEventsTest, public ::testing::WithParamInterface<LooksOverCase> {};

TEST_P(LooksOverTest, EventStartsTheLooksOver) {
  WatchSystem sys = on_close_events();
  write_bytes("b.mg1", broken_);
  uses[L"b.mg1"] = {FileUse::InUse};
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  retry_when_due(sys, 3);
  ASSERT_EQ(next_wait_ms(state_, clock_ms), -1);
  handle_watch_event(&state_, sys, GetParam().event);
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 10);
  uses[L"b.mg1"] = {FileUse::Free};
  retry_when_due(sys, 1);
  EXPECT_EQ(output_, L"b.mg1 =>  repaired\n");
}

INSTANTIATE_TEST_SUITE_P(
    Events, LooksOverTest,
    ::testing::Values(LooksOverCase{"written", written(L"b.mg1")},
                      LooksOverCase{"closed", closed(L"b.mg1")},
                      LooksOverCase{"lost", WatchEvent{WatchEventKind::Lost, 0, L""}}),
    CaseName());

TEST_F(WatchEventsTest, ClosesOfFilesThatDoNotWaitAreNotLookedAt) {
  write_bytes("b.mg1", broken_);
  handle_watch_event(&state_, on_close_events(), closed(L"b.mg1"));
  EXPECT_EQ(read_bytes("b.mg1"), broken_);
  EXPECT_EQ(output_, L"");
}

TEST_F(WatchEventsTest, OnlyRecordingsNamesAreLookedAt) {
  write_bytes("b.mg1old", broken_);
  write_bytes("notes.txt", broken_);
  handle_watch_event(&state_, on_close_events(), written(L"b.mg1old"));
  handle_watch_event(&state_, on_close_events(), written(L"notes.txt"));
  EXPECT_EQ(read_bytes("b.mg1old"), broken_);
  EXPECT_EQ(read_bytes("notes.txt"), broken_);
  EXPECT_EQ(output_, L"");
}

// Windows: no close is reported, so a file in use is looked at again on a
// timer, which a change notification for it starts over.
TEST_F(WatchEventsTest, FileInUseIsRetriedOnATimerThatChangesRestart) {
  WatchSystem sys = on_a_timer();
  write_bytes("b.mg1", broken_);
  EXPECT_EQ(next_wait_ms(state_, clock_ms), -1) << "no timer while nothing waits";
  uses[L"b.mg1"] = {FileUse::InUse};
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 2000);
  clock_ms += 1500;
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 500);
  retry_due_files(&state_, sys);  // not due yet: not looked at
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 500);
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 2000);
  clock_ms += 2000;
  retry_due_files(&state_, sys);
  EXPECT_TRUE(waits(L"b.mg1"));
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 2000);
  clock_ms += 2500;
  EXPECT_EQ(next_wait_ms(state_, clock_ms), 0) << "overdue: at once";
  uses[L"b.mg1"] = {FileUse::Free};
  retry_due_files(&state_, sys);
  EXPECT_FALSE(waits(L"b.mg1"));
  EXPECT_EQ(output_, L"b.mg1 =>  repaired\n");
  EXPECT_EQ(next_wait_ms(state_, clock_ms), -1);
}

TEST_F(WatchEventsTest, FileGoneWhileItWaitsIsLetGo) {
  WatchSystem sys = on_a_timer();
  write_bytes("b.mg1", broken_);
  uses[L"b.mg1"] = {FileUse::InUse};
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  fs::remove("b.mg1");
  clock_ms += 2000;
  retry_due_files(&state_, sys);
  EXPECT_FALSE(waits(L"b.mg1"));
  EXPECT_EQ(output_, L"");
  EXPECT_EQ(next_wait_ms(state_, clock_ms), -1);
}

// Opened again by another program between the look and the write: it waits
// for that one too, and says nothing yet.
TEST_F(WatchEventsTest, FileTakenBeforeTheWriteWaits) {
  write_bytes("b.mg1", broken_);
  uses[L"b.mg1"] = {FileUse::Free, FileUse::InUse};
  set_file_fault_hook([](FileOp op, const std::wstring&) { return op != FileOp::OpenUpdate; });
  handle_watch_event(&state_, on_close_events(), written(L"b.mg1"));
  EXPECT_TRUE(waits(L"b.mg1"));
  EXPECT_EQ(output_, L"");
  EXPECT_EQ(read_bytes("b.mg1"), broken_);
}

// A file that cannot be written although no one seems to hold it is tried
// again a few times within a second (another watcher may have held it for
// a moment) before the failure is said, once.
TEST_F(WatchEventsTest, FileThatCannotBeWrittenIsSaidAfterAFewTries) {
  WatchSystem sys = on_close_events();
  write_bytes("b.mg1", broken_);
  set_file_fault_hook([](FileOp op, const std::wstring&) { return op != FileOp::OpenUpdate; });
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  EXPECT_TRUE(waits(L"b.mg1"));
  retry_when_due(sys, 2);
  EXPECT_EQ(output_, L"");
  retry_when_due(sys, 1);
  EXPECT_FALSE(waits(L"b.mg1"));
  EXPECT_EQ(output_, L"b.mg1 =>  cannot write file\n");
  EXPECT_EQ(next_wait_ms(state_, clock_ms), -1);
}

// Refused for a moment (a second watcher had it open as the update was
// asked for): repaired at a later try, with no line about the refusals.
TEST_F(WatchEventsTest, FileRefusedForAMomentIsRepairedWithoutAFailureLine) {
  WatchSystem sys = on_close_events();
  write_bytes("b.mg1", broken_);
  static int refusals;
  refusals = 2;
  set_file_fault_hook([](FileOp op, const std::wstring&) {
    return op != FileOp::OpenUpdate || refusals-- <= 0;
  });
  handle_watch_event(&state_, sys, written(L"b.mg1"));
  retry_when_due(sys, 2);
  EXPECT_EQ(output_, L"b.mg1 =>  repaired\n");
  EXPECT_FALSE(waits(L"b.mg1"));
  EXPECT_EQ(read_bytes("b.mg1"), with_field(broken_, 300));
}

// Dropped events: every recording of the folder is looked at again, and a
// waiting file that is gone is let go of.
TEST_F(WatchEventsTest, LostEventsPassOverTheWholeFolderAgain) {
  WatchSystem sys = on_close_events();
  write_bytes("w.mg1", broken_);
  uses[L"w.mg1"] = {FileUse::InUse};
  handle_watch_event(&state_, sys, written(L"w.mg1"));
  ASSERT_TRUE(waits(L"w.mg1"));
  fs::remove("w.mg1");
  for (const char* name : {"a.mg1", "b.mg1", "c.mg1"}) write_bytes(name, broken_);
  EXPECT_TRUE(handle_watch_event(&state_, sys, WatchEvent{WatchEventKind::Lost, 0, L""}));
  EXPECT_EQ(sorted_lines(output_), L"a.mg1 =>  repaired\nb.mg1 =>  repaired\nc.mg1 =>  repaired\n");
  EXPECT_FALSE(waits(L"w.mg1"));
  EXPECT_NE(std::find(forgotten.begin(), forgotten.end(), L"w.mg1"), forgotten.end());
}

TEST_F(WatchEventsTest, FolderGoneEndsOnlyWhenNoneIsLeft) {
  WatchSystem sys = on_close_events();
  fs::path second = fs::current_path() / "second";
  fs::create_directories(second);
  state_.folders.push_back(WatchedFolder{second.wstring(), L"", true});
  write_bytes(second / "b.mg1", broken_);
  uses[L"b.mg1"] = {FileUse::InUse};
  handle_watch_event(&state_, sys, written(L"b.mg1", 1));
  ASSERT_TRUE(waits(L"b.mg1", 1));
  EXPECT_TRUE(handle_watch_event(&state_, sys, WatchEvent{WatchEventKind::FolderGone, 1, L""}));
  EXPECT_FALSE(waits(L"b.mg1", 1)) << "a gone folder's files wait no more";
  // Its events, should any still come, are not acted on.
  uses.clear();
  handle_watch_event(&state_, sys, written(L"b.mg1", 1));
  EXPECT_EQ(read_bytes(second / "b.mg1"), broken_);
  EXPECT_FALSE(handle_watch_event(&state_, sys, WatchEvent{WatchEventKind::FolderGone, 0, L""}));
}

TEST_F(WatchEventsTest, LoopEndsWithZeroOnAStopAndTwoWhenNoFolderIsLeft) {
  write_bytes("b.mg1", broken_);
  script = {{written(L"b.mg1")}, {written(L"b.mg1")}};
  EXPECT_EQ(watch_loop(&state_, on_close_events()), 0);
  EXPECT_EQ(output_, L"b.mg1 =>  repaired\n") << "the second look found it sound";
  EXPECT_EQ(timeouts_asked, (std::vector<int>{-1, -1, -1})) << "never a timer while idle";

  script = {{WatchEvent{WatchEventKind::FolderGone, 0, L""}}};
  EXPECT_EQ(watch_loop(&state_, on_close_events()), 2);
}

TEST_F(WatchEventsTest, LoopWaitsOnlyAsLongAsTheNextRetry) {
  write_bytes("b.mg1", broken_);
  uses[L"b.mg1"] = {FileUse::InUse, FileUse::Free};
  script = {{written(L"b.mg1")}, {}};  // the second wait times out
  WatchSystem sys = on_a_timer();
  sys.wait = [](int timeout_ms, std::vector<WatchEvent>* events) {
    fake_wait(timeout_ms, events);
    if (timeout_ms > 0) clock_ms += timeout_ms;
  };
  EXPECT_EQ(watch_loop(&state_, sys), 0);
  EXPECT_EQ(timeouts_asked, (std::vector<int>{-1, 2000, -1}));
  EXPECT_EQ(output_, L"b.mg1 =>  repaired\n");
}

// A stop asked for in the middle of a long pass, of a burst of events or of
// the retries of files that waited ends it between two files, with status
// 0: the files after it are not looked at, and none is left half handled.
enum class Where { FirstPass, BurstOfEvents, Retries };

struct StopCase {
  const char* name;
  Where where;
};

class WatchStopTest : public WatchEventsTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(WatchStopTest, StopEndsItBetweenFiles) {
  const std::vector<std::wstring> names = {L"a.mg1", L"b.mg1", L"c.mg1", L"d.mg1", L"e.mg1"};
  for (const std::wstring& name : names) write_bytes(fs::path(name), broken_);
  switch (GetParam().where) {
    case Where::FirstPass:
      looks_before_stop = 2;
      look_at_folder(&state_, on_close_events(), 0);
      // What follows the pass ends at once too.
      EXPECT_EQ(watch_loop(&state_, on_close_events()), 0);
      EXPECT_TRUE(timeouts_asked.empty()) << "no wait after the stop";
      break;
    case Where::BurstOfEvents: {
      looks_before_stop = 2;
      std::vector<WatchEvent> burst;
      for (const std::wstring& name : names) burst.push_back(written(name));
      script = {burst, {written(L"a.mg1")}};
      EXPECT_EQ(watch_loop(&state_, on_close_events()), 0);
      EXPECT_EQ(timeouts_asked.size(), 1u) << "no wait after the stop";
      break;
    }
    case Where::Retries:
      // Each was in use when written, and is due again at once.
      for (const std::wstring& name : names) {
        uses[name] = {FileUse::InUse, FileUse::Free};
        handle_watch_event(&state_, on_a_timer(), written(name));
      }
      looks_before_stop = looks + 2;
      clock_ms += 2000;
      retry_due_files(&state_, on_a_timer());
      break;
  }
  EXPECT_EQ(looks, looks_before_stop) << "files looked at after the stop";
  int repaired = 0;
  for (const std::wstring& name : names) {
    Bytes now = read_bytes(fs::path(name));
    repaired += now == with_field(broken_, 300);
    EXPECT_TRUE(now == broken_ || now == with_field(broken_, 300));
  }
  EXPECT_EQ(repaired, 2);
  EXPECT_EQ(std::count(output_.begin(), output_.end(), L'\n'), 2) << output_;
}

INSTANTIATE_TEST_SUITE_P(Where, WatchStopTest,
                         ::testing::Values(StopCase{"first_pass", Where::FirstPass},
                                           StopCase{"burst_of_events", Where::BurstOfEvents},
                                           StopCase{"retries", Where::Retries}),
                         CaseName());

// The system's side: a watched folder is entered only while its path
// still leads to it. Moved away, with another folder put at its path, it
// is not entered, so that no file of that other folder is taken for one of
// its own.
using WatchedFolderTest = ScratchFolder;

TEST_F(WatchedFolderTest, FolderReplacedAtItsPathIsNotEntered) {
  fs::create_directories("saves");
  const std::wstring path = (fs::current_path() / "saves").wstring();
  std::wstring error;
  ASSERT_TRUE(watch_folder(path, &error)) << fs::path(error).string();
  EXPECT_TRUE(enter_watched_folder(0));
  fs::current_path(folder_);
  fs::rename("saves", "moved");
  fs::create_directories("saves");
  EXPECT_FALSE(enter_watched_folder(0));
  fs::current_path(folder_);
  end_watching();
}

// What cannot be mended by itself is told to the desktop too, never a
// repair; at most one notice every few seconds, the others counted into the
// next.
TEST_F(WatchEventsTest, DesktopIsToldOfWhatCannotBeMendedAtMostEveryFewSeconds) {
  WatchSystem sys = on_close_events();
  write_bytes("a.mg1", no_marker_);
  write_bytes("b.mg1", no_marker_);
  write_bytes("c.mg1", broken_);
  write_bytes("d.mg1", no_marker_);
  look_at_folder(&state_, sys, 0);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].first, L"mg1repair: a recording could not be repaired");
  clock_ms += kNoticeEveryMs;
  write_bytes("e.mg1", no_marker_);
  handle_watch_event(&state_, sys, written(L"e.mg1"));
  clock_ms += kQuietBeforeScanErrorMs;
  retry_due_files(&state_, sys);
  ASSERT_EQ(notices.size(), 2u) << output_;
  EXPECT_EQ(notices[1].second, L"e.mg1 => scan error (and 2 more: see the log)");
}

// Following the game: what a change at one of discovery's places means.
struct PlaceCase {
  const char* name;
  const wchar_t* path;
  bool prefix_path;  // names the prefix's own files, which only POSIX has
  enum { Nothing, Registry, Folders, All } looks_again;
};

class PlaceChangeTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceChangeTest, LooksAgainOnlyWhereTheChangeIs) {
#ifdef _WIN32
  if (GetParam().prefix_path) GTEST_SKIP() << "the Windows registry is no prefix's files";
#endif
  Following follow;
  follow.registries = {Registry{"/h/.wine"}, Registry{"/h/other"}};
  follow.game_paths = {L"/h/.wine/drive_c/Games/Drak", L""};
  note_place_change(&follow, 1000, GetParam().path);
  const auto want = GetParam().looks_again;
  EXPECT_EQ(follow.look_due >= 0, want != PlaceCase::Nothing);
  EXPECT_EQ(follow.changed_all, want == PlaceCase::All);
  EXPECT_EQ(follow.changed_folders, want == PlaceCase::Folders);
  EXPECT_EQ(follow.changed_registries,
            want == PlaceCase::Registry ? std::set<std::string>{"/h/.wine"} : std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Places, PlaceChangeTest,
    ::testing::Values(
        PlaceCase{"registry_file", L"/h/.wine/system.reg", true, PlaceCase::Registry},
        PlaceCase{"user_registry_file", L"/h/.wine/user.reg", true, PlaceCase::Registry},
        PlaceCase{"registry_being_written", L"/h/.wine/reg1f2e0001.tmp", true, PlaceCase::Nothing},
        PlaceCase{"prefix_being_made", L"/h/.wine/drive_c", true, PlaceCase::All},
        PlaceCase{"save_folder_made", L"/h/.wine/drive_c/Games/Drak/SaveGame", false, PlaceCase::Folders},
        PlaceCase{"save_folder_other_case", L"/h/.wine/drive_c/Games/Drak/savegame", false,
                  PlaceCase::Folders},
        PlaceCase{"recording_in_install_folder", L"/h/.wine/drive_c/Games/Drak/a.mg1", false,
                  PlaceCase::Nothing},
        PlaceCase{"launcher_library", L"/h/.local/share/Steam", false, PlaceCase::All},
        PlaceCase{"registry_key", L"", false, PlaceCase::All}),
    CaseName());

// Wine writes a registry file several times in a row: the look waits until
// the changes stop for a moment, but never long.
TEST(FollowSettleTest, LookComesOnceTheChangesSettle) {
  Following follow;
  follow.registries = {Registry{"/h/.wine"}};
  follow.game_paths = {L""};
  note_place_change(&follow, 1000, L"/h/somewhere");
  EXPECT_EQ(follow.look_due, 1000 + kSettleMs);
  note_place_change(&follow, 1300, L"/h/somewhere");
  EXPECT_EQ(follow.look_due, 1300 + kSettleMs);
  for (std::int64_t now = 1400; now < 5000; now += 100) note_place_change(&follow, now, L"/h/somewhere");
  EXPECT_EQ(follow.look_due, 1000 + kSettleAtMostMs);
  EXPECT_EQ(follow_due(follow), 1000 + kSettleAtMostMs);
}

}  // namespace
