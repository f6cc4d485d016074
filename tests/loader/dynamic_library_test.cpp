// Native libraries opened on first use: what a missing library or symbol gives, and that the
// callers turn a library that cannot be loaded into their usual clear failure. Each caller's
// library is replaced by a missing one before its first use, so this program runs apart from
// the tests that use those libraries.
#include "loader/dynamic_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/dictionary.h"
#include "service/server.h"
#include "speech/platform/espeak_engine.h"
#include "speech/platform/espeak_voice_cache.h"
#include "speech/platform/flite_engine.h"
#include "speech/platform/sound_output.h"
#include "text/text.h"
#include "translate/cookie_store.h"
#include "translate/web_request.h"

namespace quillorn {
namespace {

// The soname that each caller's library is swapped for, so that opening it fails and the failure
// text can be checked for this exact name.
constexpr const char* kMissing = "libquillorn-missing.so.0";

// Each case binds a double(double) function: ok() and the bound pointer must agree, and the error
// text must name whichever of the library or the symbol could not be found.
TEST(DynamicLibrary, SaysWhichLibraryOrSymbolIsMissing) {
  struct Case {
    const char* library;
    const char* symbol;
    bool ok;
    const char* errorHolds;
  };
  const Case cases[] = {
      {"libm.so.6", "cos", true, ""},
      {"libm.so.6", "quillorn_no_such_function", false, "quillorn_no_such_function"},
      {kMissing, "cos", false, kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.library) + " " + c.symbol);
    // A fresh DynamicLibrary per case, so a failure in one case cannot carry into the next.
    DynamicLibrary library(c.library);
    double (*function)(double) = nullptr;
    library.Bind(function, c.symbol);
    EXPECT_EQ(library.ok(), c.ok);
    EXPECT_EQ(function != nullptr, c.ok);
    EXPECT_NE(library.error().find(c.errorHolds), std::string::npos) << library.error();
    if (c.ok) {
      // cos(0) is exactly 1, which shows the pointer is bound to the real cos and not just set to
      // something.
      EXPECT_DOUBLE_EQ(function(0.0), 1.0);
    }
  }
}

// A replaced name is opened under its replacement: Bind finds cos because libm is loaded in place
// of a name that does not exist.
TEST(DynamicLibrary, ReplacedNameIsOpenedInstead) {
  ReplaceLibraryForTesting("libquillorn-replaced.so.0", "libm.so.6");
  DynamicLibrary library("libquillorn-replaced.so.0");
  double (*function)(double) = nullptr;
  library.Bind(function, "cos");
  EXPECT_TRUE(library.ok()) << library.error();
}

// The failure comes back through args.failure, a Text owned by the caller. The body is empty, and
// the reason names both libcurl and the soname that was tried in its place.
TEST(DynamicLibrary, WebRequestWithoutLibcurlFailsWithTheReason) {
  ReplaceLibraryForTesting("libcurl.so.4", kMissing);
  Text failure;
  WebRequestArgs args;
  args.failure = &failure;
  const ByteArray body = WebRequest("http://127.0.0.1:1/", args);
  EXPECT_TRUE(body.empty());
  const std::string& reason = failure;  // program text: the loader's words are ASCII
  EXPECT_NE(reason.find("libcurl could not be loaded"), std::string::npos) << reason;
  EXPECT_NE(reason.find(kMissing), std::string::npos) << reason;
}

// Start reports the failure through its error string and returns false. Port 0 asks for any free
// port, so the loopback address on its own cannot be why it fails.
TEST(DynamicLibrary, ServerWithoutLibmicrohttpdDoesNotStartAndSaysWhy) {
  ReplaceLibraryForTesting("libmicrohttpd.so.12", kMissing);
  const service::Dictionary dictionary;
  service::DictionaryServer server(dictionary);
  std::string error;
  EXPECT_FALSE(server.Start("127.0.0.1", 0, error));
  EXPECT_NE(error.find("libmicrohttpd could not be loaded"), std::string::npos) << error;
  EXPECT_NE(error.find(kMissing), std::string::npos) << error;
}

// Instance still returns an engine, and the missing library shows up only when a piece is
// synthesised. TakeWhole waits up to ten seconds for a result that is not ok and has no samples.
TEST(DynamicLibrary, FliteVoiceWithoutFliteFailsItsPiece) {
  ReplaceLibraryForTesting("libflite.so.1", kMissing);
  FliteEngine* engine = FliteEngine::Instance();
  ASSERT_NE(engine, nullptr);  // the voices are listed all the same
  const auto stream = engine->Synthesize("Hello.", {"cmu_us_slt"}, true, true);
  SynthesisResult result;
  ASSERT_TRUE(stream->TakeWhole(result, std::chrono::seconds(10)));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.samples.empty());
}

// Opening fails as kStorageFailed and leaves the store null; the temporary folder is removed
// afterwards whatever the result.
TEST(DynamicLibrary, CookieStoreWithoutSqliteCannotBeOpened) {
  ReplaceLibraryForTesting("libsqlite3.so.0", kMissing);
  char pattern[] = "/tmp/quillorn-no-sqlite-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::unique_ptr<CookieStore> store;
  EXPECT_EQ(OpenCookieStore({std::string(pattern) + "/cookies.sqlite", "session"}, store),
            CookieStatus::kStorageFailed);
  EXPECT_EQ(store, nullptr);
  std::filesystem::remove_all(pattern);
}

// With RTLD_NOLOAD, dlopen returns a handle only when the library is already in the process and
// never loads it. The dlclose gives back the reference that this dlopen took.
bool Loaded(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// A list of espeak-ng's voices kept for a data folder of its own making, in a cache folder of
// its own, as an earlier run leaves it: the engine starts from it without espeak-ng.
const std::vector<EngineVoice> kKeptVoices = {
    {"English (Great Britain)", "gmw/en", "en-gb", 1, 0},
    {"English (America)", "gmw/en-US", "en-us", 2, 0},
};

// Its folder, for the test to remove.
std::filesystem::path KeepAVoiceList() {
  // Returns an empty path on any failure, which the callers assert against.
  char pattern[] = "/tmp/quillorn-kept-voices-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return {};
  const std::filesystem::path folder = pattern, data = folder / "espeak-ng-data";
  std::filesystem::create_directories(data / "lang" / "gmw");
  std::ofstream(data / "lang" / "gmw" / "en") << "name English (Great Britain)\n";
  // Pointing the cache at this folder and clearing ESPEAK_DATA_PATH before VoiceCachePath() is
  // called keeps the kept list inside the temporary folder.
  setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  unsetenv("ESPEAK_DATA_PATH");
  // The language file is written before the stamp is taken, so the stamp is made from the data
  // folder as it now stands.
  if (!WriteVoiceCache(VoiceCachePath(), EspeakEngine::VoiceListStamp(data.string()), kKeptVoices,
                       data.string())) {
    return {};
  }
  return folder;
}

// The folder is removed right after Instance, so the voice count and the sample rate can only come
// from what Instance has already read. Before Synthesize, libespeak-ng is not yet in the process;
// after a real piece, which may take up to twenty seconds, it is.
TEST(DynamicLibrary, EspeakIsLoadedWhenTheFirstPieceIsSynthesisedNotWhenItsVoicesAreListed) {
  const std::filesystem::path kept = KeepAVoiceList();
  ASSERT_FALSE(kept.empty());
  EspeakEngine* engine = EspeakEngine::Instance();
  std::filesystem::remove_all(kept);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->Voices().size(), kKeptVoices.size());
  EXPECT_EQ(engine->SampleRate(), 22050);
  EXPECT_FALSE(Loaded("libespeak-ng.so.1"));
  const auto stream = engine->Synthesize("Hello.", {"gmw/en"}, true, true);
  SynthesisResult result;
  ASSERT_TRUE(stream->TakeWhole(result, std::chrono::seconds(20)));
  EXPECT_TRUE(result.ok);
  EXPECT_FALSE(result.samples.empty());
  EXPECT_TRUE(Loaded("libespeak-ng.so.1"));
}

// With the library swapped out, the kept list still lets the engine start, and only the piece
// itself fails.
TEST(DynamicLibrary, EspeakVoiceWithoutEspeakFailsItsPieceWhenItsVoicesAreKept) {
  ReplaceLibraryForTesting("libespeak-ng.so.1", kMissing);
  const std::filesystem::path kept = KeepAVoiceList();
  ASSERT_FALSE(kept.empty());
  EspeakEngine* engine = EspeakEngine::Instance();
  std::filesystem::remove_all(kept);
  ASSERT_NE(engine, nullptr);  // the kept voices are listed all the same
  const auto stream = engine->Synthesize("Hello.", {"gmw/en"}, true, true);
  SynthesisResult result;
  ASSERT_TRUE(stream->TakeWhole(result, std::chrono::seconds(10)));
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.samples.empty());
}

// An empty cache folder and no library leave nothing to list voices from: Instance gives null and
// the installed list is empty.
TEST(DynamicLibrary, EspeakDoesNotStartWithoutEspeakOrAKeptList) {
  ReplaceLibraryForTesting("libespeak-ng.so.1", kMissing);
  char pattern[] = "/tmp/quillorn-no-voices-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  ASSERT_EQ(setenv("XDG_CACHE_HOME", pattern, 1), 0);
  EXPECT_EQ(EspeakEngine::Instance(), nullptr);
  EXPECT_TRUE(EspeakEngine::ListInstalledVoices().empty());
  std::filesystem::remove_all(pattern);
}

// Without libpulse, no sound server is reachable and OpenSoundOutput falls back to an output that
// still takes writes and counts them. Here 220 samples give 220 written frames.
TEST(DynamicLibrary, SoundWithoutLibpulseGoesToTheSilentOutput) {
  ReplaceLibraryForTesting("libpulse-simple.so.0", kMissing);
  EXPECT_FALSE(SoundServerReachable());
  const std::unique_ptr<SoundOutput> output = OpenSoundOutput(22050);
  ASSERT_NE(output, nullptr);
  EXPECT_FALSE(output->IsSoundServer());
  const std::int16_t samples[220] = {};
  EXPECT_TRUE(output->Write(samples, 220));
  EXPECT_EQ(output->WrittenFrames(), 220);
}

}  // namespace
}  // namespace quillorn
