// libpng's functions, found in the library when a run first writes a
// screenshot or encodes a snapshot: a run that takes no picture never
// loads it.
#pragma once

#include <png.h>

#include <string>

namespace launcher {

inline constexpr char PNG_SONAME[] = "libpng16.so.16";
inline constexpr char PNG_PACKAGE[] = "libpng16-16";

// Each member is the library's png_ function of the same name.
struct PngFunctions {
  decltype(&::png_create_write_struct) create_write_struct = nullptr;
  decltype(&::png_create_info_struct) create_info_struct = nullptr;
  decltype(&::png_destroy_write_struct) destroy_write_struct = nullptr;
  decltype(&::png_set_longjmp_fn) set_longjmp_fn = nullptr;  // behind png_jmpbuf
  decltype(&::png_longjmp) longjmp = nullptr;
  decltype(&::png_error) error = nullptr;
  decltype(&::png_get_error_ptr) get_error_ptr = nullptr;
  decltype(&::png_get_io_ptr) get_io_ptr = nullptr;
  decltype(&::png_set_write_fn) set_write_fn = nullptr;
  decltype(&::png_set_IHDR) set_IHDR = nullptr;
  decltype(&::png_set_compression_level) set_compression_level = nullptr;
  decltype(&::png_set_filter) set_filter = nullptr;
  decltype(&::png_write_info) write_info = nullptr;
  decltype(&::png_write_row) write_row = nullptr;
  decltype(&::png_write_end) write_end = nullptr;
};

// Opens the library and finds every function, once for the whole process;
// later calls (from any thread) give the first one's answer. False with a
// line naming the library, the cause and the Debian package to install.
bool LoadPng(std::string* error);

// The functions; call only after LoadPng succeeded.
const PngFunctions& Png();

}  // namespace launcher
