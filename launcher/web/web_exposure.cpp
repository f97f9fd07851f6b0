// What the web server exposes, chosen and said at start: the control token
// for a server others can reach, and the start-up lines.
#include "web/web_server.h"

#include <unistd.h>

#include "base/line_output.h"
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
    WriteWholeLine(STDERR_FILENO, "http: serving " + url);
  } else {
    const std::string where = IsEveryAddress(address) ? "every address of this machine"
                                                      : address + " (not only this machine)";
    WriteWholeLine(STDERR_FILENO, "http: serving " + url + " on " + where +
                                      ": anyone who reaches it can watch the camera and read "
                                      "the figures, without a password");
  }
  if (!settings.control || settings.token.empty()) {
    return;
  }
  const std::string how =
      " (send Authorization: Bearer TOKEN, or open " + url + "?token=TOKEN once)";
  WriteWholeLine(
      STDERR_FILENO,
      settings.tokenMade
          ? "http: --http-control: anyone with this token can drive the viewer: " + settings.token +
                how
          : "http: --http-control: anyone with the token of --http-token=" + settings.tokenPath +
                " can drive the viewer" + how);
}

}  // namespace launcher
