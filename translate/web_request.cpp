/*
 * Performs one HTTP request through an HttpRequest object and hands back the body, response
 * headers, merged cookies, redirect target and a failure text. WebRequest sets timeouts, proxy and
 * credentials, opens, sets the cookie header and then the header lines, sends, and walks the
 * response header lines to collect Location and Set-Cookie values. Find positions here are 1-based
 * with -1 for none, which is why cuts take position - 1 bytes or start at the position itself.
 */
#include "translate/web_request.h"

#include <optional>
#include <string>
#include <utility>

#include "text/codepage.h"
#include "text/operations.h"
#include "translate/cookie_text.h"
#include "translate/url_encoding.h"

namespace quillorn {
namespace {

constexpr std::string_view kLineBreak = "\r\n";
constexpr int kDefaultTimeoutMs = 15000;

// Why a request failed, for the status line: what went wrong in a few Chinese words, then the
// client's own words in brackets.
Text FailureReason(const HttpRequest& request) {
  const char* what = "网络请求失败";
  switch (request.FailureKind()) {
    case HttpFailure::kNoObject:
      what = "没有可用的网络请求对象";
      break;
    case HttpFailure::kInvalidArgument:
    case HttpFailure::kNotOpen:
      what = "网址无效";
      break;
    case HttpFailure::kResolve:
      what = "无法解析服务器地址";
      break;
    case HttpFailure::kConnect:
      what = "无法连接服务器";
      break;
    case HttpFailure::kTimeout:
    case HttpFailure::kDeadline:
      what = "服务器响应超时";
      break;
    case HttpFailure::kTooLarge:
      what = "服务器的回复过大";
      break;
    case HttpFailure::kNone:
    case HttpFailure::kOther:
      break;
  }
  // The client's words are program text already (ASCII, and the URL as the caller gave it).
  return Utf8ToGbk(std::string(what) + "（") + request.FailureText() + Utf8ToGbk("）");
}

// The cookie a "Set-Cookie" line sets: the text after "Set-Cookie:" (letter case aside) up to
// the first ";" or the end of the line, trimmed; "" when the line holds no "Set-Cookie:".
Text CookieOfLine(std::string_view line) {
  constexpr std::string_view kMarker = "Set-Cookie:";
  // "Set-Cookie: a=1; path=/" gives rest " a=1; path=/"; its ";" is at 5, so the first 4 bytes "
  // a=1" are kept and trimmed to "a=1".
  const int found = Find(line, kMarker, 1, true);
  if (found == -1) return Text();
  const std::string_view rest = line.substr(static_cast<std::size_t>(found - 1) + kMarker.size());
  const int semicolon = Find(rest, ";");
  return Trim(semicolon == -1 ? rest : rest.substr(0, static_cast<std::size_t>(semicolon - 1)));
}

}  // namespace

Text DefaultHeaderText(std::string_view url) {
  Text text = "Referer: ";
  text.append(url);
  text.append(
      "\r\nAccept: */*"
      "\r\nAccept-Language: zh-cn"
      "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; OVLAB; .NET CLR "
      "2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022)"
      "\r\nContent-Type: application/x-www-form-urlencoded");
  return text;
}

Text HeaderName(std::string_view line) {
  const int colon = Find(line, ":");
  if (colon == -1) return Text();
  // For "X-Time: 12:30" the colon is at 7: the name is the first 6 bytes, and HeaderValue starts
  // at index 7, keeping later colons in the value.
  return Trim(line.substr(0, static_cast<std::size_t>(colon - 1)));
}

Text HeaderValue(std::string_view line) {
  const int colon = Find(line, ":");
  if (colon == -1) return Text();
  return Trim(line.substr(static_cast<std::size_t>(colon)));
}

std::vector<Text> ResponseHeaderLines(std::string_view block) {
  Text bytes(block);
  std::erase(bytes, '\0');
  std::vector<Text> lines;
  std::string_view rest = bytes;
  // A closing CR LF leaves rest empty and ends the loop without an empty line; text without CR LF
  // ends it through npos.
  while (!rest.empty()) {
    const std::size_t end = rest.find(kLineBreak);
    lines.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + kLineBreak.size());
  }
  return lines;
}

ByteArray WebRequest(std::string_view url, const WebRequestArgs& args) {
  if (args.failure != nullptr) args.failure->clear();
  // Each return below undoes this with UninitializeRequestThread, the early one included.
  InitializeRequestThread();
  std::optional<HttpRequest> ownRequest;
  HttpRequest* request = args.requestObject;
  if (request == nullptr) {
    ownRequest.emplace();
    if (!ownRequest->IsValid()) {
      if (args.failure != nullptr) *args.failure = FailureReason(*ownRequest);
      UninitializeRequestThread();
      return ByteArray();
    }
    request = &*ownRequest;
  }

  if (args.timeoutSeconds != -1) {
    // Multiplied as double, so large second counts do not overflow int arithmetic; 2 gives 2000 ms
    // for all four limits.
    const int t =
        args.timeoutSeconds < 1 ? kDefaultTimeoutMs : WholeNumber(args.timeoutSeconds * 1000.0);
    request->SetTimeouts(t, t, t, t);
  }
  if (!args.proxy.empty()) {
    request->SetProxy(args.proxy);
    if (!args.proxyUser.empty() && (args.credentialTarget == 0 || args.credentialTarget == 1)) {
      request->SetCredentials(
          args.proxyUser, args.proxyPassword,
          args.credentialTarget == 1 ? CredentialTarget::kProxy : CredentialTarget::kServer);
    }
  }

  bool sent = request->Open(args.method == kMethodPost ? "POST" : "GET", url);
  // A failed Open is remembered but the request goes on; being set first, this is the failure text
  // reported.
  Text failure = sent ? Text() : FailureReason(*request);
  if (args.noRedirect != 0) request->SetFollowRedirects(false);
  request->SetIgnoreCertificateErrors(true);

  Text headers = args.headers != nullptr ? *args.headers : Text();
  if (headers.empty()) {
    headers = DefaultHeaderText(url);
    if (args.headers != nullptr) *args.headers = headers;
  }
  Text cookies = args.cookies != nullptr ? *args.cookies : Text();
  if (!cookies.empty()) request->SetRequestHeader("Cookie", cookies);
  // A header text without CR LF is one line; otherwise each non-empty line is set, so a closing CR
  // LF adds nothing.
  if (Find(headers, kLineBreak) == -1) {
    request->SetRequestHeader(HeaderName(headers), HeaderValue(headers));
  } else {
    for (const Text& line : Split(headers, kLineBreak)) {
      if (!line.empty()) request->SetRequestHeader(HeaderName(line), HeaderValue(line));
    }
  }

  if (!args.postBytes.empty()) {
    // Send is evaluated first, so it runs even after a failed Open; sent stays true only when both
    // worked.
    sent = request->Send(args.postBytes) && sent;
  } else {
    sent = request->Send(std::string_view(AnsiToUtf8(args.postText))) && sent;
  }
  if (!sent && failure.empty()) failure = FailureReason(*request);
  ByteArray body = request->ResponseBody();
  // Zero bytes would cut the texts short wherever they go on as C strings.
  Text responseHeaders = request->ResponseHeaders();
  std::erase(responseHeaders, '\0');

  // Starts from the caller's value; a later Location line overwrites an earlier one.
  Text redirectTarget = args.redirectTarget != nullptr ? *args.redirectTarget : Text();
  Text newCookies;
  for (const Text& line : ResponseHeaderLines(responseHeaders)) {
    if (Find(line, "Location:") != -1) redirectTarget = HeaderValue(line);
    if (Find(line, "Set-Cookie") != -1) {
      const Text cookie = CookieOfLine(line);
      if (!cookie.empty()) newCookies.append(cookie).append("; ");
    }
  }
  // Drops the last "; " separator: "a=1; b=2; " becomes "a=1; b=2".
  newCookies.resize(newCookies.size() >= 2 ? newCookies.size() - 2 : 0);
  // Runs after a failed request too, when newCookies is empty.
  MergeCookies(cookies, newCookies);
  if (redirectTarget.empty()) redirectTarget = responseHeaders;

  if (args.cookies != nullptr) *args.cookies = cookies;
  if (args.newCookies != nullptr) *args.newCookies = newCookies;
  if (args.redirectTarget != nullptr) *args.redirectTarget = redirectTarget;
  if (args.responseHeaders != nullptr) *args.responseHeaders = responseHeaders;
  if (args.failure != nullptr) *args.failure = failure;
  // The own object goes before the thread's initialization is undone, the reverse of setup; a
  // caller's object is left alone.
  ownRequest.reset();
  UninitializeRequestThread();
  return body;
}

ByteArray WebRequest(std::string_view url, int method, std::string_view postText, Text* cookies,
                     Text* newCookies, Text* headers, Text* redirectTarget, int noRedirect,
                     std::span<const std::uint8_t> postBytes, std::string_view proxy,
                     Text* responseHeaders, int timeoutSeconds, std::string_view proxyUser,
                     std::string_view proxyPassword, int credentialTarget,
                     HttpRequest* requestObject) {
  // This form passes no failure variable, so its callers never get failure words.
  return WebRequest(url, {.method = method,
                          .postText = postText,
                          .cookies = cookies,
                          .newCookies = newCookies,
                          .headers = headers,
                          .redirectTarget = redirectTarget,
                          .noRedirect = noRedirect,
                          .postBytes = postBytes,
                          .proxy = proxy,
                          .responseHeaders = responseHeaders,
                          .timeoutSeconds = timeoutSeconds,
                          .proxyUser = proxyUser,
                          .proxyPassword = proxyPassword,
                          .credentialTarget = credentialTarget,
                          .requestObject = requestObject});
}

}  // namespace quillorn
