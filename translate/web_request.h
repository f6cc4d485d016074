// The web request of the translation: one HTTP request with browser-like headers, the caller's
// cookie text sent and the response's cookies merged back into it.
//
// `WebRequest` runs synchronously on the calling thread and blocks it until the response has
// arrived or a limit has run out. It goes through an `HttpRequest` (libcurl), the caller's or
// one of its own made for the call.
//
// Timeouts: `timeoutSeconds` gives t milliseconds (15,000 when it is below 1, otherwise
// timeoutSeconds x 1000, at most 2^31 - 1), used for all four limits of the request object:
//   - name resolution and connection: together libcurl's connect time-out, 2t;
//   - sending and receiving: stall limits of t each, the request fails when no byte has moved
//     for t while the body goes out or while the response is awaited or arriving.
// -1 sets none of them: the request object's own (or the caller's earlier) settings hold.
//
// Requests never follow proxy settings of the environment, always accept any server
// certificate, speak HTTP/1.1, and fail when the response body is larger than 16 MB (the
// result is then empty, as for every failed request).
#ifndef QUILLORN_TRANSLATE_WEB_REQUEST_H_
#define QUILLORN_TRANSLATE_WEB_REQUEST_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "text/text.h"
#include "translate/http_request.h"

namespace quillorn {

inline constexpr int kMethodGet = 0;
inline constexpr int kMethodPost = 1;

// Everything of a web request but its URL. Texts marked in/out or out are the caller's
// variables, written as described; a null pointer stands for a variable nobody reads (an
// in/out one then starts empty).
struct WebRequestArgs {
  // 1 (kMethodPost) is "POST", every other value "GET".
  int method = kMethodGet;
  // The body, sent as UTF-8, when `postBytes` is empty, whatever the method.
  std::string_view postText = {};
  // In/out: sent as the Cookie header when not empty; on return merged with the response's
  // cookies (MergeCookies: the response's first, "; " between items, deletions gone).
  Text* cookies = nullptr;
  // Out: the cookies the response's "Set-Cookie" lines set, items joined by ";". A line counts
  // when it holds "Set-Cookie" with that letter case; its cookie is the text after
  // "Set-Cookie:" up to the first ";" or the end of the line, trimmed, and an empty one is
  // left out.
  Text* newCookies = nullptr;
  // In/out: request header lines separated by CR LF; when empty, the default header text is
  // sent and written back.
  Text* headers = nullptr;
  // Out, not cleared: the value of the last response header line holding "Location:"; when
  // there is none and it is still empty, the whole response header text.
  Text* redirectTarget = nullptr;
  // Non-zero: redirects are not followed.
  int noRedirect = 0;
  // When not empty, the body instead of `postText`.
  std::span<const std::uint8_t> postBytes = {};
  // "host:port" of an HTTP proxy, or "" to go direct.
  std::string_view proxy = {};
  // Out: the final response's header lines without its status line, each ending in CR LF.
  Text* responseHeaders = nullptr;
  // -1: no limits set; below 1: 15 seconds; otherwise this many seconds.
  int timeoutSeconds = 0;
  // Credentials are set only when both `proxy` and `proxyUser` are given.
  std::string_view proxyUser = {};
  std::string_view proxyPassword = {};
  // 1: the credentials go to the proxy, 0: to the server; any other value sets none.
  int credentialTarget = 1;
  // The caller's object to use, which stays the caller's; null: one is made for the call.
  HttpRequest* requestObject = nullptr;
  // Out: "" when a response arrived, otherwise why none did, in words for the status line
  // (code page 936).
  Text* failure = nullptr;
};

// Sends the request and returns the response body, unchanged, whatever its status; empty when
// the request failed (and then `failure` says why). Not a failure: a header line that cannot be
// sent (it is left out). Writes `cookies`, `newCookies`, `headers`, `redirectTarget` and
// `responseHeaders` as described above, also after a failed request: `newCookies` and
// `responseHeaders` are then "", `redirectTarget` keeps its value and `cookies` is still
// rewritten by the merge. Only when no request object could be made at all does no variable
// change.
//   WebRequest("http://host/api.php", {.method = kMethodPost, .postText = "q=hi"})
ByteArray WebRequest(std::string_view url, const WebRequestArgs& args);

// The same with the sixteen values in their order, the last fifteen optional.
ByteArray WebRequest(std::string_view url, int method = kMethodGet, std::string_view postText = {},
                     Text* cookies = nullptr, Text* newCookies = nullptr, Text* headers = nullptr,
                     Text* redirectTarget = nullptr, int noRedirect = 0,
                     std::span<const std::uint8_t> postBytes = {}, std::string_view proxy = {},
                     Text* responseHeaders = nullptr, int timeoutSeconds = 0,
                     std::string_view proxyUser = {}, std::string_view proxyPassword = {},
                     int credentialTarget = 1, HttpRequest* requestObject = nullptr);

// The five header lines sent when the caller gives none, joined by CR LF: Referer (the URL),
// Accept, Accept-Language, User-Agent and Content-Type.
Text DefaultHeaderText(std::string_view url);

// A header line cut at its first ":": the part before it and the part after it, each with
// spaces (0x20 and A1 A1) trimmed from both ends; "" for both when there is no ":".
//   HeaderName("X-Time: 12:30") == "X-Time", HeaderValue("X-Time: 12:30") == "12:30"
Text HeaderName(std::string_view line);
Text HeaderValue(std::string_view line);

// The lines of a response header block, its zero bytes removed, split at each CR LF byte pair
// (CR LF never forms part of a character, so bytes of 0x80 and above cannot take it); the text
// after the last CR LF is a line too when not empty.
//   ResponseHeaderLines("A: \xB0\r\nSet-Cookie: b=1\r\n") == {"A: \xB0", "Set-Cookie: b=1"}
//   ResponseHeaderLines("X: a\0b\r\n\r\n") == {"X: ab", ""}
std::vector<Text> ResponseHeaderLines(std::string_view block);

}  // namespace quillorn

#endif  // QUILLORN_TRANSLATE_WEB_REQUEST_H_
