// repair_folder over real folders: which entries are visited, in what order,
// the exact lines printed and the tallies.
#include <filesystem>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "repair/repair.h"
#include "repair/tally.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

class FolderPassTest : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    // Tallies are global and add up across repair_folder calls, so each test starts them from
    // zero; without this, counts from an earlier test would leak into the expected numbers.
    reset_tally();
    console_capture(&output_);
  }
  void TearDown() override {
    // The console holds a pointer to output_, which dies with the fixture, so capture is switched
    // off before anything else is torn down.
    console_capture(nullptr);
    ScratchFolder::TearDown();
  }
  std::wstring output_;
};

TEST_F(FolderPassTest, MixedFolder) {
  Bytes sound = make_recording(1000, 300, {300});
  Bytes broken = make_recording(1000, 0, {300});
  // With no marker to point at, the file is reported as a scan error and left untouched.
  Bytes no_marker = make_recording(1000, 0, {});
  write_bytes("a.mg1", sound);
  write_bytes("b.mg1", broken);
  write_bytes("c.mg1", no_marker);
  // The upper-case extension still counts as a recording, while x.mg2, notes.txt and x.mg1.bak are
  // never visited.
  write_bytes("D.MG1", broken);
  write_bytes("x.mg2", broken);
  write_bytes("notes.txt", broken);
  write_bytes("x.mg1.bak", broken);
  // A folder named like a recording is listed with the files and reported as "cannot open file".
  fs::create_directory("x.mg1");

  repair_folder(RepairSettings{false, false});

  // Upper case sorts first byte-wise; the Windows build keeps the file
  // system's order, which on NTFS is case-insensitive.
  std::wstring expected_posix =
      L"D.MG1 =>  repaired\n"
      L"a.mg1 =>  OK\n"
      L"b.mg1 =>  repaired\n"
      L"c.mg1 =>  scan error\n"
      L"x.mg1 =>  cannot open file\n";
#ifdef _WIN32
  // Same lines; order as the platform lists them.
  std::vector<std::wstring> lines;
  // Each line keeps its newline, so the sorted pieces join back into text that compares directly
  // with the POSIX string.
  for (std::size_t start = 0; start < output_.size();) {
    std::size_t end = output_.find(L'\n', start);
    lines.push_back(output_.substr(start, end + 1 - start));
    start = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::wstring sorted;
  for (const auto& line : lines) sorted += line;
  EXPECT_EQ(sorted, expected_posix);
#else
  EXPECT_EQ(output_, expected_posix);
#endif
  // Five scanned (D.MG1, a, b, c and the x.mg1 folder), two repaired (D.MG1, b), two invalid (c's
  // scan error and x.mg1's open failure).
  EXPECT_EQ(repair_tally.files_scanned, 5);
  EXPECT_EQ(repair_tally.recordings_repaired, 2);
  EXPECT_EQ(repair_tally.invalid_files, 2);

  Bytes repaired = with_field(broken, 300);
  EXPECT_EQ(read_bytes("a.mg1"), sound);
  EXPECT_EQ(read_bytes("b.mg1"), repaired);
  EXPECT_EQ(read_bytes("c.mg1"), no_marker);
  EXPECT_EQ(read_bytes("D.MG1"), repaired);
  EXPECT_EQ(read_bytes("x.mg2"), broken);
  EXPECT_EQ(read_bytes("notes.txt"), broken);
  EXPECT_EQ(read_bytes("x.mg1.bak"), broken);
}

// A file deleted (by the game, or by hand) after the folder was listed and
// before it is opened: reported, and the pass goes on.
TEST_F(FolderPassTest, FileGoneBeforeItIsOpened) {
  write_bytes("a.mg1", make_recording(100, 0, {20}));
  write_bytes("b.mg1", make_recording(100, 0, {20}));
  set_file_fault_hook([](FileOp op, const std::wstring& name) {
    // The file vanishes just as it is about to be opened for reading, after the listing already
    // holds it.
    if (op == FileOp::OpenRead && name == L"a.mg1") std::filesystem::remove(name);
    return true;
  });
  repair_folder(RepairSettings{false, false});
  // The hook is cleared so that no later file operation meets it.
  set_file_fault_hook(nullptr);
  EXPECT_EQ(output_, L"a.mg1 =>  cannot open file\nb.mg1 =>  repaired\n");
  // a.mg1 was listed, so it still counts as scanned, and its failed open counts as invalid.
  EXPECT_EQ(repair_tally.files_scanned, 2);
  EXPECT_EQ(repair_tally.invalid_files, 1);
  EXPECT_FALSE(fs::exists("a.mg1"));
}

TEST_F(FolderPassTest, EmptyFolderPrintsNothing) {
  // The bytes are a breakable recording, but the extension keeps the file out of the pass.
  write_bytes("readme.txt", make_recording(100, 0, {20}));
  repair_folder(RepairSettings{false, false});
  EXPECT_EQ(output_, L"");
  EXPECT_EQ(repair_tally.files_scanned, 0);
}

TEST_F(FolderPassTest, TalliesAddUpAcrossPasses) {
  write_bytes("a.mg1", make_recording(100, 0, {20}));
  write_bytes("b.mg1", make_recording(100, 0, {}));
  repair_folder(RepairSettings{false, false});
  repair_folder(RepairSettings{false, false});
  EXPECT_EQ(output_, L"a.mg1 =>  repaired\nb.mg1 =>  scan error\n"
                     L"a.mg1 =>  OK\nb.mg1 =>  scan error\n");
  // Two files per pass gives 4 scanned; only the first pass repairs a.mg1, and b.mg1 is invalid in
  // both passes.
  EXPECT_EQ(repair_tally.files_scanned, 4);
  EXPECT_EQ(repair_tally.recordings_repaired, 1);
  EXPECT_EQ(repair_tally.invalid_files, 2);
}

TEST_F(FolderPassTest, NamesWithFormatCharactersPrintAsTheyAre) {
  // The printf-style sequences must come out literally, neither expanded nor eaten.
  write_bytes("%d %ls 100%.mg1", make_recording(100, 0, {20}));
  repair_folder(RepairSettings{false, false});
  EXPECT_EQ(output_, L"%d %ls 100%.mg1 =>  repaired\n");
}

TEST_F(FolderPassTest, NonAsciiNameIsRepaired) {
  write_bytes(fs::u8path(u8"p\u00e4rty \u5c71.mg1"), make_recording(100, 0, {20}));
  repair_folder(RepairSettings{false, false});
  EXPECT_EQ(output_, L"p\u00e4rty \u5c71.mg1 =>  repaired\n");
  // The repaired bytes equal a recording made with its field already set to the marker's 20.
  EXPECT_EQ(read_bytes(fs::u8path(u8"p\u00e4rty \u5c71.mg1")), make_recording(100, 20, {20}));
}

}  // namespace
