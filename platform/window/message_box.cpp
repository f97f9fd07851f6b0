// MessageBoxW: every box is logged for tests, then shown by the display (or
// as the headless line when there is none).
#include <mutex>

#include "kernel/guarded_call.h"
#include "platform_seams.h"
#include "window/message_queue.h"
#include "window/window_state.h"

namespace platform::window {
namespace {

// A box without a caption is titled like this, as on the device.
constexpr const wchar_t* MESSAGE_BOX_DEFAULT_CAPTION = L"Error";

struct MessageBoxJournal {
  std::mutex mutex;
  std::vector<MessageBoxRecord> records;
};

MessageBoxJournal& Journal() {
  static MessageBoxJournal journal;
  return journal;
}

}  // namespace

void ResetMessageBoxLog() {
  auto& journal = Journal();
  std::lock_guard lock(journal.mutex);
  journal.records.clear();
}

}  // namespace platform::window

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return platform::kernel::GuardCall(0, [&]() -> int {
    using namespace platform::window;
    if (!text) {
      text = L"";
    }
    if (!caption) {
      caption = MESSAGE_BOX_DEFAULT_CAPTION;
    }
    {
      auto& journal = Journal();
      std::lock_guard lock(journal.mutex);
      journal.records.push_back(platform::MessageBoxRecord{owner, text, caption, type});
    }
    const platform::DisplayBackend* display = CurrentDisplay();
    if (!display || !display->messageBox) {
      display = platform::HeadlessDisplay();
    }
    return display->messageBox(text, caption, type);
  });
}

namespace platform {

std::vector<MessageBoxRecord> MessageBoxLog() {
  auto& journal = window::Journal();
  std::lock_guard lock(journal.mutex);
  return journal.records;
}

}  // namespace platform
