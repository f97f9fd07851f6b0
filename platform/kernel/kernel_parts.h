// What each kernel service file offers to the kernel-wide counts and reset.
#pragma once

#include <cstddef>

namespace platform::kernel {

// The halves of CloseHandle; each is false when the handle is not of its kind.
bool CloseFileHandle(void* handle);
bool CloseThreadHandle(void* handle);

std::size_t OpenFileCount();
// Closes every open file through its driver, then forgets every driver.
void ResetDeviceIo();

std::size_t ThreadHandleCount();
// Drops every thread handle; threads still running clean up after themselves.
void ResetThreads();

std::size_t HeapBlockCount();
void ResetHeap();

void ResetDebugOutput();

}  // namespace platform::kernel
