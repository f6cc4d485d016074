#include "speech/platform/espeak_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "speech/platform/espeak_engine.h"
#include "speech/platform/speech_platform.h"
#include "tests/support/platform_test.h"
#include "tests/support/wait_until.h"
#include "text/codepage.h"

namespace quillorn {
namespace {

VoiceRef NewVoice() {
  return std::dynamic_pointer_cast<Voice>(CurrentSpeechPlatform().CreateObject(kProgIdVoice));
}

int Argument(const VoiceEvent& event, std::size_t index) {
  return std::get<std::int32_t>(event.arguments.at(index));
}

TEST(EspeakVoiceTest, TokensDescribeTheInstalledVoicesAndFilterByAttributes) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->GetVoice()->Description(), "English (Great Britain)");  // a new voice's
  const TokenCollectionRef all = voice->GetVoices();
  ASSERT_GT(all->Count(), 100);
  EXPECT_FALSE(all->Item(-1));
  EXPECT_FALSE(all->Item(static_cast<int>(all->Count())));

  const TokenCollectionRef british = voice->GetVoices("Language=en-gb", "");
  ASSERT_GE(british->Count(), 1);
  const TokenRef token = british->Item(0);
  EXPECT_EQ(token->Id(), "espeak-ng/gmw/en");
  EXPECT_EQ(token->Attribute("Name"), "English (Great Britain)");
  EXPECT_EQ(token->Attribute("Language"), "en-gb");
  EXPECT_EQ(token->Attribute("Gender"), "Male");
  EXPECT_EQ(token->Attribute("Vendor"), "eSpeak NG");
  EXPECT_EQ(token->Attribute("Colour"), "");
  EXPECT_TRUE(token->MatchesAttributes("Name=english (great britain);Gender=Male"));
  EXPECT_TRUE(token->MatchesAttributes("Language=en"));  // a language covers its dialects
  EXPECT_FALSE(token->MatchesAttributes("Gender=Female"));
  EXPECT_TRUE(token->MatchesAttributes(""));

  // Optional attributes put their matches first, the others follow.
  const TokenCollectionRef ordered = voice->GetVoices("", "Language=en-us");
  EXPECT_EQ(ordered->Count(), all->Count());
  EXPECT_EQ(ordered->Item(0)->Attribute("Language"), "en-us");

  const TokenCollectionRef slt = voice->GetVoices("Vendor=Flite;Gender=Female", "");
  ASSERT_EQ(slt->Count(), 1);
  EXPECT_EQ(slt->Item(0)->Id(), "flite/cmu_us_slt");
  EXPECT_EQ(slt->Item(0)->Description(), Utf8ToGbk("English (US, slt) \u2014 Flite"));
  EXPECT_EQ(slt->Item(0)->Attribute("Language"), "en-us");

  EXPECT_TRUE(voice->SetVoice(all->Item(5)));
  EXPECT_EQ(voice->GetVoice()->Id(), all->Item(5)->Id());
  EXPECT_FALSE(voice->SetVoice(nullptr));
}

struct ListedVoice {
  std::string id;
  std::string language;
};

// The voices as the espeak-ng program lists them, in espeak-ng's own order.
std::vector<ListedVoice> EspeakListing() {
  std::vector<ListedVoice> voices;
  FILE* listing = popen("espeak-ng --voices", "r");
  if (listing == nullptr) return voices;
  char line[512];
  bool header = true;
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    if (std::exchange(header, false)) continue;
    std::istringstream fields(line);
    std::string priority, language, ageGender, name, file;
    if (fields >> priority >> language >> ageGender >> name >> file) {
      voices.push_back({"espeak-ng/" + file, language});
    }
  }
  pclose(listing);
  return voices;
}

bool IsEnglish(std::string_view language) {
  return language == "en" || language.starts_with("en-");
}

TEST(EspeakVoiceTest, EnglishVoicesComeFirstThenFliteThenTheRestInTheEngineOrder) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  const TokenCollectionRef all = voice->GetVoices();
  const int count = static_cast<int>(all->Count());
  ASSERT_GT(count, 100);
  EXPECT_EQ(all->Item(0)->Id(), "espeak-ng/gmw/en");
  EXPECT_EQ(all->Item(1)->Id(), "espeak-ng/gmw/en-US");
  EXPECT_EQ(voice->GetVoice()->Id(), all->Item(0)->Id());  // what a new voice uses

  std::vector<std::string> english, flite, rest;
  for (int i = 0; i < count; ++i) {
    const TokenRef token = all->Item(i);
    if (token->Attribute("Vendor") == "Flite") {
      EXPECT_TRUE(rest.empty()) << token->Id() << " follows " << rest.front();
      flite.push_back(token->Id());
    } else if (IsEnglish(token->Attribute("Language"))) {
      EXPECT_TRUE(flite.empty()) << token->Id() << " follows " << flite.front();
      EXPECT_TRUE(rest.empty()) << token->Id() << " follows " << rest.front();
      english.push_back(token->Id());
    } else {
      rest.push_back(token->Id());
    }
  }
  EXPECT_GT(english.size(), 2u);
  EXPECT_EQ(flite,
            (std::vector<std::string>{"flite/cmu_us_slt", "flite/cmu_us_rms", "flite/cmu_us_awb",
                                      "flite/cmu_us_kal16", "flite/cmu_us_kal"}));

  const std::vector<ListedVoice> listing = EspeakListing();
  ASSERT_EQ(listing.size(), english.size() + rest.size());
  std::vector<std::string> listedRest;
  std::size_t listedEnglish = 0;
  for (const ListedVoice& listed : listing) {
    if (IsEnglish(listed.language)) {
      ++listedEnglish;
    } else {
      listedRest.push_back(listed.id);
    }
  }
  EXPECT_EQ(english.size(), listedEnglish);
  EXPECT_EQ(rest, listedRest);
}

TEST(EspeakVoiceTest, RatesFollowAThreeFoldScale) {
  EXPECT_EQ(WordsPerMinuteOfRate(0), 175);
  EXPECT_EQ(WordsPerMinuteOfRate(10), 525);
  EXPECT_EQ(WordsPerMinuteOfRate(1), 195);
  EXPECT_EQ(WordsPerMinuteOfRate(-7), 81);
  EXPECT_EQ(WordsPerMinuteOfRate(-10), 80);  // the engine's slowest
}

// Holds the engine thread after the first buffer of the next piece it makes, until `release`
// comes true (or ten seconds pass), so that a test sees what the voice does while the rest of
// that piece is still to be made.
class EngineHold {
 public:
  EngineHold(EspeakEngine& engine, std::function<bool()> release) : engine_(engine) {
    // Shared with the observer, which the engine may still call for the piece's later buffers.
    engine_.SetBufferObserver([state = state_, release = std::move(release)](std::int64_t samples) {
      if (samples == 0 || state->held.exchange(true)) return;
      state->released = testing::WaitUntil(release, std::chrono::seconds(10));
      state->over = true;
    });
  }
  ~EngineHold() { engine_.SetBufferObserver({}); }
  bool Held() const { return state_->held; }
  // Whether the hold is over, and whether `release` came true before it timed out.
  bool Over() const { return state_->over; }
  bool Released() const { return state_->released; }

 private:
  struct State {
    std::atomic<bool> held{false}, over{false}, released{false};
  };
  EspeakEngine& engine_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

constexpr const char* kLongSentence =
    "The river ran quietly past the old mill, where the miller's children used to play on "
    "summer evenings, and nobody remembers exactly when the wheel stopped turning, but "
    "everyone agrees that the village changed after that.";

TEST(EspeakVoiceTest, APieceIsHeardFromTheEngineFirstBufferWithItsWordsInOrder) {
  EspeakEngine* engine = EspeakEngine::Instance();
  ASSERT_NE(engine, nullptr);
  const auto voice = std::dynamic_pointer_cast<EspeakVoice>(NewVoice());
  ASSERT_TRUE(voice);
  std::mutex mutex;
  std::vector<int> words;  // positions
  voice->ConnectEvents([&](const VoiceEvent& e) {
    std::lock_guard lock(mutex);
    if (e.number == kEventWord) words.push_back(Argument(e, 2));
  });
  ASSERT_TRUE(voice->SetRate(10));  // the whole sentence in a few seconds
  const auto before = voice->FirstSampleTime();
  {
    EngineHold hold(*engine, [&] { return voice->FirstSampleTime() != before; });
    voice->Speak(kLongSentence, kSpeakAsync);
    ASSERT_TRUE(testing::WaitUntil([&] { return hold.Over(); }, std::chrono::seconds(20)));
    // The sound output had the sentence's first samples before the engine went on with it.
    EXPECT_TRUE(hold.Released())
        << "nothing reached the sound output before the sentence was wholly synthesised";
  }
  ASSERT_TRUE(voice->WaitUntilDone(30000));
  // Words once each and in order, from the first to the last, though they came from the engine
  // buffer by buffer (espeak-ng itself reports no word for some short ones, such as a "the").
  std::vector<int> starts;
  const std::string_view text = kLongSentence;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ')) starts.push_back(static_cast<int>(i));
  }
  std::lock_guard lock(mutex);
  ASSERT_GT(words.size(), starts.size() * 3 / 4);
  EXPECT_EQ(std::adjacent_find(words.begin(), words.end(), std::greater_equal<>()), words.end())
      << "a word reported twice or out of order";
  EXPECT_TRUE(std::includes(starts.begin(), starts.end(), words.begin(), words.end()))
      << "a position that starts no word";
  EXPECT_EQ(words.front(), starts.front());
  EXPECT_EQ(words.back(), starts.back());
}

TEST(EspeakVoiceTest, AStopWhileTheEngineStillMakesThePieceEndsTheReadingAtOnce) {
  EspeakEngine* engine = EspeakEngine::Instance();
  ASSERT_NE(engine, nullptr);
  const auto voice = std::dynamic_pointer_cast<EspeakVoice>(NewVoice());
  ASSERT_TRUE(voice);
  std::atomic<bool> stopped{false};
  EngineHold hold(*engine, [&] { return stopped.load(); });
  voice->Speak(kLongSentence, kSpeakAsync);
  ASSERT_TRUE(testing::WaitUntil([&] { return hold.Held(); }));
  voice->Speak("", kSpeakPurgeBefore);
  // Done while the engine is still held inside the sentence.
  EXPECT_TRUE(voice->WaitUntilDone(5000));
  stopped = true;
  ASSERT_TRUE(testing::WaitUntil([&] { return hold.Over(); }, std::chrono::seconds(20)));
  EXPECT_TRUE(hold.Released());
}

// What every voice does, whatever its platform.
class VoiceTest : public testing::PlatformTest {};
QUILLORN_ON_EVERY_PLATFORM(VoiceTest);

TEST_P(VoiceTest, AsynchronousSpeechQueuesBehindAndEventsFollowInOrder) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  std::mutex mutex;
  std::vector<std::pair<int, int>> events;  // number, stream
  voice->ConnectEvents([&](const VoiceEvent& e) {
    std::lock_guard lock(mutex);
    events.emplace_back(e.number, Argument(e, 0));
  });
  const double first = voice->Speak("One.", kSpeakAsync);
  const double second = voice->Speak("Two.", kSpeakAsync);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(voice->Status()->LastStreamNumberQueued(), 2);
  ASSERT_TRUE(voice->WaitUntilDone(10000));
  EXPECT_EQ(voice->Status()->RunningState(), kRunningStateDone);
  std::lock_guard lock(mutex);
  const std::vector<std::pair<int, int>> expected = {
      {kEventStreamStart, 1}, {kEventSentence, 1}, {kEventWord, 1}, {kEventStreamEnd, 1},
      {kEventStreamStart, 2}, {kEventSentence, 2}, {kEventWord, 2}, {kEventStreamEnd, 2}};
  EXPECT_EQ(events, expected);
}

TEST_P(VoiceTest, SkipMovesToALaterSentence) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  std::mutex mutex;
  std::vector<int> words;
  voice->ConnectEvents([&](const VoiceEvent& e) {
    if (e.number != kEventWord) return;
    std::lock_guard lock(mutex);
    words.push_back(Argument(e, 2));
  });
  const std::string text = "First sentence is rather long, and slow to say. Second one. Third.";
  voice->Speak(text, kSpeakAsync);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex);
      if (!words.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(voice->Skip("Sentence", 1), 1);
  ASSERT_TRUE(voice->WaitUntilDone(10000));
  std::lock_guard lock(mutex);
  ASSERT_GE(words.size(), 2u);
  const int second = static_cast<int>(text.find("Second"));
  EXPECT_LT(words.front(), second);
  // Once skipped, the next word reported is the first word of the second sentence.
  std::size_t i = 1;
  while (i < words.size() && words[i] < second && words[i] > words[i - 1]) ++i;
  ASSERT_LT(i, words.size());
  EXPECT_EQ(words[i], second);
  EXPECT_EQ(voice->Skip("Word", 1), 0);
}

TEST_P(VoiceTest, SkipsWhilePausedAddUpAndZeroGoesBackToTheSentenceStart) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  std::mutex mutex;
  std::vector<int> words;
  voice->ConnectEvents([&](const VoiceEvent& e) {
    if (e.number != kEventWord) return;
    std::lock_guard lock(mutex);
    words.push_back(Argument(e, 2));
  });
  const auto heard = [&] {
    std::lock_guard lock(mutex);
    return words;
  };
  // Waits until a word at `position` is reported after the first `after` words.
  const auto waitForWord = [&](int position, std::size_t after) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<int> now = heard();
      if (std::find(now.begin() + std::min(after, now.size()), now.end(), position) != now.end()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  const std::string text = "One two three. Four five six. Seven eight nine. Ten eleven twelve.";
  const int seven = static_cast<int>(text.find("Seven"));
  const int eight = static_cast<int>(text.find("eight"));
  const int five = static_cast<int>(text.find("five"));
  voice->Speak(text, kSpeakAsync);
  ASSERT_TRUE(waitForWord(0, 0));
  voice->Pause();
  const std::size_t before = heard().size();
  // The second skip counts from where the first went, though nothing of it was heard yet.
  EXPECT_EQ(voice->Skip("Sentence", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the voice thread takes it
  EXPECT_EQ(voice->Skip("Sentence", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  voice->Resume();
  ASSERT_TRUE(waitForWord(eight, before));
  const std::vector<int> all = heard();
  const std::vector<int> after(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_NE(std::find(after.begin(), after.end(), seven), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), five), after.end());  // the second sentence's
  // A skip of 0 says the sentence being spoken again from its start.
  const std::size_t again = heard().size();
  EXPECT_EQ(voice->Skip("Sentence", 0), 0);
  EXPECT_TRUE(waitForWord(seven, again));
  ASSERT_TRUE(voice->WaitUntilDone(10000));
}

}  // namespace
}  // namespace quillorn
