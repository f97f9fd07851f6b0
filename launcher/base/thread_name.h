// The names the launcher's threads carry on the host, so that top -H and
// ps -L tell them apart; the main thread, which runs the viewer's window,
// keeps the program's name, which is what pgrep and killall look for.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace launcher {

inline constexpr const char* THREAD_NAME_CAPTURE = "csi-capture";  // the tool's capture worker
inline constexpr const char* THREAD_NAME_SCRIPT = "csi-script";
inline constexpr const char* THREAD_NAME_FIGURES = "csi-figures";
inline constexpr const char* THREAD_NAME_RECORDER = "csi-recorder";
inline constexpr const char* THREAD_NAME_SIGNALS = "csi-signals";
// The relays that write standard error and the debug file.
inline constexpr const char* THREAD_NAME_OUTPUT = "csi-output";
inline constexpr const char* THREAD_NAME_PUSH = "csi-push";          // --push-interval's pushes
inline constexpr const char* THREAD_NAME_WEB_FEED = "csi-web-feed";  // the MJPEG stream's encoder
inline constexpr const char* THREAD_NAME_WEB_HISTORY = "csi-web-history";  // /history's sampler
// The web side's door, which accepts its connections.
inline constexpr const char* THREAD_NAME_WEB_FRONT = "csi-web-front";

// Best effort: a name is only for people looking on. The host keeps 15 bytes.
inline void NameThisThread(const char* name) { ::pthread_setname_np(::pthread_self(), name); }

}  // namespace launcher
