// Every byte of a buffer to a file descriptor, across short writes and
// interrupted calls: the one loop each writer of whole files and lines uses.
#pragma once

#include <cstddef>

namespace launcher {

// False with errno set when a write failed; a write that took nothing (a
// full device) is ENOSPC.
bool WriteAll(int fd, const void* bytes, std::size_t size);

}  // namespace launcher
