#include "service/local_service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/free_port.h"
#include "tests/support/temp_folder.h"

namespace quillorn::service {
namespace {

using namespace std::chrono_literals;

std::string Post(int port, const std::string& body) {
  httplib::Client client("127.0.0.1", port);
  const auto result = client.Post("/api.php", body, "application/x-www-form-urlencoded");
  return result && result->status == 200 ? result->body : std::string();
}

TEST(LocalServiceTest, StartsWhereNothingAnswersAndEndsWithItsOwner) {
  const int port = testing::FreePort();
  ASSERT_FALSE(Answers("127.0.0.1", port, 200ms));
  {
    LocalService local("127.0.0.1", port, QUILLORN_DICTIONARY_INDEX);
    std::string error;
    ASSERT_TRUE(local.EnsureAnswering(error)) << error;
    EXPECT_TRUE(local.Serving());
    EXPECT_NE(Post(port, "q=book&type=auto").find("\\u4e66"), std::string::npos);  // 书
    EXPECT_TRUE(local.EnsureAnswering(error));  // already serving: nothing new
  }
  EXPECT_FALSE(Answers("127.0.0.1", port, 200ms));
}

TEST(LocalServiceTest, LeavesAServiceThatAnswersAndTakesOverWhenItEnds) {
  const int port = testing::FreePort();
  auto first = std::make_unique<LocalService>("localhost", port, QUILLORN_DICTIONARY_INDEX);
  LocalService second("127.0.0.1", port, QUILLORN_DICTIONARY_INDEX);
  std::string error;
  ASSERT_TRUE(first->EnsureAnswering(error)) << error;
  ASSERT_TRUE(second.EnsureAnswering(error)) << error;
  EXPECT_FALSE(second.Serving());  // the first one answers
  first.reset();
  ASSERT_TRUE(second.EnsureAnswering(error)) << error;
  EXPECT_TRUE(second.Serving());
  EXPECT_NE(Post(port, "q=cat&type=auto").find("\\u732b"), std::string::npos);  // 猫
}

TEST(LocalServiceTest, SaysWhyWhenTheIndexCannotBeRead) {
  const int port = testing::FreePort();
  testing::TempFolder folder;
  const std::string notAnIndex = folder.Path() + "/not-an-index";
  std::ofstream(notAnIndex) << "hello\n";
  for (const std::string& path : {folder.Path() + "/missing.idx", notAnIndex}) {
    SCOPED_TRACE(path);
    LocalService local("127.0.0.1", port, path);
    std::string error;
    EXPECT_FALSE(local.EnsureAnswering(error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(local.Serving());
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
  unsetenv("QUILLORN_DICTIONARY_INDEX");

  // Nothing in the folders: the index the build made.
  EXPECT_EQ(FindDictionaryIndex(bin.string()), QUILLORN_DICTIONARY_INDEX);
  EXPECT_EQ(FindDictionaryIndex(""), QUILLORN_DICTIONARY_INDEX);
  std::ofstream(shared) << "x";
  EXPECT_EQ(FindDictionaryIndex(bin.string()), shared.string());
  std::ofstream(bin / "dictionary.idx") << "x";
  EXPECT_EQ(FindDictionaryIndex(bin.string()), (bin / "dictionary.idx").string());
  setenv("QUILLORN_DICTIONARY_INDEX", "/somewhere/else.idx", 1);
  EXPECT_EQ(FindDictionaryIndex(bin.string()), "/somewhere/else.idx");
  unsetenv("QUILLORN_DICTIONARY_INDEX");
}

}  // namespace
}  // namespace quillorn::service
