// The checks a request meets once its headers are in (the limits that need
// no body, the Host), and the header, query and form values the routes read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "web/microhttpd_functions.h"
#include "web/web_access.h"
#include "web/web_routes.h"

namespace launcher {

// The headers are in: 414 for a request line past WEB_MAX_HEADER_BYTES (its
// target measured as sent, targetBytes), 431 for line and headers past it,
// 421 for a Host that is not one of hosts; nothing when the request may go on.
std::optional<WebReply> RefuseAtHeaders(const WebHosts& hosts, MHD_Connection* connection,
                                        const char* method, std::size_t targetBytes);

// The query arguments a route reads (now, token) into the WebRequest at cls.
MHD_Result NoteArgument(void* cls, MHD_ValueKind kind, const char* key, const char* value);

// A urlencoded body's fields into request.fields (as far as memory lasts).
void ReadFormFields(MHD_Connection* connection, WebRequest& request);

// A header's value, or empty.
std::string HeaderValue(MHD_Connection* connection, const char* name);

// The reply with Connection: close.
WebReply Closing(WebReply reply);

}  // namespace launcher
