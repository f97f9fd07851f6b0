// --push=URL: the run's figures sent to a Prometheus Pushgateway, as the
// text exposition format over HTTP, under job csi_app and an instance label
// (the host name and the source), at exit with the verdict and status, and
// with --push-interval every S seconds on a thread of its own. A gateway
// that cannot be reached is one line on standard error, never a failure of
// the run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "web/figures_text.h"

namespace launcher {

// What one push carries. verdict: at exit only.
struct PushContent {
  FigurePairs figures;
  std::string source;  // passwords hidden
  bool final = false;  // the run has ended: the verdict and status are known
  bool passed = false;
  int exitStatus = 0;
};

// The exposition text of a push. Pure but for the histograms it reads.
std::string FormatPush(const PushContent& content);

// "http://gw:9091/metrics/job/csi_app/instance@base64/..." for a gateway's
// URL and an instance label's value.
std::string PushTarget(const std::string& gatewayUrl, const std::string& instance);

// The instance label's value by default: "HOST source".
std::string DefaultPushInstance(const std::string& source);

class GatewayPusher {
 public:
  // gatewayUrl as --push gave it; empty: every call does nothing.
  GatewayPusher(std::string gatewayUrl, std::string source);
  ~GatewayPusher();
  GatewayPusher(const GatewayPusher&) = delete;
  GatewayPusher& operator=(const GatewayPusher&) = delete;

  // Every `interval` seconds, the figures `current` gives, until Stop.
  void StartEvery(int intervalSeconds, std::function<FigurePairs()> current);
  void Stop();
  // Pushes now; false with the line it wrote on standard error.
  bool Push(const PushContent& content);

 private:
  void Run(std::chrono::seconds interval);

  const std::string url_;
  const std::string source_;
  const std::string target_;
  std::function<FigurePairs()> current_;
  std::mutex mutex_;  // one push at a time, and the stop
  std::condition_variable stopRequested_;
  bool stopping_ = false;
  bool warned_ = false;  // the periodic pushes say a failure once
  std::thread thread_;
};

}  // namespace launcher
