// POSIX build: finding, among many files, the few that hold a word, reading
// several at once and each once: the registry files of thousands of Wine
// prefixes, of which one holds the game.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A file that holds the word: its place in the list, and its whole text.
struct FileWithWord {
  std::size_t index;
  std::string text;
};

// The files of `paths` that hold `word` (not empty; ASCII letters in either
// case), in the order of `paths`. Each regular file of at most `max_size`
// bytes is read once, in pieces of `piece` bytes that are searched as they
// arrive, while they are still in the processor's cache; files that are
// missing, unreadable, FIFOs, devices or too big hold nothing. Several files
// are read at once, on threads that end before this returns.
std::vector<FileWithWord> read_files_with_word(const std::vector<std::string>& paths,
                                               const std::string& word, std::size_t max_size,
                                               std::size_t piece = 65536);
