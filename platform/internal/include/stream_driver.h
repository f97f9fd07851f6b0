// The stream-driver interface: how a device driver plugs into the platform
// under a device name such as "CXM1:". A driver is a table of entry points,
// like the XXX_Open / XXX_Close / XXX_IOControl exports of a device driver.
#pragma once

#include "platform.h"

struct STREAM_DRIVER {
  // Passed back to Open; owned by whoever registered the driver.
  void* context;
  // Returns an open-instance value, or 0 after SetLastError on refusal.
  DWORD_PTR (*Open)(void* context, DWORD access, DWORD shareMode);
  BOOL (*Close)(DWORD_PTR instance);
  // Buffers and sizes arrive exactly as the caller gave them; the driver never
  // writes past outSize and refuses what it does not understand with FALSE and
  // a last-error code. May be called from two threads at once.
  BOOL(*IOControl)
  (DWORD_PTR instance, DWORD code, const BYTE* in, DWORD inSize, BYTE* out, DWORD outSize,
   DWORD* bytesReturned);
};

// Makes the driver answer CreateFileW on deviceName ("CXM1:"). The table is
// copied; its context must outlive the registration. Fails with
// ERROR_ALREADY_EXISTS when the name is taken.
BOOL ActivateStreamDriver(LPCWSTR deviceName, const STREAM_DRIVER* driver);
// Removes the name; handles already open keep working until closed.
BOOL DeactivateStreamDriver(LPCWSTR deviceName);
