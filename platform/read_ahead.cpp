// The read-ahead of read_ahead.h, shared by both builds: threads that take
// the listed names in order, a few files ahead of the pass, and read each
// one's start through the build's read_file_start.
#include "platform/read_ahead.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// How many threads read, one request in flight each, and how far ahead of
// the pass they may go. Measured on a cold cache, 32 threads read 4,000
// files' first pieces 4 to 5 times as fast as one. The pass takes the files
// in order, so while it waits for the slowest read the others go on only if
// there is room ahead: with 32 files ahead a pass took 1.5 times as long as
// 32 threads free to take any file, with 128 about 1.15 times.
constexpr std::size_t kFilesAhead = 128;
constexpr std::size_t kReaders = 32;
// The pass's first piece: a recording whose body starts early needs no more.
constexpr std::size_t kPieceSize = 65536;
// Waiting threads are woken when the pass has moved this many files on, not
// at every file: on a warm cache each wake-up would cost the pass more than
// the read it starts saves.
constexpr std::size_t kWakeEvery = 8;

// What has become of each listed name.
enum : unsigned char { kUntouched, kReading, kPassed };

// Until the threads start, every this many files the pass looks at how
// often it has waited for the system; when it waited for half of them or
// more, the cache is cold and the threads start. On a warm cache a pass
// never waits, and no thread is started.
constexpr std::size_t kCheckEvery = 8;

// One pass reads ahead at a time, started and stopped by the main thread.
const std::vector<std::wstring>* listed = nullptr;
bool started = false;
std::int64_t waits_seen = 0;
std::unique_ptr<std::atomic<unsigned char>[]> states;
std::atomic<std::size_t> reached{0};  // the name the pass is at
std::atomic<std::size_t> idle{0};     // threads waiting for room ahead
std::vector<std::thread> readers;

// The rest is kept under `guard`.
std::mutex guard;
std::condition_variable readers_wake;
std::condition_variable pass_wakes;
std::size_t next_name = 0;  // the next name a thread takes
std::size_t open_now = 0;   // files the threads hold open
bool pass_waiting = false;
bool paused = false;
bool stopping = false;

std::atomic<ReadAheadHook> test_hook{nullptr};

void read_ahead() {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kPieceSize]);
  std::unique_lock<std::mutex> lock(guard);
  for (;;) {
    std::size_t at = reached.load();
    if (next_name <= at) next_name = at + 1;
    if (stopping || next_name >= listed->size()) return;
    if (paused || next_name > at + kFilesAhead) {
      ++idle;
      readers_wake.wait(lock);
      --idle;
      continue;
    }
    std::size_t name = next_name++;
    unsigned char untouched = kUntouched;
    // The pass may have got there first.
    if (!states[name].compare_exchange_strong(untouched, kReading)) continue;
    ++open_now;
    lock.unlock();
    read_file_start((*listed)[name], buffer.get(), kPieceSize);
    lock.lock();
    --open_now;
    states[name].store(kPassed);
    if (pass_waiting) pass_wakes.notify_one();
  }
}

// Starts the threads, the pass being at names[from].
void start_readers(std::size_t from) {
  started = true;
  states.reset(new std::atomic<unsigned char>[listed->size()]());
  reached = from;
  next_name = from + 1;
  open_now = 0;
  pass_waiting = paused = stopping = false;
  std::size_t left = listed->size() - from - 1;
  std::size_t count = left < kReaders ? left : kReaders;
  block_signals_for_new_threads();
  for (std::size_t i = 0; i < count; ++i) {
    // Where the system gives fewer threads, fewer read ahead; with none,
    // the pass reads everything itself, as it always could.
    try {
      readers.emplace_back(read_ahead);
    } catch (const std::system_error&) {
      break;
    }
  }
  restore_signals_after_new_threads();
}

}  // namespace

void set_read_ahead_hook(ReadAheadHook hook) { test_hook = hook; }

void read_ahead_holding(const std::wstring& name) {
  if (ReadAheadHook hook = test_hook.load()) hook(name);
}

void start_read_ahead(const std::vector<std::wstring>* names) {
  const char* setting = std::getenv("MG1_READ_AHEAD");
  bool off = setting != nullptr && std::strcmp(setting, "off") == 0;
  bool always = setting != nullptr && std::strcmp(setting, "always") == 0;
  if (names->size() < 2 || off) return;
  listed = names;
  waits_seen = times_thread_waited();
  if (waits_seen < 0 || always) start_readers(0);
}

void read_ahead_reached(std::size_t index) {
  if (listed == nullptr) return;
  if (!started) {
    if (index % kCheckEvery == 0 && index > 0) {
      std::int64_t waits = times_thread_waited();
      if (waits - waits_seen >= static_cast<std::int64_t>(kCheckEvery / 2)) start_readers(index);
      waits_seen = waits;
    }
    return;
  }
  reached = index;
  unsigned char state = kUntouched;
  if (!states[index].compare_exchange_strong(state, kPassed) && state == kReading) {
    std::unique_lock<std::mutex> lock(guard);
    pass_waiting = true;
    pass_wakes.wait(lock, [index] { return states[index].load() == kPassed; });
    pass_waiting = false;
  }
  if (index % kWakeEvery == 0 && idle > 0) {
    std::lock_guard<std::mutex> lock(guard);
    for (std::size_t i = 0; i < kWakeEvery; ++i) readers_wake.notify_one();
  }
}

void pause_read_ahead() {
  if (!started) return;
  std::unique_lock<std::mutex> lock(guard);
  paused = true;
  pass_waiting = true;
  pass_wakes.wait(lock, [] { return open_now == 0; });
  pass_waiting = false;
}

void resume_read_ahead() {
  if (!started) return;
  {
    std::lock_guard<std::mutex> lock(guard);
    paused = false;
  }
  readers_wake.notify_all();
}

void stop_read_ahead() {
  if (listed == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(guard);
    stopping = true;
  }
  readers_wake.notify_all();
  for (std::thread& reader : readers) reader.join();
  readers.clear();
  states.reset();
  started = false;
  listed = nullptr;
}
