// The built program in watch mode on real folders, with real writers: a
// process holding a new recording open while it writes it, a Wine process
// doing the same, renames, a burst past the kernel's event queue, signals,
// a terminal in tmux. Runs the Linux build, or the Windows build through
// Wine when MG1_PROGRAM names the .exe. Waits use generous limits, only as
// timeouts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kBuiltWithAddressSanitizer = true;
#else
constexpr bool kBuiltWithAddressSanitizer = false;
#endif

namespace fs = std::filesystem;

const Bytes kBroken = make_recording(4000, 0, {3000});
const Bytes kRepaired = with_field(kBroken, 3000);
const Bytes kSound = make_recording(1000, 300, {300});

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

fs::path windows_tool(const char* name) {
  return fs::path(MG1_WINDOWS_EXE).parent_path() / "tests" / name;
}

// A folder as the program under test prints it.
std::string shown(const fs::path& path) {
  if (!testing_windows_build()) return path.string();
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

long resident_kb(int pid) {
  std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

class WatchTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    saves_ = root_ / "saves";
    fs::create_directories(saves_);
  }
  void TearDown() override {
    if (run_.pid > 0) end_background(&run_, SIGKILL);
    ProgramTest::TearDown();
  }
  void start(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    run_ = start_in_background(program_command(), args, root_.string(), (root_ / "out").string(),
                               (root_ / "err").string(), env);
    ASSERT_TRUE(eventually([&] { return out().find("watching") != std::string::npos; }))
        << out() << err();
  }
  std::string out() { return read_text(run_.out_path); }
  std::string err() { return read_text(run_.err_path); }
  bool becomes(const fs::path& path, const Bytes& bytes) {
    return eventually([&] { return read_bytes(path) == bytes; });
  }
  // Asks the program to stop, as a service manager does (SIGTERM), or as
  // Ctrl-C does (SIGINT, which Wine turns into a console Ctrl-C event).
  // Returns the exit status.
  int stop() { return end_background(&run_, testing_windows_build() ? SIGINT : SIGTERM); }
  // Puts a new file in place whole: the Windows build is told of a file as
  // soon as it is created, and a process outside Wine does not hold it the
  // way the game does.
  void put(const fs::path& path, const Bytes& bytes) {
    if (!testing_windows_build()) return write_bytes(path, bytes);
    write_bytes(root_ / "incoming", bytes);
    fs::rename(root_ / "incoming", path);
  }
  // Writes `bytes` to saves_/`name` from a Wine process that holds it open
  // the way the game does, in two halves 1.5 s apart; while it is open, the
  // first four bytes must stay as written.
  void write_from_wine(const std::string& name, const Bytes& bytes) {
    write_bytes(root_ / "source", bytes);
    BackgroundRun writer = start_in_background(
        {MG1_WINE_RUN, windows_tool("write_in_halves.exe").string()},
        {"source", "saves\\" + name, "1500"}, root_.string(), (root_ / "writer.out").string(),
        (root_ / "writer.err").string());
    ASSERT_TRUE(eventually([&] { return read_text(writer.out_path).find("half") != std::string::npos; }))
        << read_text(writer.err_path);
    sleep_ms(1000);
    Bytes now = read_bytes(saves_ / name);
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 4), Bytes(bytes.begin(), bytes.begin() + 4))
        << "written while the writer held it";
    EXPECT_EQ(end_background(&writer, 0), 0);
    ASSERT_NE(read_text(writer.out_path).find("done"), std::string::npos);
  }

  fs::path saves_;
  BackgroundRun run_;
};

using LinuxWatchTest = LinuxOnly<WatchTest>;

// The game's way: the recording is created, written in two halves a second
// apart and only then closed; the repair comes after the close.
TEST_F(WatchTest, RecordingHeldOpenWhileWrittenIsRepairedAfterTheClose) {
  start({"--watch", "saves"});
  if (testing_windows_build()) {
    if (!fs::exists(windows_tool("write_in_halves.exe"))) GTEST_SKIP() << "write_in_halves.exe is not built";
    write_from_wine("held.mg1", kBroken);
  } else {
    int fd = ::open((saves_ / "held.mg1").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::size_t half = kBroken.size() / 2;
    ASSERT_EQ(::write(fd, kBroken.data(), half), static_cast<ssize_t>(half));
    sleep_ms(1000);
    ASSERT_EQ(::write(fd, kBroken.data() + half, kBroken.size() - half),
              static_cast<ssize_t>(kBroken.size() - half));
    EXPECT_EQ(read_bytes(saves_ / "held.mg1"), kBroken) << "written while the writer held it";
    ::close(fd);
  }
  EXPECT_TRUE(becomes(saves_ / "held.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), lines("watching " + shown(saves_) + "\nheld.mg1 =>  repaired\n"));
  EXPECT_EQ(err(), "");
}

// Written and closed, but another process still has it open (a second
// handle of the game, a file manager reading it): the repair waits until
// that one closes it too.
// However long it holds it: past the looks that follow a close, only the
// reader's own close tells.
class LinuxWatchReaderTest : public LinuxWatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(LinuxWatchReaderTest, RecordingStillOpenInAReaderWaitsForItsClose) {
  start({"--watch", "saves"});
  int reader = ::open((saves_ / "r.mg1").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(reader, 0);
  write_bytes(saves_ / "r.mg1", kBroken);
  sleep_ms(GetParam());
  EXPECT_EQ(read_bytes(saves_ / "r.mg1"), kBroken) << "written while another process had it open";
  ::close(reader);
  EXPECT_TRUE(becomes(saves_ / "r.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), "watching " + shown(saves_) + "\nr.mg1 =>  repaired\n");
}

INSTANTIATE_TEST_SUITE_P(Holds, LinuxWatchReaderTest, ::testing::Values(500, 2500),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::to_string(p.param) + "ms";
                         });

// The player's situation on Linux: the game runs under Wine, this program
// natively.
TEST_F(LinuxWatchTest, NativeWatcherWaitsForAWineWriter) {
  if (!fs::exists(windows_tool("write_in_halves.exe"))) GTEST_SKIP() << "write_in_halves.exe is not built";
  start({"--watch", "saves"});
  write_from_wine("game.mg1", kBroken);
  EXPECT_TRUE(becomes(saves_ / "game.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), "watching " + shown(saves_) + "\ngame.mg1 =>  repaired\n");
}

// What arrives, and what is left alone: a first pass over what is there,
// a rename into the folder, a recording written again after its repair;
// sound files, other names and subfolders untouched.
TEST_F(WatchTest, ArrivalsAreRepairedAndOthersLeftAlone) {
  fs::create_directories(saves_ / "sub");
  write_bytes(saves_ / "start.mg1", kBroken);
  write_bytes(saves_ / "sound.mg1", kSound);
  write_bytes(saves_ / "x.mg1old", kBroken);
  write_bytes(saves_ / "sub" / "deep.mg1", kBroken);
  start({"--watch", "saves"});
  EXPECT_TRUE(becomes(saves_ / "start.mg1", kRepaired));

  write_bytes(root_ / "moving", kBroken);
  fs::rename(root_ / "moving", saves_ / "moved.mg1");
  EXPECT_TRUE(becomes(saves_ / "moved.mg1", kRepaired));

  put(saves_ / "start.mg1", kBroken);
  EXPECT_TRUE(becomes(saves_ / "start.mg1", kRepaired));

  put(saves_ / "new-sound.mg1", kSound);
  put(saves_ / "y.mg1old", kBroken);
  put(saves_ / "sub" / "deeper.mg1", kBroken);
  write_bytes(root_ / "moving", kBroken);
  fs::rename(root_ / "moving", saves_ / "last.mg1");
  EXPECT_TRUE(becomes(saves_ / "last.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), lines("watching " + shown(saves_) +
                         "\nstart.mg1 =>  repaired\nmoved.mg1 =>  repaired\n"
                         "start.mg1 =>  repaired\nlast.mg1 =>  repaired\n"));
  EXPECT_EQ(read_bytes(saves_ / "sound.mg1"), kSound);
  EXPECT_EQ(read_bytes(saves_ / "new-sound.mg1"), kSound);
  EXPECT_EQ(read_bytes(saves_ / "x.mg1old"), kBroken);
  EXPECT_EQ(read_bytes(saves_ / "y.mg1old"), kBroken);
  EXPECT_EQ(read_bytes(saves_ / "sub" / "deep.mg1"), kBroken);
  EXPECT_EQ(read_bytes(saves_ / "sub" / "deeper.mg1"), kBroken);
}

TEST_F(WatchTest, CheckReportsAndWritesNothing) {
  write_bytes(saves_ / "a.mg1", kBroken);
  start({"--check", "--watch", "saves"});
  EXPECT_TRUE(eventually([&] { return out().find("a.mg1 =>  needs repair") != std::string::npos; }));
  put(saves_ / "b.mg1", kBroken);
  EXPECT_TRUE(eventually([&] { return out().find("b.mg1 =>  needs repair") != std::string::npos; }));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(read_bytes(saves_ / "a.mg1"), kBroken);
  EXPECT_EQ(read_bytes(saves_ / "b.mg1"), kBroken);
}

// More new recordings at once than the kernel's queue holds (16,384
// events by default): the events lost are made up for by a pass over the
// folder, every recording is repaired once, and memory stays flat.
TEST_F(WatchTest, BurstPastTheEventQueueIsAllRepaired) {
  // Also far past the Windows build's 64 KiB notification buffer.
  const int count = 20000;
  const Bytes broken = make_recording(1000, 0, {300});
  start({"--watch", "saves"});
  long rss_before = testing_windows_build() ? 0 : resident_kb(run_.pid);
  // Held still while the files arrive, so that its queue must overflow.
  kill(-run_.pid, SIGSTOP);
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "b%05d.mg1", i);
    write_bytes(saves_ / name, broken);
  }
  kill(-run_.pid, SIGCONT);
  // Its lines first: reading a file that waits for a close would close it.
  EXPECT_TRUE(eventually([&] {
    std::string text = out();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) == count + 1;
  }, 120)) << "one line each";
  auto all_repaired = [&] {
    for (int i = count - 1; i >= 0; --i) {
      char name[32];
      std::snprintf(name, sizeof name, "b%05d.mg1", i);
      if (read_bytes(saves_ / name) != with_field(broken, 300)) return false;
    }
    return true;
  };
  EXPECT_TRUE(all_repaired());
  // AddressSanitizer keeps freed memory aside to catch its reuse, so the
  // sanitizer build's resident size says nothing about the program's own.
  if (!testing_windows_build() && !kBuiltWithAddressSanitizer) {
    long rss_after = resident_kb(run_.pid);
    EXPECT_LT(rss_after - rss_before, 8 * 1024) << rss_before << " KiB before, " << rss_after << " after";
  }
  stop();
}

// Recordings closed one after another while it waits for them: the kernel
// reports each close a moment before the writer's hold on the file is gone,
// so a look at once may find it still held. None may be left waiting for a
// close that has already happened. Nothing reads the files until every
// line is out, since a reader's close would wake a file left waiting.
TEST_F(LinuxWatchTest, EachRecordingIsRepairedRightAfterItsOnlyClose) {
  const int count = 2000;
  start({"--watch", "saves"});
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "c%05d.mg1", i);
    write_bytes(saves_ / name, kBroken);
    // Let the watcher catch up, so that it looks at each file right away.
    if (i % 4 == 3) sleep_ms(1);
  }
  EXPECT_TRUE(eventually([&] {
    std::string text = out();
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) == count + 1;
  }, 30)) << "a recording waits for a close that has happened";
  int wrong = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(saves_))
    wrong += read_bytes(entry.path()) != kRepaired;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(stop(), 0);
}

// Descriptors the process has open on recordings, from /proc.
std::vector<std::string> recordings_held(int pid) {
  std::vector<std::string> held;
  std::error_code error;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::string target = fs::read_symlink(fd.path(), error).string();
    if (target.size() > 4 && target.compare(target.size() - 4, 4, ".mg1") == 0) held.push_back(target);
  }
  return held;
}

// Lines other than "watching ..." and "NAME =>  repaired".
std::vector<std::string> lines_about_failures(const std::string& out) {
  std::vector<std::string> odd;
  for (const std::string& line : output_lines(out)) {
    bool watching = line.rfind("watching ", 0) == 0;
    bool repaired = line.size() > 13 && line.compare(line.size() - 13, 13, " =>  repaired") == 0;
    if (!watching && !repaired) odd.push_back(line);
  }
  return odd;
}

int count_repaired(const std::string& out) {
  int count = 0;
  for (const std::string& line : output_lines(out)) count += line.find(" =>  repaired") != std::string::npos;
  return count;
}

// Two watchers on one folder (the user service, and --watch in a terminal):
// neither keeps a waiting file open, so neither refuses the other's look;
// one's repair is enough for the other, which finds the file sound and says
// nothing. Recordings written one by one, then a storm of them.
TEST_F(LinuxWatchTest, TwoWatchersOnOneFolderRepairEveryRecording) {
  start({"--watch", "saves"});
  BackgroundRun second = start_in_background(program_command(), {"--watch", "saves"}, root_.string(),
                                             (root_ / "out2").string(), (root_ / "err2").string());
  ASSERT_TRUE(eventually([&] { return read_text(second.out_path).find("watching") != std::string::npos; }));
  std::vector<fs::path> written;
  for (int i = 0; i < 40; ++i) {
    written.push_back(saves_ / ("slow" + std::to_string(i) + ".mg1"));
    write_bytes(written.back(), kBroken);
    sleep_ms(50);
  }
  for (int i = 0; i < 5000; ++i) {
    written.push_back(saves_ / ("storm" + std::to_string(i) + ".mg1"));
    write_bytes(written.back(), kBroken);
  }
  const int count = static_cast<int>(written.size());
  // Lines first: a reading here would wake a file that waits.
  EXPECT_TRUE(eventually([&] { return count_repaired(out()) + count_repaired(read_text(second.out_path)) >= count; }, 120));
  sleep_ms(500);
  int wrong = 0;
  for (const fs::path& path : written) wrong += read_bytes(path) != kRepaired;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(count_repaired(out()) + count_repaired(read_text(second.out_path)), count)
      << "each recording said repaired once, by one of them";
  EXPECT_EQ(recordings_held(run_.pid), std::vector<std::string>());
  EXPECT_EQ(recordings_held(second.pid), std::vector<std::string>());
  EXPECT_EQ(end_background(&second, SIGTERM), 0);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(lines_about_failures(out()), std::vector<std::string>());
  EXPECT_EQ(lines_about_failures(read_text(second.out_path)), std::vector<std::string>());
  EXPECT_EQ(err() + read_text(second.err_path), "");
}

// A folder above the watched one renamed: its path leads elsewhere now, so
// it is said to be gone, and a recording made in a new folder at the old
// path is neither touched nor named, whatever is written in the folder
// moved away. The other folder is still watched.
TEST_F(LinuxWatchTest, ParentRenamedIsSaidAndNothingElseIsTouched) {
  fs::create_directories(root_ / "P" / "pfx" / "SaveGame");
  fs::create_directories(root_ / "other");
  start({"--watch", "P/pfx/SaveGame", "other"});
  fs::rename(root_ / "P", root_ / "P2");
  std::string gone = "mg1repair: \"" + shown(root_ / "P" / "pfx" / "SaveGame") +
                     "\" was removed or moved away: no longer watching it\n";
  EXPECT_TRUE(eventually([&] { return err() == gone; }, 10)) << err();
  fs::create_directories(root_ / "P" / "pfx" / "SaveGame");
  write_bytes(root_ / "P" / "pfx" / "SaveGame" / "x.mg1", kBroken);
  write_bytes(root_ / "P2" / "pfx" / "SaveGame" / "x.mg1", kBroken);
  write_bytes(root_ / "other" / "y.mg1", kBroken);
  EXPECT_TRUE(becomes(root_ / "other" / "y.mg1", kRepaired));
  sleep_ms(300);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(read_bytes(root_ / "P" / "pfx" / "SaveGame" / "x.mg1"), kBroken);
  EXPECT_EQ(out(), "watching " + shown(root_ / "P" / "pfx" / "SaveGame") + "\nwatching " +
                       shown(root_ / "other") + "\n" + shown(root_ / "other" / "y.mg1") +
                       " =>  repaired\n");
  EXPECT_EQ(err(), gone);
}

// An entry that nobody holds open arrives without any close: a link to a
// recording, a hard link. It is looked at as it appears.
class LinuxWatchLinkTest : public LinuxWatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LinuxWatchLinkTest, LinkBroughtInIsRepaired) {
  fs::create_directories(root_ / "outside");
  write_bytes(root_ / "outside" / "a.mg1", kBroken);
  start({"--watch", "saves"});
  if (GetParam())
    fs::create_symlink("../outside/a.mg1", saves_ / "a.mg1");
  else
    fs::create_hard_link(root_ / "outside" / "a.mg1", saves_ / "a.mg1");
  EXPECT_TRUE(eventually([&] { return read_bytes(root_ / "outside" / "a.mg1") == kRepaired; }, 5));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), "watching " + shown(saves_) + "\na.mg1 =>  repaired\n");
}

INSTANTIATE_TEST_SUITE_P(Links, LinuxWatchLinkTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "symbolic" : "hard");
                         });

// A writer that opens, appends a piece and closes, ten times: the file has
// no marker until its last pieces, which is no reason to call it invalid.
// One that stays without a marker is said once, after a quiet moment.
TEST_F(WatchTest, FileWrittenPieceByPieceIsNoScanError) {
  start({"--watch", "saves"});
  const Bytes no_marker = make_recording(4000, 0, {});
  for (int piece = 0; piece < 10; ++piece) {
    for (const auto& file : {std::make_pair("pieces.mg1", &kBroken), std::make_pair("none.mg1", &no_marker)}) {
      std::ofstream out(saves_ / file.first, std::ios::binary | std::ios::app);
      out.write(reinterpret_cast<const char*>(file.second->data()) + piece * 400, 400);
    }
    sleep_ms(100);
  }
  EXPECT_TRUE(becomes(saves_ / "pieces.mg1", kRepaired));
  EXPECT_TRUE(eventually([&] { return out().find("none.mg1 =>  scan error") != std::string::npos; }, 20));
  sleep_ms(3000);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), lines("watching " + shown(saves_) + "\npieces.mg1 =>  repaired\nnone.mg1 =>  scan error\n"));
  EXPECT_EQ(read_bytes(saves_ / "none.mg1"), no_marker);
}

// Output into a pipe whose reader has gone (`| head -1`): the watcher goes
// on repairing, and at its stop says the output was lost, with status 2.
TEST_F(LinuxWatchTest, ClosedOutputPipeDoesNotEndIt) {
  int out_fd = -1;
  run_ = start_with_output_pipe(program_command(), {"--watch", "saves"}, root_.string(),
                                (root_ / "err").string(), &out_fd);
  ASSERT_GE(out_fd, 0);
  char first[64];
  ASSERT_GT(::read(out_fd, first, sizeof first), 0);
  ::close(out_fd);
  write_bytes(saves_ / "after.mg1", kBroken);
  EXPECT_TRUE(becomes(saves_ / "after.mg1", kRepaired));
  write_bytes(saves_ / "later.mg1", kBroken);
  EXPECT_TRUE(becomes(saves_ / "later.mg1", kRepaired));
  EXPECT_EQ(stop(), 2);
  EXPECT_EQ(err(), "mg1repair: write error: Broken pipe\n");
}

// Closes of a recording still held by a reader at its writer's close are
// reported by a watch on the file; with the system's watches used up (the
// limit set in a user namespace of the test's own), such files are looked
// at again on a timer instead, and the limit is said once.
TEST_F(LinuxWatchTest, WatchesUsedUpWhileRunningLeaveNoFileBroken) {
  if (std::system("unshare -Ur true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
  std::string script = "echo 2 > /proc/sys/user/max_inotify_watches && exec \"$0\" --watch saves";
  run_ = start_in_background({"unshare", "-Ur", "sh", "-c", script, program_command().back()}, {},
                             root_.string(), (root_ / "out").string(), (root_ / "err").string());
  ASSERT_TRUE(eventually([&] { return out().find("watching") != std::string::npos; })) << err();
  std::vector<int> readers;
  for (const char* name : {"a.mg1", "b.mg1", "c.mg1"}) {
    readers.push_back(::open((saves_ / name).c_str(), O_RDONLY | O_CREAT, 0644));
    write_bytes(saves_ / name, kBroken);
  }
  sleep_ms(1500);
  for (const char* name : {"a.mg1", "b.mg1", "c.mg1"})
    EXPECT_EQ(read_bytes(saves_ / name), kBroken) << name << " written while a reader had it open";
  for (int reader : readers) ::close(reader);
  for (const char* name : {"a.mg1", "b.mg1", "c.mg1"}) EXPECT_TRUE(becomes(saves_ / name, kRepaired)) << name;
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(err(),
            "mg1repair: the system's inotify watches are used up (raise fs.inotify.max_user_watches): "
            "recordings still open elsewhere are looked at again every 2 seconds\n");
}

// The program run as another account (nobody): only possible as root here.
std::vector<std::string> as_nobody(const std::vector<std::string>& command) {
  std::vector<std::string> all = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  all.insert(all.end(), command.begin(), command.end());
  return all;
}

bool can_switch_accounts() {
  return ::geteuid() == 0 && std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true") == 0;
}

// A recording the watcher may write but does not own: the system grants no
// lease on it, so whether its owner still has it open cannot be told. It
// is written only once it has been left alone a while after its close,
// never while its owner holds it.
TEST_F(LinuxWatchTest, OtherAccountsRecordingWaitsForQuiet) {
  if (!can_switch_accounts()) GTEST_SKIP() << "needs root and setpriv";
  fs::permissions(saves_, fs::perms::all);
  write_bytes(root_ / "source", kBroken);
  run_ = start_in_background(as_nobody(program_command()), {"--watch", "saves"}, root_.string(),
                             (root_ / "out").string(), (root_ / "err").string());
  ASSERT_TRUE(eventually([&] { return out().find("watching") != std::string::npos; })) << err();
  // Its owner, another account, writes it and keeps it open a while, less
  // than the quiet time.
  std::string owner_script = "umask 0; exec 3>saves/o.mg1; cat source >&3; echo written; sleep 2.6; exec 3>&-";
  BackgroundRun owner = start_in_background(
      {"setpriv", "--reuid=65533", "--regid=65533", "--clear-groups", "sh", "-c", owner_script}, {},
      root_.string(), (root_ / "owner.out").string(), (root_ / "owner.err").string());
  ASSERT_TRUE(eventually([&] { return read_text(owner.out_path) == "written\n"; })) << read_text(owner.err_path);
  sleep_ms(2400);
  EXPECT_EQ(read_bytes(saves_ / "o.mg1"), kBroken) << "written while its owner had it open";
  EXPECT_EQ(end_background(&owner, 0), 0);
  EXPECT_TRUE(becomes(saves_ / "o.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), "watching " + shown(saves_) + "\no.mg1 =>  repaired\n");
}

// A waiting file whose folder cannot be entered any more: its looks go on
// less and less often, never in a loop, and once the folder can be entered
// again it is repaired.
TEST_F(LinuxWatchTest, FolderThatCannotBeEnteredCostsNothing) {
  if (!can_switch_accounts()) GTEST_SKIP() << "needs root and setpriv";
  ASSERT_EQ(::chown(saves_.c_str(), 65534, 65534), 0);
  run_ = start_in_background(as_nobody(program_command()), {"--watch", "saves"}, root_.string(),
                             (root_ / "out").string(), (root_ / "err").string());
  ASSERT_TRUE(eventually([&] { return out().find("watching") != std::string::npos; })) << err();
  int reader = ::open((saves_ / "w.mg1").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::chown((saves_ / "w.mg1").c_str(), 65534, 65534), 0);
  write_bytes(saves_ / "w.mg1", kBroken);
  sleep_ms(300);
  fs::permissions(saves_, fs::perms::none);
  ::close(reader);
  sleep_ms(1500);
  long before = cpu_ticks(run_.pid);
  sleep_ms(3000);
  EXPECT_LE(cpu_ticks(run_.pid) - before, 1);
  fs::permissions(saves_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  EXPECT_TRUE(becomes(saves_ / "w.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), "watching " + shown(saves_) + "\nw.mg1 =>  repaired\n");
}

// A file that waits costs nothing while it waits: the look's own close,
// which the file's watch reports too, is not taken for another's.
TEST_F(LinuxWatchTest, FileThatWaitsCostsNothing) {
  start({"--watch", "saves"});
  int reader = ::open((saves_ / "w.mg1").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(reader, 0);
  write_bytes(saves_ / "w.mg1", kBroken);
  sleep_ms(1500);
  long before = cpu_ticks(run_.pid);
  sleep_ms(2000);
  EXPECT_LE(cpu_ticks(run_.pid) - before, 1);
  ::close(reader);
  EXPECT_TRUE(becomes(saves_ / "w.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
}

// Where the session has a bus, what cannot be mended is also shown as a
// desktop notice (asked of the Notifications service, here of a private
// bus whose calls are watched); with no bus, nothing is tried and nothing
// fails.
class LinuxWatchNoticeTest : public LinuxWatchTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LinuxWatchNoticeTest, WhatCannotBeMendedIsShownWhereADesktopIs) {
  if (std::system("dbus-run-session --version >/dev/null 2>&1") != 0 ||
      std::system("dbus-monitor --help >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dbus-run-session and dbus-monitor are not installed";
  const bool bus = GetParam();
  write_bytes(saves_ / "bad.mg1", make_recording(1000, 0, {}));
  fs::last_write_time(saves_ / "bad.mg1", fs::file_time_type::clock::now() - std::chrono::hours(1));
  std::string script =
      "dbus-monitor --session \"type='method_call',interface='org.freedesktop.Notifications'\" "
      ">monitor 2>&1 & m=$!; sleep 1; "
      + std::string(bus ? "" : "unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR; ") +
      "\"$0\" --watch saves >out 2>err & w=$!; sleep 2; kill $w; wait $w; echo $? >status; "
      "sleep 1; kill $m";
  ProgramRun run = run_process({"dbus-run-session", "--", "sh", "-c", script, program_command().back()},
                               {}, root_.string(), "", {"XDG_RUNTIME_DIR="});
  EXPECT_EQ(read_text((root_ / "status").string()), "0\n") << run.err;
  EXPECT_EQ(read_text((root_ / "out").string()), "watching " + shown(saves_) + "\nbad.mg1 =>  scan error\n");
  EXPECT_EQ(read_text((root_ / "err").string()), "");
  std::string monitor = read_text((root_ / "monitor").string());
  EXPECT_EQ(monitor.find("bad.mg1 => scan error") != std::string::npos, bus) << monitor;
}

INSTANTIATE_TEST_SUITE_P(Buses, LinuxWatchNoticeTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "session_bus" : "no_bus");
                         });

// Two names of one file wait for the same reader: one of them removed and
// let go, the other still sees the reader's close, however late it comes.
TEST_F(LinuxWatchTest, HardLinksThatWaitEachSeeTheClose) {
  start({"--watch", "saves"});
  int first = ::open((saves_ / "a.mg1").c_str(), O_RDONLY | O_CREAT, 0644);
  int second = ::open((saves_ / "a.mg1").c_str(), O_RDONLY);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  fs::create_hard_link(saves_ / "a.mg1", saves_ / "b.mg1");
  write_bytes(saves_ / "a.mg1", kBroken);
  sleep_ms(300);
  fs::remove(saves_ / "a.mg1");
  ::close(first);
  sleep_ms(1500);
  EXPECT_EQ(read_bytes(saves_ / "b.mg1"), kBroken) << "written while a reader had it open";
  ::close(second);
  EXPECT_TRUE(becomes(saves_ / "b.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), "watching " + shown(saves_) + "\nb.mg1 =>  repaired\n");
}

// The same folder named twice, by two paths, is watched once.
TEST_F(WatchTest, FolderNamedTwiceIsWatchedOnce) {
  start({"--watch", "saves", "./saves"});
  put(saves_ / "a.mg1", kBroken);
  EXPECT_TRUE(becomes(saves_ / "a.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), lines("watching " + shown(saves_) + "\na.mg1 =>  repaired\n"));
}

// Ctrl-C ends it between files with status 0 (under Wine, SIGINT is the
// console's Ctrl-C).
TEST_F(WatchTest, CtrlCEndsItWithZero) {
  start({"--watch", "saves"});
  EXPECT_EQ(end_background(&run_, SIGINT), 0);
  EXPECT_EQ(err(), "");
}

// Everything the program has written to `fd` until it closes its end,
// for at most `timeout_seconds`.
std::string read_to_end(int fd, int timeout_seconds = 60) {
  std::string text;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// A stop that comes while the first pass is still going ends it between two
// files, with status 0; each file is then either repaired whole or as it
// was. The pass is held in the middle for certain: its output goes into a
// pipe of one page that the test leaves unread, so the program waits in
// its write while the stop is sent. Under Wine the stop (SIGINT, the
// console's Ctrl-C) reaches the program on a thread of its own a moment
// later, so there the pipe stays full a while longer.
TEST_F(WatchTest, StopDuringTheFirstPassEndsItBetweenFiles) {
  const int count = 4000;
  const Bytes broken = make_recording(1000, 0, {300});
  const Bytes repaired = with_field(broken, 300);
  auto name = [](int i) {
    char text[32];
    std::snprintf(text, sizeof text, "b%05d.mg1", i);
    return std::string(text);
  };
  for (int i = 0; i < count; ++i) write_bytes(saves_ / name(i), broken);
  int out_fd = -1;
  run_ = start_with_output_pipe(program_command(), {"--watch", "saves"}, root_.string(),
                                (root_ / "err").string(), &out_fd);
  ASSERT_GE(out_fd, 0);
  std::string text;
  while (text.find(" repaired") == std::string::npos) {
    char buffer[256];
    ssize_t n = ::read(out_fd, buffer, sizeof buffer);
    ASSERT_GT(n, 0) << text << err();
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::kill(run_.pid, testing_windows_build() ? SIGINT : SIGTERM);
  if (testing_windows_build()) sleep_ms(2000);
  text += read_to_end(out_fd);
  ::close(out_fd);
  EXPECT_EQ(end_background(&run_, 0), 0);
  EXPECT_EQ(err(), "");
  std::vector<std::string> said = output_lines(text);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said[0], "watching " + shown(saves_));
  int lines_repaired = 0;
  for (std::size_t i = 1; i < said.size(); ++i) {
    std::string file = said[i].substr(0, said[i].find(" =>"));
    EXPECT_EQ(said[i], file + " =>  repaired");
    EXPECT_EQ(read_bytes(saves_ / file), repaired) << file;
    ++lines_repaired;
  }
  int files_repaired = 0;
  for (int i = 0; i < count; ++i) {
    Bytes now = read_bytes(saves_ / name(i));
    EXPECT_TRUE(now == broken || now == repaired) << name(i) << " half written";
    files_repaired += now == repaired;
  }
  EXPECT_EQ(files_repaired, lines_repaired) << "every repair said, and only those";
  EXPECT_LT(files_repaired, count) << "the stop did not end the pass";
}

// SIGTERM (a service manager) and SIGHUP (the terminal gone) too.
class LinuxWatchStopTest : public LinuxWatchTest, public ::testing::WithParamInterface<int> {};

TEST_P(LinuxWatchStopTest, SignalEndsItWithZero) {
  start({"--watch", "saves"});
  EXPECT_EQ(end_background(&run_, GetParam()), 0);
  EXPECT_EQ(err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, LinuxWatchStopTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

// A signal that the parent set to be ignored (nohup) stays ignored.
TEST_F(LinuxWatchTest, IgnoredHangUpStaysIgnored) {
  std::vector<std::string> command = {"nohup"};
  for (const std::string& part : program_command()) command.push_back(part);
  run_ = start_in_background(command, {"--watch", "saves"}, root_.string(),
                             (root_ / "out").string(), (root_ / "err").string());
  ASSERT_TRUE(eventually([&] { return out().find("watching") != std::string::npos; }));
  kill(run_.pid, SIGHUP);
  write_bytes(saves_ / "a.mg1", kBroken);
  EXPECT_TRUE(becomes(saves_ / "a.mg1", kRepaired)) << "still watching after SIGHUP";
  EXPECT_EQ(end_background(&run_, SIGTERM), 0);
}

// Idle means idle: no timer and no polling while nothing happens.
TEST_F(LinuxWatchTest, IdleUsesNoProcessorTime) {
  write_bytes(saves_ / "a.mg1", kBroken);
  start({"--watch", "saves"});
  ASSERT_TRUE(becomes(saves_ / "a.mg1", kRepaired));
  sleep_ms(200);
  long before = cpu_ticks(run_.pid);
  sleep_ms(3000);
  EXPECT_EQ(cpu_ticks(run_.pid), before);
  EXPECT_EQ(stop(), 0);
}

// A folder removed or moved away is said, the others are still watched,
// and with none left the program ends with 2. (Under Wine a watched
// folder's own notifications say nothing of it: the .exe learns it from
// the folder that holds it.)
TEST_F(WatchTest, FoldersThatGoAway) {
  fs::create_directories(root_ / "a");
  fs::create_directories(root_ / "b");
  fs::create_directories(root_ / "c");
  start({"--watch", "a", "b", "c"});
  fs::rename(root_ / "a", root_ / "a-moved");
  ASSERT_TRUE(eventually([&] { return err().find("a\" was removed") != std::string::npos; })) << err();
  fs::remove_all(root_ / "b");
  ASSERT_TRUE(eventually([&] { return err().find("b\" was removed") != std::string::npos; })) << err();
  put(root_ / "c" / "r.mg1", kBroken);
  EXPECT_TRUE(becomes(root_ / "c" / "r.mg1", kRepaired));
  write_bytes(root_ / "a-moved" / "r.mg1", kBroken);
  fs::remove_all(root_ / "c");
  EXPECT_EQ(end_background(&run_, 0, 30), 2);
  EXPECT_EQ(read_bytes(root_ / "a-moved" / "r.mg1"), kBroken);
  auto gone = [&](const char* name) {
    return "mg1repair: \"" + shown(root_ / name) + "\" was removed or moved away: no longer watching it\n";
  };
  EXPECT_EQ(out(), lines("watching " + shown(root_ / "a") + "\nwatching " + shown(root_ / "b") +
                         "\nwatching " + shown(root_ / "c") + "\n" + shown(root_ / "c" / "r.mg1") +
                         " =>  repaired\n"));
  EXPECT_EQ(err(), lines(gone("a") + gone("b") + gone("c")));
}

// What cannot be watched is said at once, with status 2.
struct StartCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;
};

class WatchStartTest : public WatchTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(WatchStartTest, CannotStartSaysWhyWithTwo) {
  write_bytes(root_ / "file.mg1", kBroken);
  // No installation of the game anywhere.
  fs::create_directories(root_ / "home");
  ProgramRun run = run_program(GetParam().args, root_.string(), "",
                               {"HOME=" + (root_ / "home").string(),
                                "WINEPREFIX=" + (root_ / "no-prefix").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind(lines(GetParam().error), 0), 0u) << run.err;
  EXPECT_EQ(read_bytes(root_ / "file.mg1"), kBroken);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchStartTest,
    ::testing::Values(
        StartCase{"missing_folder", {"--watch", "saves", "nope"}, "mg1repair: cannot open folder \"nope\": "},
        StartCase{"file", {"--watch", "file.mg1"}, "mg1repair: cannot open folder \"file.mg1\": "}),
    CaseName());

// Out of inotify watches or instances: the message names the setting. The
// limits are set in a user namespace of the test's own.
class LinuxWatchLimitTest : public LinuxWatchTest,
                       public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(LinuxWatchLimitTest, LimitIsNamed) {
  if (std::system("unshare -Ur true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no user namespaces here";
  std::string script = std::string("echo 0 > /proc/sys/user/max_inotify_") + GetParam().first +
                       " && exec \"$0\" --watch saves";
  ProgramRun run = run_process({"unshare", "-Ur", "sh", "-c", script, program_command().back()}, {},
                               root_.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find(GetParam().second), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Limits, LinuxWatchLimitTest,
                         ::testing::Values(std::make_pair("watches", "fs.inotify.max_user_watches"),
                                           std::make_pair("instances", "fs.inotify.max_user_instances")),
                         [](const auto& p) { return std::string(p.param.first); });

// Ctrl-C in a real terminal: status 0 and the terminal as it was.
TEST_F(LinuxWatchTest, CtrlCInATerminal) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::string socket = (root_ / "tmux.sock").string();
  auto tmux = [&](const std::string& args) { return tmux_command(socket, args); };
  auto pane = [&] { return tmux_pane(socket, "w"); };
  ASSERT_EQ(tmux("new-session -d -s w -x 120 -y 40 -c '" + root_.string() +
                 "' -e 'PS1=$ ' 'bash --norc --noprofile -i'"),
            0);
  tmux("send-keys -t w 'stty -g > before' Enter");
  tmux("send-keys -t w '" + program_command().back() + " --watch saves' Enter");
  EXPECT_TRUE(eventually([&] { return pane().find("Ctrl-C to stop") != std::string::npos; }, 30))
      << pane();
  tmux("send-keys -t w C-c");
  tmux("send-keys -t w 'echo EXIT=$?; stty -g > after' Enter");
  EXPECT_TRUE(eventually([&] { return pane().find("EXIT=0") != std::string::npos; }, 30)) << pane();
  EXPECT_TRUE(eventually([&] { return !read_text((root_ / "after").string()).empty(); }, 30));
  EXPECT_EQ(read_text((root_ / "after").string()), read_text((root_ / "before").string()));
  tmux("kill-server");
}

}  // namespace

// Watching many folders at once, two watchers on one folder, and what only
// the Windows build's own system calls can get wrong: renames inside the
// folder, the console's stop handler, the handles the read-ahead opens.
namespace {

using WindowsWatchTest = WindowsOnly<WatchTest>;

// More folders than one wait of Windows' can take (64 handles, two a
// folder): a recording moved into the last one named is repaired too.
TEST_F(WatchTest, FortyFoldersAreAllWatched) {
  std::vector<std::string> args = {"--watch"};
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d", i);
    fs::create_directories(root_ / name);
    args.push_back(name);
    expected += "watching " + shown(root_ / name) + "\n";
  }
  start(args);
  ASSERT_TRUE(eventually([&] { return out() == lines(expected); })) << out();
  write_bytes(root_ / "moving", kBroken);
  fs::rename(root_ / "moving", root_ / "f39" / "last.mg1");
  EXPECT_TRUE(becomes(root_ / "f39" / "last.mg1", kRepaired));
  write_bytes(root_ / "moving", kBroken);
  fs::rename(root_ / "moving", root_ / "f00" / "first.mg1");
  EXPECT_TRUE(becomes(root_ / "f00" / "first.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), lines(expected + shown(root_ / "f39" / "last.mg1") + " =>  repaired\n" +
                         shown(root_ / "f00" / "first.mg1") + " =>  repaired\n"));
  EXPECT_EQ(err(), "");
}

// Two watchers on one folder, as a player's log-on shortcut and a second
// console would run them: each holds a file for a moment while it checks
// or repairs it, which the other must neither report as a failure nor
// repair a second time. Every recording is repaired, and said so once,
// by one of them.
TEST_F(WindowsWatchTest, TwoWatchersOnOneFolderSayOnlyWhatIsTrue) {
  const int slow = 40, storm = 1000;
  start({"--watch", "saves"});
  BackgroundRun second = start_in_background(program_command(), {"--watch", "saves"},
                                             root_.string(), (root_ / "out2").string(),
                                             (root_ / "err2").string());
  auto out2 = [&] { return read_text(second.out_path); };
  ASSERT_TRUE(eventually([&] { return out2().find("watching") != std::string::npos; }));
  std::vector<std::string> names;
  for (int i = 0; i < slow + storm; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i < slow ? "a%02d.mg1" : "s%05d.mg1", i);
    names.push_back(name);
    put(saves_ / name, kBroken);
    if (i < slow) sleep_ms(50);
  }
  auto said = [&] {
    std::vector<std::string> all = output_lines(out());
    std::vector<std::string> other = output_lines(out2());
    all.insert(all.end(), other.begin() + std::min<std::size_t>(1, other.size()), other.end());
    return all;
  };
  EXPECT_TRUE(eventually([&] { return static_cast<int>(said().size()) >= 1 + slow + storm; }))
      << said().size();
  // A file one of them found held waits 2 seconds before its next look.
  sleep_ms(3000);
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(end_background(&second, SIGINT), 0);
  std::vector<std::string> all = said();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0], "watching " + shown(saves_));
  // Each recording's line once, and nothing else.
  std::map<std::string, int> times;
  for (const std::string& name : names) times[name + " =>  repaired"] = 0;
  std::string surprises;
  for (std::size_t i = 1; i < all.size(); ++i) {
    auto it = times.find(all[i]);
    if (it == times.end() || ++it->second > 1) surprises += all[i] + "\n";
  }
  for (const auto& entry : times)
    if (entry.second == 0) surprises += "(missing) " + entry.first + "\n";
  EXPECT_EQ(surprises, "");
  int wrong = 0;
  for (const std::string& name : names) wrong += read_bytes(saves_ / name) != kRepaired;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(err() + read_text(second.err_path), "");
}

// A recording given its name inside the folder (the game's own x.tmp ->
// x.mg1, or a player's rename), by a Wine process and from Linux.
TEST_F(WindowsWatchTest, RecordingRenamedInsideTheFolderIsRepaired) {
  start({"--watch", "saves"});
  put(saves_ / "by-linux.tmp", kBroken);
  put(saves_ / "by-wine.tmp", kBroken);
  sleep_ms(500);
  fs::rename(saves_ / "by-linux.tmp", saves_ / "by-linux.mg1");
  EXPECT_TRUE(becomes(saves_ / "by-linux.mg1", kRepaired));
  ProgramRun rename = run_process({MG1_WINE_RUN, "cmd", "/c", "move", "saves\\by-wine.tmp",
                                   "saves\\by-wine.mg1"},
                                  {}, root_.string());
  ASSERT_EQ(rename.status, 0) << rename.out << rename.err;
  EXPECT_TRUE(becomes(saves_ / "by-wine.mg1", kRepaired));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), lines("watching " + shown(saves_) +
                         "\nby-linux.mg1 =>  repaired\nby-wine.mg1 =>  repaired\n"));
}

// Whether any process has `path` open, as /proc shows it (a Wine program's
// open files too, through Wine's own descriptors).
bool open_anywhere(const fs::path& path) {
  std::error_code error;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", error)) {
      if (fs::read_symlink(fd.path(), error) == path) return true;
    }
  }
  return false;
}

// A stop that comes while a long repair is under way (the scan of a
// 1 GiB recording takes seconds under Wine) ends watch mode after that
// file, repaired and said. The console's handler must say that it has
// handled Ctrl-C: else Windows ends the process at once, in the middle of
// the file (Wine with status 0).
TEST_F(WindowsWatchTest, StopDuringALongRepairEndsItAfterThatFile) {
  const std::uint64_t size = 1ull << 30, marker = 3ull << 28;
  write_sparse_recording(saves_ / "long.mg1", size, marker);
  start({"--watch", "saves"}, {"MG1_READ_AHEAD=off"});
  ASSERT_TRUE(eventually([&] { return open_anywhere(saves_ / "long.mg1"); }));
  EXPECT_EQ(stop(), 0);
  EXPECT_EQ(out(), lines("watching " + shown(saves_) + "\nlong.mg1 =>  repaired\n"));
  EXPECT_EQ(err(), "");
  std::ifstream f(saves_ / "long.mg1", std::ios::binary);
  unsigned char field[4];
  f.read(reinterpret_cast<char*>(field), 4);
  EXPECT_EQ(Bytes(field, field + 4), (Bytes{0x00, 0x00, 0x00, 0x30}));
}

// The handles the read-ahead opens are closed: counted by Windows' own list
// of handles after a pass over thousands of recordings, against the same
// program watching an empty folder. (A copy of the program under a name of
// this test's own, so that the count finds it alone.)
TEST_F(WindowsWatchTest, ReadAheadLeavesNoHandleOpen) {
  if (!fs::exists(windows_tool("handle_count.exe"))) GTEST_SKIP() << "handle_count.exe is not built";
  const std::string copy = "mg1watch-" + std::to_string(::getpid()) + ".exe";
  fs::copy_file(MG1_WINDOWS_EXE, root_ / copy);
  auto count_handles = [&] {
    ProgramRun count = run_process({MG1_WINE_RUN, windows_tool("handle_count.exe").string()},
                                   {copy}, root_.string());
    EXPECT_EQ(count.status, 0) << count.err;
    return std::atol(count.out.c_str());
  };
  // The read-ahead's threads end just after the pass's last line: counted
  // until the count comes down to `most` (-1: once), for a while.
  auto handles_after_a_pass = [&](const fs::path& folder, int files, long most) {
    run_ = start_in_background({MG1_WINE_RUN, (root_ / copy).string()},
                               {"--watch", folder.string()}, root_.string(),
                               (root_ / "out").string(), (root_ / "err").string(),
                               {"MG1_READ_AHEAD=always"});
    EXPECT_TRUE(eventually([&] {
      std::string text = out();
      return static_cast<int>(std::count(text.begin(), text.end(), '\n')) == 1 + files;
    })) << out() << err();
    long handles = count_handles();
    if (most >= 0) eventually([&] { return (handles = count_handles()) <= most; }, 10);
    EXPECT_EQ(stop(), 0);
    return handles;
  };
  const int files = 3000;
  const Bytes broken = make_recording(1000, 0, {300});
  fs::create_directories(root_ / "empty");
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "b%05d.mg1", i);
    write_bytes(saves_ / name, broken);
  }
  long idle = handles_after_a_pass(root_ / "empty", 0, -1);
  ASSERT_GT(idle, 0);
  long after = handles_after_a_pass(saves_, files, idle + 20);
  EXPECT_LE(after, idle + 20) << idle << " handles watching an empty folder, " << after
                              << " after a pass over " << files << " recordings";
}

}  // namespace
