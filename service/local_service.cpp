/*
 * Makes sure a dictionary service that this user may trust answers, starting one inside the
 * program when needed. EnsureAnswering holds the mutex while it works. It reuses this object's
 * running server; otherwise it asks LoopbackListenerOwner who listens on the configured port and
 * checks a listener of this user with Answers. When the port is free it starts its own server
 * through Serve, and when the port is held it falls back to Serve on a free port. Serve loads the
 * Dictionary once and keeps it, and the server it starts reads from that dictionary.
 */
#include "service/local_service.h"

#include "service/listener_owner.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace quillorn::service {
namespace {

// One connection attempt to one address, waiting at most `timeout`.
bool Connects(const addrinfo& address, std::chrono::milliseconds timeout) {
  // The socket is non-blocking, so connect returns at once with EINPROGRESS and poll bounds the
  // wait; SOCK_CLOEXEC keeps it out of child processes.
  const int socket = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                              address.ai_protocol);
  if (socket < 0) return false;
  bool connected = ::connect(socket, address.ai_addr, address.ai_addrlen) == 0;
  if (!connected && errno == EINPROGRESS) {
    pollfd waiting{socket, POLLOUT, 0};
    // The socket becomes writable when the connection fails as well, so SO_ERROR decides; a poll
    // timeout (0) leaves connected false.
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) == 1) {
      int failure = 0;
      socklen_t length = sizeof(failure);
      connected =
          ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
    }
  }
  ::close(socket);
  return connected;
}

}  // namespace

bool Answers(const std::string& host, int port, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  // A host may resolve to several addresses (IPv6 and IPv4). Each is tried in turn with the full
  // timeout, so the whole wait can be several times `timeout`.
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0) {
    return false;
  }
  bool answered = false;
  for (const addrinfo* a = addresses; a != nullptr && !answered; a = a->ai_next) {
    answered = Connects(*a, timeout);
  }
  ::freeaddrinfo(addresses);
  return answered;
}

std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  // /proc/self/exe links to the running program's file; when it cannot be read, "" is returned.
  return error ? std::string() : program.parent_path().string();
}

std::string FindDictionaryIndex(const std::string& programFolder) {
  if (const char* configured = std::getenv("QUILLORN_DICTIONARY_INDEX");
      configured != nullptr && *configured != '\0') {
    return configured;
  }
  std::vector<std::filesystem::path> candidates;
  if (!programFolder.empty()) {
    const std::filesystem::path folder(programFolder);
    candidates.push_back(folder / "dictionary.idx");
    candidates.push_back(folder.parent_path() / "share" / "quillorn" / "dictionary.idx");
  }
  candidates.emplace_back(QUILLORN_BUILT_DICTIONARY_INDEX);
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(candidate, error)) return candidate.string();
  }
  // When no candidate is a regular file, the build-time path is returned anyway.
  return candidates.back().string();
}

std::unique_ptr<LocalService> LocalServiceAt(std::string_view address) {
  std::string host;
  int port = 0;
  if (!ParseListenAddress(address, host, port)) return nullptr;
  return std::make_unique<LocalService>(host, port, FindDictionaryIndex(ProgramFolder()));
}

LocalService::LocalService(std::string host, int port, std::string indexPath)
    : host_(std::move(host)), port_(port), indexPath_(std::move(indexPath)) {}

LocalService::~LocalService() {
  std::lock_guard lock(mutex_);
  server_.reset();  // stops serving before the dictionary goes
}

bool LocalService::EnsureAnswering(std::string& error, std::string* address) {
  using namespace std::chrono_literals;
  std::lock_guard lock(mutex_);
  // error is cleared because a step that failed before success may have set it, such as the first
  // Serve at the port.
  const auto answering = [&](int port) {
    if (address != nullptr) *address = AddressOf(port);
    error.clear();
    return true;
  };
  // Once this object serves, its own port is reported without the tables being read again.
  if (server_) return answering(server_->Port());
  ListenerOwner owner = ListenerOwner::kNobody;
  if (!LoopbackListenerOwner(port_, owner, error)) return false;
  switch (owner) {
    case ListenerOwner::kThisUser:
      // This user's service (another window, quillorn-service): used while it answers.
      if (Answers(host_, port_, 500ms)) return answering(port_);
      break;
    case ListenerOwner::kNobody:
      if (Serve(port_, error)) return answering(server_->Port());
      // Someone took the address since the tables were read: only this user's is used.
      if (LoopbackListenerOwner(port_, owner, error) && owner == ListenerOwner::kThisUser &&
          Answers(host_, port_, 500ms)) {
        return answering(port_);
      }
      break;
    case ListenerOwner::kOtherUser:
      break;  // not even a connection is made to it
  }
  // The address is held by a listener that cannot be used: one of our own elsewhere.
  if (Serve(0, error)) return answering(server_->Port());
  return false;
}

bool LocalService::Serve(int port, std::string& error) {
  // The dictionary is kept even when Start fails, so the retry on port 0 after a failed
  // Serve(port_) does not load it again.
  if (!dictionary_) {
    auto dictionary = std::make_unique<Dictionary>();
    if (!dictionary->LoadFile(indexPath_, error)) return false;
    dictionary_ = std::move(dictionary);
  }
  auto server = std::make_unique<DictionaryServer>(*dictionary_);
  // On failure the new server is dropped and server_ stays null.
  if (!server->Start(host_, port, error)) return false;
  server_ = std::move(server);
  return true;
}

std::string LocalService::AddressOf(int port) const {
  // An IPv6 literal takes brackets in a URL's host.
  const bool ipv6 = host_.find(':') != std::string::npos;
  // For host "::1" and port 8731 this gives "[::1]:8731".
  return (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port);
}

bool LocalService::Serving() const {
  std::lock_guard lock(mutex_);
  return server_ != nullptr;
}

}  // namespace quillorn::service
