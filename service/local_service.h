// The dictionary service served from inside a program, for a host on this machine: when no
// service of this user answers at the address, the index is loaded and a DictionaryServer
// started there, and it ends with its owner. The window uses it so that translating works with
// no service set up. A listener on the port that another user owns is never used (it would
// read every text sent): the service is then served on a free port of the same host.
//   LocalService local("127.0.0.1", kDefaultPort, FindDictionaryIndex(ProgramFolder()));
//   std::string error, address;
//   if (!local.EnsureAnswering(error, &address)) ...   // from any thread; blocks while the
//                                                      // index loads; address "127.0.0.1:8731"
#ifndef QUILLORN_SERVICE_LOCAL_SERVICE_H_
#define QUILLORN_SERVICE_LOCAL_SERVICE_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "service/dictionary.h"
#include "service/server.h"

namespace quillorn::service {

// True when a TCP connection to host:port is accepted within `timeout`.
bool Answers(const std::string& host, int port, std::chrono::milliseconds timeout);

// The folder of the running program ("" when it cannot be told).
std::string ProgramFolder();

// The dictionary index to load: $QUILLORN_DICTIONARY_INDEX when set; else the first that exists
// of `programFolder`/dictionary.idx (the build tree), `programFolder`/../share/quillorn/
// dictionary.idx (an installed program) and the index made at build time.
std::string FindDictionaryIndex(const std::string& programFolder);

class LocalService;

// A LocalService for "HOST:PORT" with the index FindDictionaryIndex(ProgramFolder()) finds;
// null when `address` is no such address.
std::unique_ptr<LocalService> LocalServiceAt(std::string_view address);

class LocalService {
 public:
  LocalService(std::string host, int port, std::string indexPath);
  ~LocalService();  // stops the server this object started, if any
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // True once a service this user may trust answers: one already at the address whose every
  // listener belongs to this user (of another program or process), or the one this object
  // starts, at the address when nothing listens there and on a free port of the host when a
  // stranger's listener or an unanswering one holds it. `address` (when given) is set to
  // "HOST:PORT" of that service. False, with `error`, when the index cannot be loaded, the
  // socket tables cannot be read or no port can be listened on. Safe from any thread; calls
  // wait for each other.
  bool EnsureAnswering(std::string& error, std::string* address = nullptr);

  // True while this object's own server is running.
  bool Serving() const;

 private:
  // Starts this object's server on `port` (0: a free one); false with `error`.
  bool Serve(int port, std::string& error);
  std::string AddressOf(int port) const;

  const std::string host_;
  const int port_;
  const std::string indexPath_;
  mutable std::mutex mutex_;
  std::unique_ptr<Dictionary> dictionary_;
  std::unique_ptr<DictionaryServer> server_;
};

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_LOCAL_SERVICE_H_
