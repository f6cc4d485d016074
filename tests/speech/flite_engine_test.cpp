#include "speech/platform/flite_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "speech/platform/espeak_engine.h"
#include "speech/platform/installed_engines.h"

namespace quillorn {
namespace {

// The whole piece a stream receives.
SynthesisResult Whole(const std::shared_ptr<SynthesisStream>& stream) {
  SynthesisResult result;
  while (!stream->TakeWhole(result, std::chrono::seconds(1))) {
  }
  return result;
}

SynthesisResult Synthesize(const std::string& text, const std::string& voice, int wpm = 175,
                           int amplitude = 100) {
  FliteEngine* engine = FliteEngine::Instance();
  if (engine == nullptr) return {};
  return Whole(engine->Synthesize(text, {voice, wpm, amplitude}, true, true));
}

// Root mean square of samples [from, from + count).
double Loudness(const std::vector<std::int16_t>& samples, std::int64_t from, std::int64_t count) {
  from = std::clamp<std::int64_t>(from, 0, static_cast<std::int64_t>(samples.size()));
  const std::int64_t to = std::min<std::int64_t>(from + count, samples.size());
  double sum = 0;
  for (std::int64_t i = from; i < to; ++i) sum += double(samples[i]) * samples[i];
  return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

TEST(FliteEngineTest, ListsItsEnglishVoicesByNameMostNaturalFirst) {
  FliteEngine* engine = FliteEngine::Instance();
  ASSERT_NE(engine, nullptr);
  std::vector<std::string> names;
  for (const EngineVoice& voice : engine->Voices()) {
    names.push_back(voice.name);
    EXPECT_EQ(voice.language, "en-us");
    EXPECT_EQ(voice.vendor, "Flite");
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "English (US, slt) \u2014 Flite", "English (US, rms) \u2014 Flite",
                       "English (US, awb) \u2014 Flite", "English (US, kal16) \u2014 Flite",
                       "English (US, kal) \u2014 Flite"}));
  EXPECT_EQ(engine->SampleRate(), 22050);
}

// Each word event is at the word's place in the text, and its sound begins there: quiet before
// the first word (the utterance's opening pause), speech right after each event.
TEST(FliteEngineTest, WordEventsFollowTheTextAndTheSound) {
  const std::string text = "\u201CHello,\u201D said the caf\u00E9's owner: 42 cups!";
  // Code points of: Hello said the café's owner 42 cups
  const std::vector<std::pair<int, int>> expected = {{2, 5},  {10, 4}, {15, 3}, {19, 6},
                                                     {26, 5}, {33, 2}, {36, 4}};
  for (const std::string voice : {"cmu_us_slt", "cmu_us_kal"}) {  // 16 kHz and 8 kHz
    SCOPED_TRACE(voice);
    const SynthesisResult result = Synthesize(text, voice);
    ASSERT_TRUE(result.ok);
    std::vector<std::pair<int, int>> got;
    std::int64_t last = -1;
    for (const EngineEvent& e : result.events) {
      ASSERT_EQ(e.kind, EngineEvent::kWord);
      got.emplace_back(e.textPosition, e.length);
      EXPECT_GT(e.sample, last);
      EXPECT_LT(e.sample, static_cast<std::int64_t>(result.samples.size()));
      last = e.sample;
      // In the 100 ms after the word begins, there is speech.
      EXPECT_GT(Loudness(result.samples, e.sample, 2205), 200.0) << e.textPosition;
    }
    EXPECT_EQ(got, expected);
    ASSERT_FALSE(result.events.empty());
    const std::int64_t first = result.events.front().sample;
    EXPECT_LT(Loudness(result.samples, 0, first - 220), 50.0);  // up to 10 ms before "Hello"
  }
}

TEST(FliteEngineTest, RateStretchesTheSpeechAndVolumeScalesIt) {
  const std::string text = "The quick brown fox jumps over the lazy dog.";
  const SynthesisResult normal = Synthesize(text, "cmu_us_slt");
  const SynthesisResult slow = Synthesize(text, "cmu_us_slt", 88);
  const SynthesisResult quiet = Synthesize(text, "cmu_us_slt", 175, 25);
  ASSERT_TRUE(normal.ok && slow.ok && quiet.ok);
  EXPECT_NEAR(double(slow.samples.size()) / double(normal.samples.size()), 2.0, 0.2);
  EXPECT_EQ(quiet.samples.size(), normal.samples.size());
  const auto loud = double(normal.samples.size());
  EXPECT_NEAR(Loudness(quiet.samples, 0, loud) / Loudness(normal.samples, 0, loud), 0.25, 0.01);
}

TEST(FliteEngineTest, ACancelledOrUnknownRequestFails) {
  FliteEngine* engine = FliteEngine::Instance();
  ASSERT_NE(engine, nullptr);
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  EXPECT_FALSE(Whole(engine->Synthesize("Hello.", {"cmu_us_slt"}, true, false, {cancelled})).ok);
  EXPECT_FALSE(Whole(engine->Synthesize("Hello.", {"gmw/en"}, true, false)).ok);
}

// Flite's voices come right after espeak-ng's English ones; espeak-ng's voices keep their
// order, and each piece goes to the engine of its voice.
TEST(InstalledEnginesTest, FliteVoicesFollowEspeakEnglishVoices) {
  EspeakEngine* espeak = EspeakEngine::Instance();
  FliteEngine* flite = FliteEngine::Instance();
  ASSERT_TRUE(espeak && flite);
  InstalledEngines all(espeak, flite);
  const auto& voices = all.Voices();
  ASSERT_EQ(voices.size(), espeak->Voices().size() + flite->Voices().size());
  const auto firstFlite = std::find_if(voices.begin(), voices.end(),
                                       [](const EngineVoice& v) { return v.engine == "flite"; });
  const auto english = static_cast<std::size_t>(firstFlite - voices.begin());
  ASSERT_GT(english, 2u);
  for (std::size_t i = 0; i < voices.size(); ++i) {
    SCOPED_TRACE(voices[i].identifier);
    const bool isFlite = i >= english && i < english + flite->Voices().size();
    EXPECT_EQ(voices[i].engine, isFlite ? "flite" : "espeak-ng");
    const std::size_t espeakPosition = i < english ? i : i - flite->Voices().size();
    if (!isFlite) {
      EXPECT_EQ(voices[i].identifier, espeak->Voices()[espeakPosition].identifier);
    }
  }
  EXPECT_EQ(voices[static_cast<std::size_t>(all.DefaultVoice())].identifier, "gmw/en");
  EXPECT_TRUE(voices[english - 1].language.starts_with("en"));
  EXPECT_FALSE(voices[english + flite->Voices().size()].language.starts_with("en"));

  const SynthesisResult fromFlite = Whole(all.Synthesize("Hi.", {"cmu_us_slt"}, true, true));
  const SynthesisResult fromEspeak = Whole(all.Synthesize("Hi.", {"gmw/en"}, true, true));
  EXPECT_TRUE(fromFlite.ok && fromEspeak.ok);
  EXPECT_FALSE(Whole(all.Synthesize("Hi.", {"nobody"}, true, true)).ok);
  // Flite alone: its own default voice.
  const InstalledEngines onlyFlite(nullptr, flite);
  EXPECT_EQ(onlyFlite.Voices().front().identifier, "cmu_us_slt");
  EXPECT_EQ(onlyFlite.DefaultVoice(), 0);
}

}  // namespace
}  // namespace quillorn
