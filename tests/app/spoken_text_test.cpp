#include "app/spoken_text.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace quillorn {
namespace {

TEST(SpokenTextTest, VoicePositionsMapBackToTheBox) {
  struct Case {
    const char* name;
    std::u16string box;
    BoxSpan voice;  // a span of the voice's text
    BoxSpan expected;
  };
  const Case cases[] = {
      {"plain", u"cat dog", {4, 3}, {4, 3}},
      {"emoji: two units in the box, one \"?\" for the voice", u"\U0001F600 dog", {2, 3}, {3, 3}},
      {"a letter code page 936 lacks", u"\u0151 dog", {2, 3}, {2, 3}},
      {"accented letter code page 936 holds", u"caf\u00E9 dog", {5, 3}, {5, 3}},
      {"line breaks count once in both", u"one\ntwo\nthree", {8, 5}, {8, 5}},
      {"Chinese", u"\u4E2D\u6587 dog", {3, 3}, {3, 3}},
      {"the emoji itself", u"a \U0001F600 b", {2, 1}, {2, 2}},
      {"clamped to the text", u"ab", {1, 10}, {1, 1}},
      {"before the text", u"ab", {-3, 1}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpokenText spoken(c.box);
    EXPECT_EQ(spoken.ToBox(c.voice), c.expected);
    EXPECT_EQ(spoken.BoxLength(), static_cast<int>(c.box.size()));
  }
}

TEST(SpokenTextTest, TheVoiceGetsCodePage936) {
  const SpokenText spoken(u"\U0001F600 caf\u00E9 \u0151 dog\n\u4E2D");
  EXPECT_EQ(spoken.VoiceText(), "? caf\xA8\xA6 ? dog\n\xD6\xD0");
  // What the voice reads back has one unit per box character (the emoji's two make one).
  EXPECT_EQ(GbkToUtf16(spoken.VoiceText()).size(), 14u);
  EXPECT_EQ(spoken.BoxLength(), 15);
}

}  // namespace
}  // namespace quillorn
