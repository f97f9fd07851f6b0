// Bounded state changes: the change on a thread of its own, and the parts
// of a stream that went while one was under way freed when it returns.
#include "gst_state_change.h"

#include <gst/app/gstappsink.h>
#include <pthread.h>

#include <chrono>
#include <thread>
#include <utility>

namespace gst_camera {
namespace {

using namespace std::chrono_literals;

// How often the caller asks whether it should keep waiting.
constexpr auto STATE_CHANGE_POLL = 50ms;

}  // namespace

StateChange ChangeStateBounded(GstElement* pipeline, GstState target,
                               const std::function<bool()>& keepWaiting) {
  std::shared_ptr<PendingChange> pending;
  try {
    pending = std::make_shared<PendingChange>();
    gst_object_ref(pipeline);
    try {
      std::thread([pipeline, target, pending] {
        pthread_setname_np(pthread_self(), "gst-open");
        const GstStateChangeReturn change = gst_element_set_state(pipeline, target);
        PipelineParts orphan;
        {
          std::lock_guard lock(pending->mutex);
          pending->done = true;
          pending->result = change;
          orphan = std::exchange(pending->orphan, {});
          pending->returned.notify_all();
        }
        orphan.Free();
        gst_object_unref(pipeline);
      }).detach();
    } catch (...) {
      gst_object_unref(pipeline);
      throw;
    }
  } catch (const std::exception&) {
    return {ChangeOutcome::NoThread, GST_STATE_CHANGE_FAILURE, nullptr};
  }
  std::unique_lock lock(pending->mutex);
  while (!pending->returned.wait_for(lock, STATE_CHANGE_POLL, [&] { return pending->done; })) {
    if (!keepWaiting()) {
      return {ChangeOutcome::GaveUp, GST_STATE_CHANGE_FAILURE, pending};
    }
  }
  return {ChangeOutcome::Returned, pending->result, nullptr};
}

bool HandToPendingChange(const std::shared_ptr<PendingChange>& pending, PipelineParts& parts) {
  if (!pending) {
    return false;
  }
  // No frame has come through the pipeline (its source is not open), and
  // none will reach the stream that goes.
  GstAppSinkCallbacks none{};
  gst_app_sink_set_callbacks(GST_APP_SINK(parts.sink), &none, nullptr, nullptr);
  std::lock_guard lock(pending->mutex);
  if (pending->done) {
    return false;
  }
  pending->orphan = std::exchange(parts, {});
  return true;
}

}  // namespace gst_camera
