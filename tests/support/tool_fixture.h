// The fixture of the tool's behaviour tests: a clean platform, a small
// screen, the recording camera as "CXM1:", captured debug lines, and WinMain
// on a UI thread of its own. Only the tool's tests include it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <app_shell.h>
#include <app_state.h>
#include <platform.h>
#include <platform_seams.h>

#include "program_runner.h"
#include "recording_camera.h"
#include "tool_start.h"

namespace tooltest {

// Where the user finds each button of the control strip (client coordinates
// of the main window, which are screen coordinates).
struct ButtonPlace {
  int id;
  int x;
  int width;
};
inline constexpr ButtonPlace BUTTON_PLACES[] = {
    {IDC_CAPTURE, 0, 55}, {IDC_STOP, 60, 40},   {IDC_SHOT, 105, 40}, {IDC_QUIT, 150, 40},
    {IDC_PLUS, 205, 15},  {IDC_MINUS, 220, 15}, {IDC_RGB, 250, 50},  {IDC_YUV, 300, 50},
};
inline constexpr int BUTTON_TOP = 2;
inline constexpr int BUTTON_HEIGHT = 20;

inline POINT ButtonCentre(int id) {
  for (const ButtonPlace& place : BUTTON_PLACES) {
    if (place.id == id) {
      return POINT{place.x + place.width / 2, BUTTON_TOP + BUTTON_HEIGHT / 2};
    }
  }
  ADD_FAILURE() << "no button " << id;
  return POINT{-1, -1};
}

inline bool PostClick(int id) {
  const POINT centre = ButtonCentre(id);
  return PostClickAt(centre.x, centre.y);
}

inline bool Click(int id) { return PostClick(id) && WaitForInputHandled(); }

// The message boxes shown so far are exactly one start-up error box with this
// text, or none when text is null.
inline void ExpectOnlyErrorBox(const wchar_t* text) {
  const std::vector<platform::MessageBoxRecord> boxes = platform::MessageBoxLog();
  if (text == nullptr) {
    EXPECT_TRUE(boxes.empty());
    return;
  }
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, nullptr);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(boxes[0].caption, L"ERROR");
  EXPECT_EQ(boxes[0].type, MB_OK);
}

class ToolTest : public ::testing::Test {
 protected:
  static constexpr int SCREEN_WIDTH = 400;
  static constexpr int SCREEN_HEIGHT = 300;

  void SetUp() override { ResetAll(); }

  void TearDown() override {
    FinishTool();
    camera.Deactivate();
    platform::ResetPlatform();
    ResetAppState();
  }

  // A fresh platform, program state, screen, log and camera: for SetUp and
  // for each row of a table test that runs the tool once per row.
  void ResetAll() {
    FinishTool();
    camera.Deactivate();
    PrepareToolRun(SCREEN_WIDTH, SCREEN_HEIGHT);
    debug.Install();
    ASSERT_TRUE(camera.Activate());
  }

  void RunTool() { RunToolOn(ui); }

  // Runs the tool and waits until its main window has handled its first messages.
  bool StartTool() { return StartToolOn(ui); }

  std::optional<int> CloseAndJoin() {
    if (!platform::PostCloseRequest()) {
      ADD_FAILURE() << "no main window to close";
    }
    return ui.Join();
  }

  // Ends a run that a failed test left behind: release the camera, close the
  // window; a run that cannot be ended would outlive the platform's reset.
  void FinishTool() {
    if (!ui.Started()) {
      return;
    }
    camera.OpenGate();
    if (!ui.Finished()) {
      platform::PostCloseRequest();
    }
    if (!ui.Join()) {
      std::fprintf(stderr, "the tool's UI thread did not end\n");
      std::abort();
    }
  }

  std::vector<CameraRequest> RequestsOf(std::thread::id thread) const {
    std::vector<CameraRequest> selected;
    for (const CameraRequest& request : camera.Requests()) {
      if (request.thread == thread) {
        selected.push_back(request);
      }
    }
    return selected;
  }

  std::vector<CameraRequest> UiRequests() const { return RequestsOf(ui.Id()); }

  // Reads sent by threads other than the UI thread: the workers'.
  std::vector<CameraRequest> WorkerReads() const {
    std::vector<CameraRequest> reads;
    for (const CameraRequest& request : camera.Requests()) {
      if (request.code == IOCTL_CAMERA_READ_FRAME && request.thread != ui.Id()) {
        reads.push_back(request);
      }
    }
    return reads;
  }

  // Each worker thread's reads, from its first arrival to its last return.
  struct WorkerSpan {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::size_t reads = 0;
  };
  std::map<std::uint64_t, WorkerSpan> WorkerSpans() const {
    std::map<std::uint64_t, WorkerSpan> spans;
    for (const CameraRequest& read : WorkerReads()) {
      WorkerSpan& span = spans[read.threadSerial];
      if (span.reads++ == 0) {
        span.first = read.enterSequence;
      }
      span.last = read.exitSequence;
    }
    return spans;
  }

  // No two workers ever read in the same period, and no two reads ever
  // overlapped: the frame buffer had one user at a time.
  void ExpectWorkersOneAfterAnother() const {
    const std::map<std::uint64_t, WorkerSpan> spans = WorkerSpans();
    int overlapping = 0;
    for (const auto& [thread, span] : spans) {
      for (const auto& [other, otherSpan] : spans) {
        if (thread != other && !(span.last < otherSpan.first || otherSpan.last < span.first)) {
          ++overlapping;
        }
      }
    }
    EXPECT_EQ(overlapping, 0) << "two workers read in the same period";
    EXPECT_EQ(camera.MaxActiveReads(), 1);
  }

  UiThread ui;
  RecordingCamera camera;
  DebugLog debug;
};

}  // namespace tooltest
