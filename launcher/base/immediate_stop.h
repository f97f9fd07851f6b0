// Lines the immediate stop still writes before the process ends, owed by
// outputs that may be running (the recorder's summary): each output
// registers its own, so the signal watcher needs to know none of them.
#pragma once

#include <cstddef>

namespace launcher {

// Async-signal-safe: the owed line, newline included, into out; its length,
// or 0 when nothing is owed (or out is too small).
using ImmediateStopLine = std::size_t (*)(char* out, std::size_t size) noexcept;

// Any thread, any number of times: a function already registered is not
// added again. False when every place is taken.
bool AddImmediateStopLine(ImmediateStopLine line) noexcept;

// Async-signal-safe: each registered line that is owed, in the order of
// registration, through write.
void WriteImmediateStopLines(void (*write)(const char* text, std::size_t size) noexcept) noexcept;

}  // namespace launcher
