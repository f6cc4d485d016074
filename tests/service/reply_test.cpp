#include "service/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/service/small_dictionary.h"
#include "text/codepage.h"
#include "translate/escape_decoding.h"
#include "translate/translation.h"

namespace quillorn::service {
namespace {

// An English answer: these items, and nothing in the sentence and copy fields.
void ExpectItemsOnly(const Dictionary& dictionary, const char* source,
                     const std::vector<std::string>& items) {
  SCOPED_TRACE(source);
  const Answer answer = AnswerFor(dictionary, source);
  EXPECT_EQ(answer.items, items);
  EXPECT_EQ(answer.sentence, "");
  EXPECT_EQ(answer.copy, "");
}

// What the program shows for `reply` to the box text `source` (both UTF-8), as UTF-8 lines.
std::vector<std::string> ShownLines(const std::string& source, const std::string& reply) {
  TextList items;
  std::vector<std::string> lines;
  for (const Text& line : TranslationLines(Utf8ToGbk(source), reply, items)) {
    lines.push_back(Utf16ToUtf8(GbkToUtf16(line)));
  }
  return lines;
}

std::string Decoded(const std::string& escaped) {
  return Utf16ToUtf8(GbkToUtf16(UnescapeText(escaped)));
}

TEST(ReplyTest, EscapesTexts) {
  struct Case {
    const char* text;
    const char* escaped;
  };
  const Case cases[] = {
      {"书", "\\u4e66"},
      {"a/\"b\"", "a\\/\\\"b\\\""},
      {"50%", "50%25"},
      {"C:\\x", "C:%5Cx"},
      {"</span></div>", "\\u003c\\/span>\\u003c\\/div>"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"don't", "don\\u0027t"},
      {"\x01", "\\u0001"},
      {"😀", "\\ud83d\\ude00"},
      {"bad\xFF", "bad"},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeReplyText(c.text), c.escaped) << c.text;
  EXPECT_EQ(EscapeReplyText(std::string("a\0b", 3)), "ab");
}

// Every text the program's decoder reads back as it was (apart from what GBK cannot hold).
TEST(ReplyTest, EscapedTextsDecodeToThemselves) {
  const char* texts[] = {
      "书",
      "plain text",
      "quote \" slash / back \\ slash",
      "100% sure %41 %u4e66",
      "\\u0041",
      "it's",
      "5 €'s",  // the euro sign is one byte in code page 936
      "line\r\nbreak",
      "tab\there",
      "<\\/span>",
      "\",\"retcopy",
      "中文，标点。",
      "",
  };
  for (const char* text : texts) EXPECT_EQ(Decoded(EscapeReplyText(text)), text) << text;
}

TEST(ReplyTest, TheProgramReadsEveryField) {
  Answer answer;
  answer.items = {"书", "a/\"b\"", "<\\/span>"};
  EXPECT_EQ(ShownLines("book", ReplyText(answer)),
            (std::vector<std::string>{"书", "a/\"b\"", "<\\/span>"}));

  Answer sentence;
  sentence.sentence = "I(我) read(读) books(书).";
  sentence.copy = "我读书。";
  const std::string reply = ReplyText(sentence);
  EXPECT_EQ(ShownLines("I read books.", reply),
            (std::vector<std::string>{"I(我) read(读) books(书).", "我读书。"}));
  EXPECT_EQ(ShownLines("我读书", reply), std::vector<std::string>{"我读书。"});
}

TEST(ReplyTest, AnswersWordsWithTheirEntries) {
  const Dictionary dictionary = testing::SmallDictionary();
  struct Case {
    const char* source;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"rose", {"rose /rəʊz/", "n. 玫瑰, 蔷薇", "a. 玫瑰色的", "rise 的过去式", "★"}},
      // A form with little of its own: its base's lines, the noun's first, then what it adds.
      {"  Books ",
       {"books", "n. 书, 书籍", "v. 预订", "n. 书评", "book 的第三人称单数和复数",
        "★★★★★ 牛津3000 中考 高考"}},
      {"discharged",
       {"discharged", "vt. 卸下, 放出, 解雇, 履行", "vi. 卸货", "n. 卸货, 流出", "a. 放电的",
        "discharge 的过去式和过去分词", "★★ 四级"}},
      {"were", {"were /wɜː/", "v. 是, 在", "be 的过去式", "★★★★★ 牛津3000 中考 高考"}},
      // No entry of its own: found through its base.
      {"prices",
       {"prices", "n. 价格", "vt. 定价", "price 的第三人称单数和复数", "★★★★★ 牛津3000 中考 高考"}},
      // Neither an entry nor a known form: a guessed base, or the American spelling, as itself.
      {"Cats.", {"cat /kæt/", "n. 猫", "★★★★ 牛津3000 中考"}},
      {"colour", {"color /ˈkʌlə/", "n. 颜色, 面色"}},
      {"take off", {"take off", "拿掉, 取消"}},
      {"e.g.", {"e.g.", "举例来说"}},  // an abbreviation keeps its full stop
      {"zorblax", {}},
      {"", {}},
      {"  ", {}},
  };
  for (const Case& c : cases) ExpectItemsOnly(dictionary, c.source, c.items);
}

TEST(ReplyTest, AnnotatesTheHarderWordsOfSentences) {
  const Dictionary dictionary = testing::SmallDictionary();
  struct Case {
    const char* source;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"The patient was discharged from hospital yesterday.",
       {"The patient was discharged(卸下, 放出) from hospital yesterday.",
        "discharge /dɪsˈtʃɑːdʒ/ vt. 卸下, 放出, 解雇; n. 卸货, 流出"}},
      // After a noun or pronoun, a word that is also a form is its base's verb; otherwise itself.
      {"Prices rose.", {"Prices rose(升起, 上涨).", "rise /raɪz/ vi. 升起, 上涨; n. 上升"}},
      {"A rose and a saw.",
       {"A rose(玫瑰, 蔷薇) and a saw(锯子).", "rose /rəʊz/ n. 玫瑰, 蔷薇; a. 玫瑰色的",
        "saw /sɔː/ n. 锯子; vt. 锯"}},
      {"I saw the book.", {"I saw the book."}},  // see and book are common
      // A name after a title, a number with a dot; a plural glossed as its base, each word once.
      {"Mr. Rose saw 3.5 roses, the roses.",
       {"Mr. Rose saw 3.5 roses(玫瑰, 蔷薇), the roses(玫瑰, 蔷薇).",
        "rose /rəʊz/ n. 玫瑰, 蔷薇; a. 玫瑰色的"}},
      {"Please take off the xylophone!",
       {"Please take off(拿掉, 取消) the xylophone(木琴)!", "take off 拿掉, 取消",
        "xylophone /ˈzaɪləfəʊn/ [网络] 木琴"}},
      // A possessive is its noun; contractions are not looked up.
      {"The xylophone's sound isn't bad, it's fine.",
       {"The xylophone's(木琴) sound isn't bad, it's fine.", "xylophone /ˈzaɪləfəʊn/ [网络] 木琴"}},
      {"zorblax blorp", {}},
  };
  for (const Case& c : cases) ExpectItemsOnly(dictionary, c.source, c.items);
}

TEST(ReplyTest, GlossesChineseWordByWord) {
  const Dictionary dictionary = testing::SmallDictionary();
  const std::pair<const char*, const char*> cases[] = {
      {"我爱猫。", "I love cat."},
      {"我爱书", "I book lover"},  // the longest word
      {"我爱 zorblax", "I love zorblax"},
      {"我去书店，猫！", "I go Book Shop, cat!"},
  };
  for (const auto& [source, copy] : cases) {
    SCOPED_TRACE(source);
    const Answer answer = AnswerFor(dictionary, source);
    EXPECT_TRUE(answer.items.empty());
    EXPECT_EQ(answer.sentence, "");
    EXPECT_EQ(answer.copy, copy);
  }
}

// The real index: no line of a sentence's answer is a translation, common words and function
// words get no gloss, and the harder ones theirs.
TEST(ReplyTest, SentencesOverTheRealIndexAreAnnotatedNotTranslated) {
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(dictionary.LoadFile(QUILLORN_DICTIONARY_INDEX, error)) << error;
  const char* government = "The government announced new measures to support small businesses.";
  const char* patient = "The patient was discharged from hospital yesterday.";
  // What the word-by-word gloss of these sentences used to say.
  const std::string oldLines[] = {"政府公布新量到架小业务。", "患者是泄从医院昨天。"};
  for (const char* source : {government, patient}) {
    SCOPED_TRACE(source);
    const Answer answer = AnswerFor(dictionary, source);
    EXPECT_EQ(answer.sentence, "");
    EXPECT_EQ(answer.copy, "");
    ASSERT_FALSE(answer.items.empty());
    for (const std::string& item : answer.items) {
      for (const std::string& old : oldLines) EXPECT_NE(item, old);
    }
    for (const char* plain : {"The(", "was(", "from(", "to(", "new(", "small(", "patient("}) {
      EXPECT_EQ(answer.items[0].find(plain), std::string::npos) << plain;
    }
  }
  EXPECT_EQ(AnswerFor(dictionary, government).items, std::vector<std::string>{government});
  const std::vector<std::string> items = AnswerFor(dictionary, patient).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].rfind("The patient was discharged(卸下, ", 0), 0u) << items[0];
  EXPECT_EQ(items[1].rfind("discharge /dɪsˈtʃɑːdʒ/ vt. 卸下, 放出, 解雇; n. 卸货, 流出", 0), 0u)
      << items[1];
  // A phrase of the dictionary known only as a field's term ("discharged by", [法]) is no phrase
  // of the sentence: the words are read on their own.
  const std::vector<std::string> plan =
      AnswerFor(dictionary, "The plan had been discharged by an overwhelming majority.").items;
  ASSERT_FALSE(plan.empty());
  EXPECT_EQ(plan[0].find("by("), std::string::npos) << plan[0];
  EXPECT_NE(plan[0].find("discharged("), std::string::npos) << plan[0];
}

TEST(ReplyTest, RepliesAreWellFormedForAnySource) {
  const Dictionary dictionary = testing::SmallDictionary();
  for (const char* source : {"", "zorblax", "\"</div>\"", "%u4e66 \\u4e66", "\xFF\xFE"}) {
    const std::string reply = ReplyFor(dictionary, source);
    EXPECT_EQ(reply.find("<span class=\\\"dd\\\">"), std::string::npos) << source;
    EXPECT_NE(reply.find(kSentenceLeft), std::string::npos) << source;
    EXPECT_NE(reply.find(kCopyLeft), std::string::npos) << source;
    for (const unsigned char c : reply) EXPECT_LT(c, 0x80) << source;
  }
}

}  // namespace
}  // namespace quillorn::service
