// The one screenshot file being written, known to the stop at once, which
// removes it before the process ends.
#pragma once

namespace launcher {

// The writer: from the moment the part file exists until it is renamed or
// removed. Paths longer than the slot are not noted.
void NotePartFile(const char* path);
void ForgetPartFile();

// Async-signal-safe: removes the part file noted, if any.
void RemovePartFile();

}  // namespace launcher
