// Whatever a user hands the built program, nothing but the 4-byte field of
// a real recording changes: files that are not recordings, recordings
// another program holds open, names that would take over a terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// A file named on the command line whose name is not a recording's: refused
// before anything is opened, whatever it holds.
TEST_F(ProgramTest, FileThatIsNotARecordingIsNeverChanged) {
  // An "MZ" header and, further in, the marker bytes: a repair would
  // overwrite the header.
  Bytes program = make_recording(4096, 0x00905A4D, {1000});
  for (const char* name : {"a.dll", "x.mg1old", "z.mg1.bak", "noext", "rec.mg"}) {
    write_bytes(root_ / name, program);
    ProgramRun run = run_program({name}, root_.string());
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_EQ(run.out, "") << name;
    EXPECT_NE(run.err.find("mg1repair: \"" + std::string(name) +
                           "\" is not a recording: only *.mg1 files are repaired"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_bytes(root_ / name), program) << name;
  }
  write_bytes(root_ / "G.MG1", program);
  ProgramRun upper = run_program({"G.MG1"}, root_.string());
  EXPECT_EQ(upper.status, 0);
  EXPECT_EQ(upper.out, lines("G.MG1 =>  repaired\n"));
}

// A link named like a recording would have the repair write into whatever
// it leads to: the file it finally leads to must have a recording's name as
// well. Links to recordings, and linked folders, are what players use.
TEST_F(ProgramTest, LinksAreFollowedOnlyToRecordings) {
  Bytes broken = make_recording(1000, 0, {300});
  for (const char* folder : {"s/saves", "s/backup", "s/more", "s/elsewhere"})
    fs::create_directories(root_ / folder);
  write_bytes(root_ / "s/backup/duel.mg1.bak", broken);
  write_bytes(root_ / "s/elsewhere/real.mg1", broken);
  fs::create_symlink("../backup/duel.mg1.bak", root_ / "s/saves/duel.mg1");
  fs::create_symlink("../saves/duel.mg1", root_ / "s/more/chain.mg1");
  fs::create_symlink("../elsewhere/real.mg1", root_ / "s/more/other.mg1");
  fs::create_symlink("elsewhere", root_ / "s/linked");

  ProgramRun folder = run_program({"-v", "s/saves"}, root_.string());
  EXPECT_EQ(folder.status, 0);
  EXPECT_EQ(folder.out, lines("duel.mg1 =>  cannot open file\n"));
  std::string absolute = (root_ / "s/saves/duel.mg1").string();
  if (testing_windows_build()) {
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    absolute = "Z:" + absolute;
  }
  ProgramRun files =
      run_program({"-v", "s/saves/duel.mg1", absolute, "s/more/chain.mg1", "s/more/other.mg1"},
                  root_.string());
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.out, lines("s/saves/duel.mg1 =>  cannot open file\n" + absolute +
                             " =>  cannot open file\n"
                             "s/more/chain.mg1 =>  cannot open file\n"
                             "s/more/other.mg1 =>  repaired (body offset 0 -> 300)\n"));
  EXPECT_EQ(read_bytes(root_ / "s/backup/duel.mg1.bak"), broken);
  EXPECT_EQ(read_bytes(root_ / "s/elsewhere/real.mg1"), with_field(broken, 300));

  write_bytes(root_ / "s/elsewhere/real.mg1", broken);
  ProgramRun linked = run_program({"s/linked"}, root_.string());
  EXPECT_EQ(linked.out, lines("real.mg1 =>  repaired\n"));
  EXPECT_EQ(read_bytes(root_ / "s/elsewhere/real.mg1"), with_field(broken, 300));
}

// C1 controls, DEL and the characters that disguise a line, which both
// systems allow in names, print as "?".
TEST_F(ProgramTest, ControlCharactersInNamesPrintAsQuestionMarks) {
  Bytes broken = make_recording(100, 0, {20});
  write_bytes(root_ / "c\xc2\x9b" "2J.mg1", broken);  // U+009B, the one-byte CSI
  write_bytes(root_ / "d\x7f.mg1", broken);
  // A right-to-left override would show the rest of the line reversed; a
  // zero-width space makes the name look like another's.
  write_bytes(root_ / "e\xe2\x80\xaeg.mg1", broken);
  write_bytes(root_ / "f\xe2\x80\x8b.mg1", broken);
  ProgramRun run = run_program({"."}, root_.string());
  EXPECT_NE(run.out.find(lines("c?2J.mg1 =>  repaired\n")), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(lines("d?.mg1 =>  repaired\n")), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(lines("e?g.mg1 =>  repaired\n")), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(lines("f?.mg1 =>  repaired\n")), std::string::npos) << run.out;
  EXPECT_EQ(read_bytes(root_ / "e\xe2\x80\xaeg.mg1"), with_field(broken, 20));
  EXPECT_EQ(read_bytes(root_ / "c\xc2\x9b" "2J.mg1"), with_field(broken, 20));
}

// Characters a terminal shows as nothing (Unicode's default ignorable code
// points) would make "duel<U+2064>.mg1" read as "duel.mg1": each prints as
// one "?", a character past U+FFFF (a surrogate pair on Windows) too, while
// visible neighbours print as they are. Each line, byte for byte, in
// whichever order the build lists them.
TEST_F(ProgramTest, InvisibleCharactersInNamesPrintAsQuestionMarks) {
  Bytes broken = make_recording(100, 0, {20});
  struct Name {
    const char* on_disk;
    const char* printed;
  };
  const Name names[] = {
      {"duel\xe2\x81\xa4.mg1", "duel?.mg1"},                   // U+2064 invisible plus
      {"soft\xc2\xadhyphen.mg1", "soft?hyphen.mg1"},            // U+00AD soft hyphen
      {"filler\xe1\x85\x9f.mg1", "filler?.mg1"},               // U+115F Hangul filler
      {"vowel\xe1\xa0\x8esep.mg1", "vowel?sep.mg1"},           // U+180E Mongolian vowel separator
      {"tag\xf3\xa0\x81\x81.mg1", "tag?.mg1"},                // U+E0041 tag capital A
      {"sign\xc2\xae.mg1", "sign\xc2\xae.mg1"},               // U+00AE registered sign
      {"zero\xe2\x81\xb0.mg1", "zero\xe2\x81\xb0.mg1"},     // U+2070 superscript zero
      {"game\xf0\x9f\x8e\xae.mg1", "game\xf0\x9f\x8e\xae.mg1"},  // U+1F3AE video game
  };
  std::vector<std::string> expected;
  for (const Name& name : names) {
    write_bytes(root_ / name.on_disk, broken);
    expected.push_back(std::string(name.printed) + " =>  repaired");
  }
  ProgramRun run = run_program({"."}, root_.string());
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> printed = output_lines(run.out);
  std::sort(printed.begin(), printed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(printed, expected) << run.out;
  std::string all;
  for (const std::string& line : expected) all += lines(line + "\n");
  EXPECT_EQ(run.out.size(), all.size()) << run.out;  // nothing but those lines
  for (const Name& name : names)
    EXPECT_EQ(read_bytes(root_ / name.on_disk), with_field(broken, 20)) << name.printed;
}

// An escape sequence in a Unix name would erase the line above on a
// terminal; every C0 control prints as "?" and the file is still repaired.
// Windows names cannot hold C0 controls.
TEST_F(LinuxProgramTest, EscapeSequencesInNamesCannotReachTheTerminal) {
  Bytes broken = make_recording(100, 0, {20});
  const std::string name = "b\x1b[1A\x1b[2K\rz.mg1";
  write_bytes(root_ / "a.mg1", broken);
  write_bytes(root_ / name, broken);
  ProgramRun run = run_program({"."}, root_.string());
  EXPECT_EQ(run.out, "a.mg1 =>  repaired\nb?[1A?[2K?z.mg1 =>  repaired\n");
  EXPECT_EQ(read_bytes(root_ / name), with_field(broken, 20));
  ProgramRun one = run_program({name}, root_.string());
  EXPECT_EQ(one.out, "b?[1A?[2K?z.mg1 =>  OK\n");
}

// Another process has the recording open (the game, under Wine, may still
// be writing it): the Linux build leaves it alone too.
TEST_F(LinuxProgramTest, RecordingOpenInAnotherProcessIsNotWritten) {
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(root_ / "held.mg1", broken);
  write_bytes(root_ / "free.mg1", broken);
  int held = open((root_ / "held.mg1").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ProgramRun run = run_program({"."}, root_.string());
  close(held);
  EXPECT_EQ(run.out, "free.mg1 =>  repaired\nheld.mg1 =>  cannot write file\n");
  EXPECT_EQ(read_bytes(root_ / "held.mg1"), broken);
  ProgramRun later = run_program({"held.mg1"}, root_.string());
  EXPECT_EQ(later.out, "held.mg1 =>  repaired\n");
}

// Each held recording's refused update hands its descriptor back: with room
// for only a few descriptors, a folder of a hundred held recordings still
// ends with the free one repaired.
TEST_F(LinuxProgramTest, HeldRecordingsCostNoDescriptors) {
  Bytes broken = make_recording(1000, 0, {300});
  std::vector<int> held;
  std::string expected;
  for (int i = 100; i < 200; ++i) {
    std::string name = "h" + std::to_string(i) + ".mg1";
    write_bytes(root_ / name, broken);
    held.push_back(open((root_ / name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.back(), 0);
    expected += name + " =>  cannot write file\n";
  }
  write_bytes(root_ / "z.mg1", broken);
  expected += "z.mg1 =>  repaired\n";
  ProgramRun run = run_process({"sh", "-c", "ulimit -n 20 && exec \"$0\" \"$@\"", program_command().back()},
                               {"."}, root_.string());
  for (int fd : held) close(fd);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");
}

// While the program holds its lease for the 4-byte write, another process
// that opens the recording asks it to let go (SIGIO), which must not end
// it. strace holds the write back for a second, so that the open lands then.
TEST_F(LinuxProgramTest, OpenedByAnotherProcessDuringTheWrite) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(root_ / "r.mg1", broken);
  struct stat st;
  ASSERT_EQ(stat((root_ / "r.mg1").c_str(), &st), 0);
  ProgramRun run;
  std::thread program([&] {
    std::vector<std::string> command = {"strace", "-qq", "-o", "/dev/null", "-e", "trace=pwrite64",
                                        "-e", "inject=pwrite64:delay_enter=1000000"};
    command.push_back(program_command().back());
    // LeakSanitizer cannot stop a process that strace traces.
    run = run_process(command, {"r.mg1"}, root_.string(), "", {"ASAN_OPTIONS=detect_leaks=0"});
  });
  // The lease shows in /proc/locks as "... LEASE ... MAJ:MIN:INODE ...".
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  bool leased = false;
  for (int i = 0; i < 10000 && !leased; ++i) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      leased = leased || (line.find("LEASE") != std::string::npos && line.find(inode) != std::string::npos);
    if (!leased) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Without waiting: the open fails, but the request to let go is made.
  int fd = open((root_ / "r.mg1").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int open_error = errno;
  if (fd >= 0) close(fd);
  program.join();
  ASSERT_TRUE(leased) << "the program never held a lease";
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(open_error, EWOULDBLOCK);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "r.mg1 =>  repaired\n");
  EXPECT_EQ(read_bytes(root_ / "r.mg1"), with_field(broken, 300));
}

// The same with a real Wine process holding the recording as the game does.
TEST_F(LinuxProgramTest, RecordingHeldByAWineProcessIsNotWritten) {
  fs::path hold_file = fs::path(MG1_WINDOWS_EXE).parent_path() / "tests" / "hold_file.exe";
  if (!fs::exists(hold_file)) GTEST_SKIP() << "the Windows build's hold_file.exe is not built";
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(root_ / "held.mg1", broken);
  int to_child[2], from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
    if (chdir(root_.c_str()) != 0) _exit(126);
    execl(MG1_WINE_RUN, MG1_WINE_RUN, hold_file.c_str(), "held.mg1", "-",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  std::string said;
  char buf[64];
  pollfd p = {from_child[0], POLLIN, 0};
  while (said.find("held") == std::string::npos && poll(&p, 1, 60000) > 0) {
    ssize_t n = read(from_child[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, static_cast<std::size_t>(n));
  }
  ProgramRun run = run_program({"held.mg1"}, root_.string());
  close(to_child[1]);
  waitpid(pid, nullptr, 0);
  close(from_child[0]);
  ASSERT_NE(said.find("held"), std::string::npos) << "hold_file did not start";
  EXPECT_EQ(run.out, "held.mg1 =>  cannot write file\n");
  EXPECT_EQ(read_bytes(root_ / "held.mg1"), broken);
}

// A recording named by its Windows path, as the game and its players write
// it, is found through the Wine prefix's drive letters like a folder is.
TEST_F(LinuxProgramTest, WindowsPathToARecording) {
  fs::path prefix = root_ / "prefix";
  fs::create_directories(make_drive_c(prefix) / "Games" / "Drak" / "SaveGame");
  Bytes broken = make_recording(1000, 0, {300});
  write_bytes(prefix / "drive_c" / "Games" / "Drak" / "SaveGame" / "g.mg1", broken);
  ProgramRun run = run_program({"C:\\Games\\Drak\\SaveGame\\g.mg1"}, root_.string(), "",
                               {"WINEPREFIX=" + prefix.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "C:\\Games\\Drak\\SaveGame\\g.mg1 =>  repaired\n");
  EXPECT_EQ(read_bytes(prefix / "drive_c" / "Games" / "Drak" / "SaveGame" / "g.mg1"),
            with_field(broken, 300));
}

// Names are UTF-8 in every locale: unset, C, C.UTF-8, and locales this
// system lacks (a Latin-1 one among them); a byte that is not UTF-8 is "?".
TEST_F(LinuxProgramTest, NamesAreUtf8InEveryLocale) {
  Bytes broken = make_recording(100, 0, {20});
  for (const char* locale : {"", "C", "POSIX", "C.UTF-8", "xx_XX.UTF-8", "de_DE.ISO-8859-1"}) {
    write_bytes(root_ / "p\xc3\xa4rty.mg1", broken);
    write_bytes(root_ / "s\xe4ve.mg1", broken);
    ProgramRun run = run_program({"."}, root_.string(), "",
                                 {"LC_ALL=" + std::string(locale), "LANG=" + std::string(locale),
                                  "LC_CTYPE="});
    EXPECT_EQ(run.out, "p\xc3\xa4rty.mg1 =>  repaired\ns?ve.mg1 =>  repaired\n")
        << "LC_ALL=" << locale;
    EXPECT_EQ(read_bytes(root_ / "s\xe4ve.mg1"), with_field(broken, 20)) << "LC_ALL=" << locale;
  }
}

}  // namespace
