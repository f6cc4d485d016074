// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call, for tests of code
// that takes a fixed port. The port is free, not reserved: use it at once.
#ifndef QUILLORN_TESTS_SUPPORT_FREE_PORT_H_
#define QUILLORN_TESTS_SUPPORT_FREE_PORT_H_

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillorn::testing {

// 0 when no port could be had.
inline int FreePort() {
  const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = 0;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(socket);
  return port;
}

}  // namespace quillorn::testing

#endif  // QUILLORN_TESTS_SUPPORT_FREE_PORT_H_
