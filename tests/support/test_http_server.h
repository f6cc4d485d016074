// An HTTP server of the tests' own on 127.0.0.1 with an ephemeral port: it records every
// request that arrives and answers with scripted replies. It can play a proxy too, since a
// client sends a proxy the absolute URL and its Proxy-Authorization like any other request.
#ifndef QUILLORN_TESTS_SUPPORT_TEST_HTTP_SERVER_H_
#define QUILLORN_TESTS_SUPPORT_TEST_HTTP_SERVER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace quillorn::testing {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;   // as on the request line: a path, or an absolute URL sent to a proxy
  std::string path;     // the target without its query, percent-decoded
  HeaderLines headers;  // as they arrived, in the server library's order (by name)
  std::string body = {};
  int remotePort = 0;  // the client's port: requests over one connection share it

  // The value of the first header of that name (letter case aside), "" when there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

struct ScriptedReply {
  enum class Stall {
    kNone,
    kBeforeReply,  // hold the reply back
    kMidBody,      // send the headers and the first half of the body, then hold the rest
  };

  int status = 200;
  HeaderLines headers = {};  // sent as given, several of one name included
  std::string body = {};
  std::string contentType = "text/plain";
  bool chunked = false;  // send the body in chunks without a Content-Length
  // A stalled reply goes on after ReleaseStalled(), at shutdown, or after 30 s at the latest.
  Stall stall = Stall::kNone;
};

class TestHttpServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  TestHttpServer();  // listening once constructed
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by `path`.
  std::string Url(std::string_view path = "/") const;
  // "127.0.0.1:PORT", as a proxy is named.
  std::string HostAndPort() const;

  // The reply to requests whose path is `path`; other paths get the default reply (200, empty
  // body) unless a handler is set, which then answers every path without a reply of its own.
  void SetReply(std::string_view path, ScriptedReply reply);
  void SetHandler(Handler handler);

  // Every request that has arrived so far, in order of arrival.
  std::vector<RecordedRequest> Requests() const;
  // Waits until `count` requests have arrived; false when `timeout` passes first.
  bool WaitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) const;
  // Lets every stalled reply, present and future, go on.
  void ReleaseStalled();

 private:
  ScriptedReply ReplyFor(const RecordedRequest& request) const;
  void WaitUntilReleased() const;

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, ScriptedReply, std::less<>> replies_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  bool released_ = false;
};

// A port on 127.0.0.1 that is bound but never listened on, for as long as the object lives:
// connecting to it is refused at once, and no other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }
  std::string Url(std::string_view path = "/") const;

 private:
  int socket_ = -1;
  int port_ = 0;
};

}  // namespace quillorn::testing

#endif  // QUILLORN_TESTS_SUPPORT_TEST_HTTP_SERVER_H_
