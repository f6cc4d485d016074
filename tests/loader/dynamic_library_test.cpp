// Native libraries opened on first use: what a missing library or symbol gives, and that the
// callers turn a library that cannot be loaded into their usual clear failure. Each caller's
// library is replaced by a missing one before its first use, so this program runs apart from
// the tests that use those libraries.
#include "loader/dynamic_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "service/dictionary.h"
#include "service/server.h"
#include "speech/platform/flite_engine.h"
#include "text/text.h"
#include "translate/web_request.h"

namespace quillorn {
namespace {

constexpr const char* kMissing = "libquillorn-missing.so.0";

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
    DynamicLibrary library(c.library);
    double (*function)(double) = nullptr;
    library.Bind(function, c.symbol);
    EXPECT_EQ(library.ok(), c.ok);
    EXPECT_EQ(function != nullptr, c.ok);
    EXPECT_NE(library.error().find(c.errorHolds), std::string::npos) << library.error();
    if (c.ok) {
      EXPECT_DOUBLE_EQ(function(0.0), 1.0);
    }
  }
}

TEST(DynamicLibrary, ReplacedNameIsOpenedInstead) {
  ReplaceLibraryForTesting("libquillorn-replaced.so.0", "libm.so.6");
  DynamicLibrary library("libquillorn-replaced.so.0");
  double (*function)(double) = nullptr;
  library.Bind(function, "cos");
  EXPECT_TRUE(library.ok()) << library.error();
}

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

TEST(DynamicLibrary, ServerWithoutLibmicrohttpdDoesNotStartAndSaysWhy) {
  ReplaceLibraryForTesting("libmicrohttpd.so.12", kMissing);
  const service::Dictionary dictionary;
  service::DictionaryServer server(dictionary);
  std::string error;
  EXPECT_FALSE(server.Start("127.0.0.1", 0, error));
  EXPECT_NE(error.find("libmicrohttpd could not be loaded"), std::string::npos) << error;
  EXPECT_NE(error.find(kMissing), std::string::npos) << error;
}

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

}  // namespace
}  // namespace quillorn
