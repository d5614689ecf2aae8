// Checking and repairing recordings: one file, and every recording of the
// current folder.
//
// A recording's first 4 bytes (little-endian) are the body offset, the
// position of the body marker. When they are 0 or point elsewhere, the file
// is searched for the marker and its position is written into those 4
// bytes. Nothing else in a file is ever changed.
#pragma once

#include <cstdint>
#include <string>

enum class RepairOutcome {
  CannotOpen,   // not a regular file, or cannot be opened or read
  Ok,           // the body offset already points at the marker
  ScanError,    // no marker that the body offset could point at
  Repaired,     // the body offset was rewritten, and the write succeeded
  CannotWrite,  // needed a repair, but the file could not be updated
  NeedsRepair,  // would be repaired; a check writes nothing
};

// The body offset as it was, and where the marker is (for a repair).
struct RepairOffsets {
  std::uint32_t before;
  std::uint32_t after;
};

enum class RepairMode { Write, CheckOnly };

// What the command line asks of every repair: check without writing, and
// show the offsets of each repair. Handed down from the program's entry to
// each mode, its passes and the watcher; the tallies alone are
// process-wide.
struct RepairSettings {
  bool check_only;
  bool verbose;
};

// The mode a repair is made in under `settings`.
RepairMode repair_mode(const RepairSettings& settings);

// The text printed after "name => " for each outcome.
const wchar_t* outcome_message(RepairOutcome outcome);

// Checks one file, named relative to the current folder, and repairs it if
// needed (with CheckOnly, NeedsRepair instead, and nothing is opened for
// writing). Fills `offsets` when given. Prints nothing and counts nothing.
RepairOutcome repair_recording(const std::wstring& name, RepairMode mode = RepairMode::Write,
                               RepairOffsets* offsets = nullptr);

// The outcome's message on standard output, after "name => " (with the
// offsets when `settings` are verbose), and its count in repair_tally: a
// repair, or one a check found needed, in recordings_repaired.
void report_outcome(RepairOutcome outcome, const RepairOffsets& offsets,
                    const RepairSettings& settings);

// repair_recording as `settings` say, then the outcome's message on
// standard output (with the offsets when verbose) and its count in
// repair_tally: a repair, or one a check found needed, in
// recordings_repaired.
void repair_file(const std::wstring& name, const RepairSettings& settings);

// Runs repair_file over every "*.mg1" entry of the current folder, each on a
// line of its own that starts with "name => ", and counts them in
// files_scanned. A folder that cannot be read is reported on standard error.
void repair_folder(const RepairSettings& settings);
