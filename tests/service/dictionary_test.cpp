#include "service/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/dictionary_source.h"

namespace quillorn::service {
namespace {

TEST(DictionarySourceTest, ReadsThePackagedEntries) {
  const std::string text =
      "export default {\"all\":[[\"書\",\"书\",\"shu1\",[\"book\",\"letter\"],[],[54]],"
      "[\"%\",\"%\",\"pa1\",\"percent (Tw)\",[],[]],"
      "[\"A\",\"A\",\"A\",\"quote \\\" and \\u4e66\",[],[]]],"
      "\"variantLookup\":[[\"x\",\"y\",\"\"]],\"classifierLookup\":[]}";
  std::vector<CedictEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseCedictAll(text, entries, error)) << error;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].traditional, "書");
  EXPECT_EQ(entries[0].simplified, "书");
  EXPECT_EQ(entries[0].pinyin, "shu1");
  EXPECT_EQ(entries[0].meanings, (std::vector<std::string>{"book", "letter"}));
  EXPECT_EQ(entries[1].meanings, std::vector<std::string>{"percent (Tw)"});
  EXPECT_EQ(entries[2].meanings, std::vector<std::string>{"quote \" and 书"});
}

TEST(DictionarySourceTest, RefusesWhatIsNoEntryList) {
  for (const char* text : {"", "export default 3", "export default {\"other\":[]}",
                           "export default {\"all\":[[\"a\",\"b\"]]}",
                           "export default {\"all\":[[\"a\",\"b\",\"c\",\"d\",[],[]]"}) {
    std::vector<CedictEntry> entries;
    std::string error;
    EXPECT_FALSE(ParseCedictAll(text, entries, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(DictionarySourceTest, ReadsWordCounts) {
  const auto counts = ParseWordCounts("书 9000 n\n猫 800 n\nbad line\n 5 x\n书 1 v\n狗 x n\n");
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts.at("书"), 9001);
  EXPECT_EQ(counts.at("猫"), 800);
}

TEST(DictionaryTest, MeaningKeys) {
  struct Case {
    const char* meaning;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"book", {"book"}},
      {"to write; to compose (poetry)", {"write", "compose"}},
      {"cat (CL:隻|只[zhi1])", {"cat"}},
      {"a Book.", {"book"}},
      {"(archaic) many", {"many"}},
      {"variant of 哪[na3]", {}},
      {"surname Shu", {}},
      {"see 書經|书经[Shu1 jing1]", {}},
      {"one two three four five", {}},
      {"thank you", {"thank you"}},
      {"1,000", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MeaningKeys(c.meaning), c.keys) << c.meaning;
}

TEST(DictionaryTest, BaseForms) {
  struct Case {
    const char* word;
    const char* base;
  };
  const Case cases[] = {{"books", "book"},    {"went", "go"},     {"running", "run"},
                        {"studied", "study"}, {"making", "make"}, {"cities", "city"},
                        {"watches", "watch"}, {"played", "play"}, {"children", "child"},
                        {"bigger", "big"},    {"Books", "book"}};
  for (const Case& c : cases) {
    const std::vector<std::string> forms = BaseForms(c.word);
    EXPECT_NE(std::find(forms.begin(), forms.end(), c.base), forms.end()) << c.word;
  }
  EXPECT_EQ(BaseForms("cat"), std::vector<std::string>{"cat"});
  EXPECT_EQ(BaseForms("books").front(), "books");
}

// A small dictionary whose ranking is known: 书 is the common word for "book"; 本 is used
// more but has "book" only as a late meaning; 卷 is rare, 书店 a proper noun, 那 reads "beautiful"
// only archaically.
Dictionary SmallDictionary() {
  const std::vector<CedictEntry> entries = {
      {"書", "书", "shu1", {"book", "letter", "to write"}},
      {"本", "本", "ben3", {"root", "origin", "this", "book"}},
      {"卷", "卷", "juan4", {"book; volume"}},
      {"書店", "书店", "Shu1 dian4", {"Book Shop (a place)"}},
      {"那", "那", "nuo2", {"(archaic) many", "beautiful"}},
      {"美", "美", "mei3", {"beautiful", "very satisfactory"}},
      {"我", "我", "wo3", {"I; me; my"}},
      {"愛", "爱", "ai4", {"to love", "to be fond of"}},
      {"愛書", "爱书", "ai4 shu1", {"book lover"}},
      {"去", "去", "qu4", {"to go", "to leave"}},
      {"跑", "跑", "pao3", {"to run"}},
      {"學校", "学校", "xue2 xiao4", {"school"}},
  };
  const std::unordered_map<std::string, long long> counts = {
      {"书", 9000}, {"本", 90000}, {"卷", 300},  {"那", 100000}, {"美", 5000}, {"我", 200000},
      {"爱", 8000}, {"去", 50000}, {"跑", 4000}, {"学校", 6000}, {"爱书", 10}};
  Dictionary dictionary;
  std::string error;
  EXPECT_TRUE(dictionary.Load(BuildIndexText(entries, counts), error)) << error;
  return dictionary;
}

TEST(DictionaryTest, RanksEquivalentsByUseAndMeaningOrder) {
  const Dictionary dictionary = SmallDictionary();
  EXPECT_EQ(dictionary.Equivalents("book"), (std::vector<std::string>{"书", "本", "卷"}));
  EXPECT_EQ(dictionary.Equivalents("beautiful"), (std::vector<std::string>{"美", "那"}));
  EXPECT_EQ(dictionary.Equivalents("Book Lover"), std::vector<std::string>{"爱书"});
  EXPECT_TRUE(dictionary.Equivalents("book shop").empty());  // proper nouns give no keys
  EXPECT_TRUE(dictionary.Equivalents("zorblax").empty());
}

TEST(DictionaryTest, FindsInflectedWordsThroughTheirBase) {
  const Dictionary dictionary = SmallDictionary();
  EXPECT_EQ(dictionary.Equivalents("books").front(), "书");
  EXPECT_EQ(dictionary.Equivalents("went").front(), "去");
  EXPECT_EQ(dictionary.Equivalents("running").front(), "跑");
  EXPECT_EQ(dictionary.Equivalents("schools").front(), "学校");
}

TEST(DictionaryTest, KeepsAtMostEightEquivalents) {
  std::vector<CedictEntry> entries;
  for (int i = 0; i < 12; ++i) {
    const std::string word = std::string("\xE4\xB8") + static_cast<char>(0x80 + i);
    entries.push_back({word, word, "yi1", {"one"}});
  }
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(dictionary.Load(BuildIndexText(entries, {}), error));
  EXPECT_EQ(dictionary.Equivalents("one").size(), kMaxEquivalents);
}

TEST(DictionaryTest, SegmentsChineseByLongestMatch) {
  const Dictionary dictionary = SmallDictionary();
  EXPECT_EQ(dictionary.Segment("我爱书"), (std::vector<std::string>{"我", "爱书"}));
  EXPECT_EQ(dictionary.Segment("我去学校x。"),
            (std::vector<std::string>{"我", "去", "学校", "x", "。"}));
  EXPECT_EQ(dictionary.Gloss("爱"), "love");
  EXPECT_EQ(dictionary.Gloss("書"), "book");  // traditional forms are words too
  EXPECT_EQ(dictionary.Gloss("书店"), "Book Shop");
  EXPECT_EQ(dictionary.Gloss("猫"), "");
}

// A hand-made index need not be in order; it is sorted on loading. A key on two E lines has
// the equivalents of both, in file order; of two C lines for one word the later counts.
TEST(DictionaryTest, AnswersFromAnIndexOutOfOrder) {
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(
      dictionary.Load("quillorn-dictionary 1\n"
                      "C\t书店\tbookshop\n"
                      "E\tcat\t猫\n"
                      "C\t书\tletter\n"
                      "E\tbook\t书\t本\n"
                      "E\tapple\t苹果\n"
                      "C\t我\tI\n"
                      "E\tbook\t卷\n"
                      "E\tbroken\n"  // too few fields
                      "C\t书\tbook\n"
                      "C\t爱\tlove",  // no line break at the end
                      error))
      << error;
  EXPECT_EQ(dictionary.EnglishKeyCount(), 3u);
  EXPECT_EQ(dictionary.ChineseWordCount(), 4u);
  EXPECT_EQ(dictionary.Equivalents("Books"), (std::vector<std::string>{"书", "本", "卷"}));
  EXPECT_EQ(dictionary.Equivalents("apple"), std::vector<std::string>{"苹果"});
  EXPECT_EQ(dictionary.Equivalents("cat"), std::vector<std::string>{"猫"});
  EXPECT_TRUE(dictionary.Equivalents("broken").empty());
  EXPECT_TRUE(dictionary.Equivalents("bool").empty());
  EXPECT_EQ(dictionary.Gloss("书"), "book");
  EXPECT_EQ(dictionary.Gloss("爱"), "love");
  EXPECT_EQ(dictionary.Gloss("书店"), "bookshop");
  EXPECT_EQ(dictionary.Segment("我爱书店书"), (std::vector<std::string>{"我", "爱", "书店", "书"}));
}

// A word's own equivalents and its base word's rank together by score, the base word's a
// point lower; a field without a score ranks just below the one before it.
TEST(DictionaryTest, RanksAWordsOwnEquivalentsWithItsBaseWords) {
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(
      dictionary.Load("quillorn-dictionary 1\n"
                      "E\tgo\t去 120\t走 80\n"
                      "E\tgoes\t走 10\n"
                      "E\tsaw\t锯 50\t锯子\n"
                      "E\tsee\t看 100\t见 70\n",
                      error))
      << error;
  EXPECT_EQ(dictionary.Equivalents("saw"), (std::vector<std::string>{"看", "见", "锯", "锯子"}));
  EXPECT_EQ(dictionary.Equivalents("goes"), (std::vector<std::string>{"去", "走"}));
  EXPECT_EQ(dictionary.ExactEquivalents("saw"), (std::vector<std::string>{"锯", "锯子"}));
}

TEST(DictionaryTest, RefusesATextThatIsNoIndex) {
  Dictionary dictionary;
  std::string error;
  EXPECT_FALSE(dictionary.Load("E\tbook\t书\n", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(dictionary.LoadFile("/nonexistent/dictionary.idx", error));
}

// The built index over the real data: for common words, an accepted translation is among
// the first three equivalents.
TEST(DictionaryTest, CommonWordsHaveAnAcceptedTranslationFirst) {
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(dictionary.LoadFile(QUILLORN_DICTIONARY_INDEX, error)) << error;
  struct Word {
    const char* english;
    std::vector<std::string> accepted;
  };
  const Word words[] = {
      {"book", {"书", "书籍", "书本"}},
      {"cat", {"猫"}},
      {"dog", {"狗", "犬"}},
      {"water", {"水"}},
      {"eat", {"吃", "吃饭"}},
      {"go", {"去", "走"}},
      {"run", {"跑", "奔跑", "跑步"}},
      {"house", {"房子", "房屋", "屋", "房"}},
      {"car", {"汽车", "车", "轿车"}},
      {"apple", {"苹果"}},
      {"good", {"好", "良好"}},
      {"big", {"大", "巨大"}},
      {"small", {"小"}},
      {"happy", {"高兴", "快乐", "幸福"}},
      {"love", {"爱", "爱情", "热爱"}},
      {"friend", {"朋友", "友"}},
      {"school", {"学校"}},
      {"teacher", {"老师", "教师"}},
      {"student", {"学生"}},
      {"money", {"钱", "金钱"}},
      {"time", {"时间", "时候"}},
      {"day", {"天", "日", "日子"}},
      {"year", {"年"}},
      {"woman", {"女人", "妇女", "女子"}},
      {"man", {"男人", "人", "男子"}},
      {"child", {"孩子", "儿童", "小孩"}},
      {"eye", {"眼睛", "眼"}},
      {"hand", {"手"}},
      {"head", {"头", "头部"}},
      {"heart", {"心", "心脏"}},
      {"city", {"城市", "市"}},
      {"country", {"国家", "国"}},
      {"tree", {"树", "树木"}},
      {"flower", {"花", "鲜花"}},
      {"sun", {"太阳", "日"}},
      {"moon", {"月亮", "月", "月球"}},
      {"rain", {"雨", "下雨"}},
      {"computer", {"计算机", "电脑"}},
      {"telephone", {"电话"}},
      {"table", {"桌子", "桌", "表格"}},
      {"chair", {"椅子"}},
      {"door", {"门"}},
      {"window", {"窗户", "窗", "窗口"}},
      {"red", {"红", "红色"}},
      {"white", {"白", "白色"}},
      {"black", {"黑", "黑色"}},
      {"new", {"新"}},
      {"old", {"老", "旧"}},
      {"beautiful", {"美丽", "美", "漂亮"}},
      {"slow", {"慢", "缓慢"}},
      {"hot", {"热"}},
      {"cold", {"冷", "寒冷"}},
      {"open", {"开", "打开"}},
      {"learn", {"学", "学习"}},
      {"write", {"写"}},
      {"read", {"读", "阅读", "看"}},
      {"thank you", {"谢谢"}},
      {"fish", {"鱼"}},
  };
  int hits = 0;
  int total = 0;
  std::string misses;
  for (const Word& word : words) {
    const std::vector<std::string> got = dictionary.Equivalents(word.english);
    bool hit = false;
    for (std::size_t i = 0; i < got.size() && i < 3; ++i) {
      for (const std::string& accepted : word.accepted) hit = hit || got[i] == accepted;
    }
    if (!hit) misses += std::string(" ") + word.english;
    hits += hit;
    ++total;
  }
  EXPECT_GE(total, 50);
  EXPECT_GE(hits * 10, total * 9) << hits << " of " << total << "; missed:" << misses;
}

// Inflected and look-alike words over the real index: the usual equivalent comes first.
TEST(DictionaryTest, InflectedWordsLeadWithTheirUsualEquivalent) {
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(dictionary.LoadFile(QUILLORN_DICTIONARY_INDEX, error)) << error;
  const std::pair<const char*, const char*> words[] = {
      {"running", "跑"},
      {"saw", "看"},
      {"books", "书"},
      {"went", "去"},
      {"cities", "城市"},
      {"happier", "高兴"},
      {"children", "孩子"},
      {"news", "新闻"},
      {"morning", "早上"},
      {"every", "每"},
      {"thank you", "谢谢"},
      {"glasses", "眼镜"},
      // British spellings, through the American ones of the dictionary.
      {"licence", "许可证"},
      {"colours", "色"},
      {"favourite", "最喜欢"},
      {"theatre", "剧院"},
  };
  for (const auto& [english, expected] : words) {
    const std::vector<std::string> got = dictionary.Equivalents(english);
    EXPECT_TRUE(!got.empty() && got.front() == expected) << english;
  }
}

}  // namespace
}  // namespace quillorn::service
