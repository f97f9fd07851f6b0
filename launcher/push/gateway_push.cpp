// Pushing the run's figures to a Prometheus Pushgateway with libcurl.
#include "push/gateway_push.h"

#include <unistd.h>

#include <camera_core/frame_accounting.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "base/line_output.h"
#include "base/thread_name.h"
#include "outputs/shown_source.h"
#include "push/curl_functions.h"

namespace launcher {
namespace {

// A push that takes longer than this is given up: the run's end waits for it.
constexpr long PUSH_TIMEOUT_MS = 5000;
// Counts within PUSH_TIMEOUT_MS, not on top of it: a gateway that never accepts the connection
// costs 2 s, not 7.
constexpr long PUSH_CONNECT_TIMEOUT_MS = 2000;

// RFC 4648's URL-safe alphabet with its padding, as the gateway reads a
// label value of any bytes after "@base64".
std::string Base64Url(const std::string& bytes) {
  static constexpr char ALPHABET[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t index = 0;
  // Written as index + 2 < size, since size - 2 would wrap round for inputs shorter than two
  // bytes.
  for (; index + 2 < bytes.size(); index += 3) {
    const unsigned value = static_cast<unsigned char>(bytes[index]) << 16 |
                           static_cast<unsigned char>(bytes[index + 1]) << 8 |
                           static_cast<unsigned char>(bytes[index + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) {
      out += ALPHABET[(value >> shift) & 63];
    }
  }
  const std::size_t left = bytes.size() - index;
  // One or two bytes remain, padded to four characters: "A" (0x41) gives indexes 16 and 16, so
  // "QQ=="; "AB" gives 16, 20 and 8, so "QUI=".
  if (left > 0) {
    unsigned value = static_cast<unsigned char>(bytes[index]) << 16;
    if (left == 2) {
      value |= static_cast<unsigned char>(bytes[index + 1]) << 8;
    }
    out += ALPHABET[(value >> 18) & 63];
    out += ALPHABET[(value >> 12) & 63];
    out += left == 2 ? ALPHABET[(value >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The labels go in verbatim, so the caller brings the braces and the escaping. The closing newline
// lets blocks be appended to one another.
std::string Gauge(const char* name, const char* help, const std::string& labels, int value) {
  return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name +
         labels + " " + std::to_string(value) + "\n";
}

// The gateway's answer, kept short: its words say why it refused a push.
constexpr std::size_t ANSWER_MOST_BYTES = 300;

// Called by libcurl for each piece of the answer. With 290 bytes kept, a piece of 50 adds 10; the
// inner min keeps the subtraction from wrapping. The full length is returned even when bytes are
// dropped, because libcurl takes a smaller count as a write error and fails the transfer.
std::size_t KeepAnswer(char* bytes, std::size_t size, std::size_t count, void* answer) {
  auto* kept = static_cast<std::string*>(answer);
  const std::size_t length = size * count;
  kept->append(bytes,
               std::min(length, ANSWER_MOST_BYTES - std::min(kept->size(), ANSWER_MOST_BYTES)));
  return length;
}

// Frees on every return path of PutBody. libcurl does not copy the header list, so it has to live
// until the transfer is over.
struct CurlHandle {
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  ~CurlHandle() {
    if (headers) {
      Curl().slist_free_all(headers);
    }
    if (handle) {
      Curl().easy_cleanup(handle);
    }
  }
};

// One PUT of the body: false with why.
bool PutBody(const std::string& target, const std::string& body, std::string* why) {
  if (!LoadCurl(why)) {
    return false;
  }
  const CurlFunctions& curl = Curl();
  CurlHandle easy;
  easy.handle = curl.easy_init();
  if (!easy.handle) {
    *why = "libcurl could not start a transfer";
    return false;
  }
  easy.headers = curl.slist_append(nullptr, "Content-Type: text/plain; version=0.0.4");
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = easy.handle;
  curl.easy_setopt(h, CURLOPT_URL, target.c_str());
  // POSTFIELDS below makes the request a POST; this changes the method alone. A PUT replaces the
  // whole group at the gateway, where a POST would leave metrics of other names standing.
  curl.easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PUT");
  // libcurl keeps the pointer, not a copy: body must stay unchanged until easy_perform returns.
  curl.easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl.easy_setopt(h, CURLOPT_HTTPHEADER, easy.headers);
  curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, PUSH_TIMEOUT_MS);
  curl.easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, PUSH_CONNECT_TIMEOUT_MS);
  curl.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // the launcher's threads own the signals
  curl.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  std::string answer;
  curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &KeepAnswer);
  curl.easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  const CURLcode code = curl.easy_perform(h);
  if (code != CURLE_OK) {
    *why = error[0] != '\0' ? error : curl.easy_strerror(code);
    return false;
  }
  // CURLE_OK only says that an HTTP exchange took place; a refusal arrives here as a status.
  // Redirects are not followed, so a 3xx is a failure too.
  long status = 0;
  curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {
    // Makes the answer fit one line of standard error: "bad\nname\n" becomes "bad name".
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == ' ')) {
      answer.pop_back();
    }
    for (char& c : answer) {
      c = c == '\n' ? ' ' : c;
    }
    *why = "the gateway answered HTTP " + std::to_string(status) +
           (answer.empty() ? std::string() : ": " + answer);
    return false;
  }
  return true;
}

}  // namespace

std::string FormatPush(const PushContent& content) {
  const std::vector<MetricHistogram> histograms = FrameTimeHistograms();
  std::string body = FormatFiguresMetrics(content.figures, content.source, histograms);
  const std::string labels = "{source=\"" + MetricLabelValue(content.source) + "\"}";
  body += Gauge("csi_app_run_finished", "1 once the run has ended and its verdict is known.",
                labels, content.final ? 1 : 0);
  // A periodic push leaves the verdict out rather than sending 0, which would read as a failed
  // run. As each PUT replaces the group, it also clears the verdict of an earlier run with the
  // same instance.
  if (content.final) {
    body += Gauge("csi_app_run_passed", "1 when the run passed (exit status 0), else 0.", labels,
                  content.passed ? 1 : 0);
    body += Gauge("csi_app_exit_status", "The run's exit status.", labels, content.exitStatus);
  }
  return body;
}

std::string PushTarget(const std::string& gatewayUrl, const std::string& instance) {
  std::string base = gatewayUrl;
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  // The encoding lets the instance hold spaces and slashes, which would otherwise break up the
  // path.
  return base + "/metrics/job/csi_app/instance@base64/" + Base64Url(instance);
}

std::string DefaultPushInstance(const std::string& source) {
  // The last byte stays zero, since gethostname need not terminate a name it cuts short.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) {
    host[0] = '\0';
  }
  return std::string(host[0] != '\0' ? host : "localhost") + " " + source;
}

// target_ reads the members, not the moved-from parameters; this relies on url_ and source_ being
// declared before it.
GatewayPusher::GatewayPusher(std::string gatewayUrl, std::string source)
    : url_(std::move(gatewayUrl)),
      source_(std::move(source)),
      target_(url_.empty() ? std::string() : PushTarget(url_, DefaultPushInstance(source_))) {}

GatewayPusher::~GatewayPusher() { Stop(); }

// Call at most once: assigning over a running thread would terminate the process, and stopping_ is
// never reset after Stop. current_ is set before the thread starts, so the thread reads it without
// the lock.
void GatewayPusher::StartEvery(int intervalSeconds, std::function<FigurePairs()> current) {
  if (url_.empty() || intervalSeconds <= 0) {
    return;
  }
  current_ = std::move(current);
  try {
    thread_ = std::thread([this, intervalSeconds] {
      NameThisThread(THREAD_NAME_PUSH);
      Run(std::chrono::seconds(intervalSeconds));
    });
  } catch (const std::system_error& error) {
    WriteWholeLine(STDERR_FILENO, std::string("csi_app: --push-interval: cannot start the push "
                                              "thread: ") +
                                      error.what() + "; the run pushes at exit only");
  }
}

// May be called again, as the destructor does. The flag is set under the mutex so that the wake-up
// cannot fall between Run's check and its wait. The join lasts until a push under way is done.
void GatewayPusher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopRequested_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

void GatewayPusher::Run(std::chrono::seconds interval) {
  std::unique_lock lock(mutex_);
  // wait_for gives false when the interval passes without a stop, so the first push comes one
  // interval after the start.
  while (!stopRequested_.wait_for(lock, interval, [this] { return stopping_; })) {
    // Unlocked during the transfer, so that Stop can set its flag without waiting for the gateway.
    lock.unlock();
    PushContent content{current_(), source_};
    std::string why;
    const bool pushed = PutBody(target_, FormatPush(content), &why);
    lock.lock();
    if (!pushed && !warned_) {
      warned_ = true;
      WriteWholeLine(STDERR_FILENO, "csi_app: --push=" + SourceWithPasswordHidden(url_) +
                                        ": cannot push to the Pushgateway: " + why +
                                        "; the run goes on and tries again");
    }
  }
}

// Runs on the caller's thread and takes no lock. Call Stop before the final push: a periodic PUT
// to the same target landing later would replace the verdict.
bool GatewayPusher::Push(const PushContent& content) {
  if (url_.empty()) {
    return true;
  }
  std::string why;
  bool pushed = false;
  try {
    pushed = PutBody(target_, FormatPush(content), &why);
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  }
  if (!pushed) {
    WriteWholeLine(STDERR_FILENO, "csi_app: --push=" + SourceWithPasswordHidden(url_) +
                                      ": cannot push to the Pushgateway: " + why +
                                      "; the exit status is unchanged");
  }
  return pushed;
}

}  // namespace launcher
