// The built program in batch mode on real folders: exact output bytes, exit
// status and the files' bytes afterwards. Runs the Linux build, or the
// Windows build through Wine when MG1_PROGRAM names the .exe.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST_F(ProgramTest, BatchRepairsMixedFolder) {
  fs::path recs = root_ / "recs";
  fs::create_directories(recs / "x.mg1");
  Bytes sound = make_recording(1000, 500, {500});
  Bytes broken = make_recording(1000, 0, {300});
  Bytes no_marker = make_recording(1000, 0, {});
  write_bytes(recs / "a.mg1", sound);
  write_bytes(recs / "b.mg1", broken);
  write_bytes(recs / "c.mg1", no_marker);
  write_bytes(recs / "D.MG1", broken);
  write_bytes(recs / "x.mg2", broken);
  write_bytes(recs / "notes.txt", broken);
  // Recordings where the program starts must not be touched.
  write_bytes(root_ / "start.mg1", broken);

  ProgramRun run = run_program({"recs"}, root_.string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  std::string posix_order =
      "D.MG1 =>  repaired\n"
      "a.mg1 =>  OK\n"
      "b.mg1 =>  repaired\n"
      "c.mg1 =>  scan error\n"
      "x.mg1 =>  cannot open file\n";
  // NTFS and Wine list case-insensitively.
  std::string windows_order =
      "a.mg1 =>  OK\n"
      "b.mg1 =>  repaired\n"
      "c.mg1 =>  scan error\n"
      "D.MG1 =>  repaired\n"
      "x.mg1 =>  cannot open file\n";
  if (testing_windows_build()) {
    // Wine lists in the Unix directory's order; compare the set of lines.
    EXPECT_EQ(run.out.size(), lines(windows_order).size()) << run.out;
    std::istringstream got(run.out);
    for (std::string line; std::getline(got, line);)
      EXPECT_NE(lines(windows_order).find(line + "\n"), std::string::npos) << line;
  } else {
    EXPECT_EQ(run.out, posix_order);
  }
  Bytes repaired = with_field(broken, 300);
  EXPECT_EQ(read_bytes(recs / "a.mg1"), sound);
  EXPECT_EQ(read_bytes(recs / "b.mg1"), repaired);
  EXPECT_EQ(read_bytes(recs / "c.mg1"), no_marker);
  EXPECT_EQ(read_bytes(recs / "D.MG1"), repaired);
  EXPECT_EQ(read_bytes(recs / "x.mg2"), broken);
  EXPECT_EQ(read_bytes(recs / "notes.txt"), broken);
  EXPECT_EQ(read_bytes(root_ / "start.mg1"), broken);

  ProgramRun again = run_program({"recs"}, root_.string());
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find(lines("b.mg1 =>  OK\n")), std::string::npos);
  EXPECT_NE(again.out.find(lines("D.MG1 =>  OK\n")), std::string::npos);
}

TEST_F(ProgramTest, MissingFolderIsAnErrorAndTouchesNothing) {
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(root_ / "start.mg1", broken);
  ProgramRun run = run_program({"no such folder"}, root_.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("mg1repair: cannot open \"no such folder\": "), std::string::npos)
      << run.err;
  EXPECT_EQ(read_bytes(root_ / "start.mg1"), broken);
}

// A target that is not there, or is neither a folder nor a file: the
// message names it as given and says what it is.
TEST_F(ProgramTest, TargetsThatAreNotFilesOrFoldersAreNamedAsTheyAre) {
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(root_ / "start.mg1", broken);
  ASSERT_EQ(mkfifo((root_ / "x.mg1").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", root_ / "dev.mg1");
  ProgramRun run = run_program({"missing.mg1", "x.mg1", "dev.mg1"}, root_.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  const std::string not_found =
      testing_windows_build() ? "File not found" : "No such file or directory";
  EXPECT_EQ(run.err, lines("mg1repair: cannot open \"missing.mg1\": " + not_found + "\n"
                           "mg1repair: \"x.mg1\" is not a regular file\n"
                           "mg1repair: \"dev.mg1\" is not a regular file\n"));
  EXPECT_EQ(read_bytes(root_ / "start.mg1"), broken);
}

// A Windows named pipe, which Wine would even let the program enter as a
// folder.
TEST_F(WindowsProgramTest, NamedPipeIsNotAFolder) {
  fs::path program = std::getenv("MG1_PROGRAM");
  std::string windows_program = "Z:" + program.string();
  std::replace(windows_program.begin(), windows_program.end(), '/', '\\');
  const std::string pipe = "\\\\.\\pipe\\mg1-test-" + std::to_string(getpid()) + ".mg1";
  ProgramRun run = run_process(
      {MG1_WINE_RUN, (program.parent_path() / "tests" / "hold_file.exe").string()},
      {pipe, windows_program, pipe}, root_.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, lines("mg1repair: \"" + pipe + "\" is not a regular file\n"));
}

TEST_F(ProgramTest, SingleFileArgumentRepairsThatFile) {
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(root_ / "game.mg1", broken);
  write_bytes(root_ / "other.mg1", broken);
  ProgramRun run = run_program({"game.mg1"}, root_.string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, lines("game.mg1 =>  repaired\n"));
  EXPECT_EQ(read_bytes(root_ / "game.mg1"), with_field(broken, 300));
  EXPECT_EQ(read_bytes(root_ / "other.mg1"), broken);
}

TEST_F(ProgramTest, HelpAndVersion) {
  for (const char* arg : {"--help", "-h", "/?"}) {
    ProgramRun run = run_program({arg}, root_.string());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(lines("Usage: mg1repair [OPTION]... FOLDER|FILE...\n"), 0), 0u) << arg;
  }
  ProgramRun version = run_program({"--version"}, root_.string());
  EXPECT_EQ(version.out, lines("mg1repair 2.0.0\n"));
  // A folder that happens to be called --help is still reachable.
  fs::create_directories(root_ / "--help");
  write_bytes(root_ / "--help" / "a.mg1", make_recording(100, 0, {20}));
  ProgramRun folder = run_program({"./--help"}, root_.string());
  EXPECT_EQ(folder.out, lines("a.mg1 =>  repaired\n"));
}

TEST_F(LinuxProgramTest, NamesInAndOutsideTheLocaleEncoding) {
  fs::path recs = root_ / "recs";
  fs::create_directories(recs);
  Bytes broken = make_recording(100, 0, {20});
  write_bytes(recs / "caf\xe9.mg1", broken);          // Latin-1: not UTF-8
  write_bytes(recs / "p\xc3\xa4rty.mg1", broken);     // UTF-8 "pärty"
  ProgramRun run = run_program({"recs"}, root_.string(), "", {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(run.out, "caf?.mg1 =>  repaired\np\xc3\xa4rty.mg1 =>  repaired\n");
  EXPECT_EQ(read_bytes(recs / "caf\xe9.mg1"), with_field(broken, 20));
  EXPECT_EQ(read_bytes(recs / "p\xc3\xa4rty.mg1"), with_field(broken, 20));
}

TEST_F(LinuxProgramTest, FifoIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((root_ / "pipe.mg1").c_str(), 0600), 0);
  ProgramRun run = run_program({root_.string()}, root_.string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "pipe.mg1 =>  cannot open file\n");
}

// Links to devices and nowhere: refused, and nothing waits on them.
TEST_F(LinuxProgramTest, LinksToDevicesAndNowhere) {
  fs::create_symlink("/dev/zero", root_ / "a-zero.mg1");
  fs::create_symlink("/dev/urandom", root_ / "b-random.mg1");
  fs::create_symlink("/dev/null", root_ / "c-null.mg1");
  fs::create_symlink("missing.mg1", root_ / "d-dangling.mg1");
  fs::create_symlink("e-loop.mg1", root_ / "e-loop.mg1");
  ProgramRun run = run_program({root_.string()}, root_.string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "a-zero.mg1 =>  cannot open file\n"
            "b-random.mg1 =>  cannot open file\n"
            "c-null.mg1 =>  cannot open file\n"
            "d-dangling.mg1 =>  cannot open file\n"
            "e-loop.mg1 =>  cannot open file\n");
}

// A 3 GiB recording (sparse, so it costs no disk) whose marker sits at
// 2.5 GiB: repaired, with the same peak memory as a 1 MiB one.
TEST_F(ProgramTest, HugeFileRepairedInConstantMemory) {
  const std::uint64_t size = 3ull << 30, marker = 5ull << 29;
  write_sparse_recording(root_ / "huge.mg1", size, marker);
  fs::create_directories(root_ / "small");
  write_bytes(root_ / "small" / "small.mg1", make_recording(1 << 20, 0, {(1 << 20) - 8}, 0));

  ProgramRun small = run_program({"small"}, root_.string());
  EXPECT_EQ(small.out, lines("small.mg1 =>  repaired\n"));
  ProgramRun huge = run_program({"huge.mg1"}, root_.string());
  EXPECT_EQ(huge.out, lines("huge.mg1 =>  repaired\n"));
  EXPECT_EQ(fs::file_size(root_ / "huge.mg1"), size);
  std::ifstream f(root_ / "huge.mg1", std::ios::binary);
  unsigned char field[4];
  f.read(reinterpret_cast<char*>(field), 4);
  EXPECT_EQ(Bytes(field, field + 4), (Bytes{0x00, 0x00, 0x00, 0xA0}));
  if (!testing_windows_build()) {
    EXPECT_LE(huge.peak_memory_kb, small.peak_memory_kb + 1024)
        << "huge " << huge.peak_memory_kb << " KiB, small " << small.peak_memory_kb << " KiB";
  }
  std::cout << "peak memory: 1 MiB file " << small.peak_memory_kb << " KiB, 3 GiB file "
            << huge.peak_memory_kb << " KiB\n";
}

// The field holds 32 bits: a marker past 4 GiB - 1 cannot be pointed at.
TEST_F(ProgramTest, MarkerBeyondFieldRangeIsScanError) {
  const std::uint64_t marker = (4ull << 30) + 100;
  write_sparse_recording(root_ / "far.mg1", marker + 8, marker);
  ProgramRun run = run_program({"far.mg1"}, root_.string());
  EXPECT_EQ(run.out, lines("far.mg1 =>  scan error\n"));
  std::ifstream f(root_ / "far.mg1", std::ios::binary);
  unsigned char field[4];
  f.read(reinterpret_cast<char*>(field), 4);
  EXPECT_EQ(Bytes(field, field + 4), (Bytes{0, 0, 0, 0}));
}

// What players meet on Windows: the game still has the recording open.
TEST_F(WindowsProgramTest, RecordingHeldOpenByTheGameCannotBeWritten) {
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(root_ / "held.mg1", broken);
  write_bytes(root_ / "free.mg1", broken);
  fs::path program = std::getenv("MG1_PROGRAM");
  std::string windows_program = "Z:" + program.string();
  for (char& c : windows_program) {
    if (c == '/') c = '\\';
  }
  ProgramRun run = run_process(
      {MG1_WINE_RUN, (program.parent_path() / "tests" / "hold_file.exe").string()},
      {"held.mg1", windows_program, "."}, root_.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines("free.mg1 =>  repaired\nheld.mg1 =>  cannot write file\n"));
  EXPECT_EQ(read_bytes(root_ / "held.mg1"), broken);
  EXPECT_EQ(read_bytes(root_ / "free.mg1"), with_field(broken, 300));
}

// Redirected batch output is the ANSI code page's bytes, which the
// program's manifest makes UTF-8: every character arrives.
TEST_F(WindowsProgramTest, RedirectedOutputIsUtf8) {
  Bytes broken = make_recording(100, 0, {20});
  write_bytes(root_ / "\xe5\xb1\xb1.mg1", broken);  // U+5C71
  write_bytes(root_ / "p\xc3\xa4rty.mg1", broken);
  ProgramRun run = run_program({"."}, root_.string());
  EXPECT_NE(run.out.find("\xe5\xb1\xb1.mg1 =>  repaired\r\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("p\xc3\xa4rty.mg1 =>  repaired\r\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.size(), std::string("\xe5\xb1\xb1.mg1 =>  repaired\r\np\xc3\xa4rty.mg1 =>  repaired\r\n").size());
  EXPECT_EQ(read_bytes(root_ / "\xe5\xb1\xb1.mg1"), with_field(broken, 20));
}

// Names that only a Windows short (8.3) name would match to "*.mg1", as
// backups of recordings often are: never listed, never touched.
TEST_F(ProgramTest, NamesMatchedOnlyByTheirShortFormAreLeftAlone) {
  Bytes broken = make_recording(100, 0, {12});
  for (const char* name : {"x.mg1old", "y.mg1bak", "z.mg1.bak", "W.MG1", "v.mg1"})
    write_bytes(root_ / name, broken);
  ProgramRun run = run_program({"."}, root_.string());
  std::string out = run.out;
  std::sort(out.begin(), out.end());
  std::string expected = lines("W.MG1 =>  repaired\nv.mg1 =>  repaired\n");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(out, expected) << run.out;
  for (const char* name : {"x.mg1old", "y.mg1bak", "z.mg1.bak"})
    EXPECT_EQ(read_bytes(root_ / name), broken) << name;
  EXPECT_EQ(read_bytes(root_ / "W.MG1"), with_field(broken, 12));
  EXPECT_EQ(read_bytes(root_ / "v.mg1"), with_field(broken, 12));
}

// Under Wine in a terminal no window closes under the player: a batch run
// with its output in a file ends at once, and the file holds only the lines.
TEST_F(WindowsProgramTest, NoPauseUnderWineInATerminal) {
  if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  fs::create_directories(root_ / "recs");
  write_bytes(root_ / "recs" / "b.mg1", make_recording(1000, 0, {300}));
  // The prefix and its wineserver are made ready first, as scripts/wine-run
  // does; the program itself then runs under plain wine in the terminal.
  run_process({MG1_WINE_RUN}, {"cmd", "/c", "exit"}, root_.string());
  std::string prefix = std::getenv("MG1_WINEPREFIX");
  std::string socket = (root_ / "tmux.sock").string();
  auto tmux = [&](const std::string& args) { return tmux_command(socket, args); };
  ASSERT_EQ(tmux("new-session -d -s mg1 -x 120 -y 30 -c '" + root_.string() +
                 "' -e WINEDEBUG=-all -e 'WINEPREFIX=" + prefix + "' 'bash --norc --noprofile -i'"),
            0);
  tmux("send-keys -t mg1 'wine " + std::string(std::getenv("MG1_PROGRAM")) +
       " recs > out.txt; echo EXIT=$?' Enter");
  // The line the echo prints, not the command line that shows it.
  std::string pane;
  for (int i = 0; i < 300 && pane.find("\nEXIT=") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pane = tmux_pane(socket, "mg1");
  }
  tmux("kill-server");
  EXPECT_NE(pane.find("\nEXIT=0"), std::string::npos) << "waited for a key:\n" << pane;
  std::ifstream out(root_ / "out.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(out), {}), "b.mg1 =>  repaired\r\n");
}

// The two builds on copies of one folder: the same lines (CR LF aside, in the
// order each lists them) and the same bytes afterwards.
TEST_F(WindowsProgramTest, WindowsBuildMatchesLinuxBuild) {
  Bytes broken = make_recording(5000, 0, {4000});
  Bytes wrong = make_recording(80000, 77, {66000, 70000});
  Bytes sound = make_recording(3000, 900, {900, 100});
  Bytes bad = make_recording(3000, 0, {});
  for (const char* side : {"linux", "windows"}) {
    fs::path folder = root_ / side;
    fs::create_directories(folder / "sub.mg1");
    write_bytes(folder / "broken.mg1", broken);
    write_bytes(folder / "Wrong.MG1", wrong);
    write_bytes(folder / "sound.mg1", sound);
    write_bytes(folder / "bad.mg1", bad);
    write_bytes(folder / "tiny.mg1", Bytes{1, 2});
    write_bytes(folder / "other.mg2", broken);
  }
  ProgramRun linux_run = run_process({MG1_NATIVE_PROGRAM}, {"linux"}, root_.string());
  ProgramRun windows_run = run_program({"windows"}, root_.string());
  auto sorted_lines = [](const std::string& text) {
    std::vector<std::string> out = output_lines(text);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(sorted_lines(windows_run.out), sorted_lines(linux_run.out));
  EXPECT_EQ(std::count(windows_run.out.begin(), windows_run.out.end(), '\r'), 6);
  EXPECT_EQ(std::count(windows_run.out.begin(), windows_run.out.end(), '\n'), 6);
  for (const char* name : {"broken.mg1", "Wrong.MG1", "sound.mg1", "bad.mg1", "tiny.mg1", "other.mg2"})
    EXPECT_EQ(read_bytes(root_ / "windows" / name), read_bytes(root_ / "linux" / name)) << name;
  EXPECT_EQ(read_bytes(root_ / "linux" / "Wrong.MG1"), with_field(wrong, 66000));
}

// scripts/wine-run passes a stop on to the program and leaves it the time
// it takes to end: the stop starts no clock that kills it (status 137). A
// stand-in for Wine on PATH takes 6 seconds to end after SIGINT.
TEST_F(LinuxProgramTest, WineRunLeavesAStoppedProgramTheTimeItTakes) {
  fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  auto script = [&](const char* name, const std::string& text) {
    std::ofstream(bin / name) << "#!/bin/sh\n" << text;
    fs::permissions(bin / name, fs::perms::owner_all);
  };
  script("wineserver", "exit 1\n");
  script("wine", "trap 'sleep 6; exit 0' INT\necho started\nwhile :; do sleep 1; done\n");
  const char* path = std::getenv("PATH");
  BackgroundRun run = start_in_background(
      {MG1_WINE_RUN, "program.exe"}, {}, root_.string(), (root_ / "out").string(),
      (root_ / "err").string(),
      {"PATH=" + bin.string() + ":" + (path != nullptr ? path : ""),
       "MG1_WINEPREFIX=" + (root_ / "prefix").string()});
  ASSERT_TRUE(eventually([&] { return read_text(run.out_path) == "started\n"; }, 30))
      << read_text(run.err_path);
  EXPECT_EQ(end_background(&run, SIGINT, 30), 0);
}

}  // namespace
