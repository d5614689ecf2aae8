// The command line as scripts and players use it, on both builds: a check
// that writes nothing, the offsets of each repair, several targets at once,
// and the exit statuses that tell a script what happened.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/process_runner.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

class OptionsTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(root_ / "recs");
    write_bytes(root_ / "recs" / "a.mg1", sound_);
    write_bytes(root_ / "recs" / "b.mg1", broken_);
    write_bytes(root_ / "recs" / "c.mg1", no_marker_);
  }
  void expect_untouched() {
    EXPECT_EQ(read_bytes(root_ / "recs" / "a.mg1"), sound_);
    EXPECT_EQ(read_bytes(root_ / "recs" / "b.mg1"), broken_);
    EXPECT_EQ(read_bytes(root_ / "recs" / "c.mg1"), no_marker_);
  }
  const Bytes sound_ = make_recording(1000, 500, {500});
  const Bytes broken_ = make_recording(1000, 0, {300});
  const Bytes no_marker_ = make_recording(1000, 0, {});
};

TEST_F(OptionsTest, CheckWritesNothingAndSaysWhatWouldBeRepaired) {
  for (const char* option : {"-n", "--check"}) {
    ProgramRun run = run_program({option, "recs"}, root_.string());
    EXPECT_EQ(run.status, 1) << option;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, lines("a.mg1 =>  OK\nb.mg1 =>  needs repair\nc.mg1 =>  scan error\n"));
    expect_untouched();
  }
  ProgramRun verbose = run_program({"recs", "-nv"}, root_.string());
  EXPECT_NE(verbose.out.find(lines("b.mg1 =>  needs repair (body offset 0 -> 300)\n")),
            std::string::npos)
      << verbose.out;
  expect_untouched();
  // Nothing to repair: status 0.
  ProgramRun one = run_program({"--check", "recs/a.mg1"}, root_.string());
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.out, lines("recs/a.mg1 =>  OK\n"));
}

TEST_F(OptionsTest, VerboseShowsTheOffsets) {
  write_bytes(root_ / "recs" / "d.mg1", make_recording(5000, 4000000000u, {4096}));
  ProgramRun run = run_program({"--verbose", "recs"}, root_.string());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, lines("a.mg1 =>  OK\n"
                           "b.mg1 =>  repaired (body offset 0 -> 300)\n"
                           "c.mg1 =>  scan error\n"
                           "d.mg1 =>  repaired (body offset 4000000000 -> 4096)\n"));
  EXPECT_EQ(read_bytes(root_ / "recs" / "b.mg1"), with_field(broken_, 300));
}

// Several targets: each folder's lines under "PATH:", an empty line between
// groups, a file's line by the name given; a target that is neither gets
// its error and the rest are still done.
TEST_F(OptionsTest, SeveralTargetsInTheOrderGiven) {
  fs::create_directories(root_ / "more");
  write_bytes(root_ / "more" / "m.mg1", broken_);
  write_bytes(root_ / "loose.mg1", broken_);
  write_bytes(root_ / "notes.txt", broken_);
  ProgramRun run = run_program({"loose.mg1", "recs", "missing", "notes.txt", "more", "recs/a.mg1"},
                               root_.string());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, lines("loose.mg1 =>  repaired\n"
                           "\n"
                           "recs:\n"
                           "a.mg1 =>  OK\n"
                           "b.mg1 =>  repaired\n"
                           "c.mg1 =>  scan error\n"
                           "\n"
                           "more:\n"
                           "m.mg1 =>  repaired\n"
                           "\n"
                           "recs/a.mg1 =>  OK\n"));
  EXPECT_NE(run.err.find("mg1repair: cannot open \"missing\""), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("mg1repair: \"notes.txt\" is not a recording"), std::string::npos) << run.err;
  EXPECT_EQ(read_bytes(root_ / "notes.txt"), broken_);
  EXPECT_EQ(read_bytes(root_ / "more" / "m.mg1"), with_field(broken_, 300));
  EXPECT_EQ(read_bytes(root_ / "loose.mg1"), with_field(broken_, 300));
}

// Exactly what several targets print: a heading before each folder's lines
// and an empty line only between groups, never first; control characters
// in headings and in errors as "?" (U+009B, the one-byte CSI, is one on
// both systems, and both allow it in names).
struct TargetsCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;  // with LF line ends
  std::string err;  // the start of standard error
  int status;
};

void PrintTo(const TargetsCase& c, std::ostream* os) { *os << c.name; }

class TargetsTest : public OptionsTest, public ::testing::WithParamInterface<TargetsCase> {};

TEST_P(TargetsTest, HeadingsAndErrors) {
  const TargetsCase& c = GetParam();
  fs::create_directories(root_ / "more");
  write_bytes(root_ / "more" / "m.mg1", broken_);
  fs::create_directories(root_ / "c\xc2\x9b" "2J");
  write_bytes(root_ / "c\xc2\x9b" "2J" / "m.mg1", broken_);
  write_bytes(root_ / "n\xc2\x9b.txt", broken_);
  ProgramRun run = run_program(c.args, root_.string());
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, lines(c.out));
  // The start of standard error: the system's words for why follow.
  std::string err = lines(c.err);
  EXPECT_EQ(run.err.substr(0, err.size()), err) << run.err;
  EXPECT_EQ(run.err.empty(), err.empty()) << run.err;
  EXPECT_EQ(read_bytes(root_ / "n\xc2\x9b.txt"), broken_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetsTest,
    ::testing::Values(
        TargetsCase{"folders_only", {"recs", "more"},
                    "recs:\na.mg1 =>  OK\nb.mg1 =>  repaired\nc.mg1 =>  scan error\n"
                    "\nmore:\nm.mg1 =>  repaired\n",
                    "", 0},
        TargetsCase{"control_in_a_heading", {"more", "c\xc2\x9b" "2J"},
                    "more:\nm.mg1 =>  repaired\n\nc?2J:\nm.mg1 =>  repaired\n", "", 0},
        TargetsCase{"control_in_a_missing_target", {"gone\xc2\x9b" "2J", "more"},
                    "more:\nm.mg1 =>  repaired\n",
                    "mg1repair: cannot open \"gone?2J\": ", 2},
        TargetsCase{"control_in_a_file_that_is_not_a_recording", {"n\xc2\x9b.txt", "more"},
                    "more:\nm.mg1 =>  repaired\n",
                    "mg1repair: \"n?.txt\" is not a recording: only *.mg1 files are repaired\n", 2},
        TargetsCase{"control_in_an_unknown_option", {"--x\xc2\x9b", "more"}, "",
                    "mg1repair: unknown option \"--x?\"\n", 2}),
    CaseName());

// A check over several targets with an error among them: 2 wins over 1.
TEST_F(OptionsTest, UsageAndPathErrorsWinOverACheckResult) {
  ProgramRun run = run_program({"-n", "recs", "missing"}, root_.string());
  EXPECT_EQ(run.status, 2);
  expect_untouched();
}

TEST_F(OptionsTest, UnknownOptionTouchesNothing) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--force", "recs"}, {"recs", "-x"}, {"-n"}}) {
    ProgramRun run = run_program(args, root_.string());
    EXPECT_EQ(run.status, 2) << args[0];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("mg1repair: "), std::string::npos);
    EXPECT_NE(run.err.find("mg1repair --help"), std::string::npos) << run.err;
    expect_untouched();
  }
}

// "--" ends the options: a folder named -v is a folder.
TEST_F(OptionsTest, DoubleDashEndsTheOptions) {
  fs::create_directories(root_ / "-v");
  write_bytes(root_ / "-v" / "z.mg1", broken_);
  ProgramRun run = run_program({"--", "-v"}, root_.string());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, lines("z.mg1 =>  repaired\n"));
}

TEST_F(OptionsTest, HelpListsEveryOptionAndTheExitStatuses) {
  ProgramRun run = run_program({"--help"}, root_.string());
  EXPECT_EQ(run.status, 0);
  for (const char* text : {"-n, --check", "-v, --verbose", "-h, --help", "--version", "--  ",
                           "--run [--] COMMAND [ARG]...", "mg1repair --run %command%",
                           "Exit status: 0; 1 when --check", "2 when an"})
    EXPECT_NE(run.out.find(text), std::string::npos) << text;
}

// Standard output that cannot be written (a full disk, closed by the
// caller): the run is not a success, whatever else went well. The repairs
// made stay made; the menu keeps its own ways.
struct LostOutput {
  const char* name;
  const char* redirection;  // applied by the shell that starts the program
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string error;  // standard error, exactly
  bool repaired;      // recs/b.mg1 repaired afterwards
};

std::ostream& operator<<(std::ostream& out, const LostOutput& c) { return out << c.name; }

const LostOutput kLostOutputs[] = {
    {"folder_to_full_disk", ">/dev/full", {"recs"}, "", 2,
     "mg1repair: write error: No space left on device\n", true},
    {"folder_to_closed_output", ">&-", {"-v", "recs"}, "", 2,
     "mg1repair: write error: Bad file descriptor\n", true},
    {"check_to_full_disk", ">/dev/full", {"-n", "recs"}, "", 2,
     "mg1repair: write error: No space left on device\n", false},
    {"help_to_full_disk", ">/dev/full", {"--help"}, "", 2,
     "mg1repair: write error: No space left on device\n", false},
    {"version_to_closed_output", ">&-", {"--version"}, "", 2,
     "mg1repair: write error: Bad file descriptor\n", false},
    {"menu_to_full_disk", ">/dev/full", {}, "3", 0, "", false},
};

class LostOutputTest : public OptionsTest, public ::testing::WithParamInterface<LostOutput> {};

TEST_P(LostOutputTest, IsAnError) {
  const LostOutput& c = GetParam();
  std::vector<std::string> command = {"/bin/sh", "-c", std::string("exec \"$0\" \"$@\" ") + c.redirection};
  for (const std::string& part : program_command()) command.push_back(part);
  ProgramRun run = run_process(command, c.args, root_.string(), c.input);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.err, lines(c.error));
  EXPECT_EQ(read_bytes(root_ / "recs" / "b.mg1"), c.repaired ? with_field(broken_, 300) : broken_);
}

INSTANTIATE_TEST_SUITE_P(Outputs, LostOutputTest, ::testing::ValuesIn(kLostOutputs), CaseName());

// After the first write that fails, the rest is not tried: a pass over many
// recordings makes one failed write, not one per buffer of lines.
using LinuxOptionsTest = LinuxOnly<OptionsTest>;

TEST_F(LinuxOptionsTest, LostOutputIsNotTriedAgain) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  for (int i = 0; i < 200; ++i)
    write_bytes(root_ / "recs" / ("a-rather-long-name-for-recording-" + std::to_string(i) + ".mg1"),
                broken_);
  std::string trace = (root_ / "trace").string();
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      "exec strace -o \"$0\" -e trace=write \"$@\" >/dev/full",
                                      trace};
  for (const std::string& part : program_command()) command.push_back(part);
  // LeakSanitizer cannot run under a tracer; the sanitizer build's leak check
  // is not what this test is about.
  ProgramRun run = run_process(command, {"recs"}, root_.string(), "", {"ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(run.status, 2) << run.err;
  std::ifstream in(trace);
  int writes = 0;
  for (std::string line; std::getline(in, line);) writes += line.rfind("write(1,", 0) == 0;
  EXPECT_EQ(writes, 1);
}

// Output into a pipe whose reader has gone (`| head -1`), from a shell that
// leaves SIGPIPE at its default: every recording is still repaired, and the
// run ends with the write error said and status 2, not killed midway.
TEST_F(LinuxOptionsTest, ClosedPipeIsAWriteErrorAndEveryFileIsDone) {
  const int count = 3000;
  for (int i = 0; i < count; ++i) write_bytes(root_ / "recs" / ("r" + std::to_string(i) + ".mg1"), broken_);
  std::string status_path = (root_ / "status").string();
  std::vector<std::string> command = {
      "/bin/sh", "-c", "trap - PIPE; { \"$0\" \"$@\"; echo $? >\"$STATUS\"; } | head -1", };
  for (const std::string& part : program_command()) command.push_back(part);
  ProgramRun run = run_process(command, {"recs"}, root_.string(), "", {"STATUS=" + status_path});
  EXPECT_EQ(read_text(status_path), "2\n");
  EXPECT_EQ(run.err, "mg1repair: write error: Broken pipe\n");
  int repaired = 0;
  for (int i = 0; i < count; ++i)
    repaired += read_bytes(root_ / "recs" / ("r" + std::to_string(i) + ".mg1")) == with_field(broken_, 300);
  EXPECT_EQ(repaired, count);
}

// With standard output closed (`>&-`), the number 1 is not free for the
// recordings the pass opens: a line printed while one is open would be
// written into it. The program occupies it first, and still reports the
// output as lost.
TEST_F(LinuxOptionsTest, ClosedStandardOutputIsNeverARecording) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  write_bytes(root_ / "recs" / "a.mg1", broken_);
  std::string trace = (root_ / "trace").string();
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      "exec strace -o \"$0\" -e trace=openat \"$@\" >&-", trace};
  for (const std::string& part : program_command()) command.push_back(part);
  ProgramRun run = run_process(command, {"-v", "recs"}, root_.string(), "", {"ASAN_OPTIONS=detect_leaks=0"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "mg1repair: write error: Bad file descriptor\n");
  EXPECT_EQ(read_bytes(root_ / "recs" / "a.mg1"), with_field(broken_, 300));
  std::ifstream in(trace);
  int recording_opens = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.find("a.mg1\"") == std::string::npos) continue;
    ++recording_opens;
    EXPECT_EQ(line.find("= 1"), std::string::npos) << line;
  }
  EXPECT_GT(recording_opens, 0);
}

}  // namespace
