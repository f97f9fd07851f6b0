// The web server's fixed routes: what each answers, free of the HTTP
// library, so that the rules (methods, statuses, types) read as one table.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "feed/picture_feed.h"
#include "feed/shared_snapshot.h"
#include "web/figures_text.h"
#include "web/web_history.h"

namespace launcher {

struct WebRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // without the query
  bool now = false;    // the query named `now`
  std::string contentType;
  std::string body;  // POST only, bounded by the server
  // A form body's fields, decoded by the server.
  std::vector<std::pair<std::string, std::string>> fields;
  std::string origin;  // the Origin header, when sent
  std::string host;    // the Host header
  // The request carried the control token (header or cookie), and the
  // query's token=, which the page turns into the cookie.
  bool tokenGiven = false;
  std::string queryToken;
  // The connection it came on: each has at most one input waiting.
  const void* connection = nullptr;
};

struct WebReply {
  int status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  bool stream = false;  // the MJPEG stream: the server feeds it from the feed
  // In place of body: bytes shared with other replies (a snapshot's PNG),
  // sent from where they are, never copied per client.
  SharedPng sharedBody;
};

// What the routes draw on, shared by every connection's thread.
struct WebContext {
  std::function<FigurePairs()> figures;  // the figures line's pairs for now
  std::string source;
  bool control = false;
  int inputWaitMs = 10000;  // for POST /key and /click
  std::chrono::steady_clock::time_point started;
  PictureFeed* feed = nullptr;
  SharedSnapshot* snapshots = nullptr;
  WebHistory* history = nullptr;
  // True once the server is stopping: waits end early.
  std::function<bool()> stopping;
  std::function<unsigned()> clients;  // connections open now
  std::string token;                  // what control needs; empty: none
};

inline constexpr const char* MJPEG_BOUNDARY = "frame";
inline constexpr int SNAPSHOT_WAIT_MS = 2000;

WebReply AnswerRequest(const WebRequest& request, WebContext& context);

// A plain-text answer with one line saying why.
WebReply TextReply(int status, const std::string& line);

}  // namespace launcher
