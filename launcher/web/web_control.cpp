// POST /key and POST /click: the fields read by the script's own parsers,
// the input passed through the input door, and its outcome as the answer.
#include "web/web_control.h"

#include <platform_seams.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "options/text_numbers.h"
#include "script/input_door.h"
#include "script/script_commands.h"

namespace launcher {
namespace {

// A reason from the parser quotes what the client sent: one line, bounded.
constexpr std::size_t CONTROL_MESSAGE_MOST_BYTES = 200;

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

WebReply AnswerOutcome(const char* what, DoorOutcome outcome) {
  WebReply reply;
  reply.contentType = "application/json";
  switch (outcome) {
    case DoorOutcome::Handled:
    case DoorOutcome::Ended:  // the input ended the program: it was handled
      reply.body = "{\"handled\":true}\n";
      return reply;
    case DoorOutcome::Unfinished:
      // Taken, so it will be acted on: not a 503, which would say otherwise.
      reply.status = 202;
      reply.body = "{\"handled\":false,\"taken\":true}\n";
      return reply;
    case DoorOutcome::NoWindow:
    case DoorOutcome::WindowGone:
      return TextReply(503, std::string(what) + ": the viewer has no window to take the input");
    case DoorOutcome::Busy:
      return TextReply(503, std::string(what) + ": " + std::to_string(INPUT_DOOR_MOST_WAITING) +
                                " inputs, or one from this connection, wait for the viewer "
                                "already; nothing was sent, try again later");
    case DoorOutcome::Withdrawn:
      break;
  }
  return TextReply(503, std::string(what) +
                            ": the viewer did not take the input in time; it was withdrawn "
                            "and will not be acted on");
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
  std::vector<std::string> words;
  if (action == ControlAction::Key) {
    const auto key = Field(request, object, "key");
    if (!key) {
      return TextReply(400, "/key: expected a field key (a letter, a digit, / [ ] or a code)");
    }
    words = {*key};
  } else {
    const auto x = Field(request, object, "x");
    const auto y = Field(request, object, "y");
    if (!x || !y) {
      return TextReply(400, "/click: expected fields x and y, a point on the screen");
    }
    words = {*x, *y};
  }
  // The fields are read as the script reads its words, one word each.
  const bool spaced = std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return word.find(' ') != std::string::npos;
  });
  if (spaced) {
    return TextReply(400, std::string(what) + ": a field holds a space");
  }
  const ScriptCommandRow& row = FindScriptCommand(
      action == ControlAction::Key ? ScriptCommandKind::Key : ScriptCommandKind::Click);
  const ScriptWords arguments{
      {words.begin(), words.end()}, {}, platform::ScreenWidth(), platform::ScreenHeight()};
  ScriptCommand command;
  std::string error;
  if (!row.parse(arguments, &command, &error)) {
    return TextReply(400, std::string(what) + ": " + Printable(error, CONTROL_MESSAGE_MOST_BYTES));
  }
  const DoorInput input{
      action == ControlAction::Key ? DoorInput::Kind::Key : DoorInput::Kind::Click, command.first,
      command.second};
  // Withdrawn when the server stops too, so that what was answered 503 never
  // reaches the viewer later.
  const DoorWait wait{context.inputWaitMs, context.stopping, true, request.connection};
  return AnswerOutcome(what, PassInput(input, wait));
}

}  // namespace launcher
