// The last latency probe's figures, kept for the figures line.
#include "outputs/glass_figures.h"

#include <mutex>

namespace launcher {
namespace {

// Held for the whole copy in or out, so a reader on another thread gets the figures of one probe,
// not half of two.
std::mutex lastFiguresMutex;
GlassFigures lastFigures;

}  // namespace

const char* FrameTimeName(FrameTimeKind kind) {
  switch (kind) {
    case FrameTimeKind::Capture:
      return "capture time";
    case FrameTimeKind::Arrival:
      return "arrival time";
    case FrameTimeKind::Read:
      return "read time";
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return "read time";
}

GlassFigures LastGlassFigures() {
  std::lock_guard lock(lastFiguresMutex);
  return lastFigures;
}

void NoteGlassFigures(const GlassFigures& figures) {
  std::lock_guard lock(lastFiguresMutex);
  lastFigures = figures;
}

}  // namespace launcher
