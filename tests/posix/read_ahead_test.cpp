// The folder pass's read-ahead, seen from inside the process: no handle of
// the file the pass is at, none at all while it is paused, and no thread or
// handle left once the pass is over; in batch mode's pass and in watch
// mode's.
#include <signal.h>  // SIGINT, SIGTERM, ...
#include <stdlib.h>  // setenv, unsetenv
#include <unistd.h>  // geteuid, sync

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/watch.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "platform/read_ahead.h"
#include "repair/repair.h"
#include "repair/tally.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// The files of `folder` this process holds open.
std::vector<std::string> open_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fs::path target = fs::read_symlink(fd.path(), ec);
    if (!ec && target.parent_path() == folder) names.push_back(target.filename().string());
  }
  return names;
}

std::size_t thread_count() {
  std::size_t n = 0;
  for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
    (void)task;
    ++n;
  }
  return n;
}

// With the cache cold the threads are still reading when the pass reaches
// their files, which is where a missing wait shows. Root only; otherwise the
// same checks run on a warm cache.
void drop_page_cache() {
  if (::geteuid() != 0) return;
  ::sync();
  if (FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
    std::fputs("3", f);
    std::fclose(f);
  }
}

class ReadAheadTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    folder_ = fs::current_path();  // as /proc names it
    ::setenv("MG1_READ_AHEAD", "always", 1);
    console_capture(&output_);
  }
  void TearDown() override {
    console_capture(nullptr);
    ::unsetenv("MG1_READ_AHEAD");
    ScratchFolder::TearDown();
  }

  // `count` broken recordings of 64 KiB, in listing order.
  std::vector<std::wstring> make_broken(int count) {
    std::vector<std::wstring> names;
    Bytes broken = make_recording(65536, 0, {3000});
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "r%05d.mg1", i);
      write_bytes(folder_ / name, broken);
      names.push_back(std::wstring(name, name + std::string(name).size()));
    }
    return names;
  }
  std::wstring output_;
};

TEST_F(ReadAheadTest, NoHandleOfTheFileThePassIsAtNorAnyWhilePaused) {
  std::vector<std::wstring> names = make_broken(1500);
  drop_page_cache();
  start_read_ahead(&names);
  std::vector<std::string> held_at, held_while_paused;
  for (std::size_t i = 0; i < names.size(); ++i) {
    read_ahead_reached(i);
    std::string name(names[i].begin(), names[i].end());
    for (const std::string& open : open_in(folder_)) {
      if (open == name) held_at.push_back(name);
    }
    if (i % 50 == 25) {
      pause_read_ahead();
      for (const std::string& open : open_in(folder_)) held_while_paused.push_back(open);
      resume_read_ahead();
    }
  }
  stop_read_ahead();
  EXPECT_TRUE(held_at.empty()) << held_at.size() << " files, the first " << held_at[0];
  EXPECT_TRUE(held_while_paused.empty()) << held_while_paused.size() << " files";
  EXPECT_TRUE(open_in(folder_).empty());
  EXPECT_EQ(thread_count(), 1u);
}

TEST_F(ReadAheadTest, APassLeavesNoThreadOrHandleBehind) {
  make_broken(400);
  std::size_t threads = thread_count();
  drop_page_cache();
  reset_tally();
  for (int pass = 0; pass < 2; ++pass) {
    repair_folder(RepairSettings{false, false});
    EXPECT_EQ(thread_count(), threads);
    EXPECT_TRUE(open_in(folder_).empty());
    EXPECT_EQ(files_left_open(), 0);
  }
  EXPECT_EQ(repair_tally.files_scanned, 800);
  EXPECT_EQ(repair_tally.recordings_repaired, 400);
  EXPECT_EQ(repair_tally.invalid_files, 0);
  reset_tally();
}

// The first reader the hook sees is held inside its read for a second, or
// until released, and notes which signals it has blocked (a thread's SigBlk
// in /proc).
std::atomic<bool> reader_held{false};
std::atomic<bool> release_reader{false};
std::atomic<unsigned long long> held_reader_blocked{0};

// The calling thread's blocked signals, bit N-1 for signal N.
unsigned long long blocked_signals() {
  std::ifstream status("/proc/thread-self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, 7, "SigBlk:") == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

void hold_first_reader(const std::wstring&) {
  bool first = false;
  if (!reader_held.compare_exchange_strong(first, true)) return;
  held_reader_blocked = blocked_signals();
  for (int i = 0; i < 1000 && !release_reader; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop_read_ahead returns only once every reader has ended, even one in the
// middle of a read: a reader left running would read from a list the pass
// has freed. The readers take no signal meant for the main thread, and the
// main thread's own mask is as it was.
TEST_F(ReadAheadTest, StopWaitsForAReaderHeldInARead) {
  // Two files: one reader, for the second.
  std::vector<std::wstring> names = make_broken(2);
  std::size_t threads = thread_count();
  unsigned long long main_blocked = blocked_signals();
  reader_held = release_reader = false;
  held_reader_blocked = 0;
  set_read_ahead_hook(hold_first_reader);
  start_read_ahead(&names);
  read_ahead_reached(0);
  EXPECT_EQ(blocked_signals(), main_blocked) << "the main thread's signal mask changed";
  for (int i = 0; i < 10000 && !reader_held; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(reader_held.load()) << "no reader started";
  stop_read_ahead();
  // A thread joined may linger in /proc for a moment; one not waited for
  // is still asleep in the hook.
  std::size_t after = thread_count();
  for (int i = 0; i < 100 && after != threads; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    after = thread_count();
  }
  EXPECT_EQ(after, threads) << "a reader outlived stop_read_ahead";
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH, SIGIO, SIGUSR1})
    EXPECT_TRUE(held_reader_blocked >> (signal - 1) & 1) << "signal " << signal << " not blocked";
  // A reader that outlived the stop touches the freed state once released;
  // what was found is out before then.
  std::fflush(stdout);
  release_reader = true;
  set_read_ahead_hook(nullptr);
}

// A link is held open long enough for the pass to reach the file it names.
std::atomic<int> links_held{0};
void hold_links(const std::wstring& name) {
  if (name.find(L'_') == std::wstring::npos) return;
  ++links_held;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// r00010.mg1, then its hard link r00010_h.mg1, then r00011.mg1; likewise a
// symbolic link beside every 20th from r00020.mg1.
void make_links(const fs::path& folder, int count) {
  for (int i = 10; i + 10 < count; i += 20) {
    char file[32], hard[32], soft[32];
    std::snprintf(file, sizeof file, "r%05d.mg1", i);
    std::snprintf(hard, sizeof hard, "r%05d_h.mg1", i);
    std::snprintf(soft, sizeof soft, "r%05d_s.mg1", i + 10);
    fs::create_hard_link(folder / file, folder / hard);
    std::snprintf(file, sizeof file, "r%05d.mg1", i + 10);
    fs::create_symlink(file, folder / soft);
  }
}

TEST_F(ReadAheadTest, RepairWrittenWhileTheReadAheadHoldsTheFileUnderAnotherName) {
  make_broken(300);
  make_links(folder_, 300);
  set_read_ahead_hook(hold_links);
  reset_tally();
  repair_folder(RepairSettings{false, false});
  set_read_ahead_hook(nullptr);
  EXPECT_EQ(output_.find(L"cannot write file"), std::wstring::npos) << output_;
  EXPECT_EQ(repair_tally.recordings_repaired, 300);
  EXPECT_EQ(repair_tally.invalid_files, 0);
  reset_tally();
}

// Watch mode's passes read ahead too. A file that the read-ahead holds under
// another name is not in use by another program: it is repaired in the
// pass, not left waiting for a close.
TEST_F(ReadAheadTest, WatchPassRepairsFilesTheReadAheadHoldsUnderAnotherName) {
  make_broken(300);
  make_links(folder_, 300);
  std::wstring error;
  ASSERT_TRUE(watch_folder(folder_.wstring(), &error)) << std::string(error.begin(), error.end());
  WatchState state;
  state.folders.push_back(WatchedFolder{folder_.wstring(), L"", true});
  links_held = 0;
  set_read_ahead_hook(hold_links);
  look_at_folder(&state, system_watch(), 0);
  set_read_ahead_hook(nullptr);
  end_watching();
  EXPECT_GT(links_held.load(), 0) << "the pass did not read ahead";
  EXPECT_TRUE(state.waiting.empty()) << state.waiting.size() << " files left waiting";
  std::size_t repaired = 0;
  for (std::size_t at = output_.find(L" repaired\n"); at != std::wstring::npos;
       at = output_.find(L" repaired\n", at + 1))
    ++repaired;
  EXPECT_EQ(repaired, 300u) << output_;
}

}  // namespace
