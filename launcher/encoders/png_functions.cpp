// libpng's functions, found in the library when a run first takes a picture.
#include "encoders/png_functions.h"

#include <runtime_library.h>

namespace launcher {
namespace {

const platform::LoadedFunctions<PngFunctions>& Loaded() {
  // The first caller runs the load while other threads wait here; the result, a failure included,
  // is then kept, so a failed load is not tried again.
  static const auto loaded = platform::LoadFunctions<PngFunctions>(
      PNG_SONAME, PNG_PACKAGE, [](platform::FunctionFinder& find, PngFunctions& f) {
        find("png_create_write_struct", f.create_write_struct);
        find("png_create_info_struct", f.create_info_struct);
        find("png_destroy_write_struct", f.destroy_write_struct);
        // png_jmpbuf is a macro that calls this function by name, which would need libpng at link
        // time; EncodeRows calls it through the table instead.
        find("png_set_longjmp_fn", f.set_longjmp_fn);
        find("png_longjmp", f.longjmp);
        find("png_error", f.error);
        find("png_get_error_ptr", f.get_error_ptr);
        find("png_get_io_ptr", f.get_io_ptr);
        find("png_set_write_fn", f.set_write_fn);
        find("png_set_IHDR", f.set_IHDR);
        find("png_set_compression_level", f.set_compression_level);
        find("png_set_filter", f.set_filter);
        find("png_write_info", f.write_info);
        find("png_write_row", f.write_row);
        find("png_write_end", f.write_end);
      });
  return loaded;
}

}  // namespace

bool LoadPng(std::string* error) { return platform::SayWhetherLoaded(Loaded(), error); }

// Says nothing of a failed load, which only LoadPng reports; the reference points into the static,
// so callers need not copy the table.
const PngFunctions& Png() { return Loaded().functions; }

}  // namespace launcher
