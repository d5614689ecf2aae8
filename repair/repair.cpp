// One recording: the header check, the marker scan and the rewrite of the
// body offset.
#include "repair/repair.h"

#include <cstring>
#include <memory>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/read_ahead.h"
#include "repair/marker_search.h"
#include "repair/tally.h"

namespace {

// The scan reads the file in pieces of this size, so a recording whose body
// starts early costs one read, and memory never grows with the file. Larger
// pieces save system calls but copy through more cache than the processor
// keeps close: measured on the 1 GiB benchmark, 256 KiB pieces took 1.4x as
// long as 64 KiB ones.
constexpr std::size_t kPieceSize = 65536;
// Bytes kept from the end of one piece in front of the next, so that a
// marker straddling two pieces is still seen whole.
constexpr std::size_t kCarry = kMarkerSize - 1;
// The field is 4 bytes wide: a marker at or below this offset can be stored.
constexpr std::uint64_t kMaxBodyOffset = 0xFFFFFFFFu;
// A marker below this offset overlaps the field itself; writing its offset
// there would destroy it, so such a copy never counts.
constexpr std::int64_t kFirstUsableOffset = 4;

std::uint32_t read_le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) |
         static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// Whether the marker is at `offset`: 1 if it is, 0 if not (or the file
// ends first), -1 if the file cannot be read there.
int marker_at(FileHandle file, std::int64_t offset) {
  unsigned char words[kMarkerSize];
  std::int64_t got = read_file_at(file, offset, words, sizeof words);
  if (got < 0) return -1;
  return got == static_cast<std::int64_t>(sizeof words) && is_body_marker(words) ? 1 : 0;
}

// Offsets returned by the scan: where the first usable marker is, or why
// there is none.
constexpr std::int64_t kScanNoMarker = -1;
constexpr std::int64_t kScanReadError = -2;

// Finds the lowest marker at an offset from kFirstUsableOffset up to
// kMaxBodyOffset.
std::int64_t scan_for_marker(FileHandle file) {
  // Each piece is read in just after the bytes carried over from the one
  // before, so that only those few bytes are ever moved.
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCarry + kPieceSize]);
  unsigned char* piece = buffer.get() + kCarry;
  std::size_t kept = 0;        // bytes carried over, just before `piece`
  std::int64_t next_read = 0;  // file offset of piece[0]
  for (;;) {
    std::int64_t got = read_file_at(file, next_read, piece, kPieceSize);
    if (got < 0) return kScanReadError;
    if (got == 0) return kScanNoMarker;
    const unsigned char* window = piece - kept;
    std::int64_t base = next_read - static_cast<std::int64_t>(kept);  // file offset of window[0]
    std::size_t filled = kept + static_cast<std::size_t>(got);
    std::size_t skip = base < kFirstUsableOffset
                           ? static_cast<std::size_t>(kFirstUsableOffset - base)
                           : 0;
    if (filled > skip) {
      std::size_t at = find_marker(window + skip, filled - skip);
      if (at != kNoMarker) {
        std::int64_t offset = base + static_cast<std::int64_t>(skip + at);
        return static_cast<std::uint64_t>(offset) <= kMaxBodyOffset ? offset
                                                                    : kScanNoMarker;
      }
    }
    kept = filled < kCarry ? filled : kCarry;
    std::memmove(piece - kept, window + filled - kept, kept);
    // Past the first piece the whole file will likely be read.
    if (next_read == 0) expect_sequential_reads(file);
    next_read += got;
    // Every later marker would start past what the field can hold.
    if (static_cast<std::uint64_t>(next_read) - kept > kMaxBodyOffset) return kScanNoMarker;
  }
}

// Opens the file `checked` identifies for its update. Another open of the
// file refuses it (POSIX), and that open may be the pass's own read-ahead,
// reading the file under another name (a hard or symbolic link): then the
// pass asks the read-ahead to let go of every file, and the file layer opens
// it once more.
FileHandle open_for_update(const std::wstring& name, const FileIdentity& checked) {
  bool held = false;
  FileHandle file = open_file_for_update(name, checked, &held);
  if (file != kNoFile || !held) return file;
  pause_read_ahead();
  file = open_file_for_update(name, checked);
  resume_read_ahead();
  return file;
}

// Writes `offset` into the field of the file `checked` identifies, after
// making sure the marker is still where the scan found it: the file may have
// changed, or another been put in its place, since it was read.
RepairOutcome write_body_offset(const std::wstring& name, const FileIdentity& checked,
                                std::int64_t offset) {
  FileHandle file = open_for_update(name, checked);
  if (file == kNoFile) return RepairOutcome::CannotWrite;
  std::uint32_t value = static_cast<std::uint32_t>(offset);
  unsigned char field[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  int still_there = marker_at(file, offset);
  // Repaired meanwhile by another program (a second watcher): sound now,
  // and not written again.
  unsigned char now[4];
  std::int64_t got = still_there == 1 ? read_file_at(file, 0, now, sizeof now) : 0;
  bool already = got == 4 && std::memcmp(now, field, sizeof field) == 0;
  bool written = still_there == 1 && got >= 0 && !already &&
                 write_file_at(file, 0, field, sizeof field);
  bool closed = close_file(file);
  if (still_there < 0 || got < 0) return RepairOutcome::CannotOpen;
  if (already) return RepairOutcome::Ok;
  return written && closed ? RepairOutcome::Repaired : RepairOutcome::CannotWrite;
}

// The check of a file open for reading: Ok; NeedsRepair with the marker's
// offset in offsets->after; or why there is none. The caller closes the
// file, on its one way out.
RepairOutcome check_recording(FileHandle file, RepairOffsets* offsets) {
  unsigned char field[4];
  std::int64_t got = read_file_at(file, 0, field, sizeof field);
  if (got < 0) return RepairOutcome::CannotOpen;
  offsets->before = got == 4 ? read_le32(field) : 0;
  if (offsets->before != 0) {
    int sound = marker_at(file, offsets->before);
    if (sound < 0) return RepairOutcome::CannotOpen;
    if (sound == 1) return RepairOutcome::Ok;
  }
  // Only now, before reading it all, make sure this is a file with an end.
  if (!is_regular_file(file)) return RepairOutcome::CannotOpen;
  std::int64_t found = scan_for_marker(file);
  if (found == kScanReadError) return RepairOutcome::CannotOpen;
  if (found == kScanNoMarker) return RepairOutcome::ScanError;
  offsets->after = static_cast<std::uint32_t>(found);
  return RepairOutcome::NeedsRepair;
}

}  // namespace

RepairMode repair_mode(const RepairSettings& settings) {
  return settings.check_only ? RepairMode::CheckOnly : RepairMode::Write;
}

const wchar_t* outcome_message(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::CannotOpen: return L" cannot open file\n";
    case RepairOutcome::Ok: return L" OK\n";
    case RepairOutcome::ScanError: return L" scan error\n";
    case RepairOutcome::Repaired: return L" repaired\n";
    case RepairOutcome::CannotWrite: return L" cannot write file\n";
    case RepairOutcome::NeedsRepair: return L" needs repair\n";
  }
  return L" cannot open file\n";
}

RepairOutcome repair_recording(const std::wstring& name, RepairMode mode,
                               RepairOffsets* offsets) {
  RepairOffsets unused{0, 0};
  if (offsets == nullptr) offsets = &unused;
  FileHandle file = open_file_for_reading(name);
  if (file == kNoFile) return RepairOutcome::CannotOpen;
  RepairOutcome outcome = check_recording(file, offsets);
  bool writing = outcome == RepairOutcome::NeedsRepair && mode == RepairMode::Write;
  // Taken while the handle that was read through is still open.
  FileIdentity checked = writing ? file_identity(file) : FileIdentity{false, false, 0, 0};
  close_file(file);
  if (!writing) return outcome;
  return write_body_offset(name, checked, offsets->after);
}

void report_outcome(RepairOutcome outcome, const RepairOffsets& offsets,
                    const RepairSettings& settings) {
  bool changes = outcome == RepairOutcome::Repaired || outcome == RepairOutcome::NeedsRepair;
  if (changes && settings.verbose) {
    std::wstring message = outcome_message(outcome);
    message.pop_back();  // the line end comes after the offsets
    print_out(L"%ls (body offset %ls -> %ls)\n", message.c_str(),
              std::to_wstring(offsets.before).c_str(), std::to_wstring(offsets.after).c_str());
  } else {
    print_out(L"%ls", outcome_message(outcome));
  }
  if (changes) {
    ++repair_tally.recordings_repaired;
  } else if (outcome != RepairOutcome::Ok) {
    ++repair_tally.invalid_files;
  }
}

void repair_file(const std::wstring& name, const RepairSettings& settings) {
  RepairOffsets offsets{0, 0};
  RepairOutcome outcome = repair_recording(name, repair_mode(settings), &offsets);
  report_outcome(outcome, offsets, settings);
}
