// The flat API's edge: a platform call that runs out of memory or threads
// fails as the device's call would, with its failure value and
// ERROR_NOT_ENOUGH_MEMORY, and no C++ exception ever reaches the tool.
#pragma once

#include <new>
#include <system_error>
#include <type_traits>

#include "platform.h"

namespace platform::kernel {

template <typename Result, typename Body>
Result GuardCall(Result failed, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return failed;
}

template <typename Body>
void GuardCall(Body&& body) noexcept {
  try {
    body();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
}

}  // namespace platform::kernel
