/*
 * Tests HttpRequest against a local TestHttpServer, which serves scripted replies per path and
 * records every request it receives. Each test opens a request on a server URL, optionally sets
 * headers, sends it, then checks the status, header block, body and failure kind. The tests show
 * the order of calls the class needs: Open must succeed before SetRequestHeader or Send. A refused
 * call reports its cause through FailureKind.
 */
#include "translate/http_request.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_http_server.h"

namespace quillorn {
namespace {

using testing::ScriptedReply;
using testing::TestHttpServer;

// Each test gets a fresh server and request, so the server's recorded requests hold only that
// test's traffic.
class HttpRequestTest : public ::testing::Test {
 protected:
  TestHttpServer server_;
  HttpRequest request_;
};

TEST_F(HttpRequestTest, FinalResponseStatusHeaderBlockAndBody) {
  // The two X-A lines check that repeated response headers are both kept, in the order they were
  // sent.
  server_.SetReply("/missing",
                   {.status = 404, .headers = {{"X-A", "1"}, {"X-A", "2"}}, .body = "gone"});
  ASSERT_TRUE(request_.Open("GET", server_.Url("/missing")));
  ASSERT_TRUE(request_.Send());
  EXPECT_EQ(request_.Status(), 404);
  EXPECT_EQ(std::string(request_.ResponseBody().begin(), request_.ResponseBody().end()), "gone");
  const Text& block = request_.ResponseHeaders();
  // The header block is the raw response header lines, each ended by CRLF, with the status line
  // and the closing blank line removed.
  EXPECT_NE(block.find("X-A: 1\r\nX-A: 2\r\n"), std::string::npos) << block;
  EXPECT_NE(block.find("Content-Length: 4\r\n"), std::string::npos) << block;
  EXPECT_EQ(block.find("HTTP/"), std::string::npos) << block;     // no status line
  EXPECT_EQ(block.find("\r\n\r\n"), std::string::npos) << block;  // no blank line
  EXPECT_EQ(request_.FailureKind(), HttpFailure::kNone);
}

TEST_F(HttpRequestTest, LaterHeaderOfOneNameReplacesTheEarlier) {
  ASSERT_TRUE(request_.Open("POST", server_.Url("/h")));
  ASSERT_TRUE(request_.SetRequestHeader("X-A", "1"));
  // Header names match without regard to case, so the second call replaces the first and the
  // server sees one header with value 2.
  ASSERT_TRUE(request_.SetRequestHeader("x-a", "2"));
  ASSERT_TRUE(request_.Send(std::string_view("body")));
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("X-A"), "2");
  int count = 0;
  for (const auto& header : requests[0].headers)
    count += header.first == "x-a" || header.first == "X-A";
  EXPECT_EQ(count, 1);
}

TEST_F(HttpRequestTest, RefusesWhatCannotBeSent) {
  // Before any Open, header and send calls fail with kNotOpen, while a negative timeout fails as
  // an invalid argument.
  EXPECT_FALSE(request_.SetRequestHeader("X-A", "1"));
  EXPECT_EQ(request_.FailureKind(), HttpFailure::kNotOpen);
  EXPECT_FALSE(request_.Send());
  EXPECT_FALSE(request_.SetTimeouts(-1, 0, 0, 0));
  EXPECT_EQ(request_.FailureKind(), HttpFailure::kInvalidArgument);

  for (std::string_view method : {"", "GE T", "GET\r\n"}) {
    EXPECT_FALSE(request_.Open(method, server_.Url("/"))) << method;
  }
  // A non-HTTP scheme, a missing scheme, a space in the host or a CRLF in the URL each fail Open
  // and leave nothing open.
  for (std::string_view url :
       {"file:///etc/passwd", "127.0.0.1/x", "http://a b/", "http://127.0.0.1/\r\nX: 1"}) {
    EXPECT_FALSE(request_.Open("GET", url)) << url;
    EXPECT_EQ(request_.FailureKind(), HttpFailure::kInvalidArgument);
    EXPECT_FALSE(request_.Send());  // nothing is open
  }

  ASSERT_TRUE(request_.Open("GET", server_.Url("/ok")));
  struct Header {
    std::string_view name, value;
  };
  // Each bad header is refused on its own without closing the request, so the Send below still
  // succeeds and the server receives none of them.
  for (const Header& header : {Header{"", "v"}, Header{"Bad Name", "v"}, Header{"X:", "v"},
                               Header{"X-A", "1\r\nX-Injected: 1"}, Header{"X-B", "1\nX-C: 2"},
                               Header{"X-D", std::string_view("a\0b", 3)}}) {
    EXPECT_FALSE(request_.SetRequestHeader(header.name, header.value)) << header.name;
  }
  ASSERT_TRUE(request_.Send());
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  for (const char* name : {"X-Injected", "X-A", "X-B", "X-C", "X-D"}) {
    EXPECT_FALSE(requests[0].HasHeader(name)) << name;
  }
}

// A header block beyond its limit ends the request like a body beyond its own.
TEST_F(HttpRequestTest, OversizedHeaderBlockFails) {
  testing::HeaderLines lines;
  // Five headers of 56000 bytes each make a block of more than 280000 bytes.
  for (int i = 0; i < 5; ++i)
    lines.emplace_back("X-Big-" + std::to_string(i), std::string(56000, 'h'));
  server_.SetReply("/headers", {.headers = lines, .body = "x"});
  ASSERT_TRUE(request_.Open("GET", server_.Url("/headers")));
  EXPECT_FALSE(request_.Send());
  EXPECT_EQ(request_.FailureKind(), HttpFailure::kTooLarge) << request_.FailureText();
  // After the failure, no part of the oversized reply is kept: status is 0 and headers and body
  // are empty.
  EXPECT_EQ(request_.Status(), 0);
  EXPECT_TRUE(request_.ResponseHeaders().empty());
  EXPECT_TRUE(request_.ResponseBody().empty());
}

TEST_F(HttpRequestTest, MovedFromObjectHoldsNoRequest) {
  // Moving out leaves the source with no underlying object, so its calls fail with kNoObject while
  // the target still works.
  HttpRequest other(std::move(request_));
  EXPECT_TRUE(other.IsValid());
  EXPECT_FALSE(request_.IsValid());
  EXPECT_FALSE(request_.Open("GET", server_.Url("/")));
  EXPECT_FALSE(request_.Send());
  EXPECT_EQ(request_.FailureKind(), HttpFailure::kNoObject);
  EXPECT_EQ(request_.Status(), 0);
  ASSERT_TRUE(other.Open("GET", server_.Url("/")));
  EXPECT_TRUE(other.Send());
}

}  // namespace
}  // namespace quillorn
