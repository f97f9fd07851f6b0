// POST /key and POST /click through the script's own parser and input path.
#include "web/web_control.h"

#include <platform_seams.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "script/script_commands.h"

namespace launcher {
namespace {

using Clock = std::chrono::steady_clock;

// As long as the script waits for one command, but in slices, so that a
// stopping server does not wait it out.
constexpr int CONTROL_WAIT_MS = 10000;
constexpr int CONTROL_WAIT_SLICE_MS = 100;

// A press and its release, or a click's down and up, stay together when two
// clients send at once.
std::mutex inputPairMutex;

std::optional<std::string> Field(const WebRequest& request, const nlohmann::json* json,
                                 const char* name) {
  if (json) {
    const auto found = json->find(name);
    if (found == json->end()) {
      return std::nullopt;
    }
    if (found->is_string()) {
      return found->get<std::string>();
    }
    if (found->is_number_integer()) {
      return std::to_string(found->get<long long>());
    }
    return std::nullopt;
  }
  for (const auto& [key, value] : request.fields) {
    if (key == name) {
      return value;
    }
  }
  return std::nullopt;
}

bool IsJson(const std::string& contentType) {
  return contentType.rfind("application/json", 0) == 0;
}

// A page elsewhere may make a visitor's browser post a form here; a request
// a browser marks as coming from another origin is refused.
bool FromAnotherOrigin(const WebRequest& request) {
  if (request.origin.empty()) {
    return false;
  }
  return request.origin != "http://" + request.host;
}

}  // namespace

WebReply AnswerControl(ControlAction action, const WebRequest& request, WebContext& context) {
  const char* what = action == ControlAction::Key ? "/key" : "/click";
  if (!context.control) {
    return TextReply(403, std::string(what) +
                              ": the viewer does not take input over the network; start it "
                              "with --http-control to allow it");
  }
  if (!context.token.empty() && !request.tokenGiven) {
    WebReply reply = TextReply(
        401, std::string(what) +
                 ": the viewer takes input over the network only with its token: send "
                 "Authorization: Bearer TOKEN, or open /?token=TOKEN once in the browser");
    reply.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"csi_app\"");
    return reply;
  }
  if (FromAnotherOrigin(request)) {
    return TextReply(403,
                     std::string(what) + ": refused from another origin (" + request.origin + ")");
  }
  std::optional<nlohmann::json> json;
  if (IsJson(request.contentType)) {
    json = nlohmann::json::parse(request.body, nullptr, false);
    if (json->is_discarded() || !json->is_object()) {
      return TextReply(400, std::string(what) + ": the body is not a JSON object");
    }
  } else if (request.contentType.rfind("application/x-www-form-urlencoded", 0) != 0) {
    return TextReply(
        415, std::string(what) + ": send application/x-www-form-urlencoded or application/json");
  }
  const nlohmann::json* object = json ? &*json : nullptr;
  std::string line;
  if (action == ControlAction::Key) {
    const auto key = Field(request, object, "key");
    if (!key) {
      return TextReply(400, "/key: expected a field key (a letter, a digit, / [ ] or a code)");
    }
    line = "key " + *key;
  } else {
    const auto x = Field(request, object, "x");
    const auto y = Field(request, object, "y");
    if (!x || !y) {
      return TextReply(400, "/click: expected fields x and y, a point on the screen");
    }
    line = "click " + *x + " " + *y;
  }
  // Words inside a field would become more of the line: one word each.
  if (std::count(line.begin(), line.end(), ' ') != (action == ControlAction::Key ? 1 : 2)) {
    return TextReply(400, std::string(what) + ": a field holds a space");
  }
  std::optional<ScriptCommand> command;
  std::string error;
  if (!ParseScriptLine(line, platform::ScreenWidth(), platform::ScreenHeight(), &command, &error) ||
      !command) {
    return TextReply(400, std::string(what) + ": " + error);
  }
  bool posted = false;
  {
    std::lock_guard lock(inputPairMutex);
    if (command->kind == ScriptCommandKind::Key) {
      const UINT key = static_cast<UINT>(command->first);
      posted = platform::PostKey(key, true) && platform::PostKey(key, false);
    } else {
      posted = platform::PostMouseButton(command->first, command->second, true) &&
               platform::PostMouseButton(command->first, command->second, false);
    }
  }
  if (!posted) {
    return TextReply(503, std::string(what) + ": the viewer has no window to take the input");
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(CONTROL_WAIT_MS);
  while (!platform::WaitUntilInputHandled(CONTROL_WAIT_SLICE_MS)) {
    if (platform::MainWindowQuitting()) {
      break;  // the input ended the program: it was handled
    }
    if (context.stopping() || Clock::now() >= deadline) {
      return TextReply(503, std::string(what) + ": the viewer did not take the input in time");
    }
  }
  WebReply reply;
  reply.contentType = "application/json";
  reply.body = "{\"handled\":true}\n";
  return reply;
}

}  // namespace launcher
