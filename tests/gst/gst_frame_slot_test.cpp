// What a frame's caps say about its bytes, one row per kind of caps: the
// two formats the tail delivers, the range, the pixel aspect ratio, the
// frame rate, and the caps a read must never use.
// The platform's header first: GLib defines TRUE and FALSE as macros only
// where they are not defined yet.
#include <camera_protocol.h>

#include <gtest/gtest.h>

#include <string>

#include "gst_camera/gst_camera.h"
#include "gst_camera/gst_frame_slot.h"

namespace gst_camera {
namespace {

TEST(GstFrameSlot, LayoutFromCapsTakesOnlyWhatTheReadCanFit) {
  std::string error;
  ASSERT_TRUE(InitializeGstreamer(&error)) << error;
  struct Case {
    std::string caps;
    bool usable;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t stride;
    bool limitedRange;
    bool rgb;
    int aspectNumerator;
    int framesNumerator;
  };
  const std::string yuy2 = "video/x-raw,format=YUY2,";
  const Case cases[] = {
      {yuy2 + "width=320,height=240,framerate=30/1", true, 320, 240, 640, true, false, 1, 30},
      {yuy2 + "width=320,height=240,colorimetry=1:4:0:0", true, 320, 240, 640, false, false, 1, 0},
      // An odd width loses its last column: pixels pair up in 4:2:2.
      {yuy2 + "width=321,height=3", true, 320, 3, 644, true, false, 1, 0},
      {yuy2 + "width=2,height=1", true, 2, 1, 4, true, false, 1, 0},
      {yuy2 + "width=720,height=576,pixel-aspect-ratio=16/15", true, 720, 576, 1440, true, false,
       16, 0},
      {"video/x-raw,format=BGRx,width=100,height=50,framerate=1/3", true, 100, 50, 400, false, true,
       1, 1},
      {yuy2 + "width=1,height=1", false, 0, 0, 0, true, false, 1, 0},
      {"video/x-raw,format=I420,width=320,height=240", false, 0, 0, 0, true, false, 1, 0},
      {"image/jpeg,width=320,height=240", false, 0, 0, 0, true, false, 1, 0},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.caps);
    GstCaps* caps = gst_caps_from_string(each.caps.c_str());
    ASSERT_NE(caps, nullptr);
    const FrameLayout layout = FrameLayoutFromCaps(caps);
    gst_caps_unref(caps);
    EXPECT_EQ(layout.usable, each.usable);
    EXPECT_EQ(layout.width, each.width);
    EXPECT_EQ(layout.height, each.height);
    EXPECT_EQ(layout.stride, each.stride);
    EXPECT_EQ(layout.rgb, each.rgb);
    if (each.usable) {
      EXPECT_EQ(layout.limitedRange, each.limitedRange);
      EXPECT_EQ(layout.aspectNumerator, each.aspectNumerator);
    }
    EXPECT_EQ(layout.framesNumerator, each.framesNumerator);
  }
  EXPECT_FALSE(FrameLayoutFromCaps(nullptr).usable);
}

}  // namespace
}  // namespace gst_camera
