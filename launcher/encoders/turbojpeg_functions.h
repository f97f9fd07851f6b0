// libturbojpeg's functions, found in the library when the web side first
// encodes: a run without --http never loads it.
#pragma once

#include <turbojpeg.h>

#include <string>

namespace launcher {

inline constexpr char TURBOJPEG_SONAME[] = "libturbojpeg.so.0";
inline constexpr char TURBOJPEG_PACKAGE[] = "libturbojpeg0";

// Each member is the library's tj function of the same name.
struct TurboJpegFunctions {
  decltype(&::tjInitCompress) InitCompress = nullptr;
  decltype(&::tjDestroy) Destroy = nullptr;
  decltype(&::tjBufSize) BufSize = nullptr;
  decltype(&::tjCompressFromYUVPlanes) CompressFromYUVPlanes = nullptr;
  decltype(&::tjGetErrorStr2) GetErrorStr2 = nullptr;
};

// Opens the library and finds every function, once for the whole process;
// later calls (from any thread) give the first one's answer. False with a
// line naming the library, the cause and the Debian package to install.
bool LoadTurboJpeg(std::string* error);

// The functions; call only after LoadTurboJpeg succeeded.
const TurboJpegFunctions& Tj();

}  // namespace launcher
