/*
 * Tests three things that depend on each other: parsing the kernel's TCP socket tables into
 * listening sockets, judging who owns the loopback listeners on a port, and both steps together
 * against a socket this test opens. ListeningSockets turns table text into address, port and uid.
 * OwnerOfLoopbackListeners reduces those to one owner, and LoopbackListenerOwner runs the whole
 * chain on the live tables.
 */
#include "service/listener_owner.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <string>

namespace quillorn::service {
namespace {

// The heading line the kernel writes first; the parser has to step over it.
constexpr std::string_view kTcpHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n";

// One row of /proc/net/tcp or tcp6 as the kernel writes it.
std::string Row(std::string_view local, std::string_view state, std::string_view uid,
                std::string_view remote = "00000000:0000") {
  // Fields in kernel order: local and remote address:port in hex, the state, then queues and
  // timers, the uid, and the remaining fields, which these tests do not use.
  return "   0: " + std::string(local) + " " + std::string(remote) + " " + std::string(state) +
         " 00000000:00000000 00:00000000 00000000  " + std::string(uid) +
         "        0 44719 1 0000000088674cef 100 0 0 10 0\n";
}

TEST(ListenerOwnerTest, ReadsTheListeningRowsOfTheKernelsTables) {
  if constexpr (std::endian::native != std::endian::little) {
    GTEST_SKIP() << "the rows below are as a little-endian kernel writes them";
  }
  const struct {
    const char* name;
    std::string text;
    std::vector<ListeningSocket> listeners;
  } cases[] = {
      {"127.0.0.1:8731 of user 1000",
       std::string(kTcpHeading) + Row("0100007F:221B", "0A", "1000"),
       {{"127.0.0.1", 8731, 1000}}},
      {"every address, of root", Row("00000000:1F90", "0A", "0"), {{"0.0.0.0", 8080, 0}}},
      {"a connection (state 01) and a closing one (06) are no listeners",
       Row("0100007F:221B", "01", "1000", "0100007F:8C03") + Row("0100007F:824E", "06", "0"),
       {}},
      {"IPv6: ::, ::1 and the IPv4-mapped 127.0.0.1",
       Row("00000000000000000000000000000000:221B", "0A", "7") +
           Row("00000000000000000000000001000000:221B", "0A", "8") +
           Row("0000000000000000FFFF00000100007F:221B", "0A", "65534"),
       {{"::", 8731, 7}, {"::1", 8731, 8}, {"::ffff:127.0.0.1", 8731, 65534}}},
      {"another loopback address stays itself",
       Row("0200007F:221B", "0A", "5"),
       {{"127.0.0.2", 8731, 5}}},
      {"rows that cannot be read are passed over",
       Row("0100007G:221B", "0A", "1") + Row("0100007F:221B", "0A", "x") +
           Row("0100007F", "0A", "1") + Row("0100007F:1FFFF", "0A", "1") + "garbage\n\n" +
           Row("0100007F:0050", "0A", "3"),
       {{"127.0.0.1", 80, 3}}},
      {"a last row without its line end",
       "   1: 0100007F:0050 00000000:0000 0A 0 0 0 42",
       {{"127.0.0.1", 80, 42}}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListeningSockets(c.text), c.listeners);
  }
}

TEST(ListenerOwnerTest, TrustsAPortOnlyWhenEveryReachableListenerIsTheUsers) {
  constexpr uid_t kMe = 1000, kStranger = 1001;
  const struct {
    const char* name;
    std::vector<ListeningSocket> listeners;
    ListenerOwner owner;
  } cases[] = {
      {"nothing listens", {}, ListenerOwner::kNobody},
      {"only other ports", {{"127.0.0.1", 8732, kStranger}}, ListenerOwner::kNobody},
      {"an address 127.0.0.1 does not reach",
       {{"192.168.1.5", 8731, kStranger}, {"127.0.0.2", 8731, kStranger}},
       ListenerOwner::kNobody},
      {"mine on 127.0.0.1", {{"127.0.0.1", 8731, kMe}}, ListenerOwner::kThisUser},
      {"mine on :: and ::1", {{"::", 8731, kMe}, {"::1", 8731, kMe}}, ListenerOwner::kThisUser},
      {"a stranger on 0.0.0.0", {{"0.0.0.0", 8731, kStranger}}, ListenerOwner::kOtherUser},
      {"a stranger beside mine",
       {{"127.0.0.1", 8731, kMe}, {"::", 8731, kStranger}},
       ListenerOwner::kOtherUser},
      {"a stranger on ::ffff:127.0.0.1",
       {{"::ffff:127.0.0.1", 8731, kStranger}},
       ListenerOwner::kOtherUser},
      {"root is a stranger too", {{"::1", 8731, 0}}, ListenerOwner::kOtherUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OwnerOfLoopbackListeners(c.listeners, 8731, kMe), c.owner);
  }
}

TEST(ListenerOwnerTest, FindsItsOwnListenerInThisMachinesTables) {
  // Binding to loopback with port 0 lets the kernel choose a free port, which getsockname then
  // reads back.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);
  // Starting from kOtherUser means each check only passes if the call writes the owner itself.
  ListenerOwner owner = ListenerOwner::kOtherUser;
  std::string error;
  ASSERT_TRUE(LoopbackListenerOwner(port, owner, error)) << error;
  EXPECT_EQ(owner, ListenerOwner::kNobody);  // bound, not yet listening
  // Once it listens, the socket appears in the table with this process's uid, so it counts as the
  // user's own.
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_TRUE(LoopbackListenerOwner(port, owner, error)) << error;
  EXPECT_EQ(owner, ListenerOwner::kThisUser);
  ::close(listener);
}

}  // namespace
}  // namespace quillorn::service
