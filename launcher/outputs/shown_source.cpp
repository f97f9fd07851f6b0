// A camera source with the passwords of its URLs hidden.
#include "outputs/shown_source.h"

namespace launcher {

std::string SourceWithPasswordHidden(std::string_view source) {
  std::string shown;
  shown.reserve(source.size());
  std::size_t at = 0;
  for (;;) {
    const std::size_t scheme = source.find("://", at);
    if (scheme == std::string_view::npos) {
      break;
    }
    const std::size_t userStart = scheme + 3;
    // The user part ends at the first character a host part cannot hold
    // before it: '@' closes it, '/', a space or the end means there was none.
    const std::size_t end = source.find_first_of("/ \t\"'!", userStart);
    const std::size_t atSign =
        source.rfind('@', end == std::string_view::npos ? source.size() : end);
    const std::size_t colon = source.find(':', userStart);
    if (atSign == std::string_view::npos || atSign < userStart || colon == std::string_view::npos ||
        colon > atSign) {
      shown.append(source.substr(at, userStart - at));
      at = userStart;
      continue;
    }
    shown.append(source.substr(at, colon + 1 - at));
    shown.append("***");
    at = atSign;
  }
  shown.append(source.substr(at));
  return shown;
}

}  // namespace launcher
