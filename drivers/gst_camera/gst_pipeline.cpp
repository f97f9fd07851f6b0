// Building a camera's pipeline from its description and the camera's own
// tail, and GStreamer's words for what fails.
#include "gst_pipeline.h"

// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <report_failure.h>

#include <cstring>
#include <optional>
#include <utility>

#include "gst_file_elements.h"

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
constexpr const char* PIPELINE_TAIL =
    " ! videoconvert name=" STREAM_OWN_PREFIX "convert ! capsfilter name=" STREAM_OWN_PREFIX
    "caps"
    " ! appsink name=" STREAM_OWN_PREFIX
    "sink sync=true max-buffers=1 drop=true"
    " enable-last-sample=false";
constexpr const char* PIPELINE_DECODE = " ! decodebin name=" STREAM_OWN_PREFIX "decode";
// Where the decoder goes when the source turns out not to offer raw video:
// a pass-through, so that parsing a raw source never loads decodebin's
// plugin (playback, and with it the audio, tag and codec-utility
// libraries), which taking a decodebin out again would not undo.
#define PIPELINE_SLOT_NAME STREAM_OWN_PREFIX "decode-slot"
constexpr const char* PIPELINE_DECODE_SLOT = " ! identity name=" PIPELINE_SLOT_NAME;

bool PipelineHasElement(GstElement* pipeline, const char* name) {
  GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (found) {
    gst_object_unref(found);
  }
  return found != nullptr;
}

// The pad that feeds the decoder when it offers raw video (in its
// template, the state being NULL), else null. A source with no fixed output
// yet (a pad that appears later, or any caps, like a file's bytes) is left
// to decodebin.
GstPad* PipelineRawVideoFeeder(GstElement* decoder) {
  GstPad* input = gst_element_get_static_pad(decoder, "sink");
  GstPad* feeder = input ? gst_pad_get_peer(input) : nullptr;
  if (input) {
    gst_object_unref(input);
  }
  if (!feeder) {
    return nullptr;
  }
  GstCaps* offered = gst_pad_query_caps(feeder, nullptr);
  GstCaps* rawVideo = gst_caps_new_empty_simple("video/x-raw");
  const bool raw =
      offered && !gst_caps_is_any(offered) && gst_caps_can_intersect(offered, rawVideo);
  gst_caps_unref(rawVideo);
  if (offered) {
    gst_caps_unref(offered);
  }
  if (!raw) {
    gst_object_unref(feeder);
    return nullptr;
  }
  return feeder;
}

// Takes the named decoder (or the slot kept for one) out of a parsed
// pipeline whose source offers raw video and links the source straight to
// the conversion, so the description is parsed once. Parsing only makes
// the elements, so nothing has been opened yet. NotRaw leaves the pipeline
// as it was; Broken says the decoder is out but the link did not take, so
// the pipeline is of no use.
enum class PipelineSkip { NotRaw, Skipped, Broken };

PipelineSkip PipelineSkipDecoder(GstElement* pipeline, const char* name) {
  GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), name);
  if (!decoder) {
    return PipelineSkip::NotRaw;
  }
  GstPad* feeder = PipelineRawVideoFeeder(decoder);
  if (!feeder) {
    gst_object_unref(decoder);
    return PipelineSkip::NotRaw;
  }
  // The decoder may sit in a bin of the description's own.
  auto* parent = GST_BIN(gst_object_get_parent(GST_OBJECT(decoder)));
  GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_CONVERT_NAME);
  GstPad* tail = convert ? gst_element_get_static_pad(convert, "sink") : nullptr;
  // Removing the decoder unlinks its pads and drops the link the parse left
  // waiting for its output.
  const bool removed = parent && gst_bin_remove(parent, decoder);
  const bool linked = removed && tail && !gst_pad_is_linked(tail) &&
                      GST_PAD_LINK_SUCCESSFUL(gst_pad_link(feeder, tail));
  if (tail) {
    gst_object_unref(tail);
  }
  if (convert) {
    gst_object_unref(convert);
  }
  if (parent) {
    gst_object_unref(parent);
  }
  gst_object_unref(feeder);
  gst_object_unref(decoder);
  return linked ? PipelineSkip::Skipped : removed ? PipelineSkip::Broken : PipelineSkip::NotRaw;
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

// decodebin's output, linked to the conversion when it is the first of its
// pads that links (an audio pad does not), as a parse links a pad that
// appears later.
void PipelineLinkDecoded(GstElement*, GstPad* pad, gpointer convert) {
  GstPad* tail = gst_element_get_static_pad(GST_ELEMENT(convert), "sink");
  if (tail && !gst_pad_is_linked(tail)) {
    gst_pad_link(pad, tail);
  }
  if (tail) {
    gst_object_unref(tail);
  }
}

// A decodebin in place of the slot's link to the conversion: the slot then
// feeds it. False with why when GStreamer has no decodebin or will not link.
bool PipelineInsertDecoder(GstElement* pipeline, std::string* error) {
  GstElement* slot = gst_bin_get_by_name(GST_BIN(pipeline), PIPELINE_SLOT_NAME);
  GstElement* convert = gst_bin_get_by_name(GST_BIN(pipeline), STREAM_CONVERT_NAME);
  auto* parent = slot ? GST_BIN(gst_object_get_parent(GST_OBJECT(slot))) : nullptr;
  GstElement* decoder = gst_element_factory_make("decodebin", STREAM_DECODE_NAME);
  bool linked = false;
  if (slot && convert && parent && decoder) {
    gst_element_unlink(slot, convert);
    gst_bin_add(parent, decoder);  // the bin takes the floating reference
    linked = gst_element_link(slot, decoder);
    g_signal_connect(decoder, "pad-added", G_CALLBACK(PipelineLinkDecoded), convert);
    decoder = nullptr;
  }
  if (decoder) {
    gst_object_unref(gst_object_ref_sink(decoder));
  }
  for (GstObject* held :
       {GST_OBJECT_CAST(parent), GST_OBJECT_CAST(convert), GST_OBJECT_CAST(slot)}) {
    if (held) {
      gst_object_unref(held);
    }
  }
  if (!linked) {
    return platform::ReportFailure(
        error,
        "cannot put GStreamer's decodebin after the source (is gstreamer1.0-plugins-base "
        "installed?)");
  }
  return true;
}

// The source with or without the camera's decoder, as the setup says.
GstElement* PipelineParseSetup(const StreamSetup& setup, std::string* error) {
  if (setup.decode == StreamDecode::Given) {
    return PipelineParse(PipelineText(setup.source, false), error);
  }
  const bool maybe = setup.decode == StreamDecode::WhenNotRaw;
  // With the slot, the tail is a chain of its own (PIPELINE_TAIL without its
  // leading " ! "): the slot is linked to it, or to a decoder, once the
  // source's output is known.
  const std::string text =
      maybe ? setup.source + PIPELINE_DECODE_SLOT + " " + std::string(PIPELINE_TAIL).substr(3)
            : PipelineText(setup.source, true);
  GstElement* pipeline = PipelineParse(text, error);
  if (!pipeline && error) {
    *error = PipelineExplainLink(PipelineText(setup.source, true), *error);
  }
  if (!pipeline || !maybe || !GST_IS_BIN(pipeline)) {
    return pipeline;
  }
  switch (PipelineSkipDecoder(pipeline, PIPELINE_SLOT_NAME)) {
    case PipelineSkip::Skipped:
      return pipeline;
    case PipelineSkip::NotRaw:
      if (PipelineInsertDecoder(pipeline, error)) {
        return pipeline;
      }
      gst_object_unref(gst_object_ref_sink(pipeline));
      return nullptr;
    case PipelineSkip::Broken:
      break;
  }
  // The source would not link straight to the tail here: built again
  // without the decoder, so GStreamer's own parse gives its words.
  gst_object_unref(gst_object_ref_sink(pipeline));
  return PipelineParse(PipelineText(setup.source, false), error);
}

// Frame capture times are the pipeline clock's times, which the camera
// hands on as CLOCK_MONOTONIC: so the clock is the system clock on that
// base, whatever clock a source would offer (an audio device's, a network
// one) and whatever the process's default system clock was set to.
void PipelineUseMonotonicClock(GstElement* pipeline) {
  if (!GST_IS_PIPELINE(pipeline)) {
    return;
  }
  auto* clock = static_cast<GstClock*>(
      g_object_new(GST_TYPE_SYSTEM_CLOCK, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr));
  gst_object_ref_sink(clock);
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
  gst_object_unref(clock);
}

// The name of the element that posted a message, read under its lock: an
// element that decodebin made on a streaming thread was named there.
std::string PipelineSenderName(GstMessage* message) {
  gchar* name = GST_MESSAGE_SRC(message) ? gst_object_get_name(GST_MESSAGE_SRC(message)) : nullptr;
  std::string text = name ? name : "pipeline";
  g_free(name);
  return text;
}

}  // namespace

std::string PipelineText(const std::string& source, bool decoded) {
  return source + (decoded ? PIPELINE_DECODE : "") + PIPELINE_TAIL;
}

std::string PipelineCapsText(std::uint32_t width, std::uint32_t height) {
  const std::string bound = std::to_string(STREAM_LARGEST_SIDE);
  const std::string asked = ",width=" + std::to_string(width) + ",height=" + std::to_string(height);
  const std::string any = ",width=(int)[1," + bound + "],height=(int)[1," + bound + "]";
  // YUY2 in a structure of its own ahead of BGRx: a source free to make
  // either (a test source) makes half the bytes of a frame, which the read
  // copies as they are. videoconvert still keeps a source of fixed format
  // to its own family, whatever the order.
  return "video/x-raw,format=YUY2" + asked + ";video/x-raw,format=BGRx" + asked +
         ";video/x-raw,format=YUY2" + any + ";video/x-raw,format=BGRx" + any;
}

namespace {

// The smallest width and height the caps allow (of their first structure).
std::pair<int, int> PipelineLeastSize(GstCaps* caps) {
  if (!caps || gst_caps_is_any(caps) || gst_caps_get_size(caps) == 0) {
    return {0, 0};
  }
  const GstStructure* first = gst_caps_get_structure(caps, 0);
  const auto least = [&](const char* field) {
    const GValue* value = gst_structure_get_value(first, field);
    return !value                             ? 0
           : G_VALUE_HOLDS_INT(value)         ? g_value_get_int(value)
           : GST_VALUE_HOLDS_INT_RANGE(value) ? gst_value_get_int_range_min(value)
                                              : 0;
  };
  return {least("width"), least("height")};
}

// The size a pad's pictures are, or the least it offers, when over the bound.
std::optional<std::pair<int, int>> PipelineOversizeOf(GstPad* pad) {
  if (!pad) {
    return std::nullopt;
  }
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (!caps) {
    caps = gst_pad_query_caps(pad, nullptr);
  }
  const auto [width, height] = PipelineLeastSize(caps);
  if (caps) {
    gst_caps_unref(caps);
  }
  const int bound = static_cast<int>(STREAM_LARGEST_SIDE);
  if (width > bound || height > bound) {
    return std::pair{width, height};
  }
  return std::nullopt;
}

}  // namespace

std::string PipelineOversizeText(GstElement* pipeline, GstObject* failed) {
  std::optional<std::pair<int, int>> size;
  // The element that failed, should its own output be the large one (a
  // source before an encoder of the description)...
  if (failed && GST_IS_ELEMENT(failed)) {
    GstPad* output = gst_element_get_static_pad(GST_ELEMENT(failed), "src");
    size = PipelineOversizeOf(output);
    if (output) {
      gst_object_unref(output);
    }
  }
  // ...else what reaches the tail.
  GstElement* convert = !size && GST_IS_BIN(pipeline)
                            ? gst_bin_get_by_name(GST_BIN(pipeline), STREAM_CONVERT_NAME)
                            : nullptr;
  if (convert) {
    GstPad* input = gst_element_get_static_pad(convert, "sink");
    GstPad* feeder = input ? gst_pad_get_peer(input) : nullptr;
    size = PipelineOversizeOf(feeder);
    if (feeder) {
      gst_object_unref(feeder);
    }
    if (input) {
      gst_object_unref(input);
    }
    gst_object_unref(convert);
  }
  if (!size) {
    return "";
  }
  const std::string bound = std::to_string(STREAM_LARGEST_SIDE);
  return "the source's pictures are " + std::to_string(size->first) + "x" +
         std::to_string(size->second) + ", over the " + bound + "x" + bound +
         " the camera takes: ask it for a smaller size (width=, height=)";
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
  std::string text =
      PipelineSenderName(message) + ": " + (error && error->message ? error->message : "error");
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

bool PipelineNotNegotiated(GstMessage* error, const std::string& text) {
  GError* cause = nullptr;
  gst_message_parse_error(error, &cause, nullptr);
  const bool format =
      cause && cause->domain == GST_STREAM_ERROR && cause->code == GST_STREAM_ERROR_FORMAT;
  g_clear_error(&cause);
  return format || text.find("not-negotiated") != std::string::npos;
}

bool PipelineProgressPending(GstMessage* progress, std::string& words) {
  GstProgressType type = GST_PROGRESS_TYPE_COMPLETE;
  gchar* text = nullptr;
  gst_message_parse_progress(progress, &type, nullptr, &text);
  const bool pending = type == GST_PROGRESS_TYPE_START || type == GST_PROGRESS_TYPE_CONTINUE;
  if (pending) {
    words = PipelineOneLine(PipelineSenderName(progress) + ": " + (text ? text : "starting"));
  }
  g_free(text);
  return pending;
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
  PipelineUseMonotonicClock(pipeline);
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
  // Checked on every build, so that a file replaced by a FIFO while the
  // stream runs holds no restart either.
  if (!FileElementsCheck(pipeline, error)) {
    parts.Free();
    return false;
  }
  return true;
}

}  // namespace gst_camera
