// A camera source with its passwords hidden, by the one rule every output
// and the web side share.
#include "outputs/shown_source.h"

#include "base/hide_passwords.h"

namespace launcher {

std::string SourceWithPasswordHidden(std::string_view source) { return HidePasswords(source); }

}  // namespace launcher
