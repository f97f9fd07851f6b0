// Building a camera's pipeline from its description and the camera's own
// tail, and GStreamer's words for what fails.
#include "gst_pipeline.h"

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <report_failure.h>

#include <cstring>

namespace gst_camera {
namespace {

// The pipeline delivers YUY2 in the source's own range, or BGRx when the
// source is RGB (videoconvert keeps to the family of its input), at the
// source's own size unless the source offers the size asked for; the read
// fits it to the frame with libyuv, to full range. GStreamer's own paths
// lose the ends of the range: videoconvert's YUV to YUV keeps the source's
// range even when the caps ask for full range, its conversions between RGB
// and YUV turned white into Y 253 or 234, and videoscale's shrinking turned
// a flat 235 into 234.
constexpr const char* PIPELINE_TAIL = " ! videoconvert ! capsfilter name=" STREAM_OWN_PREFIX
                                      "caps"
                                      " ! appsink name=" STREAM_OWN_PREFIX
                                      "sink sync=true max-buffers=1 drop=true"
                                      " enable-last-sample=false";
constexpr const char* PIPELINE_DECODE = " ! decodebin name=" STREAM_OWN_PREFIX "decode";

bool PipelineHasElement(GstElement* pipeline, const char* name) {
  GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (found) {
    gst_object_unref(found);
  }
  return found != nullptr;
}

// Whether the element that feeds the decoder offers raw video (in its
// template, the state being NULL). A source with no fixed output yet (a pad
// that appears later, or any caps, like a file's bytes) is left to decodebin.
bool PipelineFeedsRawVideo(GstElement* pipeline) {
  GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_DECODE_NAME);
  if (!decoder) {
    return false;
  }
  bool raw = false;
  GstPad* input = gst_element_get_static_pad(decoder, "sink");
  GstPad* feeder = input ? gst_pad_get_peer(input) : nullptr;
  if (feeder) {
    GstCaps* offered = gst_pad_query_caps(feeder, nullptr);
    GstCaps* rawVideo = gst_caps_new_empty_simple("video/x-raw");
    raw = offered && !gst_caps_is_any(offered) && gst_caps_can_intersect(offered, rawVideo);
    gst_caps_unref(rawVideo);
    if (offered) {
      gst_caps_unref(offered);
    }
    gst_object_unref(feeder);
  }
  if (input) {
    gst_object_unref(input);
  }
  gst_object_unref(decoder);
  return raw;
}

// A description that ends in a sink cannot be followed by the camera's
// tail, and GStreamer says so naming the tail's own element. Parsed again
// without giving up at the first error, the element it names is there to
// look at (the names are counted anew on each parse); a sink is said to be
// the mistake.
std::string PipelineExplainLink(const std::string& text, const std::string& words) {
  if (words.find(" to " STREAM_OWN_PREFIX) == std::string::npos) {
    return words;
  }
  GError* linkError = nullptr;
  GstElement* pipeline =
      gst_parse_launch_full(text.c_str(), nullptr, GST_PARSE_FLAG_NONE, &linkError);
  std::string name;
  if (linkError && linkError->message) {
    const std::string again = linkError->message;
    const std::string linking = "could not link ";
    const std::size_t start = again.find(linking);
    const std::size_t end = again.find(" to " STREAM_OWN_PREFIX);
    if (start != std::string::npos && end != std::string::npos && end > start) {
      name = again.substr(start + linking.size(), end - start - linking.size());
    }
  }
  g_clear_error(&linkError);
  bool sink = false;
  if (pipeline) {
    gst_object_ref_sink(pipeline);
    GstElement* named = GST_IS_BIN(pipeline) && !name.empty()
                            ? gst_bin_get_by_name(GST_BIN(pipeline), name.c_str())
                            : nullptr;
    sink = named && GST_OBJECT_FLAG_IS_SET(named, GST_ELEMENT_FLAG_SINK);
    // An element the parse named itself (fakesink1) is said by its kind.
    GstElementFactory* factory = named ? gst_element_get_factory(named) : nullptr;
    const std::string kind = factory ? GST_OBJECT_NAME(factory) : "";
    if (!kind.empty() && name.rfind(kind, 0) == 0 &&
        name.find_first_not_of("0123456789", kind.size()) == std::string::npos) {
      name = kind;
    }
    if (named) {
      gst_object_unref(named);
    }
    gst_object_unref(pipeline);
  }
  if (!sink) {
    return words;
  }
  return "the description ends in a sink (" + name +
         "), but the viewer adds its own: end the description with its source or last filter";
}

// The description parsed, or null with GStreamer's words in error.
GstElement* PipelineParse(const std::string& description, std::string* error) {
  GError* parseError = nullptr;
  GstElement* pipeline =
      gst_parse_launch_full(description.c_str(), nullptr, GST_PARSE_FLAG_FATAL_ERRORS, &parseError);
  if (!pipeline) {
    platform::ReportFailure(error, PipelineOneLine(parseError ? parseError->message
                                                              : "the description does not parse"));
  }
  g_clear_error(&parseError);
  return pipeline;
}

// The source with or without the camera's decoder, as the setup says.
GstElement* PipelineParseSetup(const StreamSetup& setup, std::string* error) {
  if (setup.decode == StreamDecode::Given) {
    return PipelineParse(PipelineText(setup.source, false), error);
  }
  GstElement* pipeline = PipelineParse(PipelineText(setup.source, true), error);
  if (!pipeline && error) {
    *error = PipelineExplainLink(PipelineText(setup.source, true), *error);
  }
  if (pipeline && setup.decode == StreamDecode::WhenNotRaw && GST_IS_BIN(pipeline) &&
      PipelineFeedsRawVideo(pipeline)) {
    // Built again without the decoder: parsing only makes the elements,
    // so nothing has been opened yet.
    gst_object_unref(gst_object_ref_sink(pipeline));
    pipeline = PipelineParse(PipelineText(setup.source, false), error);
  }
  return pipeline;
}

}  // namespace

std::string PipelineText(const std::string& source, bool decoded) {
  return source + (decoded ? PIPELINE_DECODE : "") + PIPELINE_TAIL;
}

std::string PipelineCapsText(std::uint32_t width, std::uint32_t height) {
  return "video/x-raw,format=(string){YUY2,BGRx},width=" + std::to_string(width) +
         ",height=" + std::to_string(height) + ";video/x-raw,format=(string){YUY2,BGRx}";
}

std::string PipelineOneLine(std::string text) {
  for (char& each : text) {
    if (each == '\n' || each == '\r' || each == '\t') {
      each = ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

std::string PipelineErrorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                     (error && error->message ? error->message : "error");
  if (debug) {
    const char* detail = std::strchr(debug, '\n');
    if (detail && detail[1]) {
      text += std::string(" (") + (detail + 1) + ")";
    }
  }
  g_clear_error(&error);
  g_free(debug);
  return PipelineOneLine(text);
}

void PipelineParts::Free() {
  if (pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
  }
  if (bus) {
    gst_object_unref(bus);
  }
  if (sink) {
    gst_object_unref(sink);
  }
  if (capsFilter) {
    gst_object_unref(capsFilter);
  }
  if (pipeline) {
    gst_object_unref(pipeline);
  }
  *this = {};
}

bool PipelineBuild(const StreamSetup& setup, PipelineParts& parts, std::string* error) {
  if (setup.source.find(STREAM_OWN_PREFIX) != std::string::npos) {
    return platform::ReportFailure(
        error, "names beginning '" STREAM_OWN_PREFIX "' are the camera's own; choose another name");
  }
  GstElement* pipeline = PipelineParseSetup(setup, error);
  if (!pipeline) {
    return false;
  }
  gst_object_ref_sink(pipeline);
  parts.pipeline = pipeline;
  parts.decoded = GST_IS_BIN(pipeline) && PipelineHasElement(pipeline, STREAM_DECODE_NAME);
  parts.bus = gst_element_get_bus(pipeline);
  if (GST_IS_BIN(pipeline)) {
    parts.capsFilter = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_CAPS_NAME);
    parts.sink = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_SINK_NAME);
  }
  if (!parts.capsFilter || !parts.sink) {
    parts.Free();
    return platform::ReportFailure(
        error, "the description must be a source that the camera's own tail can follow");
  }
  if (!setup.namedElement.empty()) {
    if (GstElement* named = gst_bin_get_by_name(GST_BIN(pipeline), setup.namedElement.c_str())) {
      g_object_set(named, setup.namedProperty.c_str(), setup.namedValue.c_str(), nullptr);
      gst_object_unref(named);
    }
  }
  return true;
}

}  // namespace gst_camera
