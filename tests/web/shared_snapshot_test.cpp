// Snapshots of one picture share one encode: many requests at once cost one
// copy of the screen and one PNG (a picture drawn since is encoded anew:
// e2e.web_flood's snapshots follow a running camera).
#include <gtest/gtest.h>

#include <platform.h>
#include <platform_seams.h>

#include <string>
#include <thread>
#include <vector>

#include "feed/shared_snapshot.h"

namespace launcher {
namespace {

class SharedSnapshotTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::ResetPlatform();
    platform::CreateScreen(512, 512);
  }
  void TearDown() override { platform::ResetPlatform(); }
};

TEST_F(SharedSnapshotTest, ManyRequestsForOnePictureShareOneEncode) {
  SharedSnapshot snapshots;
  constexpr int REQUESTS = 16;
  std::vector<SharedPng> got(REQUESTS);
  std::vector<std::thread> clients;
  for (int index = 0; index < REQUESTS; ++index) {
    clients.emplace_back([&, index] {
      std::string error;
      got[index] = snapshots.Now(&error);
    });
  }
  for (auto& client : clients) {
    client.join();
  }
  for (const SharedPng& png : got) {
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png.get(), got[0].get()) << "each request had its own PNG";
  }
  EXPECT_EQ(snapshots.Encodes(), 1u);
  EXPECT_GT(got[0]->size(), 8u);
}

}  // namespace
}  // namespace launcher
