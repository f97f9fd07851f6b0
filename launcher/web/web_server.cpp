// The web server on libmicrohttpd: connection and header limits, bodies,
// the routes' replies turned into responses, and the MJPEG stream.
#include "web/web_server.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <platform_seams.h>
#include <report_failure.h>

#include "base/line_output.h"
#include "base/resource_limits.h"
#include "base/thread_name.h"
#include "encoders/turbojpeg_functions.h"
#include "feed/picture_feed.h"
#include "web/microhttpd_functions.h"
#include "web/request_checks.h"
#include "web/request_line.h"
#include "web/web_access.h"
#include "web/web_front.h"
#include "web/web_routes.h"

namespace launcher {
namespace {

// How long a stream's wait for its next picture lasts before it looks at the
// stop again.
constexpr int STREAM_WAIT_SLICE_MS = 100;
// Per connection: the request's head and the response's headers. The
// library reads into half of it and makes a 64-byte record of each query
// argument, header and cookie in the other half, before any handler runs;
// that half holds a head at the limit of one-byte arguments ("?&&&...",
// 8192 records, 512 KiB) with room over for the response's headers.
constexpr std::size_t CONNECTION_MEMORY_BYTES = 1280 * 1024;
constexpr std::size_t STREAM_BLOCK_BYTES = 32 * 1024;

}  // namespace

struct WebServer::Impl {
  WebContext context;
  WebHosts hosts;
  std::optional<PictureFeed> feed;
  SharedSnapshot snapshots;
  std::optional<WebHistory> history;
  std::thread historySampler;
  std::mutex historyMutex;
  std::condition_variable historyStop;
  MHD_Daemon* daemon = nullptr;
  WebFront front;   // the door: accepts, and hands the library each connection
  int socket = -1;  // until the door takes it
  std::atomic<unsigned> connections{0};
  // Requests from their headers to their end: the places WEB_MAX_CLIENTS
  // counts. A connection that closed, or waits between requests, holds none.
  std::atomic<unsigned> requests{0};
  std::atomic<bool> stopping{false};

  ~Impl() { Stop(); }

  // A row of figures each whole second of the server's clock; a slow
  // second does not shift the rest.
  void SampleHistory() {
    NameThisThread(THREAD_NAME_WEB_HISTORY);
    std::unique_lock lock(historyMutex);
    for (int second = 1;; ++second) {
      const auto due = context.started + std::chrono::seconds(second);
      if (historyStop.wait_until(lock, due, [this] { return stopping.load(); })) {
        return;
      }
      lock.unlock();
      try {
        history->Add(context.figures());
      } catch (const std::bad_alloc&) {
        // This second's row is missing; the next may fit.
      }
      lock.lock();
      const auto now = std::chrono::steady_clock::now();
      second = std::max<int>(
          second,
          static_cast<int>(
              std::chrono::duration_cast<std::chrono::seconds>(now - context.started).count()));
    }
  }

  void Stop() {
    {
      std::lock_guard lock(historyMutex);
      stopping.store(true);
    }
    historyStop.notify_all();
    if (historySampler.joinable()) {
      historySampler.join();
    }
    if (feed) {
      feed->Stop();
    }
    front.Stop();  // first: no connection is handed to a daemon that stops
    if (daemon) {
      Mhd().stop_daemon(daemon);
      daemon = nullptr;
    }
    if (socket >= 0) {
      ::close(socket);
      socket = -1;
    }
  }
};

namespace {

using Impl = WebServer::Impl;

struct StreamState {
  Impl* server = nullptr;
  std::shared_ptr<const FeedPicture> picture;
  std::string partHeader;
  std::size_t offset = 0;  // into partHeader + jpeg + "\r\n"
  std::uint64_t serial = 0;
};

constexpr char PART_END[] = "\r\n";

std::size_t PartSize(const StreamState& stream) {
  return stream.picture ? stream.partHeader.size() + stream.picture->jpeg.size() + 2 : 0;
}

// Each part says which camera frame it shows and when that frame was
// captured and the part sent, on the wall clock a browser here shares, so a
// client sees gaps and its own latency.
std::string PartHeader(const FeedPicture& picture) {
  std::string header =
      std::string("--") + MJPEG_BOUNDARY +
      "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.jpeg.size()) +
      "\r\n";
  if (picture.hasFrame) {
    header += "X-Frame-Seq: " + std::to_string(picture.frameSeq) + "\r\n";
  }
  if (picture.captureUs != FEED_TIME_UNKNOWN) {
    header += "X-Capture-Time: " + std::to_string(picture.captureUs) + "\r\n";
  }
  if (!picture.band.empty()) {
    header += "X-Picture: " + std::string(picture.band) + "\r\n";
  }
  return header + "X-Send-Time: " + std::to_string(WallClockUs()) + "\r\n\r\n";
}

// The library asks for the next bytes of the stream on the connection's own
// thread, so waiting here for a picture holds up nobody else.
ssize_t FillStream(StreamState* stream, char* buffer, std::size_t max) {
  while (stream->offset >= PartSize(*stream)) {
    if (stream->server->stopping.load()) {
      return MHD_CONTENT_READER_END_OF_STREAM;
    }
    auto picture = stream->server->feed->WaitNewer(stream->serial, STREAM_WAIT_SLICE_MS);
    if (!picture) {
      continue;
    }
    stream->serial = picture->serial;
    stream->picture = std::move(picture);
    stream->partHeader = PartHeader(*stream->picture);
    stream->offset = 0;
  }
  std::size_t written = 0;
  const std::size_t header = stream->partHeader.size();
  const std::size_t jpeg = stream->picture->jpeg.size();
  while (written < max && stream->offset < PartSize(*stream)) {
    const std::size_t at = stream->offset;
    const char* from = nullptr;
    std::size_t left = 0;
    if (at < header) {
      from = stream->partHeader.data() + at;
      left = header - at;
    } else if (at < header + jpeg) {
      from = reinterpret_cast<const char*>(stream->picture->jpeg.data()) + (at - header);
      left = header + jpeg - at;
    } else {
      from = PART_END + (at - header - jpeg);
      left = header + jpeg + 2 - at;
    }
    const std::size_t count = std::min(left, max - written);
    std::memcpy(buffer + written, from, count);
    written += count;
    stream->offset += count;
  }
  return static_cast<ssize_t>(written);
}

// No exception may cross the library's C frames: out of memory ends the
// stream as an error, and the library closes the connection.
ssize_t ReadStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
  try {
    return FillStream(static_cast<StreamState*>(cls), buffer, max);
  } catch (const std::bad_alloc&) {
    return MHD_CONTENT_READER_END_WITH_ERROR;
  }
}

// A shared body (a snapshot's PNG) read from where it is; the reply holds
// it until the library is done with it.
ssize_t ReadShared(void* cls, std::uint64_t position, char* buffer, std::size_t max) {
  const auto& bytes = **static_cast<SharedPng*>(cls);
  if (position >= bytes.size()) {
    return MHD_CONTENT_READER_END_OF_STREAM;
  }
  const std::size_t count = std::min<std::size_t>(max, bytes.size() - position);
  std::memcpy(buffer, bytes.data() + position, count);
  return static_cast<ssize_t>(count);
}

void EndShared(void* cls) { delete static_cast<SharedPng*>(cls); }

void EndStream(void* cls) {
  auto* stream = static_cast<StreamState*>(cls);
  stream->server->feed->Unwatch();
  delete stream;
}

MHD_Response* MakeResponse(const WebReply& reply, Impl& server) {
  MHD_Response* response = nullptr;
  if (reply.stream) {
    auto* stream = new (std::nothrow) StreamState;
    if (!stream) {
      return nullptr;
    }
    stream->server = &server;
    server.feed->Watch();
    response = Mhd().create_response_from_callback(MHD_SIZE_UNKNOWN, STREAM_BLOCK_BYTES, ReadStream,
                                                   stream, EndStream);
    if (!response) {
      EndStream(stream);
      return nullptr;
    }
  } else if (reply.sharedBody) {
    auto* held = new (std::nothrow) SharedPng(reply.sharedBody);
    if (!held) {
      return nullptr;
    }
    response = Mhd().create_response_from_callback(reply.sharedBody->size(), STREAM_BLOCK_BYTES,
                                                   ReadShared, held, EndShared);
    if (!response) {
      EndShared(held);
      return nullptr;
    }
  } else {
    response = Mhd().create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) {
      return nullptr;
    }
  }
  Mhd().add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.c_str());
  Mhd().add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  Mhd().add_response_header(response, "X-Content-Type-Options", "nosniff");
  bool closing = false;
  for (const auto& [name, value] : reply.headers) {
    Mhd().add_response_header(response, name.c_str(), value.c_str());
    closing = closing || name == MHD_HTTP_HEADER_CONNECTION;
  }
  // One request a connection: a second would reach the library without the
  // door's look at its line (web_front.h).
  if (!closing) {
    Mhd().add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  }
  return response;
}

MHD_Result Queue(MHD_Connection* connection, const WebReply& reply, Impl& server) {
  MHD_Response* response = MakeResponse(reply, server);
  if (!response) {
    return MHD_NO;  // out of memory: the library closes the connection
  }
  const MHD_Result queued =
      Mhd().queue_response(connection, static_cast<unsigned>(reply.status), response);
  Mhd().destroy_response(response);
  return queued;
}

MHD_Result HandleRequest(Impl& server, MHD_Connection* connection, const char* url,
                         const char* method, const char* upload, std::size_t* uploadSize,
                         void** requestCls) {
  auto* state = static_cast<RequestState*>(*requestCls);
  if (!state) {
    return MHD_NO;  // no memory for it at its line: the connection ends
  }
  if (!state->started) {
    state->started = true;
    if (auto refused = RefuseAtHeaders(server.hosts, connection, method, state->targetBytes)) {
      return Queue(connection, *refused, server);
    }
    // One place, taken at once so that two requests never take the last.
    if (server.requests.fetch_add(1) >= WEB_MAX_CLIENTS) {
      server.requests.fetch_sub(1);
      WebReply reply = TextReply(503, "too many clients (at most " +
                                          std::to_string(WEB_MAX_CLIENTS) + "); try again later");
      reply.headers.emplace_back("Retry-After", "1");
      reply.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
      return Queue(connection, reply, server);
    }
    state->holdsPlace = true;
    try {
      WebRequest& request = state->request;
      request.method = method;
      request.path = url;
      request.contentType = HeaderValue(connection, MHD_HTTP_HEADER_CONTENT_TYPE);
      request.origin = HeaderValue(connection, "Origin");
      request.host = HeaderValue(connection, MHD_HTTP_HEADER_HOST);
      request.tokenGiven = !server.context.token.empty() &&
                           WebTokenGiven(server.context.token,
                                         HeaderValue(connection, MHD_HTTP_HEADER_AUTHORIZATION),
                                         HeaderValue(connection, MHD_HTTP_HEADER_COOKIE));
      request.connection = connection;
      Mhd().get_connection_values(connection, MHD_GET_ARGUMENT_KIND, NoteArgument, &request);
    } catch (const std::bad_alloc&) {
      return MHD_NO;
    }
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    // Kept only up to the bound; the rest is read and dropped, and the
    // request refused once it is all in.
    if (state->request.body.size() + *uploadSize > WEB_MAX_BODY_BYTES) {
      state->bodyTooLarge = true;
    } else {
      state->request.body.append(upload, *uploadSize);
    }
    *uploadSize = 0;
    return MHD_YES;
  }
  if (state->bodyTooLarge) {
    return Queue(connection,
                 TextReply(413, "the request's body is larger than " +
                                    std::to_string(WEB_MAX_BODY_BYTES) + " bytes"),
                 server);
  }
  WebRequest& request = state->request;
  ReadFormFields(connection, request);
  WebReply reply;
  try {
    reply = AnswerRequest(request, server.context);
  } catch (const std::bad_alloc&) {
    reply = TextReply(503, "out of memory; try again later");
  }
  return Queue(connection, reply, server);
}

// As in ReadStream: out of memory anywhere in a request closes its
// connection, and nothing else is touched.
MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* upload, std::size_t* uploadSize, void** requestCls) {
  try {
    return HandleRequest(*static_cast<Impl*>(cls), connection, url, method, upload, uploadSize,
                         requestCls);
  } catch (const std::bad_alloc&) {
    return MHD_NO;
  }
}

// Also when the client closed mid-request: its place is free at once.
void OnRequestEnd(void* cls, MHD_Connection*, void** requestCls, MHD_RequestTerminationCode) {
  if (auto* state = static_cast<RequestState*>(*requestCls)) {
    if (state->holdsPlace) {
      static_cast<Impl*>(cls)->requests.fetch_sub(1);
    }
    delete state;
  }
  *requestCls = nullptr;
}

void OnConnection(void* cls, MHD_Connection*, void**, MHD_ConnectionNotificationCode code) {
  Impl& server = *static_cast<Impl*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    server.connections.fetch_add(1);
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    server.connections.fetch_sub(1);
  }
}

// The library's own complaints (a client that broke off, a socket error)
// say nothing a user can act on.
void QuietLog(void*, const char*, va_list) {}

}  // namespace

WebServer::WebServer() = default;

WebServer::~WebServer() { Stop(); }

void WebServer::Stop() {
  if (impl_) {
    impl_->Stop();
  }
}

bool WebServer::LoadLibraries(std::string* error) {
  std::string why;
  if (!LoadMicrohttpd(&why) || !LoadTurboJpeg(&why)) {
    return platform::ReportFailure(error, "--http: " + why);
  }
  return true;
}

bool WebServer::Start(WebListener& listener, WebSettings settings, std::string* error) {
  if (!LoadLibraries(error)) {
    return false;
  }
  impl_ = std::make_unique<Impl>();
  Impl& server = *impl_;
  server.feed.emplace(settings.maxPicturesPerSecond);
  server.context.figures = std::move(settings.figures);
  server.context.source = std::move(settings.source);
  server.context.control = settings.control;
  server.context.token = settings.token;
  server.hosts = AllowedWebHosts(listener.Address(), listener.Port());
  server.context.inputWaitMs = settings.inputWaitMs;
  server.context.started = std::chrono::steady_clock::now();
  server.context.feed = &*server.feed;
  server.context.snapshots = &server.snapshots;
  server.history.emplace(settings.nominalIntervalMs);
  server.context.history = &*server.history;
  server.context.stopping = [&server] { return server.stopping.load(); };
  server.context.clients = [&server] { return server.connections.load(); };
  const std::string url = listener.Url();
  server.socket = listener.Release();
  try {
    server.feed->Start();
    server.historySampler = std::thread([&server] { server.SampleHistory(); });
  } catch (const std::system_error& failure) {
    ::close(server.socket);
    server.socket = -1;
    return platform::ReportFailure(
        error, "--http: cannot start the stream's encoder or the history's sampler: " +
                   ExplainResourceFailure(failure));
  }
  // The library's threads (its own, and one per connection, each made by
  // the door) take their host class from the thread that starts them:
  // started from a thread below the tool's, every one of them runs below the
  // capture worker, and no client can take the camera's time. The door
  // keeps to WEB_MAX_CONNECTIONS by the library's own count; the library's
  // limit is never reached (its refusal of a connection handed to it hung
  // its own thread in a flood).
  auto startDaemon = [&server] {
    platform::ScheduleBelowTheTool();
    server.daemon = Mhd().start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
            MHD_USE_ERROR_LOG | MHD_USE_NO_LISTEN_SOCKET | MHD_USE_ITC,
        0, nullptr, nullptr, OnRequest, &server,                      //
        MHD_OPTION_CONNECTION_LIMIT, 2 * WEB_MAX_CONNECTIONS,         //
        MHD_OPTION_CONNECTION_TIMEOUT, WEB_IDLE_TIMEOUT_S,            //
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, CONNECTION_MEMORY_BYTES,  //
        MHD_OPTION_URI_LOG_CALLBACK, OnRequestLine, nullptr,          //
        MHD_OPTION_NOTIFY_COMPLETED, OnRequestEnd, &server,           //
        MHD_OPTION_NOTIFY_CONNECTION, OnConnection, &server,          //
        MHD_OPTION_EXTERNAL_LOGGER, QuietLog, nullptr,                //
        MHD_OPTION_END);
  };
  try {
    std::thread(startDaemon).join();
  } catch (const std::system_error& failure) {
    ::close(server.socket);
    server.socket = -1;
    server.Stop();
    return platform::ReportFailure(
        error, "--http: cannot start the web server: " + ExplainResourceFailure(failure));
  }
  if (!server.daemon) {
    server.Stop();
    return platform::ReportFailure(
        error, "--http: the web server did not start (out of memory or threads); try again");
  }
  const int socket = std::exchange(server.socket, -1);  // the door's from here on
  if (!server.front.Start(socket, server.daemon, error)) {
    server.Stop();
    return false;
  }
  SayWhatIsServed(listener.Address(), url, settings);
  return true;
}

}  // namespace launcher
