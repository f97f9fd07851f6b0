// The platform's seams for the launcher and for tests: screen, display, input
// injection, fault injection, debug-output capture, live-object counts and
// reset. The tool itself never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display_backend.h"
#include "platform.h"

namespace platform {

// ---------------------------------------------------------------------------
// Fault injection (kernel)

enum class Fault {
  LocalAlloc,
  CreateThread,
  RegisterClass,
  CreateWindow,
  GetDC,
  CreateDIBSection,
  CreateCompatibleDC,
};

// From now on each call of that kind asks shouldFail(); when it says true the
// call fails as it would for real (NULL/FALSE and its last error). The
// predicate runs under a lock on the calling thread, so it may look at
// std::this_thread. An empty function removes the fault.
void SetFault(Fault fault, std::function<bool()> shouldFail);
// Shorthand: fail the next `times` calls, after letting `skip` calls through.
void FailCalls(Fault fault, int skip = 0, int times = 1);
void ClearFaults();

// ---------------------------------------------------------------------------
// Threads (kernel)

// The host name (top -H, ps -L) of each thread CreateThread starts from now
// on; the host keeps the first 15 bytes. Empty, the default: they keep the
// process's name. For the launcher, which knows what the tool's threads are.
void SetStartedThreadName(std::string_view name);

// How many times CreateThread failed because the host would not start a
// thread (no memory for its stack, no threads left): the tool may say
// nothing of it, the launcher does.
std::uint64_t ThreadStartFailures();

// The calling thread (a host thread of the launcher's: a web connection, an
// encoder) runs in the host's ordinary class at nice 19, below every tool
// thread in that class, so it never runs ahead of one.
void ScheduleBelowTheTool();
// Threads CreateThread started whose routine is still running. The tool
// starts only its capture worker so: non-zero while capture is wanted
// (started and not stopped), even when the camera delivers nothing.
std::size_t RunningStartedThreads();

// ---------------------------------------------------------------------------
// Debug output (kernel)

// Receives each NKDbgPrintfW line as UTF-8, exactly as formatted. Empty: lines
// go to standard error.
void SetDebugOutputSink(std::function<void(std::string_view line)> sink);

// ---------------------------------------------------------------------------
// Live objects (all layers)

struct LiveObjectCounts {
  std::size_t files = 0;    // open device handles
  std::size_t threads = 0;  // thread handles not yet closed
  std::size_t windows = 0;
  std::size_t deviceContexts = 0;  // window and memory DCs
  std::size_t bitmaps = 0;
  std::size_t heapBlocks = 0;  // LocalAlloc blocks not yet freed
  bool operator==(const LiveObjectCounts&) const = default;
};
LiveObjectCounts GetLiveObjectCounts();

// ---------------------------------------------------------------------------
// Screen surface (gdi)

// Replaces the screen with a black width x height 5-5-5 surface.
void CreateScreen(int width, int height);
int ScreenWidth();
int ScreenHeight();
struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> pixels;  // row-major, width per row
  std::uint16_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};
ScreenImage CaptureScreen();
// Runs reader with the pixels under the screen's lock; keep it short.
void ReadScreen(
    const std::function<void(const std::uint16_t* pixels, int width, int height)>& reader);
// The display's read: reader gets the pixels and the rectangle drawn since
// the last such read (empty when nothing was), and the record starts afresh.
// There is one such reader, the display; keep it short.
void ReadScreenChanges(const std::function<void(const std::uint16_t* pixels, int width, int height,
                                                const RECT& changed)>& reader);
// Grows by one whenever anything is drawn to the screen.
std::uint64_t ScreenVersion();
// Called on the drawing thread after each change to the screen, outside its
// lock (the SDL display's wake, so that its pump waits for changes instead
// of looking for them). Null removes it; as for the picture hook, a change
// made just then may still call the one it replaced.
using ScreenChangeHook = void (*)();
void SetScreenChangeHook(ScreenChangeHook hook);
// Pictures blitted into a top-level window so far, and a bounded wait for a count.
std::uint64_t PresentedFrameCount();
bool WaitForPresentedFrames(std::uint64_t count, int timeoutMs);
// Threads inside WaitForPresentedFrames right now.
std::size_t PresentedFrameWaiters();
// The time capture ran, as the pictures' arrival shows it: the gaps between
// consecutive pictures up to 2 s apart (a longer one is a pause), and how
// many. intervals / seconds is the mean picture rate while capture ran.
struct PresentedFrameRun {
  std::uint64_t intervals = 0;
  double seconds = 0;
};
PresentedFrameRun GetPresentedFrameRun();
// Called with the CLOCK_MONOTONIC time of every picture presented into a
// top-level window, under the screen's lock: keep it short, never draw.
// Null removes it; a picture presented just then may still call the hook it
// replaced, which is why the hook is a plain function.
using PictureHook = void (*)(std::int64_t monotonicNs);
void SetPictureHook(PictureHook hook);

// Any thread: text in the buttons' 5x7 font, each dot scale x scale pixels,
// its top left at x,y, into a 5-5-5 picture of width x height that is not
// the screen (a copy of it, say); whatever falls outside is left out.
void DrawTextInto(std::uint16_t* pixels, int width, int height, int x, int y, int scale,
                  std::string_view text, std::uint16_t colour);
// Its width in pixels at that scale.
int TextWidth(std::string_view text, int scale);

// ---------------------------------------------------------------------------
// Window title figures (display)

// Any thread: figures the sdl display shows after the main window's title,
// "TITLE - FIGURES", from its next pump on; empty shows the title alone.
// Headless ignores them.
void SetTitleFigures(const std::string& figures);

// ---------------------------------------------------------------------------
// Flashes (sdl display): the latency probe's light

enum class DisplayFlash : std::uint8_t {
  Off,  // the screen, as always
  Black,
  White,
};
// Any thread: from its next present on, the SDL window shows the whole
// window in that colour in place of the screen (Off: the screen again). The
// request's number, or 0 when no SDL window is open (headless has no glass).
std::uint64_t ShowDisplayFlash(DisplayFlash flash);
// Any thread: the moment (CLOCK_MONOTONIC ns) request `number` was handed to
// the display server and flushed; nothing after timeoutMs, or when a later
// request was shown in its place.
std::optional<std::int64_t> WaitForDisplayFlash(std::uint64_t number, int timeoutMs);
// Any thread: the moment (CLOCK_MONOTONIC ns) the SDL window first handed
// the display server a picture of the screen at `version` (ScreenVersion) or
// later, for the latency probe's drawing stage; nothing after timeoutMs, or
// with no SDL window showing the screen (headless, or a flash in its place).
std::optional<std::int64_t> WaitForScreenShown(std::uint64_t version, int timeoutMs);

// ---------------------------------------------------------------------------
// Display and windows (window)

// The display used by MessageBoxW, window titles and the UI thread's wait.
// Null means headless. The calling thread becomes the one whose waits pump it.
void SetDisplay(const DisplayBackend* display);
// True once the display's connection to its desktop was lost (the X server
// died): the SDL display has then closed the main window and shows nothing.
bool DisplayLost();

struct WindowInfo {
  HWND handle = nullptr;
  HWND parent = nullptr;
  std::wstring className;
  std::wstring text;
  RECT rect{};  // screen coordinates
  DWORD style = 0;
  int id = 0;  // control identifier of a child
  bool visible = false;
  bool pressed = false;  // a button held down
  DWORD exStyle = 0;     // the extended style it was created with
};
// Every live window, in creation order.
std::vector<WindowInfo> ListWindows();
// The first live top-level window, or null.
HWND GetMainWindow();

struct MessageBoxRecord {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
};
// Every MessageBoxW call since the last reset, in order.
std::vector<MessageBoxRecord> MessageBoxLog();

// Input, as a display delivers it: queued to the UI thread (the thread of the
// main window) and returning at once. Screen coordinates. False when there is
// no main window.
bool PostMouseButton(int x, int y, bool down);
bool PostKey(UINT virtualKey, bool down);
bool PostCloseRequest();  // WM_CLOSE to the main window, as its close box does
// A key's press and release, or a click's, queued as one batch that can be
// taken back. Its number for WithdrawInput, or 0 when there is no main window.
std::uint64_t PostKeyStroke(UINT virtualKey);
std::uint64_t PostClick(int x, int y);
// Takes the batch back while the UI thread has taken none of it: true when
// it is gone and will never be handled; false when the UI thread has begun
// on it (it is handled or being handled) or the main window is gone.
bool WithdrawInput(std::uint64_t batch);
// Returns once the UI thread has handled everything posted before this call,
// or false after timeoutMs (or when there is no main window).
bool WaitUntilInputHandled(int timeoutMs);
// True when there is no main window, or its thread has been told to quit
// (PostQuitMessage): its loop is ending and takes no more input. Once the
// input that ended the program has been handled, this is already true.
bool MainWindowQuitting();
// Called on the thread whose GetMessageW takes the quit message, just before
// that call returns 0: its loop is over, and what the program still waits
// on (a device read) is no longer wanted. Keep it short. Null removes it.
using QuitHook = void (*)();
void SetQuitHook(QuitHook hook);

// ---------------------------------------------------------------------------
// Reset (all layers): closes every handle, window, class, queue, DC, bitmap,
// driver and fault, and clears the logs, so each test starts clean. Call only
// when no thread of the previous test is still running.
void ResetPlatform();

}  // namespace platform
