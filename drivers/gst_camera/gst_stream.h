// One running GStreamer pipeline that ends in the camera's own tail
// (conversion to YUY2 or BGRx, app sink): the newest frame it made, fitted to the
// frame size and format of each read, and the watcher that reports and
// restarts a stream that fails or ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <camera_protocol.h>

#include "camera_core/frame_stamp.h"

namespace gst_camera {

enum class StreamEnd {
  Restart,  // failure or end of stream: one line, then a restart once a second
  Loop,     // end of stream: back to the start (a file); failures as Restart
};

// How the source's output reaches the camera's tail.
enum class StreamDecode {
  Given,       // `source` ends in raw video, or decodes itself
  WhenNotRaw,  // linked straight to the tail when it offers raw video, so the
               // source itself negotiates the frame size; through decodebin
               // otherwise
  Always,      // through decodebin
};

struct StreamSetup {
  std::string source;  // gst-launch-1.0 syntax
  StreamDecode decode = StreamDecode::Given;
  std::string shownSource;    // how errors quote it
  std::string namedElement;   // when set: an element of `source` whose
  std::string namedProperty;  //   property gets namedValue before start,
  std::string namedValue;     //   so a path needs no quoting in the text
  StreamEnd end = StreamEnd::Restart;
  std::uint32_t width = CAMERA_OPEN_WIDTH;  // the frame size asked of the source first
  std::uint32_t height = CAMERA_OPEN_HEIGHT;
};

using NoticeSink = std::function<void(const std::string& line)>;

// From then on, Start gives up, and reads of every stream return at once
// with nothing (see InterruptGstCameras).
void InterruptStreams();

class GstStream {
 public:
  // Builds and starts the pipeline; null, with one line in error (when
  // given), when it cannot start within STREAM_START_SECONDS.
  static std::unique_ptr<GstStream> Start(const StreamSetup& setup, NoticeSink notices,
                                          std::string* error);
  virtual ~GstStream() = default;

  // Writes the newest frame not delivered yet into out, fitted to width x
  // height in `format` (2 bytes a pixel), waiting for one at most `wait`;
  // asks the source for this size, should it offer it. Returns the bytes
  // written, 0 when no frame came in time; with a frame, its stamp goes to
  // `stamp` when given (see FrameSlot::Read). Once `cutShort` (when given)
  // holds, the read gives up at once with nothing.
  virtual std::size_t ReadNewest(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                 std::uint8_t* out, std::chrono::milliseconds wait,
                                 camera_core::FrameStamp* stamp,
                                 const std::atomic<bool>* cutShort = nullptr) = 0;
  // Reads waiting for a frame look at their cutShort again.
  virtual void WakeReads() = 0;
};

}  // namespace gst_camera
