// The one page the web server serves at /: the live picture, the figures,
// the loss counts and a plot of the last minute, with its script and style
// inline (nothing fetched from elsewhere).
#pragma once

#include <string>

namespace launcher {

const std::string& WebPageHtml();

}  // namespace launcher
