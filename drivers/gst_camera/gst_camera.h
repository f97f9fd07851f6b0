// The real-source cameras that answer as "CXM1:" through GStreamer: any
// gst-launch-1.0 source, a V4L2 device, a video or image file. No GStreamer
// header is reached through this one.
#pragma once

#include <functional>
#include <string>

// Starts GStreamer once for the process (later calls only report the first
// result). False with a one-line reason when it cannot start. The cameras
// below call it themselves; a caller needs it only to use GStreamer before
// any camera (a test's own pipelines).
bool InitializeGstreamer(std::string* error);

// Each builds the source, appends its own decoding, conversion, scaling and
// sink, and starts it: a description that does not parse, a missing element
// or plugin, a device or file that cannot be opened, or a source that does
// not start within STREAM_START_SECONDS is false with one line of
// GStreamer's own words. Reads then deliver the newest frame not delivered
// yet at exactly the size and format the tool applied, waiting at most one
// second for it. A stream that fails or ends later is reported as one line
// and restarted once a second until it delivers again (one line then); a
// file loops instead.
inline constexpr int STREAM_START_SECONDS = 5;
bool ActivateGstCamera(const std::string& description, std::string* error);
bool ActivateV4l2Camera(const std::string& device, std::string* error);
bool ActivateFileCamera(const std::string& path, std::string* error);

// Where the stream's lost and back lines go (default: standard error, one
// write per line). An empty function restores the default.
void SetGstCameraNoticeSink(std::function<void(const std::string& line)> sink);

// The program is ending (a signal came): a start-up under way gives up at
// once, and every read, waiting or later, returns at once with nothing, so
// that the orderly stop never waits on a source. It lasts for the process.
// Any thread, also one that watches signals.
void InterruptGstCameras();
