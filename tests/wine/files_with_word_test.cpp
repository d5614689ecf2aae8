// Finding the files that hold a word among many: where the word sits
// against the pieces the files are read in, and what is not a file to read.
#include <sys/stat.h>  // mkfifo

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wine/files_with_word.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kWord = "Drakmoor: Ironvale";

struct TextCase {
  const char* name;
  std::string text;
  bool holds;
};

const TextCase kTexts[] = {
    {"control", "[Software\\\\Tollbrook\\\\Drakmoor: Ironvale\\\\1.0]\n", true},
    {"at_the_start", "Drakmoor: Ironvale and more", true},
    {"at_the_end", std::string(100, 'x') + "Drakmoor: Ironvale", true},
    {"other_case", std::string(37, 'x') + "DRAKMOOR: ironVALE" + std::string(5, 'y'), true},
    {"whole_file", "Drakmoor: Ironvale", true},
    {"cut_off_by_the_end", std::string(50, 'x') + "Drakmoor: Ironval", false},
    {"one_letter_wrong", std::string(50, 'x') + "Drakmoor; Ironvale" + std::string(50, 'x'), false},
    {"empty", "", false},
    {"shorter_than_the_word", "Drak", false},
};

// The piece sizes put the word across one, two and many reads.
class FilesWithWordTest : public ScratchFolder,
                          public ::testing::WithParamInterface<std::tuple<TextCase, std::size_t>> {};

TEST_P(FilesWithWordTest, FoundWhereverThePiecesEnd) {
  const TextCase& c = std::get<0>(GetParam());
  std::ofstream("f.reg", std::ios::binary) << c.text;
  std::vector<FileWithWord> found =
      read_files_with_word({"f.reg"}, kWord, 1 << 20, std::get<1>(GetParam()));
  ASSERT_EQ(found.size(), c.holds ? 1u : 0u);
  if (c.holds) {
    EXPECT_EQ(found[0].index, 0u);
    EXPECT_EQ(found[0].text, c.text);  // read whole, once
  }
}

std::string case_name(const ::testing::TestParamInfo<std::tuple<TextCase, std::size_t>>& p) {
  return std::string(std::get<0>(p.param).name) + "_piece_" + std::to_string(std::get<1>(p.param));
}

INSTANTIATE_TEST_SUITE_P(Texts, FilesWithWordTest,
                         ::testing::Combine(::testing::ValuesIn(kTexts),
                                            ::testing::Values(1, 7, 17, 18, 19, 64, 65536)),
                         case_name);

// Many files, some holding the word, some not files at all: the holders, in
// the order given, and nothing waits on a FIFO.
using FilesWithWordFolderTest = ScratchFolder;

TEST_F(FilesWithWordFolderTest, TheHoldersAmongMany) {
  std::vector<std::string> paths;
  std::vector<std::size_t> holders;
  for (int i = 0; i < 200; ++i) {
    std::string path = "p" + std::to_string(i) + ".reg";
    bool holds = i % 37 == 5;
    std::ofstream(path, std::ios::binary)
        << std::string(3000 + i, 'x') << (holds ? kWord : std::string("Tollbrook"));
    if (holds) holders.push_back(paths.size());
    paths.push_back(path);
  }
  ASSERT_EQ(mkfifo("fifo.reg", 0600), 0);
  fs::create_directories("dir.reg");
  std::ofstream("big.reg", std::ios::binary) << std::string(5000, 'x') << kWord;
  for (const char* other : {"missing.reg", "fifo.reg", "dir.reg", "big.reg"}) paths.push_back(other);

  std::vector<FileWithWord> found = read_files_with_word(paths, kWord, 4096, 1024);
  std::vector<std::size_t> indexes;
  for (const FileWithWord& file : found) indexes.push_back(file.index);
  EXPECT_EQ(indexes, holders);
}

}  // namespace
