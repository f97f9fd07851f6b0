// The page the web server serves at / and the files beside it (its script
// and style), compiled in from launcher/web/page/ (nothing is fetched from
// elsewhere, nothing read from disk).
#pragma once

#include <cstddef>
#include <string_view>

namespace launcher {

struct EmbeddedFile {
  const char* name;  // "index.html", "page.js", "page.css"
  const unsigned char* bytes;
  std::size_t size;
};

// The build's table of them (web_page_files.cpp, made by CMake).
extern const EmbeddedFile EMBEDDED_PAGE_FILES[];
extern const std::size_t EMBEDDED_PAGE_FILE_COUNT;

struct WebPageFile {
  std::string_view body;
  const char* contentType;
};

// The file of that name with its type; an empty body when there is none.
WebPageFile FindWebPageFile(std::string_view name);

}  // namespace launcher
