// Windows build: whether the last update open of a recording was refused
// because another program had it open. The file layer notes each update
// open; watch mode asks after a write that failed, when that program (a
// second watcher, say) may have let go of the file already.
#pragma once

#include <string>

// Notes the outcome of an update open of `name`: `refused` when another
// program's handle kept it from opening (a sharing or lock violation).
void note_update_open(const std::wstring& name, bool refused);

// Whether the last update open noted was of `name` and refused; forgets it,
// so that it is answered once.
bool update_was_refused(const std::wstring& name);
