#include "service/server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "loader/dynamic_library.h"
#include "service/form_field.h"
#include "service/reply.h"

namespace quillorn::service {

namespace {

// libmicrohttpd, opened when the first server starts rather than with the program: the window
// starts its service on a worker after it is shown.
struct MicrohttpdCalls {
  decltype(&MHD_lookup_connection_value) lookupConnectionValue = nullptr;
  decltype(&MHD_create_response_from_buffer_with_free_callback_cls)
      createResponseFromBufferWithFreeCallbackCls = nullptr;
  decltype(&MHD_create_response_from_buffer) createResponseFromBuffer = nullptr;
  decltype(&MHD_add_response_header) addResponseHeader = nullptr;
  decltype(&MHD_queue_response) queueResponse = nullptr;
  decltype(&MHD_destroy_response) destroyResponse = nullptr;
  decltype(&MHD_start_daemon) startDaemon = nullptr;
  decltype(&MHD_stop_daemon) stopDaemon = nullptr;
  std::string loadFailure;  // empty when every call above was found
};

const MicrohttpdCalls& Microhttpd() {
  static const MicrohttpdCalls calls = [] {
    MicrohttpdCalls c;
    DynamicLibrary library("libmicrohttpd.so.12");
    library.Bind(c.lookupConnectionValue, "MHD_lookup_connection_value");
    library.Bind(c.createResponseFromBufferWithFreeCallbackCls,
                 "MHD_create_response_from_buffer_with_free_callback_cls");
    library.Bind(c.createResponseFromBuffer, "MHD_create_response_from_buffer");
    library.Bind(c.addResponseHeader, "MHD_add_response_header");
    library.Bind(c.queueResponse, "MHD_queue_response");
    library.Bind(c.destroyResponse, "MHD_destroy_response");
    library.Bind(c.startDaemon, "MHD_start_daemon");
    library.Bind(c.stopDaemon, "MHD_stop_daemon");
    if (!library.ok()) c.loadFailure = "libmicrohttpd could not be loaded: " + library.error();
    return c;
  }();
  return calls;
}

}  // namespace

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

namespace {

// A listening socket for host:port (the first of the host's addresses that can be bound), -1
// with `error` when none can. Only SO_REUSEADDR, so a restarted service takes its port at once
// but a second service cannot share it.
int ListeningSocket(const std::string& host, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* addresses = nullptr;
  const int resolved = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
  if (resolved != 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + gai_strerror(resolved);
    return -1;
  }
  int listening = -1;
  int failure = 0;
  for (const addrinfo* a = addresses; a != nullptr && listening < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = errno;
      continue;
    }
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, SOMAXCONN) == 0) {
      listening = fd;
    } else {
      failure = errno;
      close(fd);
    }
  }
  freeaddrinfo(addresses);
  if (listening < 0) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + std::strerror(failure);
  }
  return listening;
}

int BoundPort(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof(address);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return 0;
}

// The announced body length, or -1 when there is none (a chunked body) or it cannot be read.
long long AnnouncedLength(MHD_Connection* connection) {
  const char* value = Microhttpd().lookupConnectionValue(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
  if (value == nullptr) return -1;
  long long length = -1;
  const std::string_view digits(value);
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  return ec == std::errc() && ptr == digits.data() + digits.size() ? length : -1;
}

bool ExpectsContinue(MHD_Connection* connection) {
  const char* value =
      Microhttpd().lookupConnectionValue(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_EXPECT);
  return value != nullptr && strcasecmp(value, "100-continue") == 0;
}

}  // namespace

// One request to /api.php as its body comes in.
struct BodyReading {
  std::string body;
  std::size_t reserved = 0;   // bytes of the shared budget `body` holds
  std::size_t discarded = 0;  // bytes read past kMaxRequestBody and thrown away
  unsigned status = MHD_HTTP_OK;
};

// A reply waiting to be sent, with its share of the budget, given back when the library frees
// the reply.
struct PendingReply {
  DictionaryServer* server;
  std::string text;
};

class ServerCallbacks {
 public:
  static MHD_Result Handle(void* self, MHD_Connection* connection, const char* url,
                           const char* method, const char* /*version*/, const char* uploadData,
                           std::size_t* uploadSize, void** state) {
    auto& server = *static_cast<DictionaryServer*>(self);
    if (*state == nullptr) {
      if (std::strcmp(url, "/api.php") != 0 || std::strcmp(method, MHD_HTTP_METHOD_POST) != 0) {
        return Queue(connection, MHD_HTTP_NOT_FOUND);
      }
      const long long announced = AnnouncedLength(connection);
      if (announced > static_cast<long long>(kMaxRequestBody) &&
          (announced > static_cast<long long>(kMaxDiscardedBody) || ExpectsContinue(connection))) {
        // Answered before the body is read (the client is not told to go on); the library
        // ends the connection after this reply, as the body is still unread.
        return Queue(connection, MHD_HTTP_CONTENT_TOO_LARGE);
      }
      auto* reading = new BodyReading;
      if (announced > static_cast<long long>(kMaxRequestBody)) {
        reading->status = MHD_HTTP_CONTENT_TOO_LARGE;
      }
      *state = reading;
      return MHD_YES;
    }
    auto& reading = *static_cast<BodyReading*>(*state);
    if (*uploadSize > 0) {
      Take(server, reading, std::string_view(uploadData, *uploadSize));
      *uploadSize = 0;
      if (reading.discarded > kMaxDiscardedBody) {
        return Queue(connection, MHD_HTTP_CONTENT_TOO_LARGE);
      }
      return MHD_YES;
    }
    if (reading.status != MHD_HTTP_OK) return Queue(connection, reading.status);

    // The form fields come from the body (with or without its content type), or else the
    // query.
    std::string source;
    if (!FormField(reading.body, "q", source)) {
      const char* query =
          Microhttpd().lookupConnectionValue(connection, MHD_GET_ARGUMENT_KIND, "q");
      if (query != nullptr) source = query;
    }
    server.Release(reading.reserved);
    reading.reserved = 0;
    std::string().swap(reading.body);
    auto reply =
        std::make_unique<PendingReply>(PendingReply{&server, ReplyFor(server.dictionary_, source)});
    if (!server.Reserve(reply->text.size())) {
      return Queue(connection, MHD_HTTP_SERVICE_UNAVAILABLE);
    }
    MHD_Response* response = Microhttpd().createResponseFromBufferWithFreeCallbackCls(
        reply->text.size(), reply->text.data(), &FreeReply, reply.get());
    if (response == nullptr) {
      server.Release(reply->text.size());
      return MHD_NO;
    }
    reply.release();  // the response owns it now
    Microhttpd().addResponseHeader(response, MHD_HTTP_HEADER_CONTENT_TYPE,
                                   "text/html; charset=utf-8");
    const MHD_Result queued = Microhttpd().queueResponse(connection, MHD_HTTP_OK, response);
    Microhttpd().destroyResponse(response);
    return queued;
  }

  static void Completed(void* self, MHD_Connection* /*connection*/, void** state,
                        MHD_RequestTerminationCode /*code*/) {
    auto* reading = static_cast<BodyReading*>(*state);
    if (reading == nullptr) return;
    static_cast<DictionaryServer*>(self)->Release(reading->reserved);
    delete reading;
    *state = nullptr;
  }

 private:
  // A piece of the body: kept while the body fits its limit and the shared budget allows,
  // else counted and dropped (the body is read to its end so the reply can be read).
  static void Take(DictionaryServer& server, BodyReading& reading, std::string_view piece) {
    if (reading.status == MHD_HTTP_OK && reading.body.size() + piece.size() > kMaxRequestBody) {
      reading.status = MHD_HTTP_CONTENT_TOO_LARGE;
    }
    if (reading.status == MHD_HTTP_OK && !server.Reserve(piece.size())) {
      reading.status = MHD_HTTP_SERVICE_UNAVAILABLE;
    }
    if (reading.status != MHD_HTTP_OK) {
      server.Release(reading.reserved);
      reading.reserved = 0;
      std::string().swap(reading.body);
      reading.discarded += piece.size();
      return;
    }
    reading.reserved += piece.size();
    reading.body.append(piece);
  }

  // An empty reply with `status`, as the service always gave them.
  static MHD_Result Queue(MHD_Connection* connection, unsigned status) {
    MHD_Response* response =
        Microhttpd().createResponseFromBuffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (response == nullptr) return MHD_NO;
    const MHD_Result queued = Microhttpd().queueResponse(connection, status, response);
    Microhttpd().destroyResponse(response);
    return queued;
  }

  static void FreeReply(void* pending) {
    auto* reply = static_cast<PendingReply*>(pending);
    reply->server->Release(reply->text.size());
    delete reply;
  }
};

DictionaryServer::DictionaryServer(const Dictionary& dictionary) : dictionary_(dictionary) {}

DictionaryServer::~DictionaryServer() { Stop(); }

bool DictionaryServer::Reserve(std::size_t bytes) {
  const std::size_t before = bytesInFlight_.fetch_add(bytes);
  if (before + bytes <= kMaxBytesInFlight) return true;
  bytesInFlight_.fetch_sub(bytes);
  return false;
}

void DictionaryServer::Release(std::size_t bytes) { bytesInFlight_.fetch_sub(bytes); }

bool DictionaryServer::Start(const std::string& host, int port, std::string& error) {
  std::lock_guard lock(mutex_);
  if (daemon_ != nullptr) {
    error = "already serving on port " + std::to_string(port_);
    return false;
  }
  if (const std::string& failure = Microhttpd().loadFailure; !failure.empty()) {
    error = failure;
    return false;
  }
  const int listening = ListeningSocket(host, port, error);
  if (listening < 0) return false;
  daemon_ = Microhttpd().startDaemon(
      MHD_USE_EPOLL_INTERNAL_THREAD, 0, nullptr, nullptr, &ServerCallbacks::Handle, this,
      MHD_OPTION_LISTEN_SOCKET, listening, MHD_OPTION_THREAD_POOL_SIZE, kServerThreads,
      MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_CONNECTION_TIMEOUT,
      kConnectionTimeoutSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_NOTIFY_COMPLETED, &ServerCallbacks::Completed, this, MHD_OPTION_END);
  if (daemon_ == nullptr) {
    close(listening);
    error = "cannot start serving on " + host + ":" + std::to_string(port);
    return false;
  }
  port_ = BoundPort(listening);
  return true;
}

bool DictionaryServer::Run(const std::string& host, int port, std::string& error) {
  if (!Start(host, port, error)) return false;
  std::unique_lock lock(mutex_);
  stopped_.wait(lock, [this] { return daemon_ == nullptr; });
  return true;
}

void DictionaryServer::Stop() {
  std::lock_guard lock(mutex_);
  if (daemon_ == nullptr) return;
  Microhttpd().stopDaemon(daemon_);  // joins its threads and closes the listening socket
  daemon_ = nullptr;
  stopped_.notify_all();
}

}  // namespace quillorn::service
