#include "service/server.h"

#include <httplib.h>

#include <charconv>
#include <chrono>

#include "service/reply.h"

namespace quillorn::service {

bool ParseListenAddress(std::string_view address, std::string& host, int& port) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view digits = address.substr(colon + 1);
  int value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || ptr != digits.data() + digits.size() || value < 0 || value > 65535) {
    return false;
  }
  host = std::string(address.substr(0, colon));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  port = value;
  return true;
}

DictionaryServer::DictionaryServer(const Dictionary& dictionary) : dictionary_(dictionary) {}

DictionaryServer::~DictionaryServer() { Stop(); }

bool DictionaryServer::Bind(const std::string& host, int port, std::string& error) {
  server_ = std::make_unique<httplib::Server>();
  // The library refuses a body as long as its limit, so the limit is one byte more.
  server_->set_payload_max_length(kMaxRequestBody + 1);
  // A reply goes out as two writes (header, body): without this the body waits for the client's
  // delayed acknowledgement, about 40 ms a request on a kept connection.
  server_->set_tcp_nodelay(true);
  // The library ends a kept connection after 5 requests by default.
  server_->set_keep_alive_max_count(100000);
  // The library's default also sets SO_REUSEPORT, which would let a second service share the
  // port silently; only SO_REUSEADDR, so a restarted service can take its port at once.
  server_->set_socket_options([](int socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // The body is read here rather than by the library, whose own form reading stops at 8 KB.
  server_->Post("/api.php", [this](const httplib::Request& request, httplib::Response& response,
                                   const httplib::ContentReader& readContent) {
    std::string body;
    readContent([&body](const char* data, std::size_t length) {
      body.append(data, length);
      return body.size() <= kMaxRequestBody;
    });
    if (body.size() > kMaxRequestBody) {
      response.status = 413;
      return;
    }
    // The form fields come from the body (application/x-www-form-urlencoded, with or without
    // its content type), or else the query.
    httplib::Params fields;
    httplib::detail::parse_query_text(body, fields);
    std::string source;
    if (auto it = fields.find("q"); it != fields.end()) {
      source = it->second;
    } else {
      source = request.get_param_value("q");
    }
    response.set_content(ReplyFor(dictionary_, source), "text/html; charset=utf-8");
  });
  if (port == 0) {
    port_ = server_->bind_to_any_port(host);
  } else {
    port_ = server_->bind_to_port(host, port) ? port : -1;
  }
  if (port_ <= 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port);
    server_.reset();
    port_ = 0;
    return false;
  }
  return true;
}

bool DictionaryServer::Start(const std::string& host, int port, std::string& error) {
  if (!Bind(host, port, error)) return false;
  thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
  // A stop before the serving loop has begun would be missed, so wait for it to begin.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!server_->is_running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  return true;
}

bool DictionaryServer::Run(const std::string& host, int port, std::string& error) {
  if (!Bind(host, port, error)) return false;
  server_->listen_after_bind();
  return true;
}

void DictionaryServer::Stop() {
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillorn::service
