// The checks a request meets once its headers are in: its size as it came,
// and the Host it names; and the header, query and form values routes read.
#include "web/request_checks.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "web/microhttpd_functions.h"
#include "web/request_line.h"
#include "web/web_server.h"

namespace launcher {
namespace {

// The bytes of one header line as clients write it: its name, ":", a space
// before a value, the value and the line's end (the library has trimmed the
// value's spaces).
MHD_Result AddHeaderBytes(void* cls, MHD_ValueKind, const char* key, const char* value) {
  const std::size_t valueBytes = value ? std::strlen(value) : 0;
  *static_cast<std::size_t*>(cls) += std::strlen(key) + 1 + (valueBytes ? valueBytes + 1 : 0) + 2;
  return MHD_YES;
}

// Only this machine's names are answered (web_access.h says why).
std::optional<WebReply> RefuseHost(const WebHosts& hosts, const std::string& host) {
  const std::string why = WebHostRefusal(hosts, host);
  return why.empty() ? std::nullopt : std::optional(Closing(TextReply(421, why)));
}

MHD_Result AddField(void* cls, MHD_ValueKind, const char* key, const char*, const char*,
                    const char*, const char* data, std::uint64_t offset, std::size_t size) {
  auto* fields = static_cast<std::vector<std::pair<std::string, std::string>>*>(cls);
  // Called from inside the library: out of memory stops the form's decoding
  // instead of unwinding through it.
  try {
    if (offset == 0 || fields->empty() || fields->back().first != key) {
      fields->emplace_back(key, std::string());
    }
    fields->back().second.append(data, size);
  } catch (const std::bad_alloc&) {
    return MHD_NO;
  }
  return MHD_YES;
}

}  // namespace

// The query arguments a route reads: now, and the page's token.
MHD_Result NoteArgument(void* cls, MHD_ValueKind, const char* key, const char* value) {
  auto& request = *static_cast<WebRequest*>(cls);
  if (std::strcmp(key, "now") == 0) {
    request.now = true;
  } else if (std::strcmp(key, "token") == 0 && value) {
    request.queryToken = value;
  }
  return MHD_YES;
}

void ReadFormFields(MHD_Connection* connection, WebRequest& request) {
  if (request.body.empty() ||
      request.contentType.rfind(MHD_HTTP_POST_ENCODING_FORM_URLENCODED, 0) != 0) {
    return;
  }
  MHD_PostProcessor* form = Mhd().create_post_processor(connection, 512, AddField, &request.fields);
  if (form) {
    Mhd().post_process(form, request.body.data(), request.body.size());
    Mhd().destroy_post_processor(form);
  }
}

WebReply Closing(WebReply reply) {
  reply.headers.emplace_back(MHD_HTTP_HEADER_CONNECTION, "close");
  return reply;
}

std::string HeaderValue(MHD_Connection* connection, const char* name) {
  const char* value = Mhd().lookup_connection_value(connection, MHD_HEADER_KIND, name);
  return value ? value : "";
}

// The headers are in: the limits that need no body, and the Host.
std::optional<WebReply> RefuseAtHeaders(const WebHosts& hosts, MHD_Connection* connection,
                                        const char* method, std::size_t targetBytes) {
  // "GET /path?query HTTP/1.1\r\n", the header lines and the blank line.
  const std::size_t lineBytes = std::strlen(method) + 1 + targetBytes + 11;
  if (lineBytes > WEB_MAX_HEADER_BYTES) {
    return Closing(TextReply(414, RequestLineTooLong()));
  }
  std::size_t headerBytes = lineBytes + 2;
  Mhd().get_connection_values(connection, MHD_HEADER_KIND, AddHeaderBytes, &headerBytes);
  if (headerBytes > WEB_MAX_HEADER_BYTES) {
    return Closing(TextReply(431, RequestHeadTooLarge()));
  }
  return RefuseHost(hosts, HeaderValue(connection, MHD_HTTP_HEADER_HOST));
}

}  // namespace launcher
