/*
 * Tests SpokenText, which turns the box's UTF-16 text into the GBK text the voice speaks and maps
 * spans the voice reports back onto the box. The first test checks VoiceText for characters code
 * page 936 lacks, for accented and expanded letters, and for invisible marks. The second traces
 * voice spans through ToBox, and the third runs a real SpeechEngine export to check that every
 * word event lands on a whole box word.
 */
#include "app/spoken_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "speech/platform/speech_objects.h"
#include "speech/speech_engine.h"
#include "tests/support/temp_folder.h"
#include "text/codepage.h"

namespace quillorn {

// gtest finds this overload through argument-dependent lookup, so a failing comparison prints a
// BoxSpan as {position, length}.
void PrintTo(const BoxSpan& span, std::ostream* out) {
  *out << "{" << span.position << ", " << span.length << "}";
}

namespace {

TEST(SpokenTextTest, TheVoiceGetsCodePage936WithNearestLettersAndBlanks) {
  struct Case {
    const char* name;
    std::u16string box;
    Text voice;  // GBK bytes
  };
  // A character code page 936 lacks becomes one blank per code point, so an emoji's two UTF-16
  // units give one space. Combining marks, invisible characters and variation selectors are
  // dropped. For example, "© ™ 한" gives five blanks: three for the symbols and two for the spaces.
  const Case cases[] = {
      {"emoji before a word: a blank, not \"?\"", u"I \U0001F600 like", "I   like"},
      {"emoji at the very start and end", u"\U0001F600dog\U0001F600", " dog "},
      {"emoji between letters keeps them apart", u"I\U0001F600like", "I like"},
      {"a surrogate pair code page 936 lacks", u"\U00020000\u4E2D\U00020000", " \xD6\xD0 "},
      {"a lone surrogate",
       u"\xD800"
       u"a",
       " a"},
      {"na\u00EFve", u"na\u00EFve", "naive"},
      {"Zo\u00EB", u"Zo\u00EB", "Zoe"},
      {"Schr\u00F6dinger", u"Schr\u00F6dinger", "Schrodinger"},
      {"\u00DF is two letters", u"stra\u00DFe", "strasse"},
      {"\u00C6 and \u0151", u"\u00C6 \u0151", "AE o"},
      {"a combining accent is left out", u"e\u0301t\u00E9", "et\xA8\xA6"},
      {"letters code page 936 holds stay", u"caf\u00E9 \u00FC \u00E0",
       "caf\xA8\xA6 \xA8\xB9 \xA8\xA4"},
      {"Chinese", u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
      {"invisible formatting characters are left out", u"\uFEFFa\u200Bb\u00AD", "ab"},
      {"emoji with a variation selector", u"\u2764\uFE0F go", "  go"},
      {"symbols and other scripts", u"\u00A9 \u2122 \uD55C", "     "},
      {"line breaks", u"one\ntwo", "one\ntwo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpokenText spoken(c.box);
    EXPECT_EQ(spoken.VoiceText(), c.voice);
    // BoxLength counts UTF-16 units of the box, so each emoji or surrogate pair adds 2.
    EXPECT_EQ(spoken.BoxLength(), static_cast<int>(c.box.size()));
  }
}

TEST(SpokenTextTest, VoicePositionsMapBackToWholeBoxCharacters) {
  struct Case {
    const char* name;
    std::u16string box;
    BoxSpan voice;  // a span of the voice's text
    BoxSpan expected;
  };
  const Case cases[] = {
      {"plain", u"cat dog", {4, 3}, {4, 3}},
      {"emoji before a word", u"I \U0001F600 like green", {4, 4}, {5, 4}},
      {"two emoji before a word", u"\U0001F600\U0001F600 go", {3, 2}, {5, 2}},
      {"emoji at the very start", u"\U0001F600dog", {1, 3}, {2, 3}},
      {"emoji at the very end", u"dog\U0001F600", {0, 3}, {0, 3}},
      {"the emoji itself", u"dog\U0001F600", {3, 1}, {3, 2}},
      {"the end of the text", u"dog\U0001F600", {4, 0}, {5, 0}},
      {"after a surrogate pair at the start", u"\U00020000ab\U00020000", {1, 2}, {2, 2}},
      {"a surrogate pair at the end", u"\U00020000ab\U00020000", {3, 1}, {4, 2}},
      {"na\u00EFve", u"na\u00EFve dog", {0, 5}, {0, 5}},
      {"Zo\u00EB", u"I met Zo\u00EB", {6, 3}, {6, 3}},
      {"Schr\u00F6dinger", u"Schr\u00F6dinger cat", {12, 3}, {12, 3}},
      {"a word with \u00DF is the whole box word", u"Stra\u00DFe go", {0, 7}, {0, 6}},
      {"one \"s\" of \u00DF is all of it", u"Stra\u00DFe go", {5, 1}, {4, 1}},
      {"after \u00DF", u"Stra\u00DFe go", {8, 2}, {7, 2}},
      {"a letter with a combining accent", u"e\u0301 go", {0, 1}, {0, 2}},
      {"after a combining accent", u"e\u0301 go", {2, 2}, {3, 2}},
      {"an accent after plain letters: the last one", u"cafe\u0301 go", {3, 1}, {3, 2}},
      {"the letters before that accent", u"cafe\u0301 go", {1, 2}, {1, 2}},
      {"a word with that accent", u"cafe\u0301 go", {0, 4}, {0, 5}},
      {"after that accent", u"cafe\u0301 go", {5, 2}, {6, 2}},
      {"an accent on \u00DF: both letters", u"\u00DF\u0301 go", {1, 1}, {0, 2}},
      {"two accents", u"e\u0301\u0302 go", {0, 1}, {0, 3}},
      {"after two accents", u"e\u0301\u0302 go", {2, 2}, {4, 2}},
      {"an accent behind U+200B", u"a\u200B\u0301 b", {0, 1}, {0, 3}},
      {"accented letter code page 936 holds", u"caf\u00E9 dog", {5, 3}, {5, 3}},
      {"Chinese", u"\u4E2D\u6587 dog", {3, 3}, {3, 3}},
      {"a word across U+200B", u"a\u200Bb c", {0, 2}, {0, 3}},
      {"after U+200B", u"a\u200Bb c", {3, 1}, {4, 1}},
      {"after U+FEFF at the start", u"\uFEFFgo", {0, 2}, {1, 2}},
      {"after a variation selector", u"\u2764\uFE0F like", {2, 4}, {3, 4}},
      {"line breaks count once in both", u"one\ntwo\nthree", {8, 5}, {8, 5}},
      {"clamped to the text", u"ab", {1, 10}, {1, 1}},
      {"before the text", u"ab", {-3, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpokenText(c.box).ToBox(c.voice), c.expected);
  }
}

// The words espeak-ng reports while exporting, mapped back to the box, are the box's whole
// words: none is cut short or shifted by the characters code page 936 lacks.
TEST(SpokenTextTest, TheRealVoiceSelectsWholeBoxWords) {
  const std::u16string box =
      u"I \U0001F600 like na\u00EFve Zo\u00EB, Schr\u00F6dinger and stra\u00DFe \U0001F600";
  const SpokenText spoken(box);
  SpeechEngine engine;
  ASSERT_TRUE(engine.Initialize()) << engine.GetErrorText();
  // Both the event handler and the test body touch heard, so every access takes this mutex.
  std::mutex mutex;
  std::vector<std::string> heard;
  engine.SetEventHandler(kEventWord, [&](int, const std::vector<EventArgument>& a) {
    const BoxSpan word =
        spoken.ToBox({std::get<std::int32_t>(a.at(2)), std::get<std::int32_t>(a.at(3))});
    std::lock_guard lock(mutex);
    heard.push_back(Utf16ToUtf8(box.substr(static_cast<std::size_t>(word.position),
                                           static_cast<std::size_t>(word.length))));
  });
  const testing::TempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  EXPECT_TRUE(engine.ExportToFile(folder.Path() + "/words.wav", spoken.VoiceText()))
      << engine.GetErrorText();
  // The handler is cleared before heard is read, so no event can add to it during the comparison.
  engine.SetEventHandler(kEventWord, nullptr);
  std::lock_guard lock(mutex);
  EXPECT_EQ(heard, (std::vector<std::string>{"I", "like", "na\u00EFve", "Zo\u00EB",
                                             "Schr\u00F6dinger", "and", "stra\u00DFe"}));
}

}  // namespace
}  // namespace quillorn
