// libturbojpeg's functions, found in the library when the web side starts.
#include "encoders/turbojpeg_functions.h"

#include <runtime_library.h>

namespace launcher {
namespace {

const platform::LoadedFunctions<TurboJpegFunctions>& Loaded() {
  // The static's initialiser runs under the language's one-time guard, so threads arriving
  // together wait for a single lookup and then share its result.
  static const auto loaded = platform::LoadFunctions<TurboJpegFunctions>(
      TURBOJPEG_SONAME, TURBOJPEG_PACKAGE,
      [](platform::FunctionFinder& find, TurboJpegFunctions& f) {
        find("tjInitCompress", f.InitCompress);
        find("tjDestroy", f.Destroy);
        find("tjBufSize", f.BufSize);
        find("tjCompressFromYUVPlanes", f.CompressFromYUVPlanes);
        find("tjGetErrorStr2", f.GetErrorStr2);
      });
  return loaded;
}

}  // namespace

bool LoadTurboJpeg(std::string* error) { return platform::SayWhetherLoaded(Loaded(), error); }

// Goes through the same Loaded() as LoadTurboJpeg, so calling this first would also run the
// lookup, but with no report of a failure.
const TurboJpegFunctions& Tj() { return Loaded().functions; }

}  // namespace launcher
