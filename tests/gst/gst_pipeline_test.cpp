// Building a camera's pipeline from a description: a source that offers
// raw video is linked straight to the tail from the one parse, anything
// else goes through the decoder, and either way frames reach the sink.
#include <gtest/gtest.h>

// The platform's header first (through the pipeline's): GLib defines TRUE
// and FALSE as macros only where they are not defined yet.
#include "gst_pipeline.h"

#include <gst/app/gstappsink.h>

#include <string>

#include "gst_camera.h"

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
