// The script language: one command a line, and its pure line parser.
#include "script_commands.h"

#include <algorithm>
#include <vector>

#include "text_numbers.h"

namespace launcher {
namespace {

// Turns one line of script text into a command with checked arguments, or into a one-line error
// message. ParseScriptLine hands the text to ParseScriptWords, which trims it, splits it into
// words and picks a branch by the first word; each branch checks the argument count before it
// reads an argument. Results are built through Command or Fail, so a line yields a command or an
// error and not both, while a blank or comment line yields neither. Nothing is kept between calls,
// and the screen size comes in as a parameter to bound click positions.
constexpr std::size_t MESSAGE_MOST_BYTES = 200;

// A newline is not in this set, so one inside the text stays part of a word or path.
constexpr std::string_view SCRIPT_SPACES = " \t\r\v\f";

// Keys that are neither letters nor digits but have a character of their own
// on the keyboard the tool was made for (US layout).
struct KeyNameRow {
  std::string_view name;
  int code;
};
constexpr KeyNameRow SCRIPT_KEY_NAMES[] = {
    {"/", 0xBF},  // VK_OEM_2
    {"[", 0xDB},  // VK_OEM_4
    {"]", 0xDD},  // VK_OEM_6
};

// Text made only of spaces gives an empty view; otherwise the result points into the caller's text
// and must not outlive it.
std::string_view TrimSpaces(std::string_view text) {
  const auto first = text.find_first_not_of(SCRIPT_SPACES);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(SCRIPT_SPACES);
  return text.substr(first, last - first + 1);
}

// The words are views into text, not copies. Runs of spaces count as one separator, so no word is
// ever empty.
std::vector<std::string_view> SplitWords(std::string_view text) {
  std::vector<std::string_view> words;
  while (true) {
    const auto start = text.find_first_not_of(SCRIPT_SPACES);
    if (start == std::string_view::npos) return words;
    text.remove_prefix(start);
    const auto end = text.find_first_of(SCRIPT_SPACES);
    words.push_back(text.substr(0, end));
    // The last word has no space after it; returning here keeps npos out of remove_prefix, which
    // may not go past the end.
    if (end == std::string_view::npos) return words;
    text.remove_prefix(end);
  }
}

ScriptLine Fail(std::string message) { return ScriptLine{std::nullopt, std::move(message)}; }

ScriptLine Command(ScriptCommandKind kind, int first = 0, int second = 0, std::string path = {}) {
  return ScriptLine{ScriptCommand{kind, first, second, std::move(path)}, {}};
}

// A number within [least, most], or why not.
std::optional<int> ReadBounded(std::string_view word, long long least, long long most,
                               std::string_view what, std::string& error) {
  const auto number = ParseWholeNumber(word);
  // The range is checked while the value is still a long long, so the narrowing to int below
  // cannot change it.
  if (!number || *number < least || *number > most) {
    error = std::string(what) + " must be " + std::to_string(least) + ".." +
            std::to_string(most) + ", got '" + std::string(word) + "'";
    return std::nullopt;
  }
  return static_cast<int>(*number);
}

// A single digit means the key with that character, not a code: "5" gives 0x35, while "05" or
// "0x5" gives code 5. Letters ignore case, so "q" and "Q" both give 0x51.
ScriptLine ParseKey(std::string_view word) {
  if (word.size() == 1) {
    const char letter = word[0];
    if (letter >= 'a' && letter <= 'z') return Command(ScriptCommandKind::Key, letter - 'a' + 'A');
    if ((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9')) {
      return Command(ScriptCommandKind::Key, letter);
    }
  }
  for (const KeyNameRow& row : SCRIPT_KEY_NAMES) {
    if (row.name == word) return Command(ScriptCommandKind::Key, row.code);
  }
  const auto code = ParseWholeNumber(word, true);
  if (!code || *code < SCRIPT_KEY_MIN || *code > SCRIPT_KEY_MAX) {
    return Fail("key: expected a letter, a digit, / [ ] or a code 1..254 such as 0xBF, got '" +
                std::string(word) + "'");
  }
  return Command(ScriptCommandKind::Key, static_cast<int>(*code));
}

ScriptLine ParseScriptWords(std::string_view text, int screenWidth, int screenHeight) {
  const std::string_view line = TrimSpaces(text);
  // Only a leading '#' starts a comment; in "key A # x" the rest counts as arguments and the line
  // is refused.
  if (line.empty() || line.front() == '#') return {};
  const std::vector<std::string_view> words = SplitWords(line);
  const std::string_view name = words.front();
  const std::size_t arguments = words.size() - 1;
  // Returns an empty string when the count fits. It has to pass before words[1] or words[2] is
  // indexed: "click 5" has one argument of two and stops with "click: missing argument".
  auto expect = [&](std::size_t count, std::string_view usage) -> std::string {
    if (arguments == count) return {};
    return std::string(name) + (arguments < count ? ": missing argument" : ": too many arguments") +
           " (usage: " + std::string(usage) + ")";
  };
  std::string error;

  if (name == "key") {
    if (error = expect(1, "key K"); !error.empty()) return Fail(error);
    return ParseKey(words[1]);
  }
  if (name == "click") {
    if (error = expect(2, "click X Y"); !error.empty()) return Fail(error);
    // Positions count from 0, so a 240-pixel-wide screen accepts 0..239.
    const auto x = ReadBounded(words[1], 0, screenWidth - 1, "click: X", error);
    if (!x) return Fail(error);
    const auto y = ReadBounded(words[2], 0, screenHeight - 1, "click: Y", error);
    if (!y) return Fail(error);
    return Command(ScriptCommandKind::Click, *x, *y);
  }
  if (name == "frames") {
    if (error = expect(1, "frames N"); !error.empty()) return Fail(error);
    const auto count = ReadBounded(words[1], 1, SCRIPT_FRAMES_MAX, "frames: N", error);
    if (!count) return Fail(error);
    return Command(ScriptCommandKind::Frames, *count);
  }
  if (name == "sleep") {
    if (error = expect(1, "sleep MS"); !error.empty()) return Fail(error);
    const auto milliseconds = ReadBounded(words[1], 0, SCRIPT_SLEEP_MAX_MS, "sleep: MS", error);
    if (!milliseconds) return Fail(error);
    return Command(ScriptCommandKind::Sleep, *milliseconds);
  }
  if (name == "screenshot") {
    // The path is the rest of the line, so it may hold spaces.
    const std::string_view path = TrimSpaces(line.substr(name.size()));
    if (path.empty()) return Fail("screenshot: missing argument (usage: screenshot PATH)");
    // The path is data: a NUL would cut it short and name another file.
    const bool hasControl = std::any_of(path.begin(), path.end(), [](char each) {
      // Where char is signed, bytes from 0x80 up would be negative and pass for control
      // characters; the cast lets UTF-8 names through.
      const auto byte = static_cast<unsigned char>(each);
      return byte < 0x20 || byte == 0x7F;
    });
    if (hasControl) return Fail("screenshot: a path may not hold control characters, got '" + std::string(path) + "'");
    return Command(ScriptCommandKind::Screenshot, 0, 0, std::string(path));
  }
  if (name == "close") {
    if (error = expect(0, "close"); !error.empty()) return Fail(error);
    return Command(ScriptCommandKind::Close);
  }
  if (name == "stats") {
    if (error = expect(0, "stats"); !error.empty()) return Fail(error);
    return Command(ScriptCommandKind::Stats);
  }
  return Fail("unknown command '" + std::string(name) +
              "' (expected key, click, frames, sleep, screenshot, close or stats)");
}

}  // namespace

ScriptLine ParseScriptLine(std::string_view text, int screenWidth, int screenHeight) {
  ScriptLine result = ParseScriptWords(text, screenWidth, screenHeight);
  // What the user typed may hold line breaks or be very long; the message stays one line.
  if (!result.error.empty()) result.error = Printable(result.error, MESSAGE_MOST_BYTES);
  return result;
}


}  // namespace launcher
