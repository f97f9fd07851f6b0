// `expect KEY OP NUMBER`: reading it, writing it back, and holding the run's
// figures to it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "script/script_commands.h"

namespace launcher {

// The comparisons of `expect KEY OP NUMBER`, in the order of their table.
enum class ExpectOperator { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };

// The three words after `expect` into *command, or false with why.
bool ParseExpectation(const ScriptWords& words, ScriptCommand* command, std::string* error);
// The expectation as a line that reads back the same.
std::string WriteExpectation(const ScriptCommand& command);
// "lost == 0": an expectation as the user wrote it, for its messages.
std::string DescribeExpectation(const ScriptCommand& command);
// True when `figures` (key and value pairs, as the figures line lists them)
// meets the expectation; otherwise false with why in error: "expected lost
// == 0, got 3", or why the figure has no number to compare.
bool MeetsExpectation(const ScriptCommand& command,
                      const std::vector<std::pair<std::string, std::string>>& figures,
                      std::string* error);

}  // namespace launcher
