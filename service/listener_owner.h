// Who listens on a TCP port of this machine, from the kernel's socket tables (/proc/net/tcp
// and /proc/net/tcp6): the program sends a user's texts to its own service's port only when
// every listener there that a connection to 127.0.0.1 could reach belongs to that user.
//
// Example: the row
//   "   0: 0100007F:221B 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 ..."
// is a listener (state 0A) on 127.0.0.1:8731 of the user 1000; on a little-endian machine the
// kernel writes each 32-bit word of an address in its own byte order.
//   ListeningSockets(tcpText) == {{"127.0.0.1", 8731, 1000}}
//   OwnerOfLoopbackListeners(rows, 8731, 1000) == ListenerOwner::kThisUser
#ifndef QUILLORN_SERVICE_LISTENER_OWNER_H_
#define QUILLORN_SERVICE_LISTENER_OWNER_H_

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillorn::service {

struct ListeningSocket {
  std::string address;  // as inet_ntop writes it: "127.0.0.1", "::", "::ffff:127.0.0.1"
  int port = 0;
  uid_t owner = 0;

  bool operator==(const ListeningSocket&) const = default;
};

// The rows of a /proc/net/tcp or /proc/net/tcp6 text in state LISTEN (0A), in their order.
// The heading line and rows that cannot be read are passed over.
std::vector<ListeningSocket> ListeningSockets(std::string_view procNetTcp);

enum class ListenerOwner {
  kNobody,     // nothing listens there
  kThisUser,   // every such listener is the user's own
  kOtherUser,  // at least one belongs to someone else
};

// Of the listeners on `port` at an address a connection to 127.0.0.1 may reach (127.0.0.1,
// 0.0.0.0, ::, ::1, ::ffff:127.0.0.1, ::ffff:0.0.0.0): whose they are, `user` being this user.
ListenerOwner OwnerOfLoopbackListeners(const std::vector<ListeningSocket>& listeners, int port,
                                       uid_t user);

// The same from this machine's tables for the calling user (getuid()). False, with `error`,
// when /proc/net/tcp cannot be read (a missing tcp6 table counts as empty: no IPv6).
bool LoopbackListenerOwner(int port, ListenerOwner& owner, std::string& error);

}  // namespace quillorn::service

#endif  // QUILLORN_SERVICE_LISTENER_OWNER_H_
