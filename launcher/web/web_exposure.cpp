// What the web server exposes, chosen and said at start: the control token
// for a server others can reach, and the start-up lines.
#include "web/web_server.h"

#include <cstdio>

#include "web/web_access.h"

namespace launcher {

bool ChooseWebToken(const LauncherOptions& options, const std::string& address,
                    WebSettings* settings, std::string* error) {
  if (!options.httpTokenPath.empty()) {
    settings->tokenPath = options.httpTokenPath;
    return ReadWebToken(options.httpTokenPath, &settings->token, error);
  }
  // On a loopback address only this machine's programs reach the server,
  // and the Host check keeps other sites' pages out.
  if (!options.httpControl || IsLoopbackAddress(address)) {
    return true;
  }
  settings->tokenMade = true;
  return MakeWebToken(&settings->token, error);
}

void SayWhatIsServed(const std::string& address, const std::string& url,
                     const WebSettings& settings) {
  if (IsLoopbackAddress(address)) {
    std::fprintf(stderr, "http: serving %s\n", url.c_str());
  } else {
    const std::string where = IsEveryAddress(address) ? "every address of this machine"
                                                      : address + " (not only this machine)";
    std::fprintf(stderr,
                 "http: serving %s on %s: anyone who reaches it can watch the camera and read "
                 "the figures, without a password\n",
                 url.c_str(), where.c_str());
  }
  if (!settings.control || settings.token.empty()) {
    return;
  }
  if (settings.tokenMade) {
    std::fprintf(stderr,
                 "http: --http-control: anyone with this token can drive the viewer: %s (send "
                 "Authorization: Bearer TOKEN, or open %s?token=TOKEN once)\n",
                 settings.token.c_str(), url.c_str());
  } else {
    std::fprintf(stderr,
                 "http: --http-control: anyone with the token of --http-token=%s can drive the "
                 "viewer (send Authorization: Bearer TOKEN, or open %s?token=TOKEN once)\n",
                 settings.tokenPath.c_str(), url.c_str());
  }
}

}  // namespace launcher
