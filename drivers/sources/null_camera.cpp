// The null camera: accepts every well-formed request and delivers no bytes,
// so the reader's own fill stays visible.
#include <memory>

#include "camera_core/camera_core.h"
#include "camera_core/camera_drivers.h"

namespace {

class NullFrameSource final : public camera_core::FrameSource {
 public:
  std::size_t Fill(const camera_core::FrameRequest& /*request*/, std::uint8_t* /*out*/,
                   camera_core::FrameStamp* /*stamp*/) const override {
    return 0;
  }
};

}  // namespace

bool ActivateNullCamera(std::string* error) {
  return camera_core::ActivateCameraSource(std::make_shared<NullFrameSource>(), {}, error);
}
