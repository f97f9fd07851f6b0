// The camera driver requests and the frame-size and format settings on them.
#include "camera_device.h"

#include <app_state.h>

// Camera settings are kept in appState and sent to the driver as control requests on the handle
// held there, so that handle must be set before anything else here sends. A step moves the table
// index, then SelectResolution stores that row's size and sends it; captures compute their byte
// count from the stored size.
HANDLE OpenCameraDevice() {
  return CreateFileW(CAMERA_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

bool IsFrameSizeLocked() { return appState.capturing.load() != 0; }

BOOL SetCameraProperty(DWORD property, DWORD value1, DWORD value2) {
  CameraPropertyRequest request{sizeof(CameraPropertyRequest), property, value1, value2};
  return DeviceIoControl(appState.cameraDevice, IOCTL_CAMERA_SET_PROPERTY, &request,
                         sizeof(request), nullptr, 0, nullptr, nullptr);
}

BOOL ReadCameraFrame(BYTE* frame, DWORD frameBytes) {
  return DeviceIoControl(appState.cameraDevice, IOCTL_CAMERA_READ_FRAME, nullptr, 0, frame,
                         frameBytes, nullptr, nullptr);
}

// Neither checks the lock nor updates resolutionIndex; the step functions do both before calling.
void SelectResolution(std::uint32_t index) {
  // A row outside the table keeps the current size, which is then sent again.
  if (index < RESOLUTION_COUNT) {
    appState.width.store(ResolutionTable[index].width);
    appState.height.store(ResolutionTable[index].height);
  }
  SetCameraProperty(CAMERA_PROP_RESOLUTION, static_cast<DWORD>(appState.width.load()),
                    static_cast<DWORD>(appState.height.load()));
  DeviceIoControl(appState.cameraDevice, IOCTL_CAMERA_APPLY, nullptr, 0, nullptr, 0, nullptr,
                  nullptr);
}

void StepResolutionDown() {
  // The index is unsigned, so stepping down from 0 would wrap to 4294967295.
  if (IsFrameSizeLocked() || appState.resolutionIndex == 0) {
    return;
  }
  appState.resolutionIndex = appState.resolutionIndex - 1;
  SelectResolution(appState.resolutionIndex);
}

void StepResolutionUp(std::uint32_t ceiling) {
  // With ceiling 5, row 4 (352 x 288) steps to row 5 (640 x 480); rows 5 and 6 stay put.
  if (IsFrameSizeLocked() || appState.resolutionIndex >= ceiling) {
    return;
  }
  appState.resolutionIndex = appState.resolutionIndex + 1;
  SelectResolution(appState.resolutionIndex);
}

void SelectFormat(DWORD code) {
  // Allowed during capture: a running worker reads this value when it presents its frame.
  appState.displayFormat.store(code);
  SetCameraProperty(CAMERA_PROP_FORMAT, code, 0);
}
