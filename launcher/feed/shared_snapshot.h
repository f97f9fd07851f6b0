// The snapshot routes' PNG of the screen: one encode at a time, shared by
// every request that asks while the screen still shows that picture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

using SharedPng = std::shared_ptr<const std::vector<std::uint8_t>>;

class SharedSnapshot {
 public:
  // The PNG of the screen as it is now, or as it was when an encode that is
  // still the screen's latest began. Many clients asking at once cost one
  // copy of the screen and one encode, not one each; null with why in
  // error when the screen cannot be copied or encoded.
  SharedPng Now(std::string* error);

  std::uint64_t Encodes();  // encodes so far, for tests

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool encoding_ = false;
  std::optional<std::uint64_t> version_;  // the screen version png_ shows
  SharedPng png_;
  std::uint64_t encodes_ = 0;
};

}  // namespace launcher
