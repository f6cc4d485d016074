/*
 * Checks `WebRequest`, the general HTTP routine, against a local test server that records every
 * request it receives and can be scripted per path. The options carry the method, a body as text
 * or as bytes, and cookie text in and out. They also carry header lines, redirect handling with
 * its target, proxy credentials, timeouts, an optional caller-owned `HttpRequest`, and failure
 * text. All `Text` values are in code page 936. Two small parsers are tested on their own:
 * `HeaderName`/`HeaderValue` split one header line, and `ResponseHeaderLines` splits a raw header
 * block. The output variables are filled in whether a request succeeds or fails.
 */
#include "translate/web_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_http_server.h"
#include "text/codepage.h"

namespace quillorn {
namespace {

using testing::HeaderLines;
using testing::RecordedRequest;
using testing::ScriptedReply;
using testing::TestHttpServer;

// Copies the bytes, zero bytes included, so bodies can be compared as strings.
std::string AsString(const ByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Sorted, so the comparison does not depend on the order in which the server recorded the headers.
std::vector<std::string> HeaderNames(const RecordedRequest& request) {
  std::vector<std::string> names;
  for (const auto& header : request.headers) names.push_back(header.first);
  std::sort(names.begin(), names.end());
  return names;
}

// The status line's reason begins with these words (code page 936).
bool FailedBecause(const Text& failure, std::string_view wordsUtf8) {
  // Only a prefix is compared, so whatever the failure text adds after the reason is not checked.
  // The expected words are converted because failure text is code page 936.
  return failure.starts_with(Utf8ToGbk(wordsUtf8));
}

class WebRequestTest : public ::testing::Test {
 protected:
  // Flags a count other than one but still returns something: an empty request when none arrived,
  // so the expectations that follow fail instead of crashing.
  RecordedRequest OnlyRequest() const {
    const auto requests = server_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.back();
  }

  TestHttpServer server_;
};

// The split is at the first colon, so a value like `12:30` keeps its own colons. A line with no
// colon gives an empty name and an empty value, and `:v` gives an empty name.
TEST(HeaderLineTest, CutAtFirstColonAndTrimmed) {
  struct Case {
    std::string_view line, name, value;
  };
  const Case cases[] = {
      {"X-Time: 12:30", "X-Time", "12:30"},
      {"  X-A :  two words  ", "X-A", "two words"},
      {"\xA1\xA1X-B\xA1\xA1:\xA1\xA1v\xA1\xA1", "X-B", "v"},  // ideographic spaces
      {"X-A: 1\nX-B: 2", "X-A", "1\nX-B: 2"},                 // LF alone separates nothing
      {"no colon", "", ""},
      {":v", "", "v"},
      {"X:", "X", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(HeaderName(c.line), c.name);
    EXPECT_EQ(HeaderValue(c.line), c.value);
  }
}

// What the translation sends: a POST of the form text with the five default lines, no cookie.
TEST_F(WebRequestTest, TranslationPostCarriesTheBodyAndTheFiveDefaultLines) {
  server_.SetReply("/api.php", {.body = "{\"dst\":\"\\u4f60\\u597d\"}"});
  const std::string url = server_.Url("/api.php");
  const std::string form = "from=en&to=zh&query=Hello%20world%21";
  Text headers;
  // Starts non-empty to show that a successful request clears the failure text.
  Text failure = "stale";

  const ByteArray body = WebRequest(
      url, {.method = kMethodPost, .postText = form, .headers = &headers, .failure = &failure});

  EXPECT_EQ(AsString(body), "{\"dst\":\"\\u4f60\\u597d\"}");
  EXPECT_EQ(failure, "");
  // An empty headers variable is filled with the default header text for this URL, which is what
  // was sent.
  EXPECT_EQ(headers, DefaultHeaderText(url));
  const RecordedRequest request = OnlyRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api.php");
  EXPECT_EQ(request.body, form);
  // The `Referer` is the request's own URL.
  EXPECT_EQ(request.Header("Referer"), url);
  EXPECT_EQ(request.Header("Accept"), "*/*");
  EXPECT_EQ(request.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(request.Header("User-Agent"),
            "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; OVLAB; .NET CLR 2.0.50727; .NET "
            "CLR 3.0.04506.648; .NET CLR 3.5.21022)");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.Header("Content-Length"), std::to_string(form.size()));
  // Nothing else: no Cookie, no Expect, no header of the client's own.
  EXPECT_EQ(HeaderNames(request),
            (std::vector<std::string>{"Accept", "Accept-Language", "Content-Length", "Content-Type",
                                      "Host", "Referer", "User-Agent"}));
}

// In this table, method 1 goes out as `POST`, while 0 and 2 go out as `GET`. Body bytes, when
// given, are sent instead of the text.
TEST_F(WebRequestTest, MethodAndBody) {
  const ByteArray bytes = {'a', 0, 0xFF, '\r', '\n', 'z'};
  struct Case {
    const char* what;
    int method;
    std::string_view postText;
    std::span<const std::uint8_t> postBytes;
    std::string_view expectedMethod;
    std::string expectedBody;
  };
  const Case cases[] = {
      {"absent method", 0, "", {}, "GET", ""},
      {"method 2", 2, "", {}, "GET", ""},
      {"GET still sends the text", 2, "q=1", {}, "GET", "q=1"},
      {"bytes go instead of the text", 1, "ignored", bytes, "POST",
       std::string(bytes.begin(), bytes.end())},
      {"text is sent as UTF-8", 1, "\xD6\xD0=\xCE\xC4", {}, "POST", "\xE4\xB8\xAD=\xE6\x96\x87"},
      {"an empty POST", 1, "", {}, "POST", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The server keeps every request across cases, so the count from before the call picks out
    // this case's request.
    const std::size_t before = server_.Requests().size();
    Text failure;
    WebRequest(server_.Url("/m"), {.method = c.method,
                                   .postText = c.postText,
                                   .postBytes = c.postBytes,
                                   .failure = &failure});
    EXPECT_EQ(failure, "");
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    const RecordedRequest& request = requests.back();
    EXPECT_EQ(request.method, c.expectedMethod);
    // The test server reads no body of a GET; its length shows it was sent.
    const bool hasBody = !c.expectedBody.empty() || c.expectedMethod == "POST";
    EXPECT_EQ(request.Header("Content-Length"),
              hasBody ? std::to_string(c.expectedBody.size()) : "");
    if (c.expectedMethod == "POST") {
      EXPECT_EQ(request.body, c.expectedBody);
    }
  }
}

// Any caller header text replaces the five defaults entirely: none of them appear in the expected
// lists. Blank lines are skipped, and names and values are trimmed.
TEST_F(WebRequestTest, CallersHeaderLinesReplaceTheDefaults) {
  struct Case {
    std::string_view headers;
    HeaderLines expected;  // besides Host and Content-Length
  };
  const Case cases[] = {
      {"X-Test: 1", {{"X-Test", "1"}}},
      {"X-Time: 12:30\r\n\r\n X-Other :  two words \r\n",
       {{"X-Other", "two words"}, {"X-Time", "12:30"}}},
      // A line without ":" has no name and is left out.
      {"no colon here\r\nX-C: 3", {{"X-C", "3"}}},
      // Lines separated by LF alone are one header whose value holds a line break: it cannot
      // go out as it is, and it is not split into two headers either.
      {"X-A: 1\nX-B: 2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    const std::size_t before = server_.Requests().size();
    Text headers(c.headers);
    Text failure;
    WebRequest(server_.Url("/h"),
               {.method = kMethodPost, .postText = "x", .headers = &headers, .failure = &failure});
    EXPECT_EQ(failure, "");
    // Header text that is already non-empty is left exactly as the caller gave it, unlike the
    // empty case, which is filled with the defaults.
    EXPECT_EQ(headers, c.headers);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    HeaderLines received;
    for (const auto& header : requests.back().headers) {
      if (header.first != "Host" && header.first != "Content-Length") received.push_back(header);
    }
    EXPECT_EQ(received, c.expected);
  }
}

// The cookie header goes out byte for byte, double space included. The variable is then rewritten
// with single `; ` separators.
TEST_F(WebRequestTest, CookieTextGoesOutAsGiven) {
  Text cookies = "lang=zh;  uid=7";
  WebRequest(server_.Url("/c"), {.cookies = &cookies});
  EXPECT_EQ(OnlyRequest().Header("Cookie"), "lang=zh;  uid=7");
  EXPECT_EQ(cookies, "lang=zh; uid=7");
}

// Cookies set by the server come first in the merged text, and each one replaces an old cookie of
// the same name. A value of `deleted` removes the cookie. The new-cookie text joins the name=value
// parts with `;` and no space, dropping attributes. Only the exact `Set-Cookie` spelling counts.
// In old text, spaces around `=` go and the first of two same-named cookies wins, e.g. `a = 1;a=2`
// becomes `a=1`.
TEST_F(WebRequestTest, SetCookieLinesMergeIntoTheCookieText) {
  struct Case {
    const char* what;
    HeaderLines reply;
    std::string_view cookiesBefore;
    std::string_view newCookies;
    std::string_view cookiesAfter;
  };
  const Case cases[] = {
      {"two cookies, one replacing an old one",
       {{"Set-Cookie", "sid=ab12; path=/"}, {"Set-Cookie", "lang=en; path=/"}},
       "lang=zh; uid=7",
       "sid=ab12;lang=en",
       "sid=ab12; lang=en; uid=7"},
      {"a deletion",
       {{"Set-Cookie", "sid=deleted; path=/"}},
       "sid=ab12; uid=7",
       "sid=deleted",
       "uid=7"},
      {"lower-case names are not looked at", {{"set-cookie", "x=1; path=/"}}, "uid=7", "", "uid=7"},
      // A cookie without attributes is still the cookie the server set.
      {"no attributes",
       {{"Set-Cookie", " plain=1 "}, {"Set-Cookie", "b=2;"}},
       "",
       "plain=1;b=2",
       "plain=1; b=2"},
      {"no cookies, old text tidied", {{"X-Other", "1"}}, "a = 1;a=2", "", "a=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetReply("/set", {.headers = c.reply, .body = "ok"});
    Text cookies(c.cookiesBefore);
    // Starts as `stale` to show that it is overwritten even when the server sets no cookie.
    Text newCookies = "stale";
    WebRequest(server_.Url("/set"), {.cookies = &cookies, .newCookies = &newCookies});
    EXPECT_EQ(newCookies, c.newCookies);
    EXPECT_EQ(cookies, c.cookiesAfter);
  }
}

// Whatever byte ends a line, the next line stays a line of its own.
TEST(ResponseHeaderLinesTest, EveryLastByteEndsItsOwnLine) {
  // Tries all 256 values in the byte before CR LF. A zero byte is dropped, and any other byte
  // stays at the end of its line. The final blank line gives the fourth, empty entry.
  for (int last = 0; last < 256; ++last) {
    SCOPED_TRACE(last);
    const std::string block = std::string("X-A: v") + static_cast<char>(last) +
                              "\r\nSet-Cookie: c=1\r\nLocation: /next\r\n\r\n";
    const std::vector<Text> lines = ResponseHeaderLines(block);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], last == 0 ? "X-A: v" : std::string("X-A: v") + static_cast<char>(last));
    EXPECT_EQ(lines[1], "Set-Cookie: c=1");
    EXPECT_EQ(lines[2], "Location: /next");
    EXPECT_EQ(lines[3], "");
  }
}

TEST(ResponseHeaderLinesTest, ZeroBytesGoAndTheLastLineNeedsNoEnd) {
  // Zero bytes vanish wherever they are, so a line holding only `\0` becomes empty. The length 13
  // is passed because the literal has zeros inside it. A last line without CR LF is still kept,
  // while a trailing CR LF adds no empty line. A lone high byte such as `\xD2` does not pull the
  // following CR into a character.
  const struct {
    std::string block;
    std::vector<Text> lines;
  } cases[] = {
      {"", {}},
      {"A: 1", {"A: 1"}},
      {"A: 1\r\n", {"A: 1"}},
      {std::string("A: x\0y\r\n\0\r\nB", 13), {"A: xy", "", "B"}},
      {"A: 1\nB: 2\r\n", {"A: 1\nB: 2"}},  // LF alone ends nothing
      {"\xD2\r\n\xB0\r\n", {"\xD2", "\xB0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.block));
    EXPECT_EQ(ResponseHeaderLines(c.block), c.lines);
  }
}

// A line ending in a byte of 0x80 or more must not take the next line with it.
TEST_F(WebRequestTest, ALineEndingInAHighByteLeavesTheNextLineAlone) {
  // With `noRedirect` set, the 302 itself is the response, so its `Location` and `Set-Cookie`
  // lines are the ones parsed.
  server_.SetReply("/high", {.status = 302,
                             .headers = {{"Lb-Before", "x\xB0"},
                                         {"Location", "/final"},
                                         {"Set-Cookie", "a=caf\xB0"},
                                         {"Set-Cookie", "b=1; path=/"}},
                             .body = "ok"});
  Text cookies;
  Text newCookies;
  Text redirectTarget;
  Text headers;
  WebRequest(server_.Url("/high"), {.cookies = &cookies,
                                    .newCookies = &newCookies,
                                    .redirectTarget = &redirectTarget,
                                    .noRedirect = 1,
                                    .responseHeaders = &headers});
  // The header text rejoins lines with CR LF, and the line ending in `\xB0` is still followed by
  // its own `Location` line.
  ASSERT_NE(headers.find("Lb-Before: x\xB0\r\nLocation: /final\r\n"), std::string::npos);
  EXPECT_EQ(redirectTarget, "/final");
  EXPECT_EQ(newCookies, "a=caf\xB0;b=1");
}

TEST_F(WebRequestTest, RedirectsFollowedOrNot) {
  server_.SetReply("/start", {.status = 302,
                              .headers = {{"Location", "/final"}, {"Set-Cookie", "hop=1; path=/"}},
                              .body = "moved"});
  server_.SetReply("/final", {.headers = {{"X-Final", "yes"}}, .body = "final body"});

  // Followed: the final response's body and headers; no "Location:" line in them, so the
  // redirect target becomes the whole header text. A POST answered by 302 goes on as a GET.
  Text redirectTarget;
  Text responseHeaders;
  Text newCookies;
  ByteArray body = WebRequest(server_.Url("/start"), {.method = kMethodPost,
                                                      .postText = "q=1",
                                                      .newCookies = &newCookies,
                                                      .redirectTarget = &redirectTarget,
                                                      .responseHeaders = &responseHeaders});
  EXPECT_EQ(AsString(body), "final body");
  EXPECT_NE(responseHeaders.find("X-Final: yes\r\n"), std::string::npos);
  // The header text holds the header lines only, with no status line, and ends with CR LF.
  EXPECT_EQ(responseHeaders.find("HTTP/"), std::string::npos);
  EXPECT_TRUE(responseHeaders.ends_with("\r\n"));
  EXPECT_EQ(redirectTarget, responseHeaders);
  // The hop's `Set-Cookie` is not reported, because only the final response's headers are read.
  EXPECT_EQ(newCookies, "");
  auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/final");

  // Not followed: the redirect itself.
  redirectTarget.clear();
  // `noRedirect` stops at the 302, so its body, `Location` and cookie are what come back.
  body = WebRequest(server_.Url("/start"), {.newCookies = &newCookies,
                                            .redirectTarget = &redirectTarget,
                                            .noRedirect = 1,
                                            .responseHeaders = &responseHeaders});
  EXPECT_EQ(AsString(body), "moved");
  EXPECT_EQ(redirectTarget, "/final");
  EXPECT_NE(responseHeaders.find("Location: /final\r\n"), std::string::npos);
  EXPECT_EQ(newCookies, "hop=1");
  // Two requests from the followed call, plus one for this call.
  EXPECT_EQ(server_.Requests().size(), 3u);
}

// The target comes from any header line whose text contains `Location`, so `Content-Location` also
// counts. With no such line, a non-empty old value is kept and an empty one becomes the whole
// header text.
TEST_F(WebRequestTest, RedirectTargetFromAnyLineHoldingLocation) {
  struct Case {
    HeaderLines reply;
    std::string_view before;
    std::string_view after;  // "*" for the whole header text
  };
  const Case cases[] = {
      {{{"Content-Location", "/elsewhere"}}, "", "/elsewhere"},
      {{{"X-Note", "1"}}, "kept", "kept"},
      {{{"X-Note", "1"}}, "", "*"},
  };
  for (const Case& c : cases) {
    server_.SetReply("/r", {.headers = c.reply});
    Text redirectTarget(c.before);
    Text responseHeaders;
    WebRequest(server_.Url("/r"),
               {.redirectTarget = &redirectTarget, .responseHeaders = &responseHeaders});
    EXPECT_EQ(redirectTarget, c.after == "*" ? responseHeaders : Text(c.after));
  }
}

TEST_F(WebRequestTest, ProxyGetsTheAbsoluteUrlAndTheCredentials) {
  // The test server plays a proxy that asks for credentials, and a service behind it that asks
  // for them too, each answering only what it is given.
  server_.SetHandler([](const RecordedRequest& request) -> ScriptedReply {
    if (request.target.starts_with("http://service.invalid/proxy-auth") &&
        !request.HasHeader("Proxy-Authorization")) {
      return {.status = 407, .headers = {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}};
    }
    if (request.target.starts_with("http://service.invalid/server-auth") &&
        !request.HasHeader("Authorization")) {
      return {.status = 401, .headers = {{"WWW-Authenticate", "Basic realm=\"service\""}}};
    }
    return {.body = "via proxy"};
  });
  struct Case {
    std::string_view path;
    int credentialTarget;
    std::string_view credentialsHeader;
    std::string_view otherHeader;
  };
  // `credentialTarget` 1 sends the credentials as `Proxy-Authorization` and 0 sends them as
  // `Authorization`, never both. The colon in the password is kept as it is.
  const Case cases[] = {
      {"/proxy-auth", 1, "Proxy-Authorization", "Authorization"},
      {"/server-auth", 0, "Authorization", "Proxy-Authorization"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string url = "http://service.invalid" + std::string(c.path);
    Text failure;
    const ByteArray body = WebRequest(url, {.method = kMethodPost,
                                            .postText = "q=1",
                                            .proxy = server_.HostAndPort(),
                                            .proxyUser = "user",
                                            .proxyPassword = "pa:ss",
                                            .credentialTarget = c.credentialTarget,
                                            .failure = &failure});
    EXPECT_EQ(AsString(body), "via proxy");
    EXPECT_EQ(failure, "");
    const RecordedRequest last = server_.Requests().back();
    EXPECT_EQ(last.target, url);
    EXPECT_EQ(last.body, "q=1");
    EXPECT_EQ(last.Header(c.credentialsHeader), "Basic dXNlcjpwYTpzcw==");  // user:pa:ss
    EXPECT_FALSE(last.HasHeader(c.otherHeader));
  }
}

// With no proxy set, the user and password are not used at all, so the 401 challenge goes
// unanswered.
TEST_F(WebRequestTest, ProxyUserWithoutProxySetsNoCredentials) {
  server_.SetReply("/direct", {.status = 401,
                               .headers = {{"WWW-Authenticate", "Basic realm=\"service\""}},
                               .body = "denied"});
  const ByteArray body = WebRequest(
      server_.Url("/direct"), {.proxyUser = "user", .proxyPassword = "pw", .credentialTarget = 0});
  EXPECT_EQ(AsString(body), "denied");  // an error page is a body like any other
  const RecordedRequest request = OnlyRequest();
  EXPECT_FALSE(request.HasHeader("Authorization"));
  EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
}

// A failed request returns nothing, says why, and still writes the caller's variables as a
// request without a response does.
TEST_F(WebRequestTest, ServerDownFailsWithAReason) {
  testing::RefusingPort closed;
  Text cookies = "a = 1;a=2";
  Text newCookies = "stale";
  Text redirectTarget = "kept";
  Text responseHeaders = "stale";
  Text failure;
  const ByteArray body = WebRequest(closed.Url("/api.php"), {.method = kMethodPost,
                                                             .postText = "q=1",
                                                             .cookies = &cookies,
                                                             .newCookies = &newCookies,
                                                             .redirectTarget = &redirectTarget,
                                                             .responseHeaders = &responseHeaders,
                                                             .failure = &failure});
  EXPECT_TRUE(body.empty());
  EXPECT_TRUE(FailedBecause(failure, "无法连接服务器")) << failure;
  // Even with no connection, the old cookie text is tidied (`a = 1;a=2` becomes `a=1`). The new
  // cookies and response headers are cleared. The non-empty redirect target is kept, following the
  // same rule as a response without `Location`.
  EXPECT_EQ(cookies, "a=1");
  EXPECT_EQ(newCookies, "");
  EXPECT_EQ(redirectTarget, "kept");
  EXPECT_EQ(responseHeaders, "");
}

TEST_F(WebRequestTest, InvalidAddressFails) {
  // A string without a scheme, a scheme other than `http`, and a host containing a space are all
  // rejected before anything is sent.
  for (std::string_view url : {"not an address", "ftp://127.0.0.1/x", "http://bad host/"}) {
    SCOPED_TRACE(url);
    Text failure;
    EXPECT_TRUE(WebRequest(url, {.failure = &failure}).empty());
    EXPECT_TRUE(FailedBecause(failure, "网址无效")) << failure;
  }
}

// A server that stops answering ends the request after the stall limit, before or in the
// middle of its reply; nothing of a partial reply is kept.
TEST_F(WebRequestTest, StalledServerTimesOut) {
  // With `timeoutSeconds` set to 1, a server that goes silent either before answering or after
  // 200000 body bytes have started must fail. The mid-body case has already sent its `Set-Cookie`,
  // yet the new cookies stay empty.
  server_.SetReply("/before", {.body = "late", .stall = ScriptedReply::Stall::kBeforeReply});
  server_.SetReply("/middle", {.headers = {{"Set-Cookie", "half=1; path=/"}},
                               .body = std::string(200000, 'x'),
                               .stall = ScriptedReply::Stall::kMidBody});
  for (std::string_view path : {"/before", "/middle"}) {
    SCOPED_TRACE(path);
    Text responseHeaders = "stale";
    Text newCookies = "stale";
    Text failure;
    const ByteArray body = WebRequest(server_.Url(path), {.newCookies = &newCookies,
                                                          .responseHeaders = &responseHeaders,
                                                          .timeoutSeconds = 1,
                                                          .failure = &failure});
    EXPECT_TRUE(body.empty());
    EXPECT_EQ(responseHeaders, "");
    EXPECT_EQ(newCookies, "");
    EXPECT_TRUE(FailedBecause(failure, "服务器响应超时")) << failure;
  }
  // Lets the stalled server replies finish so the fixture can shut down.
  server_.ReleaseStalled();
}

// -1 leaves the request object's own limits in force.
TEST_F(WebRequestTest, NoTimeoutsKeepTheObjectsOwn) {
  // With -1, `WebRequest` sets no limits of its own, so the limits set on the object, 1000 each,
  // are the ones that end the stalled request.
  server_.SetReply("/slow", {.body = "late", .stall = ScriptedReply::Stall::kBeforeReply});
  HttpRequest request;
  ASSERT_TRUE(request.SetTimeouts(1000, 1000, 1000, 1000));
  Text failure;
  const ByteArray body = WebRequest(
      server_.Url("/slow"), {.timeoutSeconds = -1, .requestObject = &request, .failure = &failure});
  EXPECT_TRUE(body.empty());
  EXPECT_TRUE(FailedBecause(failure, "服务器响应超时")) << failure;
  server_.ReleaseStalled();
}

TEST_F(WebRequestTest, RepliesOverSixteenMegabytesFail) {
  // 16 << 20 is 16,777,216 bytes. Exactly that size fits. One byte more fails even in chunks,
  // where no length is announced, so the size is checked as the body arrives.
  const std::size_t limit = std::size_t{16} << 20;
  struct Case {
    const char* what;
    std::size_t size;
    bool chunked;
    bool fits;
  };
  const Case cases[] = {
      {"exactly 16 MB", limit, false, true},
      {"20 MB announced", 20u << 20, false, false},
      {"20 MB in chunks", 20u << 20, true, false},
      {"one byte over, in chunks", limit + 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.SetReply("/big", {.body = std::string(c.size, 'b'), .chunked = c.chunked});
    Text failure;
    const ByteArray body = WebRequest(server_.Url("/big"), {.failure = &failure});
    if (c.fits) {
      EXPECT_EQ(body.size(), c.size);
      EXPECT_EQ(failure, "");
    } else {
      EXPECT_TRUE(body.empty());
      EXPECT_TRUE(FailedBecause(failure, "服务器的回复过大")) << failure;
    }
  }
}

TEST_F(WebRequestTest, ZeroBytesInTheReplyAreKept) {
  const std::string reply("\0a\0\xFF\0", 5);
  // Called with the URL alone, using every default option.
  server_.SetReply("/zero", {.body = reply, .contentType = "application/octet-stream"});
  EXPECT_EQ(AsString(WebRequest(server_.Url("/zero"))), reply);
}

// The caller's object serves one request after another, each starting afresh: switching
// redirects off for one request does not carry over to the next.
TEST_F(WebRequestTest, CallersRequestObjectIsReusable) {
  server_.SetReply("/start", {.status = 302, .headers = {{"Location", "/final"}}, .body = "moved"});
  server_.SetReply("/final", {.body = "final"});
  // The object is reused. The first call sends `X-First` and stops at the redirect. The second
  // follows the redirect with default headers, its `/final` request carrying `/start` as
  // `Referer`. The third is a `POST`.
  HttpRequest request;
  Text headers = "X-First: 1";
  EXPECT_EQ(AsString(WebRequest(server_.Url("/start"),
                                {.headers = &headers, .noRedirect = 1, .requestObject = &request})),
            "moved");
  EXPECT_EQ(AsString(WebRequest(server_.Url("/start"), {.requestObject = &request})), "final");
  EXPECT_EQ(
      AsString(WebRequest(server_.Url("/final"),
                          {.method = kMethodPost, .postText = "q", .requestObject = &request})),
      "final");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].Header("X-First"), "1");
  EXPECT_FALSE(requests[2].HasHeader("X-First"));  // headers belong to one request
  EXPECT_EQ(requests[2].Header("Referer"), server_.Url("/start"));
  EXPECT_EQ(requests[3].method, "POST");

  // Still the caller's, and usable on its own.
  ASSERT_TRUE(request.Open("GET", server_.Url("/final")));
  ASSERT_TRUE(request.Send());
  EXPECT_EQ(request.Status(), 200);
  EXPECT_EQ(AsString(request.ResponseBody()), "final");
}

// An object that holds no request makes every step fail; the variables are written as after
// any failed request.
TEST_F(WebRequestTest, RequestObjectWithoutARequestFails) {
  // A moved-from `HttpRequest` holds no request, so nothing reaches the server. The cookie text is
  // still tidied, keeping the first `b`, and the empty headers variable still gets the defaults.
  HttpRequest moved;
  HttpRequest holder(std::move(moved));
  Text cookies = "b=2; b=3";
  Text headers;
  Text failure;
  const ByteArray body = WebRequest(
      server_.Url("/x"),
      {.cookies = &cookies, .headers = &headers, .requestObject = &moved, .failure = &failure});
  EXPECT_TRUE(body.empty());
  EXPECT_TRUE(FailedBecause(failure, "没有可用的网络请求对象")) << failure;
  EXPECT_EQ(cookies, "b=2");
  EXPECT_EQ(headers, DefaultHeaderText(server_.Url("/x")));
  EXPECT_TRUE(server_.Requests().empty());
}

// The sixteen values in their order, as the routine is called positionally.
TEST_F(WebRequestTest, PositionalFormMatchesTheNamedOne) {
  // The expectations match the named form. The body bytes go out instead of the text `text`, the
  // caller's header line replaces the defaults, and the `Set-Cookie` is merged ahead of the old
  // cookie. With no `Location` line, the redirect target becomes the header text.
  server_.SetReply("/p", {.headers = {{"Set-Cookie", "s=1; path=/"}}, .body = "reply"});
  Text cookies = "u=2";
  Text newCookies;
  Text headers = "X-P: 1";
  Text redirectTarget;
  Text responseHeaders;
  const std::uint8_t bytes[] = {'b', 'y'};
  HttpRequest request;
  const ByteArray body =
      WebRequest(server_.Url("/p"), 1, "text", &cookies, &newCookies, &headers, &redirectTarget, 0,
                 bytes, "", &responseHeaders, 5, "", "", 1, &request);
  EXPECT_EQ(AsString(body), "reply");
  EXPECT_EQ(cookies, "s=1; u=2");
  EXPECT_EQ(newCookies, "s=1");
  EXPECT_EQ(redirectTarget, responseHeaders);
  const RecordedRequest sent = OnlyRequest();
  EXPECT_EQ(sent.body, "by");
  EXPECT_EQ(sent.Header("X-P"), "1");
  EXPECT_EQ(sent.Header("Cookie"), "u=2");
}

}  // namespace
}  // namespace quillorn
