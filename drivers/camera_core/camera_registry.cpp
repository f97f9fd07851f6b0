// Which camera answers as "CXM1:": registration of a frame source as a
// stream driver, and its removal; the instances open, whose reads the
// program's end cuts short.
#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <report_failure.h>
#include <stream_driver.h>

#include "camera_core.h"
#include "camera_drivers.h"
#include "camera_figures.h"
#include "camera_instance.h"

namespace camera_core {
namespace {

// What Open copies into each new instance, so that an instance outlives the
// registration it was opened under.
struct CameraDriverContext {
  std::shared_ptr<const FrameSource> source;
  FramePacing pacing;
};

std::mutex registryMutex;
std::unique_ptr<CameraDriverContext> activeContext;

// Every instance between its Open and its Close, whichever registration
// it was opened under.
std::mutex openInstancesMutex;
std::vector<CameraInstance*> openInstances;

DWORD_PTR CameraOpen(void* context, DWORD /*access*/, DWORD /*shareMode*/) {
  const auto* driver = static_cast<const CameraDriverContext*>(context);
  auto instance = std::unique_ptr<CameraInstance>(
      new (std::nothrow) CameraInstance(driver->source, driver->pacing));
  if (!instance) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  try {
    std::lock_guard lock(openInstancesMutex);
    openInstances.push_back(instance.get());
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return reinterpret_cast<DWORD_PTR>(instance.release());
}

BOOL CameraClose(DWORD_PTR value) {
  auto* instance = reinterpret_cast<CameraInstance*>(value);
  {
    std::lock_guard lock(openInstancesMutex);
    std::erase(openInstances, instance);
  }
  delete instance;
  return TRUE;
}

BOOL CameraIoControl(DWORD_PTR instance, DWORD code, const BYTE* in, DWORD inSize, BYTE* out,
                     DWORD outSize, DWORD* bytesReturned) {
  return reinterpret_cast<CameraInstance*>(instance)->Request(code, in, inSize, out, outSize,
                                                              bytesReturned);
}

// Under registryMutex. Works whether or not the platform still holds the
// name (a platform reset forgets every driver).
void RemoveActiveCamera() {
  DeactivateStreamDriver(CAMERA_DEVICE_NAME);
  activeContext.reset();
}

}  // namespace

bool ActivateCameraSource(std::shared_ptr<const FrameSource> source, const FramePacing& pacing,
                          std::string* error) {
  std::lock_guard lock(registryMutex);
  if (activeContext) {
    RemoveActiveCamera();
  }
  auto context =
      std::make_unique<CameraDriverContext>(CameraDriverContext{std::move(source), pacing});
  const STREAM_DRIVER driver{context.get(), CameraOpen, CameraClose, CameraIoControl};
  if (!ActivateStreamDriver(CAMERA_DEVICE_NAME, &driver)) {
    const DWORD cause = GetLastError();
    return platform::ReportFailure(
        error, cause == ERROR_ALREADY_EXISTS
                   ? "camera: cannot register \"CXM1:\": another driver holds the name"
                   : "camera: cannot register \"CXM1:\": error " + std::to_string(cause));
  }
  activeContext = std::move(context);
  // Each camera's figures start from nothing.
  ResetCameraFigures();
  return true;
}

}  // namespace camera_core

void CutShortCameraReads() {
  std::lock_guard lock(camera_core::openInstancesMutex);
  for (camera_core::CameraInstance* instance : camera_core::openInstances) {
    instance->CutShortReads();
  }
}

void DeactivateCamera() {
  {
    std::lock_guard lock(camera_core::registryMutex);
    camera_core::RemoveActiveCamera();
  }
  SetCameraRequestFault({});
}
