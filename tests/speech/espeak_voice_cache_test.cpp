#include "speech/platform/espeak_voice_cache.h"

#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "speech/platform/espeak_engine.h"

namespace quillorn {

bool operator==(const EngineVoice& a, const EngineVoice& b) {
  return a.name == b.name && a.identifier == b.identifier && a.language == b.language &&
         a.gender == b.gender && a.age == b.age;
}

namespace {

namespace fs = std::filesystem;

class VoiceCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillorn-voice-cache-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  static void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  fs::path folder_;
};

const std::vector<EngineVoice> kVoices = {
    {"English (Great Britain)", "gmw/en", "en-gb", 1, 0},
    {"English (America)", "gmw/en-US", "en-us", 2, 30},
    {"Chinese (Mandarin, latin as English)", "sit/cmn", "cmn", 0, 0},
};

// The engine keeps the list it made, and that kept list is espeak-ng's own list in the
// engine's order. This test starts the process's engine, so its cache must go to a new folder
// before anything else in this program starts it.
TEST_F(VoiceCacheTest, EngineKeepsTheListEspeakGives) {
  ASSERT_EQ(setenv("XDG_CACHE_HOME", folder_.c_str(), 1), 0);
  EspeakEngine* engine = EspeakEngine::Instance();
  ASSERT_NE(engine, nullptr);
  const std::string path = VoiceCachePath();
  EXPECT_EQ(path, (folder_ / "quillorn" / "espeak-voices").string());
  ASSERT_TRUE(fs::exists(path)) << "the engine kept no voice list";

  const char* data = nullptr;
  espeak_Info(&data);
  EXPECT_EQ(CachedDataFolder(path), data);
  std::vector<EngineVoice> kept;
  ASSERT_TRUE(ReadVoiceCache(path, EspeakEngine::VoiceListStamp(data), kept));
  const std::vector<EngineVoice> fresh = EspeakEngine::ListInstalledVoices();
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(kept, fresh);
  EXPECT_EQ(engine->Voices(), fresh);
  EXPECT_EQ(fresh.front().identifier, "gmw/en");
}

TEST_F(VoiceCacheTest, ReadsBackWhatItWrote) {
  const std::string path = (folder_ / "made" / "here" / "voices").string();
  ASSERT_TRUE(WriteVoiceCache(path, "0123456789abcdef", kVoices, "/data/espeak-ng-data"));
  std::vector<EngineVoice> read;
  ASSERT_TRUE(ReadVoiceCache(path, "0123456789abcdef", read));
  EXPECT_EQ(read, kVoices);
  EXPECT_EQ(CachedDataFolder(path), "/data/espeak-ng-data");
  // Written again, the file is replaced, not added to.
  ASSERT_TRUE(WriteVoiceCache(path, "0123456789abcdef", {kVoices[1]}));
  ASSERT_TRUE(ReadVoiceCache(path, "0123456789abcdef", read));
  EXPECT_EQ(read, std::vector<EngineVoice>{kVoices[1]});
}

TEST_F(VoiceCacheTest, RefusesFilesItDidNotWriteUnderThatStamp) {
  const std::string good =
      "quillorn espeak-ng voices 2\n/data\nstamp\n2\n"
      "A\tx/a\ta\t1\t0\nB\tx/b\tb\t2\t40\n";
  struct Case {
    const char* name;
    std::string text;
    std::string stamp;
  };
  const Case cases[] = {
      {"another stamp", good, "other"},
      {"another header", "quillorn espeak-ng voices 1" + good.substr(27), "stamp"},
      {"no folder line",
       "quillorn espeak-ng voices 2\nstamp\n2\nA\tx/a\ta\t1\t0\nB\tx/b\tb\t2\t40\n", "stamp"},
      {"cut short", good.substr(0, good.size() - 10), "stamp"},
      {"a line more", good + "C\tx/c\tc\t0\t0\n", "stamp"},
      {"a number that is none",
       "quillorn espeak-ng voices 2\n/data\nstamp\n1\nA\tx/a\ta\tmale\t0\n", "stamp"},
      {"a count that is none", "quillorn espeak-ng voices 2\n/data\nstamp\nmany\n", "stamp"},
      {"no voices", "quillorn espeak-ng voices 2\n/data\nstamp\n0\n", "stamp"},
      {"too few fields", "quillorn espeak-ng voices 2\n/data\nstamp\n1\nA\tx/a\n", "stamp"},
      {"empty", "", "stamp"},
  };
  std::vector<EngineVoice> untouched = kVoices;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder_ / "cache";
    WriteText(path, c.text);
    EXPECT_FALSE(ReadVoiceCache(path.string(), c.stamp, untouched));
    EXPECT_EQ(untouched, kVoices);
  }
  // The well-formed file itself is read.
  WriteText(folder_ / "cache", good);
  std::vector<EngineVoice> read;
  EXPECT_TRUE(ReadVoiceCache((folder_ / "cache").string(), "stamp", read));
  EXPECT_EQ(read.size(), 2u);
  EXPECT_FALSE(ReadVoiceCache((folder_ / "missing").string(), "stamp", read));
  EXPECT_FALSE(ReadVoiceCache("", "stamp", read));
  EXPECT_EQ(CachedDataFolder((folder_ / "cache").string()), "/data");
  EXPECT_EQ(CachedDataFolder((folder_ / "missing").string()), "");
}

TEST_F(VoiceCacheTest, DoesNotKeepWhatItCouldNotReadBack) {
  const std::string path = (folder_ / "cache").string();
  EXPECT_FALSE(WriteVoiceCache(path, "stamp", {{"Tab\tname", "x/a", "a", 0, 0}}));
  EXPECT_FALSE(WriteVoiceCache(path, "stamp", {{"A", "x/a", "line\nbreak", 0, 0}}));
  EXPECT_FALSE(WriteVoiceCache(path, "stamp", kVoices, "/data\nfolder"));
  EXPECT_FALSE(fs::exists(path));
  // A folder where the file would go: nothing written, the folder left.
  fs::create_directories(path);
  EXPECT_FALSE(WriteVoiceCache(path, "stamp", kVoices));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_FALSE(WriteVoiceCache("", "stamp", kVoices));
}

TEST_F(VoiceCacheTest, StampChangesWithTheVoiceFiles) {
  const fs::path data = folder_ / "espeak-ng-data";
  WriteText(data / "voices" / "!v" / "m1", "name m1\n");
  WriteText(data / "lang" / "gmw" / "en", "name English (Great Britain)\nlanguage en-gb 2\n");
  WriteText(data / "lang" / "gmw" / "en-US", "name English (America)\n");
  const std::string before = VoiceFolderStamp(data.string(), "1.51");
  EXPECT_EQ(before.size(), 16u);
  EXPECT_EQ(VoiceFolderStamp(data.string(), "1.51"), before) << "nothing changed";

  struct Case {
    const char* name;
    std::function<void()> change;
    std::string version = "1.51";
  };
  const auto later = [](const fs::path& path) {
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  };
  const Case cases[] = {
      {"another version", [] {}, "1.52"},
      {"a voice added", [&] { WriteText(data / "lang" / "gmw" / "en-GB-x-rp", "name RP\n"); }},
      {"a voice removed", [&] { fs::remove(data / "lang" / "gmw" / "en-US"); }},
      {"a voice edited", [&] { WriteText(data / "lang" / "gmw" / "en", "name English (UK)\n"); }},
      {"a voice touched", [&] { later(data / "lang" / "gmw" / "en"); }},
      {"a variant added", [&] { WriteText(data / "voices" / "!v" / "f1", "name f1\n"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stamp = VoiceFolderStamp(data.string(), "1.51");
    c.change();
    EXPECT_NE(VoiceFolderStamp(data.string(), c.version), stamp);
  }
  EXPECT_NE(VoiceFolderStamp((folder_ / "elsewhere").string(), "1.51"),
            VoiceFolderStamp(data.string(), "1.51"));
}

}  // namespace
}  // namespace quillorn
