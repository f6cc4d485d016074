#include "service/listener_owner.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillorn::service {
namespace {

// The st column gives the TCP state in hex, and 0A is LISTEN; it is compared as text, so no number
// is parsed.
constexpr std::string_view kListenState = "0A";

// The next field of `line` separated by spaces, taken off its front; "" at its end.
std::string_view NextField(std::string_view& line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    line = {};
    return {};
  }
  line.remove_prefix(start);
  // find gives npos when no space follows, and min turns that into the size, so the last field
  // runs to the end of the line.
  const std::size_t end = std::min(line.find(' '), line.size());
  const std::string_view field = line.substr(0, end);
  line.remove_prefix(end);
  return field;
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& number, int base) {
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  // from_chars alone accepts a prefix ("12x" gives 12), so the end must reach the whole text; an
  // empty field fails too.
  return failure == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "0100007F:221B" (IPv4, 8 digits) or 32 digits (IPv6) and a port: each group of 8 digits is
// one 32-bit word as the machine holds it, its bytes already in network order in memory.
bool ParseAddress(std::string_view field, std::string& address, int& port) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view hex = field.substr(0, colon);
  unsigned portNumber = 0;
  // The port is hex: "221B" is 8731.
  if (!ParseNumber(field.substr(colon + 1), portNumber, 16) || portNumber > 65535) return false;
  if (hex.size() != 8 && hex.size() != 32) return false;
  std::array<unsigned char, 16> bytes{};
  for (std::size_t word = 0; word < hex.size() / 8; ++word) {
    std::uint32_t value = 0;
    if (!ParseNumber(hex.substr(word * 8, 8), value, 16)) return false;
    // The parsed value is copied in the host's byte order, the order the kernel wrote it from: on
    // a little-endian machine "0100007F" gives 0x0100007F, stored as bytes 7F 00 00 01, which is
    // 127.0.0.1.
    std::memcpy(bytes.data() + word * 4, &value, 4);
  }
  // INET6_ADDRSTRLEN fits the longest IPv6 text and its zero, so an IPv4 text fits too.
  char text[INET6_ADDRSTRLEN] = {};
  if (::inet_ntop(hex.size() == 8 ? AF_INET : AF_INET6, bytes.data(), text, sizeof(text)) ==
      nullptr) {
    return false;
  }
  address = text;
  port = static_cast<int>(portNumber);
  return true;
}

bool ReadFile(const char* path, std::string& text) {
  std::ifstream file(path);
  if (!file) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  text = contents.str();
  return true;
}

}  // namespace

std::vector<ListeningSocket> ListeningSockets(std::string_view procNetTcp) {
  std::vector<ListeningSocket> listeners;
  while (!procNetTcp.empty()) {
    const std::size_t end = std::min(procNetTcp.find('\n'), procNetTcp.size());
    std::string_view line = procNetTcp.substr(0, end);
    // The min keeps this within bounds when the last line has no newline.
    procNetTcp.remove_prefix(std::min(end + 1, procNetTcp.size()));
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    const std::string_view slot = NextField(line);
    const std::string_view local = NextField(line);
    NextField(line);  // the remote address
    const std::string_view state = NextField(line);
    NextField(line);  // the queues
    NextField(line);  // the timer
    NextField(line);  // retransmits
    const std::string_view uid = NextField(line);
    // The heading's first field is "sl", which has no ':', so the heading is skipped here; data
    // rows start as "0:".
    if (!slot.ends_with(':') || state != kListenState) continue;
    ListeningSocket listener;
    if (!ParseAddress(local, listener.address, listener.port) ||
        !ParseNumber(uid, listener.owner, 10)) {
      continue;
    }
    listeners.push_back(std::move(listener));
  }
  return listeners;
}

ListenerOwner OwnerOfLoopbackListeners(const std::vector<ListeningSocket>& listeners, int port,
                                       uid_t user) {
  static constexpr std::string_view kReachable[] = {
      "127.0.0.1", "0.0.0.0", "::", "::1", "::ffff:127.0.0.1", "::ffff:0.0.0.0"};
  ListenerOwner owner = ListenerOwner::kNobody;
  for (const ListeningSocket& listener : listeners) {
    if (listener.port != port || std::find(std::begin(kReachable), std::end(kReachable),
                                           listener.address) == std::end(kReachable)) {
      continue;
    }
    // The first listener of another user decides the result, however many of the user's own come
    // before it. kThisUser comes back only when at least one listener matched and every match was
    // the user's.
    if (listener.owner != user) return ListenerOwner::kOtherUser;
    owner = ListenerOwner::kThisUser;
  }
  return owner;
}

bool LoopbackListenerOwner(int port, ListenerOwner& owner, std::string& error) {
  std::string tcp, tcp6;
  if (!ReadFile("/proc/net/tcp", tcp)) {
    error = "cannot read /proc/net/tcp: " + std::string(std::strerror(errno));
    return false;
  }
  // The result is ignored: an unreadable tcp6 table leaves the text empty, which gives no
  // listeners.
  ReadFile("/proc/net/tcp6", tcp6);
  std::vector<ListeningSocket> listeners = ListeningSockets(tcp);
  for (ListeningSocket& listener : ListeningSockets(tcp6)) listeners.push_back(std::move(listener));
  owner = OwnerOfLoopbackListeners(listeners, port, ::getuid());
  return true;
}

}  // namespace quillorn::service
