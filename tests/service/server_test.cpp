/*
 * Tests DictionaryServer over loopback: parsing of listen addresses, replies to the program's own
 * requests, size limits on request heads and bodies, serving several clients at once, closing
 * quiet connections, and starting, stopping and running. ServerTest gives each test a server with
 * the small dictionary on a port the system picks. RawConnection speaks plain TCP for requests an
 * HTTP client would not send, such as oversized heads, bodies that are never sent and bytes that
 * trickle in. Its Status reads only as far as the status line, so a test need not wait for the
 * server to close.
 */
#include "service/server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/reply.h"
#include "tests/service/small_dictionary.h"
#include "tests/support/free_port.h"
#include "tests/support/wait_until.h"
#include "text/codepage.h"
#include "translate/translation.h"

namespace quillorn::service {
namespace {

using namespace std::chrono_literals;
using testing::SmallDictionary;

// A plain TCP connection to the server, for requests no HTTP client would make.
class RawConnection {
 public:
  // A failed socket or connect leaves fd_ at -1; Connected reports this, and Send and reading are
  // not meant to be used then.
  explicit RawConnection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~RawConnection() {
    if (fd_ >= 0) close(fd_);
  }
  // Not copyable, so the descriptor is closed exactly once.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }

  // False when the server has stopped reading (it answered early and closed).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // With MSG_NOSIGNAL, writing to a peer that has closed returns an error instead of raising
      // SIGPIPE and ending the test process.
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      // Partial sends loop over what is left; 0 or -1 ends the send with false.
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  // What arrives until the server closes the connection or `timeout` passes; `closed` tells
  // which.
  std::string ReadUntilClosed(std::chrono::milliseconds timeout, bool& closed) {
    // One fixed deadline: each poll waits only for the time left, so the whole read never exceeds
    // `timeout`.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    closed = false;
    while (!closed) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd waiting{fd_, POLLIN, 0};
      // A poll that times out or is interrupted loops back to recheck the deadline.
      if (poll(&waiting, 1, static_cast<int>(left.count())) != 1) continue;
      char buffer[65536];
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      // recv returns 0 on an orderly close; an error such as a reset is also treated as closed.
      if (got <= 0) {
        closed = true;
      } else {
        received.append(buffer, static_cast<std::size_t>(got));
      }
    }
    return received;
  }

  // The status of the first reply, 0 when none came within `timeout`.
  int Status(std::chrono::milliseconds timeout) {
    bool closed = false;
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reads in 10 ms slices and stops as soon as the status line's CRLF has arrived, so it does
    // not wait for the connection to close.
    while (received.find("\r\n") == std::string::npos && !closed &&
           std::chrono::steady_clock::now() < deadline) {
      received += ReadUntilClosed(10ms, closed);
    }
    // For "HTTP/1.1 413 Payload Too Large", bytes 9 to 11 are "413", so at least 12 bytes are
    // needed.
    if (received.rfind("HTTP/1.1 ", 0) != 0 || received.size() < 12) return 0;
    return std::stoi(received.substr(9, 3));
  }

 private:
  int fd_ = -1;
};

// Only the head; `extra` holds whole header lines placed before Content-Length. PostHead(6)
// followed by "q=book" is a complete request, because "q=book" is 6 bytes.
std::string PostHead(std::size_t length, std::string_view extra = {}) {
  return "POST /api.php HTTP/1.1\r\nHost: x\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\n" +
         std::string(extra) + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

TEST(ListenAddressTest, Parses) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    int port;
  };
  // A bracketed IPv6 host loses its brackets; a missing colon, an empty host or port, a non-digit
  // port or a port above 65535 is refused.
  const Case cases[] = {
      {"127.0.0.1:8731", true, "127.0.0.1", 8731},
      {"localhost:0", true, "localhost", 0},
      {"[::1]:9000", true, "::1", 9000},
      {"127.0.0.1", false, "", 0},
      {":8731", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:80x", false, "", 0},
      {"host:", false, "", 0},
  };
  for (const Case& c : cases) {
    std::string host;
    // Starts at -1 so an accepted address shows that the port was really written.
    int port = -1;
    EXPECT_EQ(ParseListenAddress(c.address, host, port), c.ok) << c.address;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.address;
      EXPECT_EQ(port, c.port) << c.address;
    }
  }
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Port 0 lets the system choose a free port, and Port() reports the one actually bound.
    ASSERT_TRUE(server_.Start("127.0.0.1", 0, error)) << error;
    ASSERT_GT(server_.Port(), 0);
  }

  httplib::Result Post(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", server_.Port());
    client.set_read_timeout(10, 0);
    return client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
  }

  // Declared before server_, which keeps a reference to it: members are built in declaration order
  // and destroyed in reverse, so the dictionary outlives the server.
  Dictionary dictionary_ = SmallDictionary();
  DictionaryServer server_{dictionary_};
};

TEST_F(ServerTest, AnswersTheProgramsRequest) {
  const std::string host = "127.0.0.1:" + std::to_string(server_.Port());
  const TranslationReply reply =
      PostTranslationForm(TranslationEndpoint(host), TranslationRequestBody("books"));
  ASSERT_TRUE(reply.ok) << reply.failure;
  const std::string body(reply.body.begin(), reply.body.end());
  TextList items;
  std::vector<Text> entry;
  for (const char* line : {"books", "n. 书, 书籍", "v. 预订", "n. 书评",
                           "book 的第三人称单数和复数", "★★★★★ 牛津3000 中考 高考"}) {
    entry.push_back(Utf8ToGbk(line));
  }
  EXPECT_EQ(TranslationLines("books", body, items), entry);

  const TranslationReply chinese =
      PostTranslationForm(TranslationEndpoint(host), TranslationRequestBody(Utf8ToGbk("我猫")));
  ASSERT_TRUE(chinese.ok) << chinese.failure;
  EXPECT_EQ(TranslationLines(Utf8ToGbk("我猫"),
                             std::string(chinese.body.begin(), chinese.body.end()), items),
            std::vector<Text>{"I cat"});
}

TEST_F(ServerTest, AnswersUnknownWordsWithAnEmptyReply) {
  // A missing q, an empty body and bytes that are not valid text all get a 200 reply carrying an
  // empty answer, not an error.
  for (const char* body : {"q=zorblax&type=auto", "type=auto", "", "q=%FF%FE&type=auto"}) {
    const auto result = Post("/api.php", body);
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->status, 200) << body;
    EXPECT_EQ(result->body, ReplyText(Answer{})) << body;
  }
}

TEST_F(ServerTest, RefusesLargeBodiesAndOtherPaths) {
  // "q=" plus kMaxRequestBody-1 bytes is one byte over the limit, so it gets 413; the next request
  // is exactly kMaxRequestBody and is accepted, so the limit is inclusive.
  const auto large = Post("/api.php", "q=" + std::string(kMaxRequestBody - 1, 'a'));
  ASSERT_TRUE(large);
  EXPECT_EQ(large->status, 413);
  const auto justFits = Post("/api.php", "q=" + std::string(kMaxRequestBody - 2, 'a'));
  ASSERT_TRUE(justFits);
  EXPECT_EQ(justFits->status, 200);
  const auto other = Post("/other.php", "q=book");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
}

TEST_F(ServerTest, ServesClientsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  const std::string expected = ReplyFor(dictionary_, "cat");
  // 4 threads of 25 requests each expect 100 good replies; each thread has its own client, and the
  // count is atomic.
  for (int c = 0; c < 4; ++c) {
    clients.emplace_back([&] {
      httplib::Client client("127.0.0.1", server_.Port());
      client.set_read_timeout(10, 0);
      for (int i = 0; i < 25; ++i) {
        const auto result =
            client.Post("/api.php", "q=cat&type=auto", "application/x-www-form-urlencoded");
        if (result && result->status == 200 && result->body == expected) ++good;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(good.load(), 100);
}

// Whatever a request's head holds, the server reads it into a fixed buffer: past that the
// request is refused, not stored.
TEST_F(ServerTest, RefusesRequestHeadsTooLargeForItsBuffer) {
  std::string manyLines;
  // 100,000 lines of about 14 to 17 bytes each, about 1.6 MB in all.
  for (int i = 0; i < 100000; ++i) manyLines += "X-Line: " + std::to_string(i) + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  const Case cases[] = {
      {"a small head", PostHead(6) + "q=book", 200},
      {"one header line of 40 KB", PostHead(6, "X-Long: " + std::string(40000, 'a') + "\r\n"), 431},
      {"100,000 short header lines (1.6 MB)", PostHead(6, manyLines), 431},
      {"a request line of 40 KB",
       "POST /api.php?" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_.Port());
    ASSERT_TRUE(connection.Connected());
    // The return value is ignored because the server may close while the head is still being sent.
    connection.Send(c.request);  // may stop short: the server answers before the end
    EXPECT_EQ(connection.Status(10s), c.status);
  }
}

TEST_F(ServerTest, ReadsBodiesUpToOneMegabyte) {
  struct Case {
    const char* name;
    std::size_t length;  // what the head announces
    std::string extra;   // more header lines
    bool sendBody;
    int status;
  };
  constexpr std::size_t kMegabyte = 1024 * 1024;
  // Exactly 1 MB is accepted, one byte more is refused, and a head that announces too much is
  // refused from the head alone, without any body; with Expect: 100-continue that refusal must
  // replace the go-ahead.
  const Case cases[] = {
      {"exactly 1 MB", kMegabyte, "", true, 200},
      {"one byte more", kMegabyte + 1, "", true, 413},
      {"2 MB after 100-continue is asked for", 2 * kMegabyte, "Expect: 100-continue\r\n", false,
       413},
      {"20 MB announced", 20 * kMegabyte, "", false, 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_.Port());
    ASSERT_TRUE(connection.Connected());
    ASSERT_TRUE(connection.Send(PostHead(c.length, c.extra)));
    if (c.sendBody) {
      // "q=" plus length-2 letters makes the body exactly the announced length.
      ASSERT_TRUE(connection.Send("q=" + std::string(c.length - 2, 'a')));
    }
    EXPECT_EQ(connection.Status(20s), c.status);
  }
}

TEST_F(ServerTest, ClosesConnectionsThatGoQuiet) {
  // One connection that sends nothing and one that sends a single request: both must be closed by
  // the server, not kept open.
  RawConnection unused(server_.Port());
  RawConnection kept(server_.Port());
  ASSERT_TRUE(unused.Connected());
  ASSERT_TRUE(kept.Connected());
  ASSERT_TRUE(kept.Send(PostHead(6) + "q=book"));
  const auto start = std::chrono::steady_clock::now();
  bool closed = false;
  const std::string reply = kept.ReadUntilClosed(15s, closed);
  EXPECT_TRUE(closed);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u);
  // The reply must be followed by a close well before the 15 s the read allows.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  unused.ReadUntilClosed(15s, closed);
  EXPECT_TRUE(closed);
}

// Connections that send nothing, or a byte now and then, hold no thread of the server's.
TEST_F(ServerTest, AnswersANewClientWhileManyConnectionsIdleOrTrickle) {
  // 500 connections that never send anything stay open for the whole test.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 500; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server_.Port()));
    ASSERT_TRUE(idle.back()->Connected()) << i;
  }
  std::atomic<bool> done{false};
  std::atomic<int> begun{0};
  std::vector<std::thread> tricklers;
  for (int i = 0; i < 8; ++i) {
    // A byte of the head every half second.
    tricklers.emplace_back([this, &done, &begun] {
      RawConnection connection(server_.Port());
      const std::string head = PostHead(6);
      for (std::size_t at = 0; at < head.size() && !done; ++at) {
        if (!connection.Send(head.substr(at, 1))) break;
        // Counted once its first byte has gone out, so the new client's request is made while all
        // eight are mid-head.
        if (at == 0) ++begun;
        for (int wait = 0; wait < 50 && !done; ++wait) std::this_thread::sleep_for(10ms);
      }
    });
  }
  // Waits until all 8 tricklers have begun sending, so the new client's request overlaps their
  // partial heads.
  ASSERT_TRUE(testing::WaitUntil([&] { return begun == 8; }));

  httplib::Client client("127.0.0.1", server_.Port());
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(10, 0);
  const auto result =
      client.Post("/api.php", "q=cat&type=auto", "application/x-www-form-urlencoded");
  // Set only after the new client's request has returned, so the tricklers keep sending throughout
  // it.
  done = true;
  for (std::thread& trickler : tricklers) trickler.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  EXPECT_EQ(result->body, ReplyFor(dictionary_, "cat"));
}

TEST(ServerLifetimeTest, StopsAndFreesItsPort) {
  const Dictionary dictionary = SmallDictionary();
  std::string error;
  int port = 0;
  {
    DictionaryServer server(dictionary);
    ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
    port = server.Port();
    server.Stop();
    // A second Stop must be harmless, since the destructor may also stop the server.
    server.Stop();  // a second stop does nothing
  }
  // The port can be taken again at once, and a taken port is refused.
  DictionaryServer again(dictionary);
  // The stopped server's port must be free at once for a new server.
  ASSERT_TRUE(again.Start("127.0.0.1", port, error)) << error;
  DictionaryServer clash(dictionary);
  // While `again` holds the port, another Start on it fails and gives a reason.
  EXPECT_FALSE(clash.Start("127.0.0.1", port, error));
  EXPECT_FALSE(error.empty());
}

TEST(ServerLifetimeTest, RunServesUntilStoppedFromAnotherThread) {
  const Dictionary dictionary = SmallDictionary();
  const int port = testing::FreePort();
  DictionaryServer server(dictionary);
  std::atomic<bool> ran{false};
  // Run blocks in its own thread until Stop is called, and its result is checked after the join.
  std::thread serving([&] {
    std::string error;
    ran = server.Run("127.0.0.1", port, error);
  });
  httplib::Client client("127.0.0.1", port);
  // Retries until the server answers, since Run binds the port in the other thread at some unknown
  // moment.
  ASSERT_TRUE(testing::WaitUntil([&] {
    const auto result = client.Post("/api.php", "q=cat", "application/x-www-form-urlencoded");
    return result && result->status == 200;
  }));
  server.Stop();
  serving.join();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quillorn::service
