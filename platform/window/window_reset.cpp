// The windowing layer's share of the live counts and of the reset between tests.
#include "layer_hooks.h"
#include "window/message_queue.h"
#include "window/window_state.h"

namespace platform {

void AddWindowCounts(LiveObjectCounts& counts) { counts.windows += window::Windows().Count(); }

// Windows are dropped without WM_DESTROY: the tool that made them has already
// gone, and its procedures must not run against a reset program state.
void ResetWindowing() {
  window::ResetWindowTree();
  window::ResetInput();
  window::ResetClasses();
  window::ResetQueues();
  window::ResetDisplayLink();
  window::ResetMessageBoxLog();
}

}  // namespace platform
