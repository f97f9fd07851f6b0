// Screenshots: the 5-5-5 screen surface written as an 8-bit RGB PNG.
#include "encoders/png_writer.h"

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "base/whole_file.h"
#include "encoders/png_functions.h"

namespace launcher {
namespace {

// libpng reports through longjmp; the message is kept here first.
struct PngFailure {
  std::string message;
  int systemError = 0;  // errno when libpng gave up, e.g. on a failed write
  bool cancelled = false;
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(Png().get_error_ptr(png));
  failure->systemError = errno;
  failure->message = message;
  Png().longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's output into memory: the picture grows a vector; running out of
// memory is a libpng error like any failed write.
void AppendToVector(png_structp png, png_bytep data, png_size_t size) {
  auto* memory = static_cast<std::vector<std::uint8_t>*>(Png().get_io_ptr(png));
  bool grown = true;
  try {
    memory->insert(memory->end(), data, data + size);
  } catch (const std::bad_alloc&) {
    grown = false;
  }
  // Outside the handler: the jump must not leave an exception half caught.
  if (!grown) {
    Png().error(png, "out of memory");
  }
}

// libpng's output into a file written whole; errno of a failed write is
// kept for the message.
void WriteToFile(png_structp png, png_bytep data, png_size_t size) {
  auto* file = static_cast<WholeFile*>(Png().get_io_ptr(png));
  if (!file->Write(data, size)) {
    Png().error(png, "Write Error");
  }
}

void FlushNothing(png_structp) {}

void WidenRow(const platform::ScreenImage& image, int y, png_byte* row) {
  const std::uint16_t* pixels = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
  for (int x = 0; x < image.width; ++x) {
    const std::uint16_t pixel = pixels[x];
    row[x * 3 + 0] = WidenChannelByBitRepeat((pixel >> 10) & 0x1F);
    row[x * 3 + 1] = WidenChannelByBitRepeat((pixel >> 5) & 0x1F);
    row[x * 3 + 2] = WidenChannelByBitRepeat(pixel & 0x1F);
  }
}

// A picture is written once and read once, so speed wins over size: zlib's
// fastest level, and the one "sub" filter in place of libpng's trial of all
// five on every row (which costs more than the compression; "sub" keeps the
// flat and graded parts of a screen small, where no filter at all gives about
// a fifth more bytes for a tenth less time). Measured by web_bench.
void ApplySpeedSettings(png_structp png) {
  Png().set_compression_level(png, Z_BEST_SPEED);
  Png().set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
}

// Everything libpng touches between setjmp and longjmp lives in the caller
// (the row buffer too), so no destructor is skipped by the jump.
// Into file, or into memory when file is null.
bool EncodeRows(WholeFile* file, std::vector<std::uint8_t>* memory,
                const platform::ScreenImage& image, png_byte* row,
                const std::function<bool()>& cancelled, PngFailure& failure) {
  png_structp png =
      Png().create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (!png) {
    failure.message = "out of memory";
    return false;
  }
  png_infop info = Png().create_info_struct(png);
  if (!info) {
    Png().destroy_write_struct(&png, nullptr);
    failure.message = "out of memory";
    return false;
  }
  // png_jmpbuf, through the library opened here.
  if (setjmp(*Png().set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf)))) {
    Png().destroy_write_struct(&png, &info);
    return false;
  }
  if (file) {
    Png().set_write_fn(png, file, WriteToFile, FlushNothing);
  } else {
    Png().set_write_fn(png, memory, AppendToVector, FlushNothing);
  }
  Png().set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  ApplySpeedSettings(png);
  Png().write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    if (cancelled && cancelled()) {
      failure.cancelled = true;
      failure.message = "stopped before the picture was complete";
      Png().destroy_write_struct(&png, &info);
      return false;
    }
    WidenRow(image, y, row);
    Png().write_row(png, row);
  }
  Png().write_end(png, nullptr);
  Png().destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const platform::ScreenImage& image, std::string* error,
              const std::function<bool()>& cancelled) {
  auto fail = [&](const std::string& why) {
    if (error) {
      *error = "cannot write " + path + ": " + why;
    }
    return false;
  };
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return fail("the screen image is empty or malformed");
  }
  std::string unavailable;
  if (!LoadPng(&unavailable)) {
    return fail(unavailable);
  }
  // What the path names now, through any symbolic link: only a regular file
  // may be replaced, and the picture goes where the link points.
  std::filesystem::path target = path;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      return fail(std::strerror(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
      return fail("not a regular file");
    }
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ignored);
    if (!ignored) {
      target = resolved;
    }
  } else if (errno != ENOENT) {
    return fail(std::strerror(errno));
  }
  std::unique_ptr<png_byte[]> row(new (std::nothrow)
                                      png_byte[static_cast<std::size_t>(image.width) * 3]);
  if (!row) {
    return fail("out of memory");
  }

  // Until it is renamed or removed, an immediate stop removes it too.
  WholeFile file(target.string());
  if (!file.Create()) {
    return fail(std::strerror(errno));
  }
  PngFailure failure;
  errno = 0;
  if (!EncodeRows(&file, nullptr, image, row.get(), cancelled, failure)) {
    file.Abandon();
    return fail(failure.systemError && !failure.cancelled
                    ? failure.message + ": " + std::strerror(failure.systemError)
                    : failure.message);
  }
  if (!file.Commit()) {
    return fail(std::strerror(errno));
  }
  return true;
}

bool EncodePng(const platform::ScreenImage& image, std::vector<std::uint8_t>* png,
               std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) {
      *error = "cannot encode the picture as PNG: " + why;
    }
    return false;
  };
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return fail("the screen image is empty or malformed");
  }
  std::string unavailable;
  if (!LoadPng(&unavailable)) {
    return fail(unavailable);
  }
  std::unique_ptr<png_byte[]> row(new (std::nothrow)
                                      png_byte[static_cast<std::size_t>(image.width) * 3]);
  if (!row) {
    return fail("out of memory");
  }
  png->clear();
  PngFailure failure;
  if (!EncodeRows(nullptr, png, image, row.get(), {}, failure)) {
    png->clear();
    return fail(failure.message);
  }
  return true;
}

}  // namespace launcher
