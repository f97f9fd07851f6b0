// Building a camera's pipeline: the text of the source and the camera's own
// tail (decoder, conversion, caps filter, app sink), its parsing, and the
// parts of the built pipeline the stream uses. GStreamer's words for what
// fails come out as one line.
#pragma once

// The platform's header first (through the stream's): GLib defines TRUE and
// FALSE as macros only where they are not defined yet.
#include "gst_stream.h"

#include <gst/gst.h>

#include <string>

namespace gst_camera {

// The tail's own element names, which a description may not use: with a
// second element of the same name GStreamer warns and builds nothing usable.
#define STREAM_OWN_PREFIX "csi-camera-own-"
inline constexpr const char* STREAM_SINK_NAME = STREAM_OWN_PREFIX "sink";
inline constexpr const char* STREAM_CAPS_NAME = STREAM_OWN_PREFIX "caps";
inline constexpr const char* STREAM_DECODE_NAME = STREAM_OWN_PREFIX "decode";
inline constexpr const char* STREAM_CONVERT_NAME = STREAM_OWN_PREFIX "convert";

// The largest side a source may negotiate. The tool never asks for more
// than 1280x1024, and a source's own frames cost memory in proportion
// (an 8192x8192 frame is 256 MB, held several times over): a source whose
// smallest offer is over it does not start.
inline constexpr std::uint32_t STREAM_LARGEST_SIDE = 4096;

// The whole description: the source, the camera's decoder when `decoded`,
// then the tail.
std::string PipelineText(const std::string& source, bool decoded);

// The caps the tail asks for: width x height first, so a source that offers
// it (a V4L2 mode) delivers it unscaled; any other size of the source up to
// STREAM_LARGEST_SIDE after it. YUY2 before BGRx at each.
std::string PipelineCapsText(std::uint32_t width, std::uint32_t height);

// Whether an error message (with its words, `text`) says the source's
// formats did not fit what follows it.
bool PipelineNotNegotiated(GstMessage* error, const std::string& text);

// Whether a progress message says a source's progress is under way (then
// `words` become what it is doing) rather than complete.
bool PipelineProgressPending(GstMessage* progress, std::string& words);

// After a start that failed to negotiate (`failed` posted the error): the
// words for a source whose pictures are over STREAM_LARGEST_SIDE, naming
// their size; empty when it is not that.
std::string PipelineOversizeText(GstElement* pipeline, GstObject* failed);

// Line breaks and tabs as spaces, no trailing spaces.
std::string PipelineOneLine(std::string text);

// GStreamer's own words for an error message: the element, the message, and
// the detail line of its debug text (which names the file, device or caps).
std::string PipelineErrorText(GstMessage* message);

// One built pipeline and the parts of it the stream uses.
struct PipelineParts {
  GstElement* pipeline = nullptr;
  GstElement* capsFilter = nullptr;
  GstElement* sink = nullptr;
  GstBus* bus = nullptr;
  bool decoded = false;  // through the camera's decodebin

  // Stops the pipeline and drops every reference; the parts are empty after.
  void Free();
};

// Builds the source and the camera's tail; on failure false, with
// GStreamer's words in error (when given), and parts left empty.
bool PipelineBuild(const StreamSetup& setup, PipelineParts& parts, std::string* error);

}  // namespace gst_camera
