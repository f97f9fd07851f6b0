// --log-format=json: a line the launcher writes on standard error as one
// JSON object, for a log gatherer (Loki, ELK): its time, level and kind,
// its message, and its key=value figures as typed fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher {

// "stats: total time=2.00 lost=0 latency_ms=-" at unixNs becomes
// {"time":"...Z","level":"info","kind":"stats","message":"total",
// "fields":{"time":2.0,"lost":0,"latency_ms":null}}; "script:3: why" gives
// kind "script" and "line":3. Pure.
std::string JsonLogLine(std::string_view line, std::int64_t unixNs);
// The same, timed now: an ErrorLineFormat for the line output.
std::string JsonLogLineNow(std::string_view line);

}  // namespace launcher
