/*
 * Tests the reader for the packaged Chinese entries, the English base-form rules, and a Dictionary
 * loaded from the real index at QUILLORN_DICTIONARY_INDEX. The Dictionary is tested for cutting
 * Chinese text into words and for the lines WordItems builds for a word. Every load goes through
 * LoadFile and has to succeed before any lookup runs.
 */
#include "service/dictionary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/dictionary_source.h"
#include "service/index_builder.h"
#include "service/word_answer.h"
#include "service/word_forms.h"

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
  // In turn: empty text, a value that is no object, an object without "all", an entry of only two
  // fields, and text cut off before it closes. Each is refused with a non-empty error.
  for (const char* text : {"", "export default 3", "export default {\"other\":[]}",
                           "export default {\"all\":[[\"a\",\"b\"]]}",
                           "export default {\"all\":[[\"a\",\"b\",\"c\",\"d\",[],[]]"}) {
    std::vector<CedictEntry> entries;
    std::string error;
    EXPECT_FALSE(ParseCedictAll(text, entries, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

TEST(WordFormsTest, BaseForms) {
  struct Case {
    const char* word;
    const char* base;
  };
  // The cases cover regular endings, irregular forms, a doubled consonant (bigger), a capital
  // letter folded to lower case (Books), and British spellings (colours, theatre), which map to
  // American ones.
  const Case cases[] = {{"books", "book"},     {"went", "go"},     {"running", "run"},
                        {"studied", "study"},  {"making", "make"}, {"cities", "city"},
                        {"watches", "watch"},  {"played", "play"}, {"children", "child"},
                        {"bigger", "big"},     {"Books", "book"},  {"colours", "color"},
                        {"theatre", "theater"}};
  for (const Case& c : cases) {
    const std::vector<std::string> forms = BaseForms(c.word);
    EXPECT_NE(std::find(forms.begin(), forms.end(), c.base), forms.end()) << c.word;
  }
  // A word with no other reading gives only itself, and the word as given always comes first in
  // the list.
  EXPECT_EQ(BaseForms("cat"), std::vector<std::string>{"cat"});
  EXPECT_EQ(BaseForms("books").front(), "books");
}

// The entries of the real index, as the reply gives them: each word's answer holds these lines
// (among others).
TEST(DictionaryTest, CutsChineseByHowOftenItsWordsAreUsed) {
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(dictionary.LoadFile(QUILLORN_DICTIONARY_INDEX, error)) << error;
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Each expected cut splits where taking the longest match from the left could join characters
  // across the right boundary, as 研究生 would in the first text.
  const Case cases[] = {
      {"研究生命起源", {"研究", "生命", "起源"}},
      {"他说的确实在理", {"他", "说", "的", "确实", "在理"}},
      {"结婚的和尚未结婚的", {"结婚", "的", "和", "尚未", "结婚", "的"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(dictionary.Segment(c.text), c.words);
  }
}

TEST(DictionaryTest, WordsAnswerWithTheirEntries) {
  Dictionary dictionary;
  std::string error;
  ASSERT_TRUE(dictionary.LoadFile(QUILLORN_DICTIONARY_INDEX, error)) << error;
  struct Word {
    const char* word;
    std::vector<std::string> lines;
  };
  // Only the presence of each listed line is checked, not its position. "Rose" and "Thank  You"
  // show that capitals and runs of spaces are folded before lookup.
  const Word words[] = {
      {"rose",
       {"rose /rəʊz/", "n. 玫瑰, 蔷薇, 玫瑰色", "a. 玫瑰色的, 玫瑰花的", "rise 的过去式",
        "★ 中考 高考 四级 六级 考研"}},
      {"Rose", {"rose /rəʊz/", "rise 的过去式"}},
      {"saw", {"saw /sɔː/", "n. 锯子, 谚语", "see 的过去式"}},
      {"left", {"left /left/", "a. 左边的, 左倾的, 左侧的, 左派的", "leave 的过去式和过去分词"}},
      {"light",
       {"light /laɪt/", "n. 光, 光亮, 灯, 日光, 发光体, 光源, 杰出人物, 火花, 眼光",
        "vt. 点燃, 照亮", "★★★ 牛津3000 中考 高考 雅思"}},
      {"discharge",
       {"discharge /dɪsˈtʃɑːdʒ/", "vt. 卸下, 放出, 解雇, 拔染, 履行, 放电", "vi. 卸货, 流出",
        "n. 卸货, 流出, 放电", "★★ 四级 六级 考研 托福 雅思 GRE"}},
      // A form with little of its own: its base's senses, and what form it is.
      {"businesses",
       {"businesses /ˈbɪznəsɪz/", "n. 生意, 事情, 业务, 商业, 商行, 职责", "business 的复数"}},
      {"went", {"went /went/", "go 的过去式"}},
      {"was", {"was /wɒz/", "v. 是, 表示, 在", "be 的过去式"}},
      {"lit", {"lit /lɪt/", "vt. 点燃, 照亮", "light 的过去式和过去分词"}},
      {"children", {"children /ˈtʃɪldrən/", "child 的复数"}},
      {"mice", {"mouse 的复数"}},
      {"better", {"better /ˈbetə/", "a. 较好的", "good 的比较级"}},
      {"serendipity",
       {"serendipity /ˌserənˈdɪpɪtɪ/", "n. 偶然发现珍宝的运气/才能, 易遇奇缘的运气", "GRE"}},
      // Phrases.
      {"take off", {"take off", "拿掉, 取消, 脱下, 领走, 减去, 复制, 起飞, 离开, 岔开"}},
      {"Thank  You", {"thank you /θæŋk juː/", "谢谢你"}},
      {"well-known", {"well-known", "a. 众所周知的, 有名的", "四级 六级"}},
      // British spellings.
      {"licence", {"licence /ˈlaɪsns/", "n. 执照, 许可证, 特许"}},
      {"colour", {"colour /ˈkʌlə/", "n. 颜色, 面色, 颜料, 外貌"}},
      {"theatres", {"theatre 的复数"}},
  };
  for (const Word& word : words) {
    SCOPED_TRACE(word.word);
    const std::vector<std::string> items = WordItems(dictionary, word.word);
    std::string shown;
    for (const std::string& item : items) shown += "\n  " + item;
    for (const std::string& line : word.lines) {
      EXPECT_NE(std::find(items.begin(), items.end(), line), items.end())
          << "no line \"" << line << "\" in:" << shown;
    }
    // At most kMaxSenseLines sense lines, plus the heading line, the form line and the tag line.
    EXPECT_LE(items.size(), 2 + kMaxSenseLines + 1) << shown;
  }
  // The most common part of speech first: a modal's, or the one a word is most used as.
  const std::pair<const char*, const char*> firstLines[] = {
      {"can", "aux. 能, 可以"},
      {"may", "aux. 愿能, 可以, 愿意"},
      {"fine", "a. 好的, 晴朗的, 健康的, 细小的, 精细的"},
      {"well", "adv. 很好地, 适当地, 好意地, 很, 完全"},
      {"close", "vt. 关, 结束, 使靠近, 封闭, 使接近"},
      {"book", "n. 书, 书籍, 帐簿, 名册, 工作簿"},
  };
  for (const auto& [word, first] : firstLines) {
    const std::vector<std::string> items = WordItems(dictionary, word);
    ASSERT_GE(items.size(), 2u) << word;
    // items[0] is the heading (word and phonetic), so items[1] is the first sense line and shows
    // which part of speech was put first.
    EXPECT_EQ(items[1], first) << word;
  }
  // An unknown word and an empty one both give no lines at all, not even a heading.
  EXPECT_TRUE(WordItems(dictionary, "qzxvbn").empty());
  EXPECT_TRUE(WordItems(dictionary, "").empty());
}

}  // namespace
}  // namespace quillorn::service
