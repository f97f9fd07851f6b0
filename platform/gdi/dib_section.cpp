// CreateDIBSection: 16-bit device-independent bitmaps whose pixel memory the
// caller writes directly.
#include <limits>

#include "gdi/gdi_objects.h"
#include "gdi/pixel_memory.h"
#include "kernel/faults.h"
#include "kernel/guarded_call.h"

namespace platform::gdi {
namespace {

// Far beyond any frame the camera delivers, small enough that a header with a
// wild size is refused instead of asking the host for gigabytes.
constexpr std::int64_t DIB_MAX_SIDE = 16384;
constexpr std::int64_t DIB_MAX_BYTES = std::int64_t{128} << 20;
constexpr DWORD DIB_HEADER_BYTES = sizeof(BITMAPINFOHEADER);

bool IsSupportedHeader(const BITMAPINFOHEADER& header) {
  if (header.biSize != DIB_HEADER_BYTES || header.biPlanes != 1 || header.biBitCount != 16 ||
      header.biCompression != BI_RGB) {
    return false;
  }
  const std::int64_t width = header.biWidth;
  const std::int64_t height =
      header.biHeight < 0 ? -std::int64_t{header.biHeight} : header.biHeight;
  if (width <= 0 || height == 0 || width > DIB_MAX_SIDE || height > DIB_MAX_SIDE) {
    return false;
  }
  return ((width * 2 + 3) & ~std::int64_t{3}) * height <= DIB_MAX_BYTES;
}

}  // namespace
}  // namespace platform::gdi

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset) {
  return platform::kernel::GuardCall(static_cast<HBITMAP>(nullptr), [&]() -> HBITMAP {
    using namespace platform::gdi;
    if (bits) {
      *bits = nullptr;
    }
    if (dc && !DeviceContexts().Find(dc)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // Pixel memory always comes from the heap here: file-mapping sections are
    // not offered.
    if (!info || usage != DIB_RGB_COLORS || section || offset != 0 ||
        !IsSupportedHeader(info->bmiHeader)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    if (platform::ShouldFail(platform::Fault::CreateDIBSection)) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    const BITMAPINFOHEADER& header = info->bmiHeader;
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = header.biWidth;
    bitmap->topDown = header.biHeight < 0;
    bitmap->height = bitmap->topDown ? -header.biHeight : header.biHeight;
    bitmap->stride = (static_cast<std::size_t>(bitmap->width) * 2 + 3) & ~std::size_t{3};
    bitmap->bits = TakePixelMemory(bitmap->stride * static_cast<std::size_t>(bitmap->height));
    if (!bitmap->bits) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    void* memory = bitmap->bits;
    HBITMAP handle = static_cast<HBITMAP>(Bitmaps().Insert(std::move(bitmap)));
    if (bits) {
      *bits = memory;
    }
    return handle;
  });
}
