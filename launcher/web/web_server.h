// The web server: libmicrohttpd on threads of its own (one per connection,
// at most a fixed number), its limits, and the routes behind it. It never
// waits for the tool's threads and never makes them wait.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "options/launcher_options.h"
#include "web/figures_text.h"
#include "web/web_listener.h"

namespace launcher {

struct WebSettings {
  int maxPicturesPerSecond = 30;         // the MJPEG stream's most pictures a second
  bool control = false;                  // POST /key and /click drive the tool
  std::string source;                    // what answers as the camera, as --camera names it
  std::function<FigurePairs()> figures;  // the figures line's pairs, for now
  double nominalIntervalMs = 0;          // what the source's frame rate promises; 0: unknown
  // What POST /key and /click need besides control; empty: nothing.
  std::string token;
  bool tokenMade = false;  // made at start: said once on standard error
  std::string tokenPath;   // else the --http-token file it came from
  // How long POST /key and /click wait for the viewer to handle the input
  // before it is withdrawn and answered 503.
  int inputWaitMs = 10000;
};

// The limits, in one place, as docs/web.md gives them.
inline constexpr unsigned WEB_MAX_CLIENTS = 16;  // past that: 503
// Connections beyond the clients still get their 503; past this many the
// library refuses them at accept, so no burst of sockets costs a thread each.
inline constexpr unsigned WEB_MAX_CONNECTIONS = WEB_MAX_CLIENTS + 8;
inline constexpr std::size_t WEB_MAX_HEADER_BYTES = 8192;  // past that: 431
inline constexpr unsigned WEB_IDLE_TIMEOUT_S = 10;
inline constexpr std::size_t WEB_MAX_BODY_BYTES = 1024;  // POST bodies; past that: 413

// The token control needs for a server bound to address: the one in
// --http-token's file, or made now when control is on and the address is
// not a loopback one, else none. False with why (a launcher error).
bool ChooseWebToken(const LauncherOptions& options, const std::string& address,
                    WebSettings* settings, std::string* error);

// The start-up lines: where to open the page, and for a server bound to
// other than a loopback address, what anyone who reaches it can do there.
void SayWhatIsServed(const std::string& address, const std::string& url,
                     const WebSettings& settings);

class WebServer {
 public:
  WebServer();
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Loads libmicrohttpd and libjpeg-turbo, which only the web side uses:
  // false with a line naming --http, the library and its Debian package
  // when one cannot be loaded. Start does it too; the launcher does it first,
  // with its other checks.
  static bool LoadLibraries(std::string* error);

  // Takes over the listener's socket and starts serving; one line on
  // standard error gives the URL. False with why in error when the server
  // cannot start.
  bool Start(WebListener& listener, WebSettings settings, std::string* error);
  // Ends every request in progress and joins every thread; a client still
  // connected does not hold it up. Idempotent.
  void Stop();

  struct Impl;  // the library's side, kept out of this header

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace launcher
