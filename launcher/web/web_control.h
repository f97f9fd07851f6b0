// POST /key and POST /click: a key pressed or a screen point clicked, as the
// script's `key` and `click` lines do, when --http-control allows it.
#pragma once

#include "web/web_routes.h"

namespace launcher {

enum class ControlAction { Key, Click };

// 403 without --http-control; 400 naming the fault for a body that is not a
// key or a point on the screen; 200 once the tool has handled the input.
WebReply AnswerControl(ControlAction action, const WebRequest& request, WebContext& context);

}  // namespace launcher
