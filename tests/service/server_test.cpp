#include "service/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service/reply.h"
#include "tests/service/small_dictionary.h"
#include "text/codepage.h"
#include "translate/translation.h"

namespace quillorn::service {
namespace {

using testing::SmallDictionary;

TEST(ListenAddressTest, Parses) {
  struct Case {
    const char* address;
    bool ok;
    const char* host;
    int port;
  };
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
    ASSERT_TRUE(server_.Start("127.0.0.1", 0, error)) << error;
    ASSERT_GT(server_.Port(), 0);
  }

  httplib::Result Post(const std::string& path, const std::string& body) {
    httplib::Client client("127.0.0.1", server_.Port());
    client.set_read_timeout(10, 0);
    return client.Post(path.c_str(), body, "application/x-www-form-urlencoded");
  }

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
  for (const char* body : {"q=zorblax&type=auto", "type=auto", "", "q=%FF%FE&type=auto"}) {
    const auto result = Post("/api.php", body);
    ASSERT_TRUE(result) << body;
    EXPECT_EQ(result->status, 200) << body;
    EXPECT_EQ(result->body, ReplyText(Answer{})) << body;
  }
}

TEST_F(ServerTest, RefusesLargeBodiesAndOtherPaths) {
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

TEST(ServerLifetimeTest, StopsAndFreesItsPort) {
  const Dictionary dictionary = SmallDictionary();
  std::string error;
  int port = 0;
  {
    DictionaryServer server(dictionary);
    ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;
    port = server.Port();
    server.Stop();
    server.Stop();  // a second stop does nothing
  }
  // The port can be taken again at once, and a taken port is refused.
  DictionaryServer again(dictionary);
  ASSERT_TRUE(again.Start("127.0.0.1", port, error)) << error;
  DictionaryServer clash(dictionary);
  EXPECT_FALSE(clash.Start("127.0.0.1", port, error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace quillorn::service
