// The push to a Pushgateway without a gateway: where it goes (the instance
// label in the gateway's base64 form, any bytes allowed) and what it
// carries before and at the run's end.
#include <gtest/gtest.h>

#include <string>

#include "push/gateway_push.h"

namespace {

TEST(GatewayPush, TheGroupIsJobCsiAppAndTheInstanceInBase64) {
  const std::pair<const char*, const char*> cases[] = {
      {"vm sim", "dm0gc2lt"},  // no padding
      {"ab", "YWI="},          // one byte of padding
      {"a", "YQ=="},           // two
      {"a?>", "YT8-"},         // the URL-safe alphabet, never '/' or '+'
      {"gst:rtsp://cam/x y", "Z3N0OnJ0c3A6Ly9jYW0veCB5"},
  };
  for (const auto& [instance, encoded] : cases) {
    EXPECT_EQ(launcher::PushTarget("http://127.0.0.1:9091", instance),
              std::string("http://127.0.0.1:9091/metrics/job/csi_app/instance@base64/") + encoded)
        << instance;
  }
  // A gateway's URL given with its slash, or two, names the same group.
  EXPECT_EQ(launcher::PushTarget("http://gw:9091//", "a"),
            "http://gw:9091/metrics/job/csi_app/instance@base64/YQ==");
}

TEST(GatewayPush, TheVerdictAndStatusGoOnlyWithTheLastPush) {
  launcher::PushContent running{{{"lost", "2"}, {"rtp_lost", "5"}, {"latency_ms", "-"}}, "sim"};
  const std::string during = launcher::FormatPush(running);
  EXPECT_NE(during.find("csi_app_lost_total{source=\"sim\"} 2\n"), std::string::npos) << during;
  EXPECT_NE(during.find("csi_app_rtp_lost_total{source=\"sim\"} 5\n"), std::string::npos);
  EXPECT_NE(during.find("csi_app_run_finished{source=\"sim\"} 0\n"), std::string::npos);
  EXPECT_EQ(during.find("csi_app_exit_status"), std::string::npos);
  EXPECT_EQ(during.find("csi_app_http_"), std::string::npos);  // no web server behind a push
  // Every viewer's buckets: 17 bounds and +Inf, used or not.
  std::size_t buckets = 0;
  for (std::size_t at = during.find("csi_app_latency_seconds_bucket{"); at != std::string::npos;
       at = during.find("csi_app_latency_seconds_bucket{", at + 1)) {
    ++buckets;
  }
  EXPECT_EQ(buckets, 18u);

  launcher::PushContent last = running;
  last.final = true;
  last.exitStatus = 1;
  const std::string end = launcher::FormatPush(last);
  EXPECT_NE(end.find("csi_app_run_finished{source=\"sim\"} 1\n"), std::string::npos);
  EXPECT_NE(end.find("csi_app_run_passed{source=\"sim\"} 0\n"), std::string::npos);
  EXPECT_NE(end.find("csi_app_exit_status{source=\"sim\"} 1\n"), std::string::npos);
}

}  // namespace
