/*
 * Tests LocalService, which makes sure a dictionary service answers on a loopback port, along with
 * FindDictionaryIndex, which picks the index file. EnsureAnswering starts its own server only when
 * nothing answers on the port, leaves an answering service alone, and reports why when the index
 * cannot be read. Serving tells whether this object is the one answering, and the port goes quiet
 * again once that object is destroyed. When another user's listener holds the port, the service
 * serves on another loopback port and reports that address instead.
 */
#include "service/local_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/listener_owner.h"
#include "tests/support/free_port.h"
#include "tests/support/temp_folder.h"
#include "translate/translation.h"

namespace quillorn::service {
namespace {

using namespace std::chrono_literals;

// Returns the body only for a 200 reply and an empty string otherwise, so a later find fails the
// expectation instead of the test touching a missing result.
std::string Post(int port, const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  const auto result = client.Post("/api.php", body, "application/x-www-form-urlencoded");
  return result && result->status == 200 ? result->body : std::string();
}

TEST(LocalServiceTest, StartsWhereNothingAnswersAndEndsWithItsOwner) {
  const int port = testing::FreePort();
  // The port must be silent first; otherwise EnsureAnswering could succeed because some other
  // service answers, and Serving would be false.
  ASSERT_FALSE(Answers("127.0.0.1", port, 200ms));
  {
    // Scoped so the destructor runs before the last check that the port is silent again.
    LocalService local("127.0.0.1", port, QUILLORN_DICTIONARY_INDEX);
    std::string error, address;
    ASSERT_TRUE(local.EnsureAnswering(error, &address)) << error;
    EXPECT_TRUE(local.Serving());
    EXPECT_EQ(address, "127.0.0.1:" + std::to_string(port));
    EXPECT_NE(Post(port, "q=book&type=auto").find("\\u4e66"), std::string::npos);  // 书
    EXPECT_TRUE(local.EnsureAnswering(error));  // already serving: nothing new
  }
  EXPECT_FALSE(Answers("127.0.0.1", port, 200ms));
}

// A unique_ptr lets the first service end partway through the test.
TEST(LocalServiceTest, LeavesAServiceThatAnswersAndTakesOverWhenItEnds) {
  const int port = testing::FreePort();
  auto first = std::make_unique<LocalService>("localhost", port, QUILLORN_DICTIONARY_INDEX);
  LocalService second("127.0.0.1", port, QUILLORN_DICTIONARY_INDEX);
  std::string error;
  ASSERT_TRUE(first->EnsureAnswering(error)) << error;
  ASSERT_TRUE(second.EnsureAnswering(error)) << error;
  // Both objects use the same port, and the one reached through "localhost" already answers there,
  // so the second starts nothing of its own.
  EXPECT_FALSE(second.Serving());  // the first one answers
  first.reset();
  // With the first service gone the port is silent, so a new call starts the second object's own
  // server.
  ASSERT_TRUE(second.EnsureAnswering(error)) << error;
  EXPECT_TRUE(second.Serving());
  EXPECT_NE(Post(port, "q=cat&type=auto").find("\\u732b"), std::string::npos);  // 猫
}

TEST(LocalServiceTest, SaysWhyWhenTheIndexCannotBeRead) {
  const int port = testing::FreePort();
  testing::TempFolder folder;
  const std::string notAnIndex = folder.Path() + "/not-an-index";
  // The file exists and has content but is not an index, which is a different failure from a
  // missing path.
  std::ofstream(notAnIndex) << "hello\n";
  for (const std::string& path : {folder.Path() + "/missing.idx", notAnIndex}) {
    SCOPED_TRACE(path);
    LocalService local("127.0.0.1", port, path);
    std::string error;
    EXPECT_FALSE(local.EnsureAnswering(error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(local.Serving());
    // A failed start leaves nothing listening.
    EXPECT_FALSE(Answers("127.0.0.1", port, 200ms));
  }
}

TEST(FindDictionaryIndexTest, PrefersTheEnvironmentThenBesideTheProgramThenItsShareFolder) {
  testing::TempFolder folder;
  const std::filesystem::path root(folder.Path());
  const std::filesystem::path bin = root / "bin";
  const std::filesystem::path shared = root / "share" / "quillorn" / "dictionary.idx";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(shared.parent_path());
  // Cleared so that a value set in the shell running the tests cannot win.
  unsetenv("QUILLORN_DICTIONARY_INDEX");

  // Nothing in the folders: the index the build made.
  EXPECT_EQ(FindDictionaryIndex(bin.string()), QUILLORN_DICTIONARY_INDEX);
  // An empty program folder falls back to the index the build made.
  EXPECT_EQ(FindDictionaryIndex(""), QUILLORN_DICTIONARY_INDEX);
  std::ofstream(shared) << "x";
  // The share folder lies beside bin, under the same root.
  EXPECT_EQ(FindDictionaryIndex(bin.string()), shared.string());
  std::ofstream(bin / "dictionary.idx") << "x";
  // A file beside the program beats the share folder.
  EXPECT_EQ(FindDictionaryIndex(bin.string()), (bin / "dictionary.idx").string());
  setenv("QUILLORN_DICTIONARY_INDEX", "/somewhere/else.idx", 1);
  // The environment beats both files, even though its path does not exist.
  EXPECT_EQ(FindDictionaryIndex(bin.string()), "/somewhere/else.idx");
  // Unset again so later tests are not affected by this value.
  unsetenv("QUILLORN_DICTIONARY_INDEX");
}

// A listener of another user on the service's port (root can play that user): it is never sent
// a text, not even connected to, and the program serves its own service on another port.
TEST(LocalServiceTest, AStrangersListenerGetsNothingAndTheOwnServiceAnswersElsewhere) {
  // Changing to another uid needs root.
  if (::getuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  constexpr uid_t kNobody = 65534;
  const int port = testing::FreePort();
  // ready carries one byte from child to parent once the child listens; closing done's write end
  // tells the child to finish.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The stranger: listens on the port and counts the connections it gets until told to end;
    // its exit status says whether it got any. Only calls safe after fork.
    ::close(ready[0]);
    ::close(done[1]);
    // setgid must come before setuid, since a process that has dropped root can no longer change
    // its group; each exit code marks which step failed.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 16) != 0) {
      ::_exit(4);
    }
    // Sent only after bind and listen succeed, so the parent never probes a port that nobody holds
    // yet.
    if (::write(ready[1], "r", 1) != 1) ::_exit(5);
    int connections = 0;
    for (;;) {
      pollfd waiting[2] = {{listener, POLLIN, 0}, {done[0], POLLIN, 0}};
      if (::poll(waiting, 2, -1) < 0) ::_exit(6);
      // Pending connections are accepted and counted before the end signal is checked, so a
      // connection that comes just before the end still counts.
      if (waiting[0].revents & POLLIN) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0) {
          ++connections;
          ::close(connection);
        }
        continue;
      }
      // Closing the parent's write end makes done[0] report end-of-file or hang-up.
      if (waiting[1].revents != 0) break;
    }
    ::_exit(connections == 0 ? 0 : 1);
  }
  ::close(ready[1]);
  ::close(done[0]);
  pollfd started{ready[0], POLLIN, 0};
  char byte = 0;
  // If the child exited before writing, its write end closes, and the read returns 0, failing with
  // the message.
  ASSERT_EQ(::poll(&started, 1, 10000), 1);
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the stranger could not listen";
  ListenerOwner owner = ListenerOwner::kNobody;
  std::string error, address;
  // Confirms the stranger really is seen as another user's listener before testing how the service
  // reacts.
  ASSERT_TRUE(LoopbackListenerOwner(port, owner, error)) << error;
  EXPECT_EQ(owner, ListenerOwner::kOtherUser);

  {
    LocalService local("127.0.0.1", port, QUILLORN_DICTIONARY_INDEX);
    ASSERT_TRUE(local.EnsureAnswering(error, &address)) << error;
    EXPECT_TRUE(local.Serving());
    // The service must move to a different loopback port instead of sharing one with the stranger.
    EXPECT_NE(address, "127.0.0.1:" + std::to_string(port));
    EXPECT_TRUE(address.starts_with("127.0.0.1:"));
    // Goes through the same request path the program uses, with the address the service reported.
    const TranslationReply reply =
        PostTranslationForm(TranslationEndpoint(address), TranslationRequestBody("cat"));
    ASSERT_TRUE(reply.ok) << reply.failure;
    EXPECT_NE(std::string(reply.body.begin(), reply.body.end()).find("\\u732b"),
              std::string::npos);  // 猫
    // Asked again, the same service answers.
    std::string again;
    ASSERT_TRUE(local.EnsureAnswering(error, &again)) << error;
    // A second call finds this service answering and reports the same address.
    EXPECT_EQ(again, address);
  }
  ::close(done[1]);
  int status = 0;
  // Waited for only after the service has ended, so any connection the service made to the
  // stranger has already been counted.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger's listener was connected to";
  ::close(ready[0]);
}

}  // namespace
}  // namespace quillorn::service
