// The dictionary service over HTTP (libmicrohttpd): POST /api.php with the form fields q (the
// source text) and type is answered with ReplyFor(q) as text/html; any other path or method
// gives 404.
//
// Built to stay up for slow and hostile clients: a few threads wait on all connections at once
// (epoll), so idle or trickling connections hold no thread; a connection quiet for
// kConnectionTimeoutSeconds is closed; each connection reads its request into
// kConnectionMemory bytes, so a request line or header block that does not fit is refused
// (414 or 431); a body over kMaxRequestBody gets 413; and the bodies being read and the replies
// not yet sent share kMaxBytesInFlight (503 past it).
//   DictionaryServer server(dictionary);
//   server.Start("127.0.0.1", 0, error);   // port 0: any free port, then server.Port()
//   ...
//   server.Stop();                          // also done by the destructor
#ifndef QUILLORN_SERVICE_SERVER_H_
#define QUILLORN_SERVICE_SERVER_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "service/dictionary.h"

struct MHD_Daemon;

namespace quillorn::service {

inline constexpr int kDefaultPort = 8731;
// A long article still fits; the client refuses longer texts before sending them.
inline constexpr std::size_t kMaxRequestBody = 1024 * 1024;
// A body over kMaxRequestBody that announces no more than this is read and thrown away, so the
// 413 reaches a client that sends its body before reading; a longer one ends the connection.
inline constexpr std::size_t kMaxDiscardedBody = 16 * 1024 * 1024;
// What the bodies being read and the replies waiting to be sent may hold at once.
inline constexpr std::size_t kMaxBytesInFlight = 16 * 1024 * 1024;
// Each connection's buffer for its request line and header lines (and body pieces).
inline constexpr std::size_t kConnectionMemory = 32 * 1024;
inline constexpr unsigned kMaxConnections = 1000;
inline constexpr unsigned kConnectionTimeoutSeconds = 5;
inline constexpr unsigned kServerThreads = 4;

// "HOST:PORT" split into its parts; false when the port is not a number in 0..65535 or the
// host is empty.  ParseListenAddress("127.0.0.1:8731", host, port) sets "127.0.0.1" and 8731.
bool ParseListenAddress(std::string_view address, std::string& host, int& port);

class DictionaryServer {
 public:
  explicit DictionaryServer(const Dictionary& dictionary);
  ~DictionaryServer();
  DictionaryServer(const DictionaryServer&) = delete;
  DictionaryServer& operator=(const DictionaryServer&) = delete;

  // Binds and starts serving on threads of its own; false (with `error`) when the address
  // cannot be bound.
  bool Start(const std::string& host, int port, std::string& error);
  // Serves until Stop() is called from another thread (or a signal handler's thread); false
  // when the address cannot be bound.
  bool Run(const std::string& host, int port, std::string& error);
  // Stops accepting, closes the connections and joins the serving threads.
  void Stop();

  int Port() const { return port_; }

 private:
  friend class ServerCallbacks;  // the library's callbacks, in server.cpp

  bool Reserve(std::size_t bytes);
  void Release(std::size_t bytes);

  const Dictionary& dictionary_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  MHD_Daemon* daemon_ = nullptr;
  std::atomic<std::size_t> bytesInFlight_{0};
  int port_ = 0;
};

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_SERVER_H_
