// The speech objects driven from several threads at once, as the window drives them: a read
// worker, the window thread, an export worker and handlers on the voices' threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "speech/holders/voice_object.h"
#include "speech/reader_voice.h"
#include "speech/speech_engine.h"
#include "tests/support/platform_test.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"
#include "tests/support/wav_header.h"

namespace quillorn {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

int IntArgument(const std::vector<EventArgument>& arguments, std::size_t index) {
  const auto* value =
      index < arguments.size() ? std::get_if<std::int32_t>(&arguments[index]) : nullptr;
  return value ? *value : -1;
}

class SpeechThreadsTest : public testing::PlatformTest {};
QUILLORN_ON_EVERY_PLATFORM(SpeechThreadsTest);

TEST_P(SpeechThreadsTest, StopWhileAReadingStartsSilencesTheVoice) {
  // A long text: the voice takes a moment to prepare it, and a Stop may fall into that moment.
  std::string text;
  for (int i = 0; i < 4000; ++i) text += "Word number " + std::to_string(i) + " is here. ";
  ReaderVoice reader;
  ASSERT_TRUE(reader.GetObject());
  for (int delay = 0; delay < 4000; delay += 200) {  // microseconds after the reading began
    SCOPED_TRACE(delay);
    std::atomic<bool> entered{false}, returned{false};
    std::thread worker([&] {
      entered = true;
      reader.ReadAloud(text, {}, true);
      returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    std::this_thread::sleep_for(std::chrono::microseconds(delay));
    reader.Stop();
    // A Stop that came before the text reached the voice leaves that reading going on.
    if (!WaitUntil([&] { return returned.load(); }, 1000ms)) reader.Stop();
    worker.join();
    EXPECT_TRUE(reader.GetObject()->WaitUntilDone(3000)) << "the voice speaks on after Stop";
  }
  // The next reading reports its own words, not the stopped text's.
  std::vector<std::tuple<bool, int, int>> calls;
  reader.ReadAloud(
      "hello world", [&](bool done, int p, int n) { calls.emplace_back(done, p, n); }, true);
  EXPECT_EQ(calls,
            (std::vector<std::tuple<bool, int, int>>{{false, 0, 5}, {false, 6, 5}, {true, 6, 5}}));
}

TEST_P(SpeechThreadsTest, NoHandlerRunsOnceItsEngineIsGoneOrItIsReplaced) {
  for (const bool destroy : {true, false}) {
    SCOPED_TRACE(destroy ? "engine destroyed" : "handler replaced");
    auto engine = std::make_unique<SpeechEngine>();
    ASSERT_TRUE(engine->Initialize());
    SpeechEngine exportCopy(*engine);  // keeps the voice alive after `engine` is gone
    auto state = std::make_shared<std::atomic<int>>(0);  // what the handler works on
    std::atomic<int> running{0}, calls{0};
    engine->SetEventHandler(kEventWord, [&, state](int, const std::vector<EventArgument>&) {
      ++running;
      ++calls;
      std::this_thread::sleep_for(30ms);  // the handler's own work
      ++*state;
      --running;
    });
    exportCopy.SpeakWithProgress("One two three four five six.", kSpeakAsync, {}, false);
    ASSERT_TRUE(WaitUntil([&] { return running > 0; }));
    if (destroy) {
      engine.reset();
    } else {
      engine->SetEventHandler(kEventWord, nullptr);
    }
    EXPECT_EQ(running, 0) << "the handler still runs after its owner let it go";
    const int callsBefore = calls;
    EXPECT_TRUE(exportCopy.WaitUntilDone(20000));
    EXPECT_EQ(calls, callsBefore);
  }
}

TEST_P(SpeechThreadsTest, AVoiceWhoseLastReferenceGoesInItsHandlerIsFreedAfterIt) {
  // The usual guard of a window against its own end: the handler holds it weakly and locks it
  // for the length of the call. If the window is dropped meanwhile, the handler's lock is the
  // last reference, and the window with its voice goes on the voice's own thread.
  struct Window {
    VoiceObject voice;
    std::atomic<int> words{0};
  };
  auto window = std::make_shared<Window>();
  ASSERT_TRUE(window->voice.Create());
  const std::weak_ptr<Voice> voice = window->voice.GetObject();
  std::atomic<bool> inHandler{false};
  window->voice.SetEventHandler(kEventWord, [weak = std::weak_ptr<Window>(window), &inHandler](
                                                int, const std::vector<EventArgument>&) {
    if (auto self = weak.lock()) {
      inHandler = true;
      std::this_thread::sleep_for(50ms);  // the handler's own work
      ++self->words;
    }
  });
  window->voice.Speak("one two three four five six seven eight", kSpeakAsync);
  ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
  window.reset();
  EXPECT_TRUE(WaitUntil([&] { return voice.expired(); })) << "the voice was never freed";
  if (IsFake()) {
    EXPECT_TRUE(WaitUntil([&] { return fake_->LiveVoices() == 0; }));
  }
}

TEST_P(SpeechThreadsTest, HandlersMayCallBackIntoTheVoice) {
  SpeechEngine engine;
  ASSERT_TRUE(engine.Initialize());
  std::mutex mutex;
  std::vector<std::pair<int, int>> words;  // stream, position
  engine.SetEventHandler(kEventWord, [&](int, const std::vector<EventArgument>& a) {
    std::lock_guard lock(mutex);
    words.emplace_back(IntArgument(a, 0), IntArgument(a, 2));
  });
  const auto spoken = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(words, {});
  };

  // Skip from a handler answers at once, and the voice moves on.
  std::atomic<int> skipped{-1};
  engine.SetEventHandler(kEventSentence, [&](int, const std::vector<EventArgument>& a) {
    if (IntArgument(a, 2) == 0) skipped = engine.Skip("Sentence", 1);
  });
  engine.SpeakWithProgress("First sentence here. Second sentence. Third.", kSpeakAsync, {}, false);
  ASSERT_TRUE(engine.WaitUntilDone(20000));
  EXPECT_EQ(skipped, 1);
  std::vector<int> positions;
  for (const auto& [stream, position] : spoken()) positions.push_back(position);
  EXPECT_EQ(positions.back(), 38);  // "Third"
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 6), 0) << "\"sentence\" was not skipped";
  EXPECT_EQ(std::count(positions.begin(), positions.end(), 21), 1) << "\"Second\" once";

  // A synchronous Speak from a handler speaks its text there and then; waiting for the end of
  // all speech from a handler answers at once, since the voice cannot end meanwhile.
  std::atomic<int> stage{0};
  std::atomic<bool> waited{true};
  engine.SetEventHandler(kEventSentence, [&](int, const std::vector<EventArgument>&) {
    if (stage.exchange(1) != 0) return;
    waited = engine.WaitUntilDone(-1);
    EXPECT_NE(engine.SpeakWithProgress("Inner words.", 0, {}, false), 0);
    stage = 2;
  });
  const int outer = engine.SpeakWithProgress("Outer sentence.", kSpeakAsync, {}, false);
  ASSERT_TRUE(WaitUntil([&] { return stage == 2; }, 20000ms))
      << "the handler's Speak never returned";
  EXPECT_FALSE(waited);
  ASSERT_TRUE(engine.WaitUntilDone(20000));
  const std::vector<std::pair<int, int>> expected = {
      {outer + 1, 0}, {outer + 1, 6}, {outer, 0}, {outer, 6}};
  EXPECT_EQ(spoken(), expected);
}

TEST_P(SpeechThreadsTest, ExportsThroughAnEngineAndItsCopyKeepToTheirOwnFiles) {
  SpeechEngine engine;
  ASSERT_TRUE(engine.Initialize());
  SpeechEngine copy(engine);  // as handed to an export worker
  const std::string a = "alpha beta gamma.", b = "one two three four five six seven eight.";
  const testing::TempFolder dir;
  const std::string pathA = dir.Path() + "/a.wav", pathB = dir.Path() + "/b.wav";
  // Each file's length when exported alone (the fake writes 100 bytes a word).
  const auto length = [&](const std::string& path) -> double {
    if (IsFake()) return static_cast<double>(fake_->Files()[path].size());
    return testing::ReadWavHeader(path).Seconds();
  };
  ASSERT_TRUE(engine.ExportToFile(pathA, a));
  ASSERT_TRUE(engine.ExportToFile(pathB, b));
  const double aloneA = length(pathA), aloneB = length(pathB);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    bool okA = false, okB = false;
    std::thread first([&] { okA = engine.ExportToFile(pathA, a); });
    std::thread second([&] { okB = copy.ExportToFile(pathB, b); });
    first.join();
    second.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_NEAR(length(pathA), aloneA, aloneA * 0.05);
    EXPECT_NEAR(length(pathB), aloneB, aloneB * 0.05);
  }
}

}  // namespace
}  // namespace quillorn
