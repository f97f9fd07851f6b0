// The stream-driver registry and the device calls on it: CreateFileW,
// DeviceIoControl and the file half of CloseHandle.
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kernel/guarded_call.h"
#include "kernel/handle_table.h"
#include "kernel/kernel_parts.h"
#include "platform.h"
#include "stream_driver.h"

namespace {

// One open instance of a driver. The handle table and every call in progress
// share it, so the driver's Close runs only after the handle is closed and the
// last call using the instance has returned, on whichever thread that is.
class OpenFile {
 public:
  OpenFile(const STREAM_DRIVER& driver, DWORD_PTR instance)
      : driver_(driver), instance_(instance) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() {
    // Close may set the last error; the caller of CloseHandle does not expect
    // its own value to change when the close succeeds.
    const DWORD keptError = GetLastError();
    driver_.Close(instance_);
    SetLastError(keptError);
  }

  BOOL IoControl(DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
                 DWORD* bytesReturned) const {
    return driver_.IOControl(instance_, code, in, inSize, out, outSize, bytesReturned);
  }

 private:
  const STREAM_DRIVER driver_;
  const DWORD_PTR instance_;
};

std::mutex registryMutex;
std::map<std::wstring, STREAM_DRIVER> registeredDrivers;

platform::HandleTable<OpenFile>& OpenFiles() {
  static platform::HandleTable<OpenFile> files(platform::HandleKind::File);
  return files;
}

}  // namespace

BOOL ActivateStreamDriver(LPCWSTR deviceName, const STREAM_DRIVER* driver) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    if (!deviceName || !*deviceName || !driver || !driver->Open || !driver->Close ||
        !driver->IOControl) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::lock_guard lock(registryMutex);
    if (!registeredDrivers.emplace(deviceName, *driver).second) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    return TRUE;
  });
}

BOOL DeactivateStreamDriver(LPCWSTR deviceName) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    if (!deviceName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::lock_guard lock(registryMutex);
    if (registeredDrivers.erase(deviceName) == 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return FALSE;
    }
    return TRUE;
  });
}

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   SECURITY_ATTRIBUTES* /*securityAttributes*/, DWORD /*creationDisposition*/,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
  return platform::kernel::GuardCall(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    if (!fileName) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    // Open runs under the registry lock so that a driver being deactivated on
    // another thread is never opened with a context its owner is about to free.
    std::unique_lock lock(registryMutex);
    const auto found = registeredDrivers.find(fileName);
    if (found == registeredDrivers.end()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    const STREAM_DRIVER driver = found->second;
    SetLastError(ERROR_SUCCESS);
    const DWORD_PTR instance = driver.Open(driver.context, desiredAccess, shareMode);
    lock.unlock();
    if (instance == 0) {
      if (GetLastError() == ERROR_SUCCESS) {
        SetLastError(ERROR_GEN_FAILURE);
      }
      return INVALID_HANDLE_VALUE;
    }
    std::shared_ptr<OpenFile> file;
    try {
      file = std::make_shared<OpenFile>(driver, instance);
    } catch (const std::bad_alloc&) {
      driver.Close(instance);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return INVALID_HANDLE_VALUE;
    }
    return OpenFiles().Insert(std::move(file));
  });
}

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, DWORD* bytesReturned,
                     OVERLAPPED* overlapped) {
  return platform::kernel::GuardCall(FALSE, [&]() -> BOOL {
    const std::shared_ptr<OpenFile> file = OpenFiles().Find(device);
    if (!file) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // Stream drivers answer synchronously only.
    if (overlapped || (!inBuffer && inBufferSize != 0) || (!outBuffer && outBufferSize != 0)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DWORD returned = 0;
    const DWORD callersError = GetLastError();
    SetLastError(ERROR_SUCCESS);
    const BOOL result =
        file->IoControl(ioControlCode, static_cast<const BYTE*>(inBuffer), inBufferSize,
                        static_cast<BYTE*>(outBuffer), outBufferSize, &returned);
    if (bytesReturned) {
      *bytesReturned = returned;
    }
    if (result) {
      SetLastError(callersError);
    } else if (GetLastError() == ERROR_SUCCESS) {
      // A refusal always comes with a reason, even from a driver that gave none.
      SetLastError(ERROR_GEN_FAILURE);
    }
    return result;
  });
}

namespace platform::kernel {

bool CloseFileHandle(HANDLE handle) { return OpenFiles().Remove(handle) != nullptr; }

std::size_t OpenFileCount() { return OpenFiles().Count(); }

void ResetDeviceIo() {
  // Close the instances while their drivers are still registered (and so
  // their owners still hold the contexts), then forget the drivers.
  // Each Close runs outside the table's lock, so a driver may make platform
  // calls while it closes.
  std::vector<std::shared_ptr<OpenFile>> closing;
  for (const auto& [handle, file] : OpenFiles().Snapshot()) {
    closing.push_back(OpenFiles().Remove(handle));
  }
  closing.clear();
  std::lock_guard lock(registryMutex);
  registeredDrivers.clear();
}

}  // namespace platform::kernel
