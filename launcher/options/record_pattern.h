// --record=PATTERN's names: the first run of '#' in the file name numbers the
// frames; every name here is pure text but the folder check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

// A frame is written under its name with this added, then renamed.
inline constexpr const char* RECORD_TEMPORARY_SUFFIX = ".part";

// False, with why in error (when given), when PATTERN cannot name frame
// files (it has no '#' in its file name). Pure.
bool CheckRecordPattern(std::string_view pattern, std::string* error);
// False, with why in error (when given), when PATTERN's folder cannot take
// files (missing, or not a folder). Looks at the file system.
bool CheckRecordFolder(const std::string& pattern, std::string* error);
// The file of frame `number`: the first run of '#' in the file name replaced
// by the number in as many digits as the run has, or six for a single '#'
// (000000, 000001, ...); a number too large for them gets more.
std::string RecordFileName(const std::string& pattern, std::uint64_t number);
// The digits of PATTERN's numbers, and the first number they cannot hold
// (10^digits): the recorder stops there, so the names keep sorting in order.
int RecordNumberDigits(std::string_view pattern);
// Whether `name` (a file name, no folder) is one PATTERN's recorder writes:
// a frame's, with its digits, or that frame's part file.
bool IsRecordFileName(std::string_view pattern, std::string_view name);
std::uint64_t RecordNumberLimit(std::string_view pattern);

// Frame number `number` in `digits` digits, zeros in front.
std::string RecordNumberText(std::uint64_t number, int digits);

}  // namespace launcher
