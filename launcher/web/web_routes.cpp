// The web server's fixed routes. No route reads or writes a file: the page
// is compiled in, pictures come from the screen, figures from the run.
#include "web/web_routes.h"

#include <camera_core/frame_accounting.h>
#include <platform_seams.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "encoders/png_writer.h"
#include "web/figures_text.h"
#include "web/web_access.h"
#include "web/web_control.h"
#include "web/web_page.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// The wait for a snapshot is cut into slices because the server's stop is only looked at between
// them; a single wait of SNAPSHOT_WAIT_MS could hold the connection's thread that much longer.
constexpr int SNAPSHOT_WAIT_SLICE_MS = 100;

// The main window's buttons as the tool made them; their labels are ASCII.
std::vector<ScreenButton> ButtonsNow() {
  std::vector<ScreenButton> buttons;
  const HWND main = platform::GetMainWindow();
  for (const platform::WindowInfo& window : platform::ListWindows()) {
    if (!main || window.parent != main || window.className != L"BUTTON" || !window.visible) {
      continue;
    }
    std::string label;
    for (const wchar_t character : window.text) {
      label += character < 0x80 ? static_cast<char>(character) : '?';
    }
    buttons.push_back({std::move(label), window.rect.left, window.rect.top,
                       window.rect.right - window.rect.left, window.rect.bottom - window.rect.top});
  }
  return buttons;
}

ServerFacts FactsNow(const FigurePairs& figures, const WebContext& context) {
  ServerFacts facts;
  facts.source = context.source;
  facts.uptimeSeconds = std::chrono::duration<double>(Clock::now() - context.started).count();
  facts.screenWidth = platform::ScreenWidth();
  facts.screenHeight = platform::ScreenHeight();
  facts.control = context.control;
  facts.controlNeedsToken = context.control && !context.token.empty();
  facts.clients = context.clients();
  facts.watchers = context.feed->Watchers();
  facts.captureWanted = platform::RunningStartedThreads() > 0;
  facts.clockUs = WallClockUs();
  facts.buttons = ButtonsNow();
  // Capture runs while pictures arrive: the figures' fps counts the pictures
  // of the last second, all the launcher can see without asking the tool.
  for (const auto& [key, value] : figures) {
    if (key == "fps") {
      facts.capturing = value != "0.0" && value != "0";
    }
  }
  return facts;
}

WebReply WithType(std::string body, const char* type) {
  WebReply reply;
  reply.contentType = type;
  reply.body = std::move(body);
  return reply;
}

// Only what the page itself carries and its own routes: no outside
// scripts, fonts or pictures. The stream's pictures are shown as blobs.
constexpr const char* PAGE_POLICY =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob:; "
    "connect-src 'self'";

WebReply PageFile(std::string_view name) {
  const WebPageFile file = FindWebPageFile(name);
  WebReply reply = WithType(std::string(file.body), file.contentType);
  reply.headers.emplace_back("Content-Security-Policy", PAGE_POLICY);
  return reply;
}

WebReply AnswerPage(const WebRequest& request, WebContext& context) {
  WebReply reply = PageFile("index.html");
  // /?token=T, as the start-up line offers it: the browser keeps the token
  // as a cookie only this server's requests carry, and the page's input
  // works from then on.
  if (!context.token.empty() && !request.queryToken.empty() &&
      WebTokenGiven(context.token, "", std::string(WEB_TOKEN_COOKIE) + "=" + request.queryToken)) {
    reply.headers.emplace_back("Set-Cookie", std::string(WEB_TOKEN_COOKIE) + "=" + context.token +
                                                 "; Path=/; HttpOnly; SameSite=Strict");
  }
  return reply;
}

WebReply AnswerPageScript(const WebRequest&, WebContext&) { return PageFile("page.js"); }

WebReply AnswerPageStyle(const WebRequest&, WebContext&) { return PageFile("page.css"); }

WebReply AnswerState(const WebRequest&, WebContext& context) {
  const FigurePairs figures = context.figures();
  return WithType(FormatStateJson(figures, FactsNow(figures, context)), "application/json");
}

WebReply AnswerHistory(const WebRequest&, WebContext& context) {
  return WithType(context.history->Json(), "application/json");
}

WebReply AnswerMetrics(const WebRequest&, WebContext& context) {
  const FigurePairs figures = context.figures();
  const std::vector<MetricHistogram> histograms = FrameTimeHistograms();
  return WithType(FormatMetrics(figures, FactsNow(figures, context), histograms),
                  "text/plain; version=0.0.4; charset=utf-8");
}

// The next picture drawn after the request, or with ?now the screen as it is.
WebReply AnswerSnapshot(const WebRequest& request, WebContext& context) {
  if (!request.now) {
    const std::uint64_t target = platform::PresentedFrameCount() + 1;
    const auto deadline = Clock::now() + std::chrono::milliseconds(SNAPSHOT_WAIT_MS);
    bool arrived = false;
    while (!arrived && Clock::now() < deadline && !context.stopping()) {
      arrived = platform::WaitForPresentedFrames(target, SNAPSHOT_WAIT_SLICE_MS);
    }
    if (!arrived) {
      return TextReply(context.stopping() ? 503 : 504,
                       context.stopping()
                           ? "the viewer is stopping"
                           : "no new picture within 2 s: capture is stopped or the camera "
                             "delivers nothing; /snapshot.png?now gives the screen as it is");
    }
  }
  std::string error;
  SharedPng png = context.snapshots->Now(&error);
  if (!png) {
    return TextReply(error.find("out of memory") != std::string::npos ? 503 : 500, error);
  }
  WebReply reply;
  reply.contentType = "image/png";
  reply.sharedBody = std::move(png);
  return reply;
}

// Gives only the type and the stream flag; the server then ignores the body and feeds parts from
// the picture feed. Its part headers use the same MJPEG_BOUNDARY, without which a client could not
// split them.
WebReply AnswerStream(const WebRequest&, WebContext&) {
  WebReply reply;
  reply.contentType = std::string("multipart/x-mixed-replace; boundary=") + MJPEG_BOUNDARY;
  reply.stream = true;
  return reply;
}

WebReply AnswerKey(const WebRequest& request, WebContext& context) {
  return AnswerControl(ControlAction::Key, request, context);
}

WebReply AnswerClick(const WebRequest& request, WebContext& context) {
  return AnswerControl(ControlAction::Click, request, context);
}

struct RouteRow {
  std::string_view path;
  std::string_view method;  // HEAD is taken wherever GET is
  WebReply (*answer)(const WebRequest&, WebContext&);
};

constexpr RouteRow ROUTES[] = {
    {"/", "GET", AnswerPage},
    {"/page.js", "GET", AnswerPageScript},
    {"/page.css", "GET", AnswerPageStyle},
    {"/snapshot.png", "GET", AnswerSnapshot},
    {"/stream.mjpg", "GET", AnswerStream},
    {"/state", "GET", AnswerState},
    {"/history", "GET", AnswerHistory},
    {"/metrics", "GET", AnswerMetrics},
    {"/key", "POST", AnswerKey},
    {"/click", "POST", AnswerClick},
};

}  // namespace

// Leaves the content type at WebReply's plain-text default. The server also uses it for refusals
// made before any route runs.
WebReply TextReply(int status, const std::string& line) {
  WebReply reply;
  reply.status = status;
  reply.body = line + "\n";
  return reply;
}

WebReply AnswerRequest(const WebRequest& request, WebContext& context) {
  const auto row = std::find_if(std::begin(ROUTES), std::end(ROUTES),
                                [&](const RouteRow& route) { return route.path == request.path; });
  if (row == std::end(ROUTES)) {
    return TextReply(404, "no such page: " + request.path +
                              " (there are /, /snapshot.png, /stream.mjpg, /state, /history, "
                              "/metrics, /key and /click)");
  }
  const bool allowed =
      request.method == row->method || (row->method == "GET" && request.method == "HEAD");
  if (!allowed) {
    WebReply reply = TextReply(
        405, request.path + " takes " + std::string(row->method) + ", not " + request.method);
    reply.headers.emplace_back("Allow",
                               row->method == "GET" ? "GET, HEAD" : std::string(row->method));
    return reply;
  }
  return row->answer(request, context);
}

}  // namespace launcher
