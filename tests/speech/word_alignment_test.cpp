/*
 * Checks how text is cut into words and how the words a voice reports are aligned to them.
 * FindWords turns UTF-16 text into {position, length} spans in code units, and WordsWithin picks
 * the spans that start inside a range. ExportedWords exports text with a word-event handler and
 * collects the position and length each event carries. The tests compare those spans with
 * hand-written lists or with FindWords of a long passage, on every platform. A last test checks
 * that positions begin again after skipping back a sentence. Show renders spans as text lines so a
 * failure prints the characters of each span.
 */
#include "speech/platform/word_alignment.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "speech/platform/speech_platform.h"
#include "speech/speech_engine.h"
#include "tests/support/platform_test.h"
#include "text/codepage.h"

namespace quillorn {
namespace {

// The words of a text, each as its span and its characters, to show in failures.
std::string Show(std::u16string_view text, const std::vector<TextSpan>& spans) {
  // One line per span, so a failing EXPECT_EQ diff shows which characters each span covers rather
  // than bare numbers; every span must lie inside `text`, since substr throws when the position is
  // past its end.
  std::string out;
  for (const TextSpan& s : spans) {
    // For example, span {6, 2} of "Don't go to the U.S." becomes the line "{6, 2} [go]".
    out += "{" + std::to_string(s.position) + ", " + std::to_string(s.length) + "} [" +
           Utf16ToUtf8(text.substr(static_cast<std::size_t>(s.position),
                                   static_cast<std::size_t>(s.length))) +
           "]\n";
  }
  return out;
}

TEST(FindWordsTest, WordsRunOverLettersDigitsAndInnerJoiners) {
  // Each case lists the spans FindWords must return, in UTF-16 code units; in the first case
  // "U.S." gives {16, 3}, "U.S" without its last stop, and "o'clock" gives {28, 7}.
  struct Case {
    const char* name;
    std::u16string_view text;
    std::vector<TextSpan> words;
  };
  // In the surrogate case "\U0001D400b" takes units 0 to 2, giving {0, 3}, the emoji at 4 and 5
  // gives no word, and the lone surrogate at 7 is left out while "z" at 8 gives {8, 1}.
  const Case cases[] = {
      {"apostrophes, abbreviation and number",
       u"Don't go to the U.S. at 3.5 o'clock.",
       {{0, 5}, {6, 2}, {9, 2}, {12, 3}, {16, 3}, {21, 2}, {24, 3}, {28, 7}}},
      {"web address, its final stop left out", u"Visit www.example.com.", {{0, 5}, {6, 15}}},
      {"hyphens inside, dashes between",
       u"well-known -- a--b - c-",
       {{0, 10}, {14, 1}, {17, 1}, {21, 1}}},
      {"quotes around words", u"'quoted' dogs' \u2018x\u2019", {{1, 6}, {9, 4}, {16, 1}}},
      {"typographic apostrophe and non-breaking hyphen",
       u"don\u2019t co\u2011op",
       {{0, 5}, {6, 5}}},
      {"a joiner with a mark behind it ends the word",
       u"U.S.-made e.g. 1,000.5",
       {{0, 3}, {5, 4}, {10, 3}, {15, 1}, {17, 5}}},
      {"numbers and symbols",
       u"$5 3.5% 10:30 a@b.co",
       {{1, 1}, {3, 3}, {8, 2}, {11, 2}, {14, 1}, {16, 4}}},
      {"CJK runs between full-width marks",
       u"\u4F60\u597D\uFF0C\u4E16\u754C\u3002",
       {{0, 2}, {3, 2}}},
      {"combining mark stays with its letter", u"cafe\u0301 \u0301a", {{0, 5}, {7, 1}}},
      {"letter beyond the BMP, emoji and lone surrogate",
       u"\U0001D400b \U0001F600 \xD800z",
       {{0, 3}, {8, 1}}},
      {"nothing but marks and spaces", u" ... -- ! \u2014 ", {}},
      {"empty", u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides go through Show, so a mismatch prints the text of each span.
    EXPECT_EQ(Show(c.text, FindWords(c.text)), Show(c.text, c.words));
  }
}

// A word counts as within a span when its start lies in [position, position + length); with words
// {0,3} {4,3} {9,5} {15,4}, span {0, 8} holds starts 0 and 4, and the empty span {20, 0} holds
// none.
TEST(FindWordsTest, WordsWithinASpanAreThoseStartingInIt) {
  const std::vector<TextSpan> words = FindWords(u"One two. Three four.");
  const auto within = [&](TextSpan span) {
    const auto got = WordsWithin(words, span);
    // Copies the returned range into a vector so EXPECT_EQ can compare it with a literal list.
    return std::vector<TextSpan>(got.begin(), got.end());
  };
  EXPECT_EQ(within({0, 8}), (std::vector<TextSpan>{{0, 3}, {4, 3}}));
  EXPECT_EQ(within({9, 11}), (std::vector<TextSpan>{{9, 5}, {15, 4}}));
  EXPECT_EQ(within({5, 2}), (std::vector<TextSpan>{}));  // the inside of "two" starts none
  EXPECT_EQ(within({20, 0}), (std::vector<TextSpan>{}));
}

// Exports `utf8` with the engine and gives the word spans of its word events, in order.
std::vector<TextSpan> ExportedWords(SpeechEngine& engine, const std::string& utf8) {
  // The handler and the final read share this mutex, so words pushed by events on another thread
  // are not read while being written.
  std::mutex mutex;
  std::vector<TextSpan> words;
  engine.SetEventHandler(kEventWord, [&](int, const std::vector<EventArgument>& a) {
    std::lock_guard lock(mutex);
    // Arguments 2 and 3 hold the word's position and length as int32; at() throws if an event
    // carries fewer arguments.
    words.push_back({std::get<std::int32_t>(a.at(2)), std::get<std::int32_t>(a.at(3))});
  });
  // The process id in the name keeps test processes running at the same time from writing the same
  // file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("quillorn-words-" + std::to_string(::getpid()) + ".wav"))
                               .string();
  // The engine takes GBK text, yet the expected spans are in UTF-16 units of the same text.
  EXPECT_TRUE(engine.ExportToFile(path, Utf8ToGbk(utf8))) << engine.GetErrorText();
  // The handler is removed before returning because it refers to `words` and `mutex`, which end
  // with this function.
  engine.SetEventHandler(kEventWord, nullptr);
  std::filesystem::remove(path);
  std::lock_guard lock(mutex);
  return words;
}

// espeak-ng's word positions slip after a full stop that ends no sentence, and it reports some
// words in parts or twice; what the voice reports are the whole words of the text.
TEST(WordAlignmentTest, EngineWordsLandOnWholeWords) {
  struct Case {
    const char* text;  // UTF-8
    std::vector<TextSpan> words;
  };
  // Each expected list holds only whole words of the text, and omits a word for which the engine
  // gives no event, such as "the" in the "3.5 dollars" case, where {21, 2} "in" is followed by
  // {28, 3}.
  const Case cases[] = {
      // " do", " bir" and a lone space before "fish" from the engine
      {"cat. dog. bird. fish.", {{0, 3}, {5, 3}, {10, 4}, {16, 4}}},
      // lone spaces before "and" and "said"
      {"in Jan. and Feb. said Mr. Smith",
       {{0, 2}, {3, 3}, {8, 3}, {12, 3}, {17, 4}, {22, 2}, {26, 5}}},
      // "3.5" and ".5 " twice; "U"; no event of the engine's own for "the"
      {"It costs 3.5 dollars in the U.S. today.",
       {{0, 2}, {3, 5}, {9, 3}, {13, 7}, {21, 2}, {28, 3}, {33, 5}}},
      // "www", ".", "example", ".", "com"
      {"Visit www.example.com now.", {{0, 5}, {6, 15}, {22, 3}}},
      // "don", "well"
      {"He said \"don't go\" to the well-known man.",
       {{0, 2}, {3, 4}, {9, 5}, {15, 2}, {19, 2}, {22, 3}, {26, 10}, {37, 3}}},
      // titles, and a lone space before "in"
      {"Mrs. Jones and Dr. Brown met Mr. Smith on St. Mark's Rd. in Jan. 2020.",
       {{0, 3},
        {5, 5},
        {11, 3},
        {15, 2},
        {19, 5},
        {25, 3},
        {29, 2},
        {33, 5},
        {39, 2},
        {42, 2},
        {46, 6},
        {53, 2},
        {57, 2},
        {60, 3},
        {65, 4}}},
      // "e", "i"; the engine gives nothing for "one"
      {"See e.g. the list, i.e. this one, etc. and go.",
       {{0, 3}, {4, 3}, {9, 3}, {13, 4}, {19, 3}, {24, 4}, {34, 3}, {39, 3}, {43, 2}}},
      // "1,", ",0" (overlapping "1" and "000.5"), "000.5" twice, "%" after "3.5", "$" before "5"
      {"It weighs 1,000.5 kg, or 3.5% more than $5, at 10:30 a.m.",
       {{0, 2},
        {3, 6},
        {10, 1},
        {12, 5},
        {18, 2},
        {22, 2},
        {25, 3},
        {30, 4},
        {35, 4},
        {41, 1},
        {44, 2},
        {47, 2},
        {50, 2},
        {53, 3}}},
      // "don", and "go" as an empty span
      {"He said \u201Cdon\u2019t go\u201D now.", {{0, 2}, {3, 4}, {9, 5}, {15, 2}, {19, 3}}},
      // "-" for "and", "--" for "fast"
      {"He (the boss) said: \"Go!\" - and left -- fast.",
       {{0, 2}, {4, 3}, {8, 4}, {14, 4}, {21, 2}, {28, 3}, {32, 4}, {40, 4}}},
  };
  // One engine serves every case; ExportedWords installs and removes its handler for each export.
  SpeechEngine engine;
  ASSERT_TRUE(engine.Initialize()) << engine.GetErrorText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Expected spans are in UTF-16 units, so the UTF-8 case text is converted once for Show.
    const std::u16string text = Utf8ToUtf16(c.text);
    EXPECT_EQ(Show(text, ExportedWords(engine, c.text)), Show(text, c.words));
  }
}

// A passage of well over 400 words, with titles, abbreviations, decimals, times, quotes and an
// accented letter, every word of it beginning with an ASCII letter or digit.
constexpr std::string_view kPassage =
    R"(On a grey morning in Jan. 2021, Mr. Smith and Dr. Brown left the old station on St. Mark's Road and walked north toward the river. They had known each other for years, since the days when both of them worked at a small laboratory outside Boston, Mass., in the U.S., and they still argued about the same things: coffee, politics, e.g. the price of bread, and whether a well-known theory was really as sound as its authors claimed.

"It costs 3.5 dollars now," Mr. Smith said, holding up a paper cup. "Last year it was 2.75, and the year before, barely two." Dr. Brown laughed. She pointed out that wages had risen too, i.e. that the cup cost about the same share of a day's pay as it always had. He didn't agree, of course. He never did.

They crossed the bridge at 10:30 a.m. and stopped to watch the boats. A barge carrying 1,200 tons of gravel moved slowly under the arches, and a man on its deck waved at them. The water was high after a week of rain, brown and quick, and the gulls circled low over the current. Dr. Brown took out a notebook and wrote down the name painted on the hull, as she did with every vessel she saw; her collection now held more than six hundred names, from the Mary Ann to the Queen of the North.

At the far end of the bridge stood a café where Prof. Jones, their old teacher, had once given a talk on the history of the city. The building had changed hands many times since then. Today it sold books, maps and postcards, and a sign in the window said that the owner would be back at noon. They waited. Mr. Smith read the titles on the shelves aloud, one by one, while Dr. Brown checked the time on her phone and sent a short message to her sister in the U.K.

When the owner came back, she recognised them at once. "You two again," she said, smiling. "Still walking the same route every Sunday?" They told her that they were, and that they meant to go on doing so for as long as their knees allowed. She sold them a map of the river from 1887, folded in quarters and a little torn at the edges, for twelve pounds. Mr. Smith paid in coins, counting them out slowly on the counter, and Dr. Brown said that it was the best bargain of the year.

They walked home by the long way, past the park and the market, talking about the map and the people who might have owned it. By the time they reached the station it was nearly dark, the lamps were lit along the platform, and the last train of the afternoon was already waiting.)";

// TEST_P tests of this fixture take a platform as their parameter, set up by the macro below.
class WordAlignmentPlatformTest : public testing::PlatformTest {};
QUILLORN_ON_EVERY_PLATFORM(WordAlignmentPlatformTest);

TEST_P(WordAlignmentPlatformTest, EveryReportedWordIsAWholeWordInReadingOrder) {
  SpeechEngine engine;
  ASSERT_TRUE(engine.Initialize()) << engine.GetErrorText();
  const std::u16string text = Utf8ToUtf16(kPassage);
  const std::vector<TextSpan> words = FindWords(text);
  // Guards the share checks at the end: they mean little unless the passage really yields hundreds
  // of words.
  ASSERT_GT(words.size(), 400u);
  const std::vector<TextSpan> got = ExportedWords(engine, std::string(kPassage));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(Show(text, {got[i]}));
    // A reported span must equal a FindWords span exactly; a part of a word or a span with a stray
    // space fails.
    EXPECT_NE(std::find(words.begin(), words.end(), got[i]), words.end());
    const char16_t first = text[static_cast<std::size_t>(got[i].position)];
    // The 0x80 check comes first so std::isalnum only ever gets a value an unsigned char can hold.
    EXPECT_TRUE(first < 0x80 && std::isalnum(first));  // the passage's words start in ASCII
    if (i > 0) {
      // Strictly rising positions rule out repeated words as well as steps back.
      EXPECT_GT(got[i].position, got[i - 1].position);
    }
  }
  // With integer division, for 450 words Flite must report more than 427 and espeak-ng more than
  // 360.
  if (IsFake()) {
    EXPECT_EQ(got, words);  // the fake voice says every word
  } else if (IsFlite()) {
    // Flite says every token; only a few it reads as one with the next are missing.
    EXPECT_GT(got.size(), words.size() * 19 / 20) << got.size() << " of " << words.size();
  } else {
    // espeak-ng folds a few short words into their neighbours ("in the"); the rest are there.
    EXPECT_GT(got.size(), words.size() * 4 / 5) << got.size() << " of " << words.size();
  }
}

VoiceRef NewVoice() {
  // dynamic_pointer_cast yields null if the created object is not a Voice, which the caller
  // asserts against.
  return std::dynamic_pointer_cast<Voice>(CurrentSpeechPlatform().CreateObject(kProgIdVoice));
}

// Words go forward within a reading, but a skip back starts them again from the sentence skipped
// to.
TEST_P(WordAlignmentPlatformTest, WordsStartAgainAfterASkipBack) {
  VoiceRef voice = NewVoice();
  ASSERT_TRUE(voice);
  std::mutex mutex;
  // Byte offsets into `text`; all of it is ASCII, so they equal character positions.
  std::vector<int> words;  // positions, in the order reported
  voice->ConnectEvents([&](const VoiceEvent& e) {
    if (e.number != kEventWord) return;
    std::lock_guard lock(mutex);
    words.push_back(std::get<std::int32_t>(e.arguments.at(2)));
  });
  const std::string text = "One two three. Four five six seven eight nine ten eleven twelve.";
  // "One two three. " is 15 bytes, so `second` is 15.
  const int second = static_cast<int>(text.find("Four"));
  voice->Speak(text, kSpeakAsync);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // True once the latest reported word lies in the second sentence, polled every 5 ms for up to 20
  // seconds.
  const auto inSecond = [&] {
    std::lock_guard lock(mutex);
    return !words.empty() && words.back() >= second;
  };
  while (!inSecond() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(inSecond());
  // Skips by -1 sentence while the second sentence is being read; the call is expected to return
  // -1.
  EXPECT_EQ(voice->Skip("Sentence", -1), -1);
  ASSERT_TRUE(voice->WaitUntilDone(20000));
  std::lock_guard lock(mutex);
  // Finds the first place where a position is greater than the next one, the drop after the skip;
  // in 15, 20, 0, 4 it points at 20.
  const auto back = std::adjacent_find(words.begin(), words.end(), std::greater<>());
  ASSERT_NE(back, words.end()) << "no word reported again after the skip";
  EXPECT_EQ(*(back + 1), 0);  // "One", the first word of the first sentence
}

}  // namespace
}  // namespace quillorn
