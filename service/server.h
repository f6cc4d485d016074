// The dictionary service over HTTP (cpp-httplib): POST /api.php with the form fields q (the
// source text) and type is answered with ReplyFor(q) as text/html. Request bodies over 64 KB
// are refused (413); any other path gives 404. Serves several clients at once.
//   DictionaryServer server(dictionary);
//   server.Start("127.0.0.1", 0, error);   // port 0: any free port, then server.Port()
//   ...
//   server.Stop();                          // also done by the destructor
#ifndef QUILLORN_SERVICE_SERVER_H_
#define QUILLORN_SERVICE_SERVER_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "service/dictionary.h"

namespace httplib {
class Server;
}

namespace quillorn::service {

inline constexpr int kDefaultPort = 8731;
inline constexpr std::size_t kMaxRequestBody = 64 * 1024;

// "HOST:PORT" split into its parts; false when the port is not a number in 0..65535 or the
// host is empty.  ParseListenAddress("127.0.0.1:8731", host, port) sets "127.0.0.1" and 8731.
bool ParseListenAddress(std::string_view address, std::string& host, int& port);

class DictionaryServer {
 public:
  explicit DictionaryServer(const Dictionary& dictionary);
  ~DictionaryServer();
  DictionaryServer(const DictionaryServer&) = delete;
  DictionaryServer& operator=(const DictionaryServer&) = delete;

  // Binds and starts serving on a thread of its own; false (with `error`) when the address
  // cannot be bound.
  bool Start(const std::string& host, int port, std::string& error);
  // Serves on the calling thread until Stop() is called from another thread (or a signal
  // handler's thread); false when the address cannot be bound.
  bool Run(const std::string& host, int port, std::string& error);
  // Stops accepting, lets requests under way finish, and joins the serving thread.
  void Stop();

  int Port() const { return port_; }

 private:
  bool Bind(const std::string& host, int port, std::string& error);

  const Dictionary& dictionary_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_SERVER_H_
