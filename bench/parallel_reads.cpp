// Benchmark baseline for the cold folder pass: the reads of a pass, many at
// once. Threads take the *.mg1 files of a folder in turn; each opens its
// file, reads its first 64 KiB and closes it, so that as many requests are
// in flight as there are threads.
//   parallel_reads [--threads N] [--write4] FOLDER
// --write4 writes each file's first 4 bytes back unchanged, as a repair
// writes its field. N is 32 unless given.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> names;
std::atomic<std::size_t> next_name{0};
std::atomic<unsigned long long> total{0};
bool write4 = false;

void read_files() {
  static thread_local char buffer[65536];
  for (std::size_t i; (i = next_name++) < names.size();) {
    int fd = open(names[i].c_str(), write4 ? O_RDWR : O_RDONLY);
    if (fd < 0) continue;
    ssize_t n = pread(fd, buffer, sizeof buffer, 0);
    if (n > 0) total += static_cast<unsigned char>(buffer[0]);
    if (write4 && n >= 4 && pwrite(fd, buffer, 4, 0) != 4) std::perror(names[i].c_str());
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int threads = 32;
  const char* folder = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::puts("Usage: parallel_reads [--threads N] [--write4] FOLDER\n"
                "N threads (32) take the *.mg1 files of FOLDER in turn: open, read the first\n"
                "64 KiB, close; --write4 also writes the first 4 bytes back unchanged.");
      return 0;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--write4") == 0) {
      write4 = true;
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "parallel_reads: unknown option \"%s\" (try --help)\n", argv[i]);
      return 2;
    } else {
      folder = argv[i];
    }
  }
  // Opens by bare names from inside the folder, as the tool does.
  if (folder == nullptr || threads < 1 || chdir(folder) != 0) return 2;
  DIR* dir = opendir(".");
  if (dir == nullptr) return 1;
  while (dirent* entry = readdir(dir)) {
    std::size_t n = std::strlen(entry->d_name);
    if (n >= 4 && std::strcmp(entry->d_name + n - 4, ".mg1") == 0) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(read_files);
  for (std::thread& t : pool) t.join();
  return total == 0xFFFFFFFFFFFFFFFFull;  // keeps the reads from being optimised away
}
