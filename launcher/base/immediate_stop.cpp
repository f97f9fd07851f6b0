// The lines owed at an immediate stop, in fixed static places read with
// atomics alone.
#include "base/immediate_stop.h"

#include <atomic>

namespace launcher {
namespace {

// One output owes a line today; the rest is room.
constexpr int IMMEDIATE_STOP_PLACES = 8;
std::atomic<ImmediateStopLine> places[IMMEDIATE_STOP_PLACES];

}  // namespace

bool AddImmediateStopLine(ImmediateStopLine line) noexcept {
  for (std::atomic<ImmediateStopLine>& place : places) {
    ImmediateStopLine expected = nullptr;
    if (place.compare_exchange_strong(expected, line) || expected == line) {
      return true;
    }
  }
  return false;
}

void WriteImmediateStopLines(void (*write)(const char* text, std::size_t size) noexcept) noexcept {
  for (std::atomic<ImmediateStopLine>& place : places) {
    const ImmediateStopLine line = place.load();
    if (!line) {
      return;
    }
    char text[160];
    if (const std::size_t length = line(text, sizeof text)) {
      write(text, length);
    }
  }
}

}  // namespace launcher
