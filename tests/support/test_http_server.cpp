/*
 * Runs an httplib server on its own thread that sends every method and path through one handler.
 * The handler records the request under mutex_, then answers with the path's scripted reply, the
 * handler's reply or a default 200. A stalled reply blocks its server thread on changed_ until
 * ReleaseStalled sets released_, and the same condition variable also wakes WaitForRequests. The
 * constructor binds and starts listening before it returns; the destructor releases stalls, stops
 * the server and joins its thread, in that order.
 */
#include "tests/support/test_http_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace quillorn::testing {
namespace {

// Caps each write of a streamed body, so a long body goes out in several writes.
constexpr std::size_t kPieceBytes = 64 * 1024;

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Each byte goes through unsigned char because std::tolower is undefined for negative
           // values other than EOF.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The server library adds the connection's addresses to the headers; they never came in.
bool IsConnectionDetail(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

}  // namespace

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

bool RecordedRequest::HasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& header) { return SameName(header.first, name); });
}

TestHttpServer::TestHttpServer() : server_(std::make_unique<httplib::Server>()) {
  server_->set_tcp_nodelay(true);
  // A high cap lets one connection carry many requests, which the tests see as a shared
  // remotePort.
  server_->set_keep_alive_max_count(100000);
  const auto handle = [this](const httplib::Request& in, httplib::Response& out) {
    RecordedRequest request{in.method, in.target, in.path, {}, in.body, in.remote_port};
    for (const auto& [name, value] : in.headers) {
      if (!IsConnectionDetail(name)) request.headers.emplace_back(name, value);
    }
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before its reply is chosen or stalled, so WaitForRequests also
      // counts a request whose reply is still held.
      requests_.push_back(request);
    }
    changed_.notify_all();

    const ScriptedReply reply = ReplyFor(request);
    if (reply.stall == ScriptedReply::Stall::kBeforeReply) WaitUntilReleased();
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers) out.headers.emplace(name, value);
    if (reply.stall != ScriptedReply::Stall::kMidBody && !reply.chunked) {
      if (!reply.contentType.empty() || !reply.body.empty()) {
        out.set_content(reply.body, reply.contentType);
      }
      return;
    }
    // The body goes out in pieces; a mid-body stall holds it after its first half.
    const auto body = std::make_shared<const std::string>(reply.body);
    const std::size_t holdAt =
        reply.stall == ScriptedReply::Stall::kMidBody ? body->size() / 2 : body->size() + 1;
    const auto write = [this, body, holdAt](std::size_t offset, std::size_t length,
                                            httplib::DataSink& sink) {
      if (offset == holdAt) WaitUntilReleased();
      const std::size_t end = std::min(
          {offset + length, offset + kPieceBytes, offset < holdAt ? holdAt : body->size()});
      return sink.write(body->data() + offset, end - offset);
    };
    if (reply.chunked) {
      out.set_chunked_content_provider(reply.contentType,
                                       [body, write](std::size_t offset, httplib::DataSink& sink) {
                                         // An offset at the end of the body closes the chunked
                                         // stream.
                                         if (offset == body->size()) {
                                           sink.done();
                                           return true;
                                         }
                                         return write(offset, body->size() - offset, sink);
                                       });
    } else {
      out.set_content_provider(body->size(), reply.contentType, write);
    }
  };
  // A regex route that matches any path, so every request of these methods reaches the same
  // handler.
  constexpr const char* kEveryPath = ".*";
  server_->Get(kEveryPath, handle);
  server_->Post(kEveryPath, handle);
  server_->Put(kEveryPath, handle);
  server_->Patch(kEveryPath, handle);
  server_->Delete(kEveryPath, handle);
  server_->Options(kEveryPath, handle);
  // Binds an ephemeral port on loopback; a port at or below 0 means binding failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test server could not bind a port");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Stopping works only once the accepting loop runs; connections wait in the queue till then.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestHttpServer::~TestHttpServer() {
  // Releasing first lets handlers blocked in WaitUntilReleased finish while stop() shuts the
  // server down; join then waits for the listening thread to return.
  ReleaseStalled();
  server_->stop();
  thread_.join();
}

std::string TestHttpServer::Url(std::string_view path) const {
  return "http://" + HostAndPort() + std::string(path);
}

std::string TestHttpServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

void TestHttpServer::SetReply(std::string_view path, ScriptedReply reply) {
  std::lock_guard lock(mutex_);
  replies_.insert_or_assign(std::string(path), std::move(reply));
}

void TestHttpServer::SetHandler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool TestHttpServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The count is checked under the lock before any waiting, so requests that arrived earlier count
  // too.
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

void TestHttpServer::ReleaseStalled() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

ScriptedReply TestHttpServer::ReplyFor(const RecordedRequest& request) const {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // The lookup uses the decoded path without its query, so "/a?x=1" gets the reply set for "/a".
    const auto found = replies_.find(request.path);
    if (found != replies_.end()) return found->second;
    // The handler is copied and then called after the lock is released, so it may call SetReply,
    // Requests or other locking members without deadlock.
    handler = handler_;
  }
  return handler ? handler(request) : ScriptedReply{};
}

void TestHttpServer::WaitUntilReleased() const {
  std::unique_lock lock(mutex_);
  // A client that never gives up would otherwise hold its test for good.
  changed_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
}

RefusingPort::RefusingPort() {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The socket is closed before throwing because the destructor does not run when a constructor
    // throws.
    if (socket_ >= 0) ::close(socket_);
    throw std::runtime_error("no port could be bound");
  }
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { ::close(socket_); }

std::string RefusingPort::Url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace quillorn::testing
