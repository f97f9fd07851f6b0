// The figures shown after the main window's title: set by any thread, taken
// by the display's thread when it pumps. The display's pump only looks at a
// flag until something changed.
#include "display/title_figures.h"

#include <atomic>
#include <mutex>

#include "platform_seams.h"

namespace platform {
namespace {

std::mutex figuresMutex;
std::string figuresText;
std::atomic<bool> figuresChanged{false};

}  // namespace

void SetTitleFigures(const std::string& figures) {
  {
    std::lock_guard lock(figuresMutex);
    if (figuresText == figures) {
      return;
    }
    figuresText = figures;
  }
  figuresChanged.store(true);
}

std::optional<std::string> TakeTitleFigures() {
  if (!figuresChanged.exchange(false)) {
    return std::nullopt;
  }
  std::lock_guard lock(figuresMutex);
  return figuresText;
}

void ResetTitleFigures() {
  std::lock_guard lock(figuresMutex);
  figuresText.clear();
  figuresChanged.store(false);
}

}  // namespace platform
