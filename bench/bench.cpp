// The benchmark: makes its data (once) under a folder of the build tree, runs
// the tool and a baseline on the same data in alternation, and prints the
// ratio of their median times for each case.
//   mg1bench DATA_FOLDER [RUNS] [--cold | --watch]
// With --cold (root only), the page cache is dropped before every timed run,
// and the tool is measured against cat and against parallel_reads, as a
// player's recordings are usually read from disk. With --watch, only the
// watch mode rows (also the last rows of a plain run).
// The baselines (read_loop, minimal_pass, parallel_reads) are built beside
// this program.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const unsigned char kMarker[8] = {0x03, 0, 0, 0, 0xF4, 0x01, 0, 0};

// xorshift64*: fast, and the same data on every machine.
std::uint64_t rng_state = 0x9E3779B97F4A7C15ull;
std::uint64_t next_random() {
  rng_state ^= rng_state >> 12;
  rng_state ^= rng_state << 25;
  rng_state ^= rng_state >> 27;
  return rng_state * 0x2545F4914F6CDD1Dull;
}

using Filler = std::function<void(unsigned char* data, std::size_t size, std::uint64_t offset)>;

void fill_two_thirds_zero(unsigned char* p, std::size_t n, std::uint64_t) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t r = next_random();
    p[i] = r % 3 == 0 ? static_cast<unsigned char>(r >> 32) : 0;
  }
}

void fill_words_every_fifth_3(unsigned char* p, std::size_t n, std::uint64_t offset) {
  for (std::size_t i = 0; i < n; i += 4) {
    std::uint64_t word_index = (offset + i) / 4;
    std::uint32_t w = word_index % 5 == 0 ? 3u : static_cast<std::uint32_t>(next_random() >> 16);
    for (int k = 0; k < 4 && i + static_cast<std::size_t>(k) < n; ++k)
      p[i + static_cast<std::size_t>(k)] = static_cast<unsigned char>(w >> (8 * k));
  }
}

void fill_f4(unsigned char* p, std::size_t n, std::uint64_t) { std::memset(p, 0xF4, n); }

void fill_near_miss(unsigned char* p, std::size_t n, std::uint64_t offset) {
  static const unsigned char near[8] = {0x03, 0, 0, 0, 0xF4, 0x01, 0, 0x01};
  for (std::size_t i = 0; i < n; ++i) p[i] = near[(offset + i) % 8];
}

// Writes a recording of `size` bytes: field 0, the filler, and the marker at
// `marker`.
void make_recording(const fs::path& path, std::uint64_t size, std::uint64_t field,
                    std::uint64_t marker, const Filler& fill) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<unsigned char> chunk(1 << 20);
  for (std::uint64_t at = 0; at < size; at += chunk.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at));
    fill(chunk.data(), n, at);
    // The only marker is the one placed: break any the filler made by chance.
    for (std::size_t i = 0; i + 8 <= n; ++i) {
      if (chunk[i] == 0x03 && chunk[i + 4] == 0xF4 && std::memcmp(&chunk[i], kMarker, 8) == 0)
        chunk[i + 5] = 0x02;
    }
    for (std::size_t i = 0; i < 8; ++i) {
      if (marker + i >= at && marker + i < at + n) chunk[marker + i - at] = kMarker[i];
    }
    if (at == 0) {
      for (int i = 0; i < 4; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<unsigned char>(field >> (8 * i));
    }
    std::fwrite(chunk.data(), 1, n, f);
  }
  std::fclose(f);
}

void set_field(const fs::path& path, std::uint32_t value) {
  int fd = open(path.c_str(), O_WRONLY);
  unsigned char field[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  if (fd < 0 || pwrite(fd, field, 4, 0) != 4) std::perror(path.c_str());
  close(fd);
}

// Empties the page cache, so that the next run reads from the disk.
void drop_page_cache() {
  sync();
  FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (f == nullptr || std::fputs("3", f) < 0) std::perror("/proc/sys/vm/drop_caches");
  if (f != nullptr) std::fclose(f);
}

struct Measure {
  double seconds;
  long peak_kb;
};

// Runs `command` in `cwd` with `env` ("NAME=value") added to its
// environment, no input and its output thrown away.
Measure run(const std::vector<std::string>& command, const fs::path& cwd,
            const std::vector<std::string>& env = {}) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& s : command) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
    std::fprintf(stderr, "warning: %s exited with status %d\n", command[0].c_str(), status);
  return {seconds, usage.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A registry file of `size` bytes as Wine writes them: sections of COM
// classes and such; with `game`, the game's key among them.
std::string registry_text(std::size_t size, bool game) {
  std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n\n";
  char line[512];
  for (int i = 0; text.size() < size; ++i) {
    std::snprintf(line, sizeof line,
                  "[Software\\\\Classes\\\\CLSID\\\\{%08X-1A2B-4C5D-8E9F-%012llX}\\\\InprocServer32] "
                  "1700000000\n#time=1d9a0b1c2d3e4f5\n@=\"C:\\\\windows\\\\system32\\\\component%d.dll\"\n"
                  "\"ThreadingModel\"=\"Both\"\n\"Flags\"=dword:%08x\n\n",
                  static_cast<unsigned>(next_random()), static_cast<unsigned long long>(next_random() >> 16), i,
                  static_cast<unsigned>(next_random()));
    text += line;
    if (game && i == 9000)
      text += "[Software\\\\Wow6432Node\\\\Tollbrook\\\\Drakmoor: Ironvale\\\\1.0] 1700000000\n"
              "\"Game Path\"=\"C:\\\\Games\\\\Drakmoor\"\n\n";
  }
  return text;
}

// 200 Steam (Proton) prefixes with 2 MiB registries, one holding the game,
// in a home folder of their own.
void make_prefixes(const fs::path& home) {
  fs::path compatdata = home / ".local/share/Steam/steamapps/compatdata";
  for (int i = 0; i < 200; ++i) {
    fs::path prefix = compatdata / std::to_string(1000 + i) / "pfx";
    fs::create_directories(prefix / "drive_c");
    bool game = i == 150;
    if (game) fs::create_directories(prefix / "drive_c/Games/Drakmoor/SaveGame");
    FILE* f = std::fopen((prefix / "system.reg").c_str(), "wb");
    std::string text = registry_text(2 << 20, game);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    f = std::fopen((prefix / "user.reg").c_str(), "wb");
    text = registry_text(200 << 10, false);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
}

// 3,000 Steam prefixes in a home folder of their own, their registry files
// hard links to those of the 200 in `home` (the one holding the game once):
// the same bytes as 3,000 files of their own, read from the cache, at a
// fifteenth of the disk and memory.
void link_prefixes(const fs::path& home, const fs::path& many) {
  fs::path from = home / ".local/share/Steam/steamapps/compatdata";
  fs::path to = many / ".local/share/Steam/steamapps/compatdata";
  for (int i = 0; i < 3000; ++i) {
    int source = i % 200 == 150 && i != 150 ? 151 : i % 200;
    fs::path prefix = to / std::to_string(1000 + i) / "pfx";
    fs::create_directories(prefix / "drive_c");
    for (const char* file : {"system.reg", "user.reg"})
      fs::create_hard_link(from / std::to_string(1000 + source) / "pfx" / file, prefix / file);
  }
}

struct Case {
  std::string name;
  std::vector<std::string> tool;
  std::string baseline_name;
  std::vector<std::string> baseline;
  std::function<void()> prepare;  // untimed, before every run of either
  double target;
  std::vector<std::string> tool_env = {};
};

}  // namespace

long proc_number(pid_t pid, const char* file, const char* key) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/" + file).c_str(), "r");
  if (f == nullptr) return -1;
  char line[512];
  long value = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, std::strlen(key)) == 0) value = std::atol(line + std::strlen(key));
  }
  std::fclose(f);
  return value;
}

// Clock ticks, user and system, that the process has used.
long cpu_ticks(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return -1;
  char text[1024] = {};
  std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  // Fields 14 and 15, counted after the command's closing parenthesis.
  const char* p = std::strrchr(text, ')');
  long utime = 0, stime = 0;
  if (p == nullptr || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                                  &stime) != 2)
    return -1;
  return utime + stime;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Watch mode: `count` broken recordings created while the tool watches,
// the time from the first one's creation until the last line is printed,
// against creating them and then one batch pass; the watcher's resident
// size before and after; and its processor time over `quiet_seconds` of
// quiet.
bool measure_watch(const std::string& tool, const fs::path& data, int runs, int quiet_seconds) {
  const int count = 20000;
  std::vector<unsigned char> recording(16384, 0x55);
  std::memcpy(&recording[8000], kMarker, 8);
  fs::path folder = data / "watch";
  fs::path log = data / "watch.out";
  const std::size_t line = std::strlen("w00000.mg1 =>  repaired\n");
  std::vector<double> watch_times, create_times, batch_times;
  long rss_before = 0, rss_after = 0, idle_ticks = -1;
  auto create_all = [&] {
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "w%05d.mg1", i);
      int fd = open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || write(fd, recording.data(), recording.size()) != static_cast<ssize_t>(recording.size()))
        std::perror("watch bench");
      close(fd);
    }
  };
  for (int r = 0; r < runs; ++r) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove(log);  // the last run's would look like this one's
    pid_t pid = fork();
    if (pid == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      if (chdir(data.c_str()) != 0) _exit(126);
      execl(tool.c_str(), tool.c_str(), "--watch", "watch", static_cast<char*>(nullptr));
      _exit(127);
    }
    const std::size_t header = std::strlen("watching \n") + folder.string().size();
    while (!fs::exists(log) || fs::file_size(log) < header) usleep(1000);
    rss_before = proc_number(pid, "status", "VmRSS:");
    auto start = std::chrono::steady_clock::now();
    create_all();
    create_times.push_back(seconds_since(start));
    while (fs::file_size(log) < header + count * line) usleep(1000);
    watch_times.push_back(seconds_since(start));
    rss_after = proc_number(pid, "status", "VmRSS:");
    if (r == 0) {
      // Its own repairs' closes come back as events, each a quick look
      // that finds the file sound: quiet starts once those are done.
      long last = -1, now = cpu_ticks(pid);
      while (now != last) {
        last = now;
        sleep(2);
        now = cpu_ticks(pid);
      }
      long before = cpu_ticks(pid);
      sleep(static_cast<unsigned>(quiet_seconds));
      idle_ticks = cpu_ticks(pid) - before;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The same folder broken again, for one batch pass over it.
    for (int i = 0; i < count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "w%05d.mg1", i);
      set_field(folder / name, 0);
    }
    batch_times.push_back(run({tool, "watch"}, data).seconds);
  }
  double w = median(watch_times), c = median(create_times), b = median(batch_times);
  std::printf("%-32s %10.4f %10.4f  %-22s %6.2f\n", "watch: 20,000 created, last fixed", w, c + b,
              "create, then batch", w / (c + b));
  std::printf("%-32s creating them %.4f s, batch pass %.4f s\n", "", c, b);
  std::printf("%-32s %ld KiB before the burst, %ld KiB after: %+ld KiB (target a few MiB) %s\n",
              "watch: resident size", rss_before, rss_after, rss_after - rss_before,
              rss_after - rss_before <= 4096 ? "met" : "MISSED");
  std::printf("%-32s %ld clock ticks over %d s of quiet (target 0) %s\n", "watch: idle", idle_ticks,
              quiet_seconds, idle_ticks == 0 ? "met" : "MISSED");
  fs::remove_all(folder);
  return rss_after - rss_before <= 4096 && idle_ticks == 0;
}

// The 200 and the 3,000 Wine prefixes, made once.
void make_prefix_data(const fs::path& data) {
  fs::path prefixes_stamp = data / "complete-prefixes-v1";
  if (!fs::exists(prefixes_stamp)) {
    std::printf("making 200 Wine prefixes in %s ...\n", (data / "home").c_str());
    std::fflush(stdout);
    fs::remove_all(data / "home");
    make_prefixes(data / "home");
    std::fclose(std::fopen(prefixes_stamp.c_str(), "w"));
  }
  fs::path many_prefixes_stamp = data / "complete-prefixes-3000-v1";
  if (!fs::exists(many_prefixes_stamp)) {
    std::printf("making 3,000 Wine prefixes in %s ...\n", (data / "home3000").c_str());
    std::fflush(stdout);
    fs::remove_all(data / "home3000");
    link_prefixes(data / "home", data / "home3000");
    std::fclose(std::fopen(many_prefixes_stamp.c_str(), "w"));
  }
}

// Watch mode following the game over 3,000 prefixes: the time from its
// start to its first line and its resident size then; and, once one
// prefix's registry is rewritten to hold the game, the time until that
// save folder is watched, less the wait for the change to settle, against
// the menu's whole discovery of the game in the same prefixes.
bool measure_follow(const std::string& tool, const fs::path& data, int runs) {
  const fs::path home = data / "home3000";
  const fs::path prefix = home / ".local/share/Steam/steamapps/compatdata/1007/pfx";
  const fs::path original = data / "home/.local/share/Steam/steamapps/compatdata/1007/pfx/system.reg";
  const fs::path game = data / "follow-game";
  const fs::path log = data / "follow.out";
  const std::vector<std::string> env = {"HOME=" + home.string(), "WINEPREFIX=", "XDG_CONFIG_HOME=",
                                        "XDG_DATA_HOME="};
  fs::create_directories(game / "SaveGame");
  std::vector<double> start_times, look_times, menu_times;
  long rss = 0;
  for (int r = 0; r < runs; ++r) {
    fs::remove(prefix / "system.reg");
    fs::create_hard_link(original, prefix / "system.reg");
    fs::remove(log);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      if (chdir(data.c_str()) != 0) _exit(126);
      execl(tool.c_str(), tool.c_str(), "--watch", static_cast<char*>(nullptr));
      _exit(127);
    }
    while (!fs::exists(log) || fs::file_size(log) == 0) usleep(1000);
    start_times.push_back(seconds_since(start));
    usleep(200000);
    rss = proc_number(pid, "status", "VmRSS:");
    const std::size_t before = fs::file_size(log);
    std::string text = registry_text(64 << 10, false) +
                       "[Software\\\\Wow6432Node\\\\Tollbrook\\\\Drakmoor: Ironvale\\\\1.0] 1700000000\n"
                       "\"Game Path\"=\"" + game.string() + "\"\n";
    FILE* f = std::fopen((prefix / "reg1234.tmp").c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    auto changed = std::chrono::steady_clock::now();
    fs::rename(prefix / "reg1234.tmp", prefix / "system.reg");
    while (fs::file_size(log) == before) usleep(1000);
    look_times.push_back(seconds_since(changed) - 0.5);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fs::remove(prefix / "system.reg");
    fs::create_hard_link(original, prefix / "system.reg");
    menu_times.push_back(run({tool}, data, env).seconds);
  }
  double look = median(look_times), menu = median(menu_times);
  std::printf("%-32s %10.4f %10.4f  %-22s %6.2f\n", "follow: one registry rewritten", look, menu,
              "the menu's discovery", look / menu);
  std::printf("%-32s %ld KiB, first line after %.3f s (target within 16 MiB) %s\n",
              "follow: 3,000 prefixes watched", rss, median(start_times),
              rss <= 16 * 1024 ? "met" : "MISSED");
  std::fflush(stdout);
  return look / menu <= 0.1 && rss <= 16 * 1024;
}

const char kUsage[] =
    "Usage: mg1bench DATA_FOLDER [RUNS] [--cold | --watch]\n"
    "Makes the benchmark data in DATA_FOLDER (once; about 7.5 GiB) and measures\n"
    "the tool against its baselines, RUNS times each (default 7). --cold (root\n"
    "only) drops the page cache before every timed run. --watch measures only\n"
    "watch mode (at most 3 runs; the Wine prefixes are its only large data),\n"
    "also the last rows otherwise.\n";

int main(int argc, char** argv) {
  bool cold = false;
  bool watch_only = false;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--cold") {
      cold = true;
    } else if (arg == "--watch") {
      watch_only = true;
    } else if (arg[0] == '-') {
      // Never taken for the data folder, which is emptied and refilled.
      std::fprintf(stderr, "mg1bench: unknown option \"%s\" (try --help)\n", arg.c_str());
      return 2;
    } else {
      operands.push_back(arg);
    }
  }
  int runs = operands.size() > 1 ? std::atoi(operands[1].c_str()) : 7;
  if (operands.empty() || operands.size() > 2 || runs < 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (cold && geteuid() != 0) {
    std::fprintf(stderr, "mg1bench --cold: dropping the page cache needs root; nothing measured\n");
    return 2;
  }
  fs::path data = fs::absolute(operands[0]);
  if (watch_only) {
    fs::create_directories(data);
    make_prefix_data(data);
    bool met = measure_watch(MG1_TOOL, data, std::min(runs, 3), 60);
    return measure_follow(MG1_TOOL, data, std::min(runs, 3)) && met ? 0 : 1;
  }
  fs::path here = fs::canonical("/proc/self/exe").parent_path();
  std::string tool = MG1_TOOL;
  std::string read_loop = (here / "read_loop").string();
  std::string minimal_pass = (here / "minimal_pass").string();
  std::string parallel_reads = (here / "parallel_reads").string();

  const std::uint64_t GiB = 1ull << 30;
  fs::path stamp = data / "complete-v2";
  if (!fs::exists(stamp)) {
    std::printf("making benchmark data in %s ...\n", data.c_str());
    std::fflush(stdout);
    fs::remove_all(data);
    fs::create_directories(data / "sound");
    fs::create_directories(data / "broken");
    fs::create_directories(data / "small");
    make_recording(data / "zeros.mg1", GiB, 0, GiB - 8, fill_two_thirds_zero);
    make_recording(data / "words.mg1", GiB, 0, GiB - 8, fill_words_every_fifth_3);
    make_recording(data / "f4.mg1", GiB, 0, GiB - 8, fill_f4);
    make_recording(data / "nearmiss.mg1", GiB, 0, GiB - 8, fill_near_miss);
    for (int i = 0; i < 20000; ++i)
      make_recording(data / "sound" / ("rec" + std::to_string(i) + ".mg1"), 16384, 8000, 8000,
                     fill_two_thirds_zero);
    for (int i = 0; i < 2000; ++i)
      make_recording(data / "broken" / ("rec" + std::to_string(i) + ".mg1"), 1 << 20, 0, 200000,
                     fill_two_thirds_zero);
    make_recording(data / "small" / "small.mg1", 1 << 20, 0, (1 << 20) - 8, fill_two_thirds_zero);
    {  // sparse: no disk blocks but the marker's
      make_recording(data / "sparse.mg1", 4096, 0, 1ull << 62, fill_f4);
      fs::resize_file(data / "sparse.mg1", 3 * GiB);
      int fd = open((data / "sparse.mg1").c_str(), O_WRONLY);
      if (pwrite(fd, kMarker, 8, static_cast<off_t>(3 * GiB - 8)) != 8) std::perror("sparse");
      close(fd);
    }
    std::fclose(std::fopen(stamp.c_str(), "w"));
  }
  make_prefix_data(data);

  // Folders of many small recordings, for the cold folder pass.
  fs::path many_stamp = data / "complete-many-v1";
  if (!fs::exists(many_stamp)) {
    std::printf("making 8,000 recordings of 64 KiB in %s ...\n", data.c_str());
    std::fflush(stdout);
    for (const char* folder : {"sound64", "broken64"}) {
      fs::remove_all(data / folder);
      fs::create_directories(data / folder);
    }
    for (int i = 0; i < 4000; ++i) {
      std::string name = "rec" + std::to_string(i) + ".mg1";
      make_recording(data / "sound64" / name, 65536, 8000, 8000, fill_two_thirds_zero);
      make_recording(data / "broken64" / name, 65536, 0, 3000, fill_two_thirds_zero);
    }
    std::fclose(std::fopen(many_stamp.c_str(), "w"));
  }

  auto reset = [](const fs::path& file) { return [file] { set_field(file, 0); }; };
  auto reset_folder = [data] {
    for (int i = 0; i < 2000; ++i) set_field(data / "broken" / ("rec" + std::to_string(i) + ".mg1"), 0);
  };
  auto reset_many = [data] {
    for (int i = 0; i < 4000; ++i) set_field(data / "broken64" / ("rec" + std::to_string(i) + ".mg1"), 0);
  };
  std::vector<Case> cases = {
      {"scan 1 GiB, random, 2/3 zero", {tool, "zeros.mg1"}, "read loop", {read_loop, "zeros.mg1"},
       reset(data / "zeros.mg1"), 1.25},
      {"scan 1 GiB, every 5th word 3", {tool, "words.mg1"}, "read loop", {read_loop, "words.mg1"},
       reset(data / "words.mg1"), 1.25},
      {"scan 1 GiB, every byte F4", {tool, "f4.mg1"}, "read loop", {read_loop, "f4.mg1"},
       reset(data / "f4.mg1"), 2.0},
      {"scan 1 GiB, near misses", {tool, "nearmiss.mg1"}, "read loop", {read_loop, "nearmiss.mg1"},
       reset(data / "nearmiss.mg1"), 2.0},
      {"20,000 sound 16 KiB files", {tool, "sound"}, "minimal pass", {minimal_pass, "sound"}, [] {},
       1.2},
      {"2,000 broken 1 MiB files", {tool, "broken"}, "read 264 KiB + write",
       {read_loop, "--limit", "270336", "--write4", "broken"}, reset_folder, 1.5},
      // The menu started with no input: it finds the save folder and ends.
      {"find the game in 200 prefixes", {tool}, "grep -l -i -F",
       {"/bin/sh", "-c", "grep -l -i -F Tollbrook home/.local/share/Steam/steamapps/compatdata/*/pfx/*.reg"},
       [] {}, 2.0, {"HOME=" + (data / "home").string(), "WINEPREFIX=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="}},
      {"find the game in 3,000 prefixes", {tool}, "grep -l -i -F",
       {"/bin/sh", "-c", "grep -l -i -F Tollbrook home3000/.local/share/Steam/steamapps/compatdata/*/pfx/*.reg"},
       [] {}, 1.5,
       {"HOME=" + (data / "home3000").string(), "WINEPREFIX=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="}},
  };

  if (cold) {
    auto cold_reset = [](std::function<void()> reset_files) {
      return [reset_files] {
        reset_files();
        drop_page_cache();
      };
    };
    std::printf("page cache dropped before every timed run\n");
    cases = {
        {"cold: scan 1 GiB, 2/3 zero", {tool, "zeros.mg1"}, "cat", {"/bin/cat", "zeros.mg1"},
         cold_reset(reset(data / "zeros.mg1")), 1.1},
        {"cold: 2,000 broken 1 MiB files", {tool, "broken"}, "cat of the files",
         {"/bin/sh", "-c", "cat broken/*.mg1"}, cold_reset(reset_folder), 1.1},
        // The same reads with 32 in flight: what the device gives.
        {"cold: 4,000 sound 64 KiB files", {tool, "sound64"}, "32 threads' reads",
         {parallel_reads, "sound64"}, cold_reset([] {}), 1.25},
        {"cold: 4,000 broken, marker 3,000", {tool, "broken64"}, "32 threads' reads + write",
         {parallel_reads, "--write4", "broken64"}, cold_reset(reset_many), 1.25},
    };
  }
  std::printf("%-32s %10s %10s  %-26s %6s %7s\n", "case", "tool (s)", "base (s)", "baseline", "ratio",
              "target");
  bool all_met = true;
  for (const Case& c : cases) {
    std::vector<double> tool_times, base_times;
    c.prepare();
    run(c.tool, data, c.tool_env);  // warm the page cache (unless cold) and any lazy set-up
    c.prepare();
    run(c.baseline, data);
    for (int i = 0; i < runs; ++i) {
      c.prepare();
      tool_times.push_back(run(c.tool, data, c.tool_env).seconds);
      c.prepare();
      base_times.push_back(run(c.baseline, data).seconds);
    }
    double t = median(tool_times), b = median(base_times), ratio = t / b;
    bool met = ratio <= c.target;
    all_met = all_met && met;
    std::printf("%-32s %10.4f %10.4f  %-26s %6.2f %6.2fx %s\n", c.name.c_str(), t, b,
                c.baseline_name.c_str(), ratio, c.target, met ? "met" : "MISSED");
    std::fflush(stdout);
  }
  if (cold) {
    // The read-ahead's threads and buffers, on a pass that starts them.
    reset_many();
    drop_page_cache();
    long reading_ahead = run({tool, "broken64"}, data).peak_kb;
    reset_many();
    drop_page_cache();
    long alone = run({tool, "broken64"}, data, {"MG1_READ_AHEAD=off"}).peak_kb;
    bool memory_met = reading_ahead <= alone + 4096;
    std::printf("%-32s %7ld KiB reading ahead, %ld KiB without: %+ld KiB (target within 4096) %s\n",
                "cold: peak memory, 4,000 files", reading_ahead, alone, reading_ahead - alone,
                memory_met ? "met" : "MISSED");
    return all_met && memory_met ? 0 : 1;
  }
  set_field(data / "sparse.mg1", 0);
  set_field(data / "small" / "small.mg1", 0);
  long small = run({tool, "small"}, data).peak_kb;
  long huge = run({tool, "sparse.mg1"}, data).peak_kb;
  bool memory_met = huge <= small + 1024;
  all_met = all_met && memory_met;
  std::printf("%-32s %7ld KiB for 3 GiB, %ld KiB for 1 MiB: %+ld KiB (target within 1024) %s\n",
              "peak memory", huge, small, huge - small, memory_met ? "met" : "MISSED");
  std::fflush(stdout);
  all_met = measure_watch(tool, data, std::min(runs, 3), 60) && all_met;
  all_met = measure_follow(tool, data, std::min(runs, 3)) && all_met;
  return all_met ? 0 : 1;
}
