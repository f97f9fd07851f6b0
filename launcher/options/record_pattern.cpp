// --record=PATTERN's names: where the frame number goes in the pattern, the
// file of each frame, and which names in a folder are the recorder's.
#include "options/record_pattern.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <report_failure.h>

namespace launcher {
namespace {

// Splits a pattern into the text before the number mark, the mark itself and the text after it,
// and both the writing and the recognising of names rest on that one split. FindNumberMark locates
// the mark and DigitsOf turns it into a width, so file names, name matching and the number limit
// agree on the digits. Nothing is kept between calls, and only CheckRecordFolder touches the disk.
// RecordNumberLimit relies on the mark length that CheckRecordPattern enforces.
constexpr int RECORD_DEFAULT_DIGITS = 6;
// 10^19 is the last power of ten below 2^64, so more digits could never be used.
constexpr std::size_t RECORD_MOST_DIGITS = 19;

// Where the file name starts in a pattern.
std::size_t FileNameStart(std::string_view pattern) {
  const auto slash = pattern.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string FolderOf(const std::string& pattern) {
  const std::size_t start = FileNameStart(pattern);
  if (start == 0) {
    return ".";
  }
  // A pattern directly under the root, such as "/f-#.yuv", would otherwise give an empty folder
  // name, which stat rejects.
  if (start == 1) {
    return "/";
  }
  return pattern.substr(0, start - 1);
}

// The run of '#' that numbers the frames: where it starts and its length.
struct NumberMark {
  std::size_t at = std::string::npos;
  std::size_t length = 0;
};

NumberMark FindNumberMark(std::string_view pattern) {
  NumberMark mark;
  // The search starts after the last slash, so a '#' in a folder name is never taken for the
  // number, yet the position counts from the start of the whole pattern: "a#/f-###.yuv" gives at
  // 5, length 3.
  mark.at = pattern.find('#', FileNameStart(pattern));
  if (mark.at != std::string_view::npos) {
    const std::size_t end = pattern.find_first_not_of('#', mark.at);
    mark.length = (end == std::string_view::npos ? pattern.size() : end) - mark.at;
  }
  return mark;
}

// A single '#' keeps the six digits it always had; a longer run sets them.
int DigitsOf(const NumberMark& mark) {
  return mark.length == 1 ? RECORD_DEFAULT_DIGITS : static_cast<int>(mark.length);
}

}  // namespace

std::string RecordNumberText(std::uint64_t number, int width) {
  char digits[32];
  // The width is a minimum: 7 in width 3 gives "007", while 1234 stays "1234". A 64-bit number
  // needs at most 20 digits, so the buffer holds any width up to 31.
  std::snprintf(digits, sizeof digits, "%0*" PRIu64, width, number);
  return digits;
}

bool CheckRecordPattern(std::string_view pattern, std::string* error) {
  if (pattern.empty()) {
    return platform::ReportFailure(
        error, "expected a file name pattern with # for the frame number, e.g. out/frame-#.yuv");
  }
  const NumberMark mark = FindNumberMark(pattern);
  if (mark.at == std::string_view::npos) {
    return platform::ReportFailure(
        error, "the file name has no # to number the frames, e.g. out/frame-#.yuv");
  }
  if (mark.length > RECORD_MOST_DIGITS) {
    return platform::ReportFailure(
        error, "the frame number has " + std::to_string(mark.length) + " #, more than the " +
                   std::to_string(RECORD_MOST_DIGITS) + " digits a number can use");
  }
  return true;
}

bool CheckRecordFolder(const std::string& pattern, std::string* error) {
  const std::string folder = FolderOf(pattern);
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return platform::ReportFailure(
        error, "the folder '" + folder + "' does not exist: " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) {
    return platform::ReportFailure(error, "'" + folder + "' is not a folder");
  }
  return true;
}

std::string RecordFileName(const std::string& pattern, std::uint64_t number) {
  std::string name = pattern;
  const NumberMark mark = FindNumberMark(name);
  if (mark.at != std::string::npos) {
    name.replace(mark.at, mark.length, RecordNumberText(number, DigitsOf(mark)));
  }
  return name;
}

bool IsRecordFileName(std::string_view pattern, std::string_view name) {
  const std::string_view patternName = pattern.substr(FileNameStart(pattern));
  const NumberMark mark = FindNumberMark(patternName);
  if (mark.at == std::string_view::npos) {
    return false;
  }
  const std::string_view before = patternName.substr(0, mark.at);
  const std::string_view after = patternName.substr(mark.at + mark.length);
  const auto digits = static_cast<std::size_t>(DigitsOf(mark));
  // The size check comes first so that the pieces cut out below are complete, with the full count
  // of digits.
  if (name.size() < before.size() + digits + after.size() ||
      name.substr(0, before.size()) != before) {
    return false;
  }
  const std::string_view number = name.substr(before.size(), digits);
  if (number.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  // Exactly the pattern's digits were taken, so a longer number leaves a digit here and fails: for
  // "f-##.yuv", "f-100.yuv" leaves "0.yuv", while "f-07.yuv.part" leaves ".yuv.part" and matches
  // once the suffix is off.
  std::string_view rest = name.substr(before.size() + digits);
  if (rest.size() >= after.size() + std::strlen(RECORD_TEMPORARY_SUFFIX) &&
      rest.substr(rest.size() - std::strlen(RECORD_TEMPORARY_SUFFIX)) == RECORD_TEMPORARY_SUFFIX) {
    if (rest.substr(0, rest.size() - std::strlen(RECORD_TEMPORARY_SUFFIX)) == after) {
      return true;
    }
  }
  return rest == after;
}

int RecordNumberDigits(std::string_view pattern) {
  const NumberMark mark = FindNumberMark(pattern);
  return mark.at == std::string_view::npos ? 0 : DigitsOf(mark);
}

std::uint64_t RecordNumberLimit(std::string_view pattern) {
  // Three digits give 1000, so 999 is the last number that fits; a pattern without a mark gives 1.
  // Nineteen digits still fit in 64 bits, but a twentieth would wrap.
  std::uint64_t limit = 1;
  for (int digit = 0; digit < RecordNumberDigits(pattern); ++digit) {
    limit *= 10;
  }
  return limit;
}

}  // namespace launcher
