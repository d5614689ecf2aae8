// The built program's pass over thousands of recordings, reading ahead and
// not, on a cold and a warm cache, in batch mode and in watch mode's first
// pass: the same lines, byte for byte, and the same files afterwards. Every repair is written: the read-ahead never holds
// a file the repair leases, not even under another name.
#include <signal.h>    // SIGINT, SIGTERM
#include <sys/stat.h>  // mkfifo
#include <unistd.h>    // geteuid, sync

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecordings = 3000;

void drop_page_cache() {
  ::sync();
  FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("3", f);
  std::fclose(f);
}

// Broken recordings, and links to every 50th (hard and symbolic, in turn)
// listed 0 to 129 places after it, where the read-ahead may hold them open
// while the pass repairs the file.
// Also a directory, and on POSIX a FIFO and a device. Returns the number of
// links.
int make_folder(const fs::path& folder) {
  fs::create_directories(folder / "d.mg1");
  Bytes broken = make_recording(16384, 0, {3000});
  auto name = [](int i) {
    char text[16];
    std::snprintf(text, sizeof text, "r%05d", i);
    return std::string(text);
  };
  for (int i = 0; i < kRecordings; ++i) write_bytes(folder / (name(i) + ".mg1"), broken);
  int links = 0;
  const int kPlaces[] = {0, 1, 32, 96, 127, 128, 129};
  for (int i = 0; i < kRecordings; i += 50) {
    fs::path file = folder / (name(i) + ".mg1");
    for (int place : kPlaces) {
      if (i + place >= kRecordings) continue;
      // Sorts right after the file `place` places on.
      fs::path link = folder / (name(i + place) + "_" + name(i) + ".mg1");
      if (links++ % 2 == 0)
        fs::create_hard_link(file, link);
      else
        fs::create_symlink(file.filename(), link);
    }
  }
  if (!testing_windows_build()) {
    EXPECT_EQ(mkfifo((folder / "pipe.mg1").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.mg1");
  }
  return links;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct CacheCase {
  const char* name;
  bool cold;
};

class ReadAheadPassTest : public ProgramTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(ReadAheadPassTest, EveryRepairWrittenAndTheSameBytesAsWithout) {
  const bool cold = GetParam().cold;
  if (cold && ::geteuid() != 0) GTEST_SKIP() << "dropping the page cache needs root";
  fs::path ahead = root_ / "ahead", alone = root_ / "alone";
  const int links = make_folder(ahead);
  make_folder(alone);

  if (cold) drop_page_cache();
  ProgramRun without = run_program({"."}, alone.string(), "", {"MG1_READ_AHEAD=off"});
  if (cold) drop_page_cache();
  // Cold, the program starts the read-ahead itself; warm, only when told.
  ProgramRun with = run_program({"."}, ahead.string(), "",
                                {cold ? "MG1_READ_AHEAD=" : "MG1_READ_AHEAD=always"});

  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.err, "");
  EXPECT_EQ(count(with.out, "cannot write file"), 0u);
  EXPECT_EQ(count(with.out, " repaired" + lines("\n")), static_cast<std::size_t>(kRecordings));
  // The links are visited after their file, which is then sound.
  EXPECT_EQ(count(with.out, " OK" + lines("\n")), static_cast<std::size_t>(links));
  EXPECT_TRUE(with.out == without.out) << "the lines differ";
  Bytes repaired = with_field(make_recording(16384, 0, {3000}), 3000);
  int wrong = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(ahead)) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    wrong += read_bytes(entry.path()) != repaired;
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Cache, ReadAheadPassTest,
                         ::testing::Values(CacheCase{"warm", false}, CacheCase{"cold", true}),
                         CaseName());

// Watch mode's first pass reads ahead too: its lines are those of a first
// pass without the read-ahead, byte for byte, and every repair is written.
// A file read ahead under another name is repaired in the pass, not left
// waiting for a close. Only the first pass's lines are compared: the
// events of the repairs' own writes follow it.
TEST_F(ProgramTest, WatchFirstPassReadsAheadWithTheSameLines) {
  fs::path ahead = root_ / "ahead", alone = root_ / "alone";
  make_folder(ahead);
  make_folder(alone);
  // As many lines as a first pass prints with -v: one per entry listed.
  ProgramRun check = run_program({"--check", "-v", "."}, alone.string());
  const std::size_t entries = count(check.out, " => ");
  auto first_pass = [&](const fs::path& folder, const char* setting) {
    std::string out = (folder.string() + ".out"), err = (folder.string() + ".err");
    BackgroundRun run = start_in_background(program_command(), {"--watch", "-v", "."},
                                            folder.string(), out, err, {setting});
    EXPECT_TRUE(eventually([&] { return count(read_text(out), lines("\n")) > entries; }, 120))
        << read_text(err);
    end_background(&run, testing_windows_build() ? SIGINT : SIGTERM);
    // Without the "watching" line, which names the folder.
    std::vector<std::string> all = output_lines(read_text(out));
    return std::vector<std::string>(all.begin() + 1, all.begin() + 1 + entries);
  };
  std::vector<std::string> without = first_pass(alone, "MG1_READ_AHEAD=off");
  std::vector<std::string> with = first_pass(ahead, "MG1_READ_AHEAD=always");
  EXPECT_TRUE(with == without) << "the lines differ";
  std::string text;
  for (const std::string& line : with) text += line + "\n";
  EXPECT_EQ(count(text, " cannot write file"), 0u);
  EXPECT_EQ(count(text, " repaired (body offset 0 -> 3000)"), static_cast<std::size_t>(kRecordings));
}

}  // namespace
