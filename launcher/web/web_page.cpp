// The page's files by name, with the content type their ending gives.
#include "web/web_page.h"

namespace launcher {
namespace {

const char* TypeOf(std::string_view name) {
  if (name.ends_with(".html")) {
    return "text/html; charset=utf-8";
  }
  if (name.ends_with(".js")) {
    return "text/javascript; charset=utf-8";
  }
  if (name.ends_with(".css")) {
    return "text/css; charset=utf-8";
  }
  return "application/octet-stream";
}

}  // namespace

WebPageFile FindWebPageFile(std::string_view name) {
  for (std::size_t index = 0; index < EMBEDDED_PAGE_FILE_COUNT; ++index) {
    const EmbeddedFile& file = EMBEDDED_PAGE_FILES[index];
    if (name == file.name) {
      return {{reinterpret_cast<const char*>(file.bytes), file.size}, TypeOf(name)};
    }
  }
  return {{}, TypeOf(name)};
}

}  // namespace launcher
