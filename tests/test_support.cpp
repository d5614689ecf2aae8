/*
 * Builds the bytes and folders the tests work on: recordings with the 4-byte little-endian field
 * at the start and marker bytes at chosen offsets, sparse recordings, Wine prefixes with a C:
 * drive and registry files, and a new scratch folder that each test runs in as its current folder.
 */
#include "tests/test_support.h"

#include <fstream>
#include <random>

namespace fs = std::filesystem;

Bytes make_recording(std::size_t size, std::uint32_t field,
                     const std::vector<std::size_t>& markers, unsigned char fill) {
  Bytes bytes(size, fill);
  // A marker near the end is cut off at `size`: with size 100 and a marker at 98, only two marker
  // bytes are written.
  for (std::size_t at : markers) {
    for (std::size_t i = 0; i < kMarker.size() && at + i < size; ++i)
      bytes[at + i] = kMarker[i];
  }
  // The field goes in after the markers, so it overwrites any marker bytes at offsets 0 to 3; a
  // buffer shorter than 4 bytes gets no field.
  return size >= 4 ? with_field(bytes, field) : bytes;
}

Bytes with_field(Bytes bytes, std::uint32_t field) {
  // Least significant byte first: 300 (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(field >> (8 * i));
  return bytes;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT here ends only this helper; the calling test keeps running.
  ASSERT_TRUE(out.good()) << path;
}

void write_sparse_recording(const fs::path& path, std::uint64_t size, std::uint64_t marker) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.seekp(static_cast<std::streamoff>(marker));
    out.write(reinterpret_cast<const char*>(kMarker.data()), 8);
    ASSERT_TRUE(out.good()) << path;
  }
  // The inner scope closes the stream before the resize; the file is extended to `size`, and the
  // part past the marker reads as zeros.
  fs::resize_file(path, size);
}

fs::path make_drive_c(const fs::path& prefix) {
  fs::create_directories(prefix / "drive_c");
  fs::create_directories(prefix / "dosdevices");
  // symlink_status also finds a dangling link, so a second call on the same prefix does not fail.
  if (!fs::exists(fs::symlink_status(prefix / "dosdevices" / "c:")))
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
  return prefix / "drive_c";
}

fs::path make_prefix(const fs::path& prefix, const std::string& game) {
  make_drive_c(prefix);
  std::string system = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n"
                       "[Software\\\\Valve\\\\Steam] 1700000000\n\"InstallPath\"=\"C:\\\\Steam\"\n";
  if (!game.empty())
    system += "\n[Software\\\\Wow6432Node\\\\Tollbrook\\\\Drakmoor: Ironvale\\\\1.0] 1700000000\n"
              "\"Game Path\"=\"C:\\\\Games\\\\" + game + "\"\n";
  std::ofstream(prefix / "system.reg", std::ios::binary) << system;
  std::ofstream(prefix / "user.reg", std::ios::binary) << "WINE REGISTRY Version 2\n";
  // Without a game, the registry holds only the Steam key and there is no SaveGame folder to
  // return.
  if (game.empty()) return fs::path();
  fs::path saves = prefix / "drive_c" / "Games" / game / "SaveGame";
  fs::create_directories(saves);
  return saves;
}

Bytes read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return Bytes();
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read shrinks the result to what was actually read; an unopenable file gives no bytes
  // at all.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void ScratchFolder::SetUp() {
  std::random_device seed;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("mg1test-") + info->test_suite_name() + "-" +
                     std::to_string(seed());
  for (char& c : name) {
    // Parameterized suite names contain '/', which would otherwise split the name into nested
    // folders.
    if (c == '/') c = '_';
  }
  folder_ = fs::temp_directory_path() / name;
  fs::create_directories(folder_);
  previous_ = fs::current_path();
  fs::current_path(folder_);
}

void ScratchFolder::TearDown() {
  fs::current_path(previous_);
  std::error_code ignored;
  // Gives the owner back full rights, so remove_all can enter a folder a test made unreadable;
  // errors are ignored.
  fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(folder_, ignored);
}
