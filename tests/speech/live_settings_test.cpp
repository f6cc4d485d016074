// Rate, volume and voice changed while a voice reads: the sentence under way follows them from
// the word being heard or the next one on, and its words stay whole and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "speech/platform/speech_platform.h"
#include "speech/platform/speech_script.h"
#include "tests/support/platform_test.h"
#include "tests/support/pulse_recorder.h"
#include "tests/support/wait_until.h"
#include "text/codepage.h"

namespace quillorn {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::WaitUntil;

// One sentence that the engine synthesises in one piece (it is under 300 characters), of words
// of two syllables, so that the spacing of the word events tells the rate.
constexpr std::string_view kSentence =
    "Morning sunlight settled over quiet gardens while patient farmers carried heavy baskets "
    "toward narrow wooden wagons and happy children followed restless puppies across muddy "
    "meadows under silver branches beside gentle rivers until evening shadows covered every "
    "hillside.";

VoiceRef NewVoice() {
  return std::dynamic_pointer_cast<Voice>(CurrentSpeechPlatform().CreateObject(kProgIdVoice));
}

// The word and voice change events of a voice, as they come.
class Heard {
 public:
  struct Word {
    TextSpan span;
    Clock::time_point time;
  };
  struct VoiceChange {
    std::size_t wordsBefore;
    Text voice;  // the new voice's token id
  };

  explicit Heard(Voice& voice) {
    voice.ConnectEvents([this](const VoiceEvent& e) {
      std::lock_guard lock(mutex_);
      if (e.number == kEventWord) {
        words_.push_back({{Int(e, 2), Int(e, 3)}, Clock::now()});
      } else if (e.number == kEventVoiceChange) {
        const auto* object = std::get_if<ObjectRef>(&e.arguments.at(2));
        const auto token = object ? std::dynamic_pointer_cast<Token>(*object) : nullptr;
        changes_.push_back({words_.size(), token ? token->Id() : Text()});
      }
    });
  }
  std::vector<Word> Words() const {
    std::lock_guard lock(mutex_);
    return words_;
  }
  std::size_t WordCount() const {
    std::lock_guard lock(mutex_);
    return words_.size();
  }
  std::vector<VoiceChange> VoiceChanges() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  static int Int(const VoiceEvent& e, std::size_t i) {
    return std::get<std::int32_t>(e.arguments.at(i));
  }

  mutable std::mutex mutex_;
  std::vector<Word> words_;
  std::vector<VoiceChange> changes_;
};

// Every word reported is a whole word of the text, each after the one before, except that one
// word may come twice in a row: the word being heard when the speech went on from it again.
void ExpectWholeWordsInOrder(std::string_view text, const std::vector<Heard::Word>& words) {
  const std::vector<TextSpan> all = FindWords(Utf8ToUtf16(text));
  int repeats = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(std::find(all.begin(), all.end(), words[i].span), all.end());
    if (i == 0) continue;
    if (words[i].span == words[i - 1].span) {
      ++repeats;
    } else {
      EXPECT_GT(words[i].span.position, words[i - 1].span.position);
    }
  }
  EXPECT_LE(repeats, 1);
}

// The mean time between the word events from `first` to `last` (indices).
double MeanGap(const std::vector<Heard::Word>& words, std::size_t first, std::size_t last) {
  return std::chrono::duration<double>(words[last].time - words[first].time).count() /
         static_cast<double>(last - first);
}

class LiveSettingsTest : public testing::PlatformTest {};
QUILLORN_ON_EVERY_PLATFORM(LiveSettingsTest);

TEST_P(LiveSettingsTest, ARateChangeSpeedsUpTheWordsThatFollowInTheSameSentence) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  Heard heard(*voice);
  voice->Speak(kSentence, kSpeakAsync);
  ASSERT_TRUE(WaitUntil([&] { return heard.WordCount() >= 6; }, 20000ms));
  ASSERT_TRUE(voice->SetRate(10));
  const std::size_t changed = heard.WordCount();  // words heard before the change
  ASSERT_TRUE(WaitUntil([&] { return heard.WordCount() >= changed + 8; }, 20000ms));
  voice->Speak("", kSpeakPurgeBefore);
  const std::vector<Heard::Word> words = heard.Words();
  ExpectWholeWordsInOrder(kSentence, words);
  // The word under way and the next may still come at the old rate; from the one after, three
  // times as fast (at rate 10): well under the spacing before the change.
  const double before = MeanGap(words, 1, changed - 1);
  const double after = MeanGap(words, changed + 2, changed + 7);
  EXPECT_LT(after, before * 0.6) << "before " << before << " s, after " << after << " s";
}

TEST_P(LiveSettingsTest, AVoiceChangeIsHeardFromTheNextWordsInTheSameSentence) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  const TokenRef other = voice->GetVoices()->Item(1);  // English (America) on espeak-ng
  ASSERT_TRUE(other);
  ASSERT_NE(voice->GetVoice()->Id(), other->Id());
  Heard heard(*voice);
  voice->Speak(kSentence, kSpeakAsync);
  ASSERT_TRUE(WaitUntil([&] { return heard.WordCount() >= 4; }, 20000ms));
  ASSERT_TRUE(voice->SetVoice(other));
  const std::size_t changed = heard.WordCount();
  EXPECT_EQ(voice->GetVoice()->Id(), other->Id());
  // The voice change event marks where the speech in the new voice begins; the words go on.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto changes = heard.VoiceChanges();
        return !changes.empty() && heard.WordCount() >= changes.front().wordsBefore + 4;
      },
      20000ms));
  voice->Speak("", kSpeakPurgeBefore);
  const std::vector<Heard::VoiceChange> changes = heard.VoiceChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].voice, other->Id());
  // At most the word under way and the next one in the old voice.
  EXPECT_LE(changes[0].wordsBefore, changed + 1);
  ExpectWholeWordsInOrder(kSentence, heard.Words());
}

TEST_P(LiveSettingsTest, NoVoiceChangeEventWithoutAChangeOfVoice) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  Heard heard(*voice);
  voice->Speak("One two three four five six.", kSpeakAsync);
  ASSERT_TRUE(WaitUntil([&] { return heard.WordCount() >= 2; }, 20000ms));
  // The same voice again, and a rate set back before the voice could notice it.
  ASSERT_TRUE(voice->SetVoice(voice->GetVoice()));
  ASSERT_TRUE(voice->SetRate(3));
  ASSERT_TRUE(voice->SetRate(0));
  ASSERT_TRUE(voice->WaitUntilDone(20000));
  EXPECT_TRUE(heard.VoiceChanges().empty());
  const std::vector<Heard::Word> words = heard.Words();
  EXPECT_EQ(words.size(), 6u);
  ExpectWholeWordsInOrder("One two three four five six.", words);
}

const char* TestSink() { return std::getenv("QUILLORN_TEST_SINK"); }

// Through the sound server, recorded from its sink's monitor.
TEST(LiveSettingsPlaybackTest, AVolumeChangeLowersTheLevelWithinTheSentence) {
  if (TestSink() == nullptr) GTEST_SKIP() << "no private sound server (run scripts/test)";
  testing::PulseRecorder recorder(TestSink());
  ASSERT_TRUE(recorder.Ok());
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  Heard heard(*voice);
  voice->Speak(kSentence, kSpeakAsync);
  ASSERT_TRUE(WaitUntil([&] { return heard.WordCount() >= 5; }, 20000ms));
  const Clock::time_point changedTime = Clock::now();
  ASSERT_TRUE(voice->SetVolume(10));
  const std::size_t changed = heard.WordCount();
  ASSERT_TRUE(WaitUntil([&] { return heard.WordCount() >= changed + 7; }, 20000ms));
  voice->Speak("", kSpeakPurgeBefore);
  recorder.Stop();
  const std::vector<Heard::Word> words = heard.Words();
  const double before = recorder.Rms(words[1].time, changedTime);
  // From the second word after the change: a tenth of the amplitude, well under half.
  const double after = recorder.Rms(words[changed + 2].time, words[changed + 6].time);
  EXPECT_GT(before, 300.0) << "the recording is silent";
  EXPECT_LT(after, before * 0.35) << "before " << before << ", after " << after;
  ExpectWholeWordsInOrder(kSentence, words);
}

// At the slowest rate a long word lasts well over a second: a change while it is heard does not
// wait for its end, but says it again in the new voice.
TEST(LiveSettingsEspeakTest, AChangeWithinALongSlowWordSaysThatWordAgain) {
  const std::string text = "Incomprehensibilities notwithstanding, everybody agreed.";
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  const TokenRef other = voice->GetVoices()->Item(1);
  ASSERT_TRUE(voice->SetRate(-10));
  Heard heard(*voice);
  voice->Speak(text, kSpeakAsync);
  ASSERT_TRUE(WaitUntil([&] { return heard.WordCount() >= 1; }, 20000ms));
  ASSERT_TRUE(voice->SetVoice(other));
  ASSERT_TRUE(voice->WaitUntilDone(30000));
  const std::vector<Heard::Word> words = heard.Words();
  const std::vector<Heard::VoiceChange> changes = heard.VoiceChanges();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].voice, other->Id());
  ASSERT_EQ(changes[0].wordsBefore, 1u) << "the change waited for the next word";
  ASSERT_GE(words.size(), 3u);
  EXPECT_EQ(words[0].span, (TextSpan{0, 21}));
  EXPECT_EQ(words[1].span, (TextSpan{0, 21}));  // said again, in the new voice
  ExpectWholeWordsInOrder(text, words);
}

}  // namespace
}  // namespace quillorn
