/*
 * Checks the translation helpers end to end. Box text becomes a percent-encoded form body, which
 * is posted to an endpoint built from a host. A reply is parsed into display lines by its item,
 * sentence and copy markers. The `Translations` object keeps the reply and picks the path from
 * whatever box it is given when the lines are shown. Posting turns statuses other than 200 and
 * slow replies into failure text, and a `TryBegin`/`End` pair lets only one translation run at a
 * time. A local socket server that trickles its body exercises the overall deadline.
 */
#include "translate/translation.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/test_http_server.h"
#include "text/codepage.h"

namespace quillorn {
namespace {

// Wraps text in the item markers, so a case can build a reply the way the service lays it out;
// Sentence and Copy below do the same for the two fields.
std::string Item(std::string_view text) {
  return std::string(kItemLeft) + std::string(text) + std::string(kItemRight);
}
std::string Sentence(std::string_view text) {
  return std::string(kSentenceLeft) + std::string(text) + std::string(kSentenceRight);
}
std::string Copy(std::string_view text) {
  return std::string(kCopyLeft) + std::string(text) + std::string(kCopyRight);
}

// Box texts are in code page 936 and the body carries them as UTF-8, percent-encoded, with blanks
// cut from both ends. The `\xA1\xA1` case shows that trimming goes beyond ASCII spaces. A box of
// only spaces still sends `type=auto` with an empty `q`.
TEST(TranslationTest, RequestBodies) {
  const struct {
    const char* name;
    std::string box;
    std::string body;
  } cases[] = {
      {"two words", "Hello world", "q=Hello%20world&type=auto"},
      {"spaces at the ends are not sent", "  Hello \xA1\xA1", "q=Hello&type=auto"},
      {"an inner line break", "one\r\ntwo", "q=one%0D%0Atwo&type=auto"},
      {"only spaces", "   ", "q=&type=auto"},
      {"Chinese goes as UTF-8", Utf8ToGbk("中文"), "q=%E4%B8%AD%E6%96%87&type=auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranslationRequestBody(c.box), c.body);
  }
  EXPECT_EQ(TranslationEndpoint("127.0.0.1:8731"), "http://127.0.0.1:8731/api.php");
}

TEST(TranslationTest, LinesFollowTheSourceAndTheMarkers) {
  const std::string fields = Sentence("a \\u732b sentence") + "," + Copy("\\u732b");
  const struct {
    const char* name;
    std::string box;
    std::string reply;
    std::vector<std::string> lines;  // UTF-8
  } cases[] = {
      {"three items, nothing else",
       "cat",
       Item("\\u732b") + Item("\\u54aa") + Item("cat's") + fields,
       {"猫", "咪", "cat's"}},
      {"no item: sentence and copy", "The cat sat.", fields, {"a 猫 sentence", "猫"}},
      {"a missing field is an empty line", "The cat sat.", Sentence("only"), {"only", ""}},
      {"empty reply: two empty lines", "cat", "", {"", ""}},
      {"a blank item ends the list", "cat", Item("one") + Item("  ") + Item("three"), {"one"}},
      {"a blank first item: the fields instead",
       "cat",
       Item(" ") + Item("two") + fields,
       {"a 猫 sentence", "猫"}},
      {"Chinese source: the copy field only", Utf8ToGbk("猫"), Item("cat") + fields, {"猫"}},
      {"Chinese source, empty reply: one empty line", Utf8ToGbk("猫"), "", {""}},
      {"Greek letters take the English path", Utf8ToGbk("αβ"), Item("alpha"), {"alpha"}},
      {"a zero byte ends the reply",
       "cat",
       Item("one") + std::string(1, '\0') + Item("two"),
       {"one"}},
  };
  // Each case goes through both the code-page and the UTF-16 paths, and both must give the same
  // lines. For an English box that is the items until a blank one, or else the sentence and copy
  // fields. For a Chinese box it is only the copy field. A zero byte cuts the reply short.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextList items{"stale"};
    std::vector<std::string> got;
    for (const Text& line : TranslationLines(c.box, c.reply, items)) {
      // Lines come back as code page 936 text, so they are widened and then turned into UTF-8 to
      // compare with the table.
      got.push_back(Utf16ToUtf8(GbkToUtf16(line)));
    }
    EXPECT_EQ(got, c.lines);
    // The window's lines follow the same paths.
    std::vector<std::string> unicode;
    for (const std::u16string& line : TranslationLinesUtf16(c.box, c.reply, items)) {
      unicode.push_back(Utf16ToUtf8(line));
    }
    EXPECT_EQ(unicode, c.lines);
  }
}

TEST(TranslationTest, UnicodeLinesKeepEveryCharacterOfTheReply) {
  const struct {
    const char* name;
    std::string box;
    std::string reply;
    std::vector<std::string> lines;  // UTF-8
  } cases[] = {
      {"a word's phonetic, senses and stars",
       "rose",
       Item("rose /r\\u0259\\u028az/") + Item("n. \\u73ab\\u7470, \\u8537\\u8587") +
           Item("\\u02c8ro\\u028az \\ud83c\\udf39") +
           Item("\\u2605\\u2605\\u2605 \\u725b\\u6d253000"),
       {"rose /rəʊz/", "n. 玫瑰, 蔷薇", "ˈroʊz 🌹", "★★★ 牛津3000"}},
      {"a sentence and its copy field",
       "The rose rose.",
       Sentence("The rose(\\u73ab\\u7470) rose.") + "," + Copy("rise /ra\\u026az/ \\ud83d\\ude00"),
       {"The rose(玫瑰) rose.", "rise /raɪz/ 😀"}},
      {"a Chinese source: the copy field",
       Utf8ToGbk("玫瑰"),
       Item("x") + "," + Copy("rose /r\\u0259\\u028az/"),
       {"rose /rəʊz/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextList items;
    std::vector<std::string> got;
    for (const std::u16string& line : TranslationLinesUtf16(c.box, c.reply, items)) {
      got.push_back(Utf16ToUtf8(line));
    }
    EXPECT_EQ(got, c.lines);
  }
}

// The reply is fetched once. The box passed to `Lines` then decides the path: a Chinese box gets
// the copy field (`copy`), while `cat` gets the item (猫). One item is kept from the reply.
TEST(TranslationTest, TheBoxAtDisplayTimeDecidesThePath) {
  Translations translations;
  // Stands in for the network: it asserts the URL and body that `Request` builds from the host and
  // the box, and hands back a successful reply.
  const auto post = [](const std::string& url, const Text& body) {
    EXPECT_EQ(url, "http://example.test/api.php");
    EXPECT_EQ(body, "q=cat&type=auto");
    const std::string reply = Item("\\u732b") + Copy("copy");
    return TranslationReply{BytesFromText(reply), true, {}};
  };
  EXPECT_TRUE(translations.Request("example.test", "cat", post).ok);
  EXPECT_EQ(translations.Lines(Utf8ToGbk("猫")), std::vector<std::u16string>{u"copy"});
  EXPECT_EQ(translations.Lines("cat"), std::vector<std::u16string>{u"猫"});
  EXPECT_EQ(translations.ReplyItems().size(), 1u);
}

// Every status other than 200 makes `ok` false and gives failure text in code page 936. Known
// statuses add a meaning after `HTTP <code>`, and unknown ones get the bare code.
TEST(TranslationTest, AStatusOtherThan200IsAFailureThatSaysWhatItMeans) {
  testing::TestHttpServer server;
  const std::string answer = Item("\\u732b");
  const struct {
    int status;
    const char* failure;  // UTF-8; "" for success
  } cases[] = {
      {200, ""},
      {404, "HTTP 404，未找到翻译服务"},
      {413, "HTTP 413，文本太长（上限 1024 KB），请分段翻译"},
      {500, "HTTP 500，翻译服务内部出错"},
      {503, "HTTP 503，翻译服务暂时不可用"},
      {418, "HTTP 418"},
      {302, "HTTP 302"},  // a redirect without a target is no answer either
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Every reply carries an answer-shaped body: only the status may tell them apart.
    server.SetReply("/api.php", {.status = c.status, .body = answer});
    const TranslationReply reply = PostTranslationForm(TranslationEndpoint(server.HostAndPort()),
                                                       TranslationRequestBody("cat"));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.ok, c.status == 200);
    EXPECT_EQ(reply.failure, Utf8ToGbk(c.failure));
    // The body is only kept for a 200; for any other status it comes back empty even though the
    // server sent one.
    EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), c.status == 200 ? answer : "");
  }
}

// A server on 127.0.0.1 that answers every request with a body announced as 1,000 bytes and
// sent a byte a second: no stall limit ever runs out, and the reply never completes.
class TricklingServer {
 public:
  // Binding with a zero port lets the system choose a free loopback port, which `getsockname` then
  // reads back. If any step fails, `port_` stays 0.
  TricklingServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listener_, 4) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
    // The serving thread starts only after the port is known, so `HostAndPort` is ready as soon as
    // the constructor returns.
    thread_ = std::thread([this] { Serve(); });
  }
  // Order matters here. `stopping_` is set under the lock and waiters are woken, which ends the
  // byte loop. The listener is shut down to release an `accept` with no client. The thread is
  // joined before the listener is closed, so it never uses a closed descriptor.
  ~TricklingServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);  // ends a waiting accept
    thread_.join();
    ::close(listener_);
  }
  std::string HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  // Serves a single connection: it sends the head with a 1000-byte `Content-Length`, then one byte
  // per second until told to stop or a send fails.
  void Serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
    // `MSG_NOSIGNAL` makes a send to a peer that has gone away fail instead of raising `SIGPIPE`.
    bool sending = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
    std::unique_lock lock(mutex_);
    // `wait_for` with the predicate returns true once `stopping_` is set, which ends the loop.
    // After a full second with no stop, it returns false and one more byte goes out.
    while (sending &&
           !stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
      sending = ::send(connection, "x", 1, MSG_NOSIGNAL) == 1;
    }
    ::close(connection);
  }

  // Stays -1 if `socket` fails; `port_` stays 0 if any setup step fails.
  int listener_ = -1;
  int port_ = 0;
  // Guards `stopping_`, which the destructor sets and the serving thread reads through the
  // condition variable.
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

TEST(TranslationTest, AReplyTricklingInEndsAtTheDeadline) {
  // `kDeadline` is 30 seconds. The 2500 ms deadline below shows that fractions are written with
  // one decimal, as 2.5.
  EXPECT_EQ(DeadlineFailure(kDeadline), Utf8ToGbk("超时，30 秒内没有收到完整的回复"));
  TricklingServer server;
  // Shortened so the test is quick; the program's own deadline is kDeadline.
  const std::chrono::milliseconds deadline(2500);
  const TranslationReply reply = PostTranslationForm(
      TranslationEndpoint(server.HostAndPort()), TranslationRequestBody("cat"), nullptr, deadline);
  // Bytes keep coming well inside the stall limit, so only the overall deadline can end this
  // request, and the partial body is dropped.
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.failure, Utf8ToGbk("超时，2.5 秒内没有收到完整的回复"));
  EXPECT_TRUE(reply.body.empty());
}

// `TryBegin` succeeds only when no translation is under way and marks one as started. `End` clears
// it, so the next `TryBegin` succeeds again.
TEST(TranslationTest, ASecondTranslationIsRefusedWhileOneIsUnderWay) {
  Translations translations;
  EXPECT_TRUE(translations.TryBegin());
  EXPECT_TRUE(translations.UnderWay());
  EXPECT_FALSE(translations.TryBegin());
  translations.End();
  EXPECT_FALSE(translations.UnderWay());
  EXPECT_TRUE(translations.TryBegin());
}

}  // namespace
}  // namespace quillorn
