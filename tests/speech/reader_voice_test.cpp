/*
 * Tests ReaderVoice on every speech platform. They cover reading text aloud with a callback that
 * gets (done, position, length) for each word and once at the end, choosing voices by exact
 * description or by position, and refusing out-of-range rate and volume. They also cover stopping,
 * pausing and resuming a reading that runs on another thread. Read collects the callbacks of one
 * ReadAloud call made on the test's own thread, while the threaded tests poll for the first word
 * before acting, so that the reading is surely under way.
 */
#include "speech/reader_voice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include "speech/platform/speech_platform.h"
#include "tests/support/platform_test.h"

namespace quillorn {
namespace {

using Call = std::tuple<bool, int, int>;

// Runs ReadAloud to its end and returns every callback in order. Position and length are counted
// in the text, so "world" in "hello world" is (6, 5).
std::vector<Call> Read(ReaderVoice& reader, std::string_view text, bool notify = true) {
  std::vector<Call> calls;
  reader.ReadAloud(
      text,
      [&](bool done, int position, int length) { calls.emplace_back(done, position, length); },
      notify);
  return calls;
}

class ReaderVoiceTest : public testing::PlatformTest {};
QUILLORN_ON_EVERY_PLATFORM(ReaderVoiceTest);

// Each word gives a call with done false, and the final call repeats the last word's span with
// done true.
TEST_P(ReaderVoiceTest, ReportsEachWordAndEndsWithTheLast) {
  ReaderVoice reader;
  EXPECT_EQ(Read(reader, "hello world"),
            (std::vector<Call>{{false, 0, 5}, {false, 6, 5}, {true, 6, 5}}));
}

// With no words at all, the final call carries position 0 and length 0.
TEST_P(ReaderVoiceTest, EmptyTextGivesOnlyTheFinalCall) {
  ReaderVoice reader;
  EXPECT_EQ(Read(reader, ""), (std::vector<Call>{{true, 0, 0}}));
}

// With notify false the word calls are left out, but the final call still names the last word.
TEST_P(ReaderVoiceTest, WithoutNotifyOnlyTheFinalCallComes) {
  ReaderVoice reader;
  EXPECT_EQ(Read(reader, "hello world", false), (std::vector<Call>{{true, 6, 5}}));
}

TEST_P(ReaderVoiceTest, VoicesAreChosenByExactDescription) {
  ReaderVoice reader;
  TextList voices;
  reader.ListVoices(voices);
  ASSERT_GT(voices.size(), 3u);
  EXPECT_TRUE(reader.SelectVoiceByDescription(voices[2]));
  // Matching is case-sensitive: the same description in upper case is refused.
  Text upper = voices[2];
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_FALSE(reader.SelectVoiceByDescription(upper));
  // No installed voice has the name the reading command asks for; reading keeps the voice.
  EXPECT_FALSE(reader.SelectVoiceByDescription("Microsoft Sam"));
}

TEST_P(ReaderVoiceTest, VoicesAreChosenByPositionInTheInstalledOrder) {
  ReaderVoice reader;
  const VoiceRef voice = reader.GetObject();
  ASSERT_TRUE(voice);
  const TokenCollectionRef tokens = voice->GetVoices("", "");  // the window's list
  const int count = WholeNumber(tokens->Count());
  ASSERT_GT(count, 2);
  struct Case {
    int position;
    bool taken;
    int current;  // position of the voice afterwards; each case starts from position 1
  };
  // Positions are zero-based over the same list GetVoices returns. -1 and count are out of range,
  // so they are refused and leave the voice at position 1.
  for (const Case& c : {Case{0, true, 0}, Case{count - 1, true, count - 1}, Case{-1, false, 1},
                        Case{count, false, 1}}) {
    SCOPED_TRACE(c.position);
    // Resetting to position 1 before each case lets a refusal be told apart from a selection of
    // position 0.
    ASSERT_TRUE(voice->SetVoice(tokens->Item(1)));
    EXPECT_EQ(reader.SelectVoiceAt(c.position), c.taken);
    EXPECT_EQ(voice->GetVoice()->Id(), tokens->Item(c.current)->Id());
  }
}

TEST_P(ReaderVoiceTest, RateAndVolumeOutsideTheirRangesAreRefused) {
  ReaderVoice reader;
  VoiceRef voice = reader.GetObject();
  ASSERT_TRUE(voice);
  // The reader's setters accept the boundary values 10 and 0. The voice's own setters then refuse
  // 11, -11, 101 and -1, and the rate stays 10.
  reader.SetRate(10);
  reader.SetVolume(0);
  EXPECT_EQ(voice->Rate(), 10);
  EXPECT_EQ(voice->Volume(), 0);
  EXPECT_FALSE(voice->SetRate(11));
  EXPECT_FALSE(voice->SetRate(-11));
  EXPECT_FALSE(voice->SetVolume(101));
  EXPECT_FALSE(voice->SetVolume(-1));
  EXPECT_EQ(voice->Rate(), 10);
}

TEST_P(ReaderVoiceTest, StopSilencesTheVoiceAndEndsTheReadingWithoutItsFinalCall) {
  ReaderVoice reader;
  std::atomic<int> words{0}, finals{0};
  // ReadAloud blocks until the reading ends, so it runs on a worker. Its callback counts word
  // calls and final calls separately.
  std::thread worker([&] {
    reader.ReadAloud(
        "This is a long text that would take many seconds to read aloud from start to end.",
        [&](bool done, int, int) { ++(done ? finals : words); }, true);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls for up to 10 s for the first word, so that Stop arrives in the middle of the reading.
  while (words == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(words, 0);
  // Stop must make the blocked ReadAloud return, or join would hang, and it must leave out the
  // final call.
  reader.Stop();
  worker.join();
  EXPECT_EQ(finals, 0);
  EXPECT_TRUE(reader.GetObject()->WaitUntilDone(2000));
}

TEST_P(ReaderVoiceTest, PauseHoldsTheWordAndResumeGoesOn) {
  ReaderVoice reader;
  std::mutex mutex;
  std::vector<Call> calls;
  std::thread worker([&] {
    reader.ReadAloud(
        "one two three four five six",
        [&](bool done, int p, int l) {
          std::lock_guard lock(mutex);
          calls.emplace_back(done, p, l);
        },
        true);
  });
  // The callback runs on the worker thread, so the count is read under the same mutex.
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return calls.size();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  reader.Pause();
  EXPECT_TRUE(reader.IsPaused());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // let the sound buffer run out
  const VoiceRef voice = reader.GetObject();
  // While paused, neither the voice's input word position nor the number of calls may move, and
  // WaitUntilDone(600) must time out.
  const double held = voice->Status()->InputWordPosition();
  const std::size_t before = count();
  EXPECT_FALSE(voice->WaitUntilDone(600));  // held: it does not finish
  EXPECT_EQ(voice->Status()->InputWordPosition(), held);
  EXPECT_EQ(count(), before);
  reader.Resume();
  worker.join();
  std::lock_guard lock(mutex);
  ASSERT_FALSE(calls.empty());
  // After Resume the reading runs to its end, and "six" starts at 24 with length 3.
  EXPECT_EQ(calls.back(), (Call{true, 24, 3}));
}

TEST_P(ReaderVoiceTest, WithoutAVoiceReadAloudEndsAtOnce) {
  // The voice ProgId is refused only while the reader is constructed. GetObject stays empty even
  // after the ProgId is accepted again.
  CurrentSpeechPlatform().RefuseProgId(kProgIdVoice);
  ReaderVoice reader;
  CurrentSpeechPlatform().AcceptAllProgIds();
  EXPECT_FALSE(reader.GetObject());
  // Without a voice, ReadAloud gives only the final call (true, 0, 0), and both ways of choosing a
  // voice fail.
  EXPECT_EQ(Read(reader, "hello"), (std::vector<Call>{{true, 0, 0}}));
  EXPECT_FALSE(reader.SelectVoiceByDescription("Fake English"));
  EXPECT_FALSE(reader.SelectVoiceAt(0));
}

}  // namespace
}  // namespace quillorn
