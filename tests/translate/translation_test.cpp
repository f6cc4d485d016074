#include "translate/translation.h"

#include <gtest/gtest.h>

#include "text/codepage.h"

namespace quillorn {
namespace {

std::string Item(std::string_view text) {
  return std::string(kItemLeft) + std::string(text) + std::string(kItemRight);
}
std::string Sentence(std::string_view text) {
  return std::string(kSentenceLeft) + std::string(text) + std::string(kSentenceRight);
}
std::string Copy(std::string_view text) {
  return std::string(kCopyLeft) + std::string(text) + std::string(kCopyRight);
}

TEST(TranslationTest, RequestBodies) {
  const struct {
    const char* name;
    std::string box;
    std::string body;
  } cases[] = {
      {"two words", "Hello world", "q=Hello%20world&type=auto"},
      {"spaces at the ends are not sent", "  Hello \xA1\xA1", "q=Hello&type=auto"},
      {"an inner line break", "one\r\ntwo", "q=one%0D%0Atwo&type=auto"},
      {"only spaces", "   ", "q=&type=auto"},
      {"Chinese goes as UTF-8", Utf8ToGbk("中文"), "q=%E4%B8%AD%E6%96%87&type=auto"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TranslationRequestBody(c.box), c.body);
  }
  EXPECT_EQ(TranslationEndpoint("127.0.0.1:8731"), "http://127.0.0.1:8731/api.php");
}

TEST(TranslationTest, LinesFollowTheSourceAndTheMarkers) {
  const std::string fields = Sentence("a \\u732b sentence") + "," + Copy("\\u732b");
  const struct {
    const char* name;
    std::string box;
    std::string reply;
    std::vector<std::string> lines;  // UTF-8
  } cases[] = {
      {"three items, nothing else",
       "cat",
       Item("\\u732b") + Item("\\u54aa") + Item("cat's") + fields,
       {"猫", "咪", "cat's"}},
      {"no item: sentence and copy", "The cat sat.", fields, {"a 猫 sentence", "猫"}},
      {"a missing field is an empty line", "The cat sat.", Sentence("only"), {"only", ""}},
      {"empty reply: two empty lines", "cat", "", {"", ""}},
      {"a blank item ends the list", "cat", Item("one") + Item("  ") + Item("three"), {"one"}},
      {"a blank first item: the fields instead",
       "cat",
       Item(" ") + Item("two") + fields,
       {"a 猫 sentence", "猫"}},
      {"Chinese source: the copy field only", Utf8ToGbk("猫"), Item("cat") + fields, {"猫"}},
      {"Chinese source, empty reply: one empty line", Utf8ToGbk("猫"), "", {""}},
      {"Greek letters take the English path", Utf8ToGbk("αβ"), Item("alpha"), {"alpha"}},
      {"a zero byte ends the reply",
       "cat",
       Item("one") + std::string(1, '\0') + Item("two"),
       {"one"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextList items{"stale"};
    std::vector<std::string> got;
    for (const Text& line : TranslationLines(c.box, c.reply, items)) {
      got.push_back(Utf16ToUtf8(GbkToUtf16(line)));
    }
    EXPECT_EQ(got, c.lines);
    // The window's lines follow the same paths.
    std::vector<std::string> unicode;
    for (const std::u16string& line : TranslationLinesUtf16(c.box, c.reply, items)) {
      unicode.push_back(Utf16ToUtf8(line));
    }
    EXPECT_EQ(unicode, c.lines);
  }
}

TEST(TranslationTest, UnicodeLinesKeepEveryCharacterOfTheReply) {
  const struct {
    const char* name;
    std::string box;
    std::string reply;
    std::vector<std::string> lines;  // UTF-8
  } cases[] = {
      {"a word's phonetic, senses and stars",
       "rose",
       Item("rose /r\\u0259\\u028az/") + Item("n. \\u73ab\\u7470, \\u8537\\u8587") +
           Item("\\u02c8ro\\u028az \\ud83c\\udf39") +
           Item("\\u2605\\u2605\\u2605 \\u725b\\u6d253000"),
       {"rose /rəʊz/", "n. 玫瑰, 蔷薇", "ˈroʊz 🌹", "★★★ 牛津3000"}},
      {"a sentence and its copy field",
       "The rose rose.",
       Sentence("The rose(\\u73ab\\u7470) rose.") + "," + Copy("rise /ra\\u026az/ \\ud83d\\ude00"),
       {"The rose(玫瑰) rose.", "rise /raɪz/ 😀"}},
      {"a Chinese source: the copy field",
       Utf8ToGbk("玫瑰"),
       Item("x") + "," + Copy("rose /r\\u0259\\u028az/"),
       {"rose /rəʊz/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextList items;
    std::vector<std::string> got;
    for (const std::u16string& line : TranslationLinesUtf16(c.box, c.reply, items)) {
      got.push_back(Utf16ToUtf8(line));
    }
    EXPECT_EQ(got, c.lines);
  }
}

TEST(TranslationTest, TheBoxAtDisplayTimeDecidesThePath) {
  Translations translations;
  const auto post = [](const std::string& url, const Text& body) {
    EXPECT_EQ(url, "http://example.test/api.php");
    EXPECT_EQ(body, "q=cat&type=auto");
    const std::string reply = Item("\\u732b") + Copy("copy");
    return TranslationReply{BytesFromText(reply), true, {}};
  };
  EXPECT_TRUE(translations.Request("example.test", "cat", post).ok);
  EXPECT_EQ(translations.Lines(Utf8ToGbk("猫")), std::vector<std::u16string>{u"copy"});
  EXPECT_EQ(translations.Lines("cat"), std::vector<std::u16string>{u"猫"});
  EXPECT_EQ(translations.ReplyItems().size(), 1u);
}

}  // namespace
}  // namespace quillorn
