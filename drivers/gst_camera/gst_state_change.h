// A pipeline's state change with a bound: the change runs on a thread of
// its own, so that a source whose opening never returns (filesrc on a FIFO
// without a writer, a device that does not answer) cannot hold its caller.
#pragma once

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>

#include <gst/gst.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "gst_pipeline.h"

namespace gst_camera {

// A change that runs on, given up on. The stream hands it its parts when
// it goes, and the change frees them should it ever return: freeing them
// before would wait on it.
struct PendingChange {
  std::mutex mutex;
  std::condition_variable returned;
  bool done = false;
  GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
  PipelineParts orphan;  // the parts of a stream that has gone
};

enum class ChangeOutcome { Returned, GaveUp, NoThread };

struct StateChange {
  ChangeOutcome outcome = ChangeOutcome::Returned;
  GstStateChangeReturn result = GST_STATE_CHANGE_FAILURE;
  std::shared_ptr<PendingChange> pending;  // when given up on
};

// Changes the pipeline's state on a thread of its own, holding its own
// reference to the pipeline, while keepWaiting() holds (asked every 50 ms).
StateChange ChangeStateBounded(GstElement* pipeline, GstState target,
                               const std::function<bool()>& keepWaiting);

// With a change given up on and still under way, the parts go to that
// change to free (their sink's callbacks cleared first), and true. False
// when there is none, or it has returned: the caller frees them.
bool HandToPendingChange(const std::shared_ptr<PendingChange>& pending, PipelineParts& parts);

}  // namespace gst_camera
