// Screenshots: the 5-5-5 screen surface written as an 8-bit RGB PNG.
#include "png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace launcher {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// libpng reports through longjmp; the message is kept here first.
struct PngFailure {
  std::string message;
  int systemError = 0;  // errno when libpng gave up, e.g. on a failed write
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  failure->systemError = errno;
  failure->message = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

std::vector<png_byte> WidenRow(const platform::ScreenImage& image, int y) {
  std::vector<png_byte> row(static_cast<std::size_t>(image.width) * 3);
  for (int x = 0; x < image.width; ++x) {
    const std::uint16_t pixel = image.At(x, y);
    row[x * 3 + 0] = WidenChannel((pixel >> 10) & 0x1F);
    row[x * 3 + 1] = WidenChannel((pixel >> 5) & 0x1F);
    row[x * 3 + 2] = WidenChannel(pixel & 0x1F);
  }
  return row;
}

// Everything libpng touches between setjmp and longjmp lives in the caller,
// so no destructor is skipped by the jump.
bool EncodeRows(std::FILE* file, const std::vector<std::vector<png_byte>>& rows, int width,
                PngFailure& failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, OnPngError, OnPngWarning);
  if (!png) {
    failure.message = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    failure.message = "out of memory";
    return false;
  }
  std::vector<png_const_bytep> rowPointers;
  rowPointers.reserve(rows.size());
  for (const auto& row : rows) rowPointers.push_back(row.data());
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(rows.size()), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (png_const_bytep row : rowPointers) png_write_row(png, row);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WritePng(const std::string& path, const platform::ScreenImage& image, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "cannot write " + path + ": " + why;
    return false;
  };
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height) {
    return fail("the screen image is empty or malformed");
  }
  std::vector<std::vector<png_byte>> rows;
  rows.reserve(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y) rows.push_back(WidenRow(image, y));

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return fail(std::strerror(errno));
  // A half-written file would pass for a screenshot, so it goes; but only a
  // plain file: the path may name a device such as /dev/full.
  auto removeIfPlainFile = [&] {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
  };
  auto failAndRemove = [&](const std::string& why) {
    file.reset();
    removeIfPlainFile();
    return fail(why);
  };
  PngFailure failure;
  errno = 0;
  if (!EncodeRows(file.get(), rows, image.width, failure)) {
    return failAndRemove(failure.systemError ? failure.message + ": " + std::strerror(failure.systemError)
                                             : failure.message);
  }
  // Buffered bytes can still fail to reach the disk (a full file system).
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    return failAndRemove(std::strerror(errno));
  }
  if (std::fclose(file.release()) != 0) {
    const int closeError = errno;
    removeIfPlainFile();
    return fail(std::strerror(closeError));
  }
  return true;
}

}  // namespace launcher
