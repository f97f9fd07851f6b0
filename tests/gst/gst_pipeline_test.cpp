// Building a camera's pipeline from a description: a source that offers
// raw video is linked straight to the tail from the one parse, anything
// else goes through the decoder, and either way frames reach the sink.
#include <gtest/gtest.h>

// The platform's header first (through the pipeline's): GLib defines TRUE
// and FALSE as macros only where they are not defined yet.
#include "gst_camera/gst_pipeline.h"

#include <gst/app/gstappsink.h>

#include <string>

#include "gst_camera/gst_camera.h"

namespace gst_camera {
namespace {

struct Case {
  std::string source;
  StreamDecode decode;
  bool decoded;  // whether the built pipeline holds the camera's decoder
};

const Case CASES[] = {
    {"videotestsrc num-buffers=1", StreamDecode::WhenNotRaw, false},
    {"videotestsrc num-buffers=1 ! video/x-raw,width=320,height=240", StreamDecode::WhenNotRaw,
     false},
    {"videotestsrc num-buffers=1 ! tee", StreamDecode::WhenNotRaw, false},
    {"videotestsrc num-buffers=1 ! jpegenc", StreamDecode::WhenNotRaw, true},
    {"videotestsrc num-buffers=1", StreamDecode::Always, true},
    {"videotestsrc num-buffers=1", StreamDecode::Given, false},
};

TEST(GstPipelineTest, RawVideoSkipsTheDecoderAndFramesFlow) {
  std::string error;
  ASSERT_TRUE(InitializeGstreamer(&error)) << error;
  for (const Case& each : CASES) {
    SCOPED_TRACE(each.source);
    StreamSetup setup;
    setup.source = each.source;
    setup.decode = each.decode;
    PipelineParts parts;
    ASSERT_TRUE(PipelineBuild(setup, parts, &error)) << error;
    EXPECT_EQ(parts.decoded, each.decoded);
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(parts.pipeline), STREAM_DECODE_NAME);
    EXPECT_EQ(decoder != nullptr, each.decoded);
    if (decoder) {
      gst_object_unref(decoder);
    }
    // Prerolling waits for the first frame at the sink, bounded by the pull.
    gst_element_set_state(parts.pipeline, GST_STATE_PAUSED);
    GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(parts.sink), 5 * GST_SECOND);
    EXPECT_NE(sample, nullptr) << "no frame reached the sink";
    if (sample) {
      gst_sample_unref(sample);
    }
    parts.Free();
  }
}

// The tail's caps: a source free to make any format makes YUY2 (half the
// bytes of BGRx, copied as they are), while one held to a format keeps to
// its family, so that no RGB picture goes through GStreamer's YUV and back.
TEST(GstPipelineTest, FreeSourcesMakeYuy2AndFixedOnesKeepTheirFamily) {
  std::string error;
  ASSERT_TRUE(InitializeGstreamer(&error)) << error;
  struct FormatCase {
    std::string source;
    std::string delivered;
  };
  const FormatCase cases[] = {
      {"videotestsrc num-buffers=1", "YUY2"},
      {"videotestsrc num-buffers=1 ! video/x-raw,format=I420", "YUY2"},
      {"videotestsrc num-buffers=1 ! video/x-raw,format=BGRx", "BGRx"},
      {"videotestsrc num-buffers=1 ! video/x-raw,format=RGB", "BGRx"},
  };
  for (const FormatCase& each : cases) {
    SCOPED_TRACE(each.source);
    StreamSetup setup;
    setup.source = each.source;
    setup.decode = StreamDecode::WhenNotRaw;
    PipelineParts parts;
    ASSERT_TRUE(PipelineBuild(setup, parts, &error)) << error;
    GstCaps* asked = gst_caps_from_string(PipelineCapsText(320, 240).c_str());
    g_object_set(parts.capsFilter, "caps", asked, nullptr);
    gst_caps_unref(asked);
    gst_element_set_state(parts.pipeline, GST_STATE_PAUSED);
    GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(parts.sink), 5 * GST_SECOND);
    ASSERT_NE(sample, nullptr) << "no frame reached the sink";
    const GstStructure* got = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    EXPECT_EQ(std::string(gst_structure_get_string(got, "format")), each.delivered);
    int width = 0;
    gst_structure_get_int(got, "width", &width);
    EXPECT_EQ(width, 320) << "a source free to choose its size takes the one asked";
    gst_sample_unref(sample);
    parts.Free();
  }
}

// A description that ends in a sink is refused with the sink named.
TEST(GstPipelineTest, DescriptionEndingInASinkIsNamed) {
  std::string error;
  ASSERT_TRUE(InitializeGstreamer(&error)) << error;
  StreamSetup setup;
  setup.source = "videotestsrc ! fakesink";
  setup.decode = StreamDecode::WhenNotRaw;
  PipelineParts parts;
  EXPECT_FALSE(PipelineBuild(setup, parts, &error));
  EXPECT_EQ(parts.pipeline, nullptr);
  EXPECT_NE(error.find("ends in a sink (fakesink)"), std::string::npos) << error;
}

}  // namespace
}  // namespace gst_camera
