/*
 * Checks the parsing of dictionary answers into word entries, the one-line text of a sense group,
 * the test for a line that names a word's base form, and the choice of the word to look up in a
 * selection. Each test runs a table of cases, and SCOPED_TRACE puts the case's name into any
 * failure.
 */
#include "translate/word_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillorn {
namespace {

// Answers of the program's own dictionary service, as 一键翻译 shows them, one word each.
TEST(WordEntryTest, EntriesOfTheServicesAnswers) {
  // Each case pairs the answer's lines with the whole entry expected from them. An omitted field
  // of the designated initializers stays empty, so a case lists only what the parse must fill in.
  const struct {
    const char* name;
    std::vector<std::string> lines;
    WordEntry entry;
  } cases[] = {
      {"a word with two parts of speech",
       {"book /bʊk/", "n. 书, 书籍, 帐簿, 名册, 工作簿", "v. 登记, 预订",
        "★★★★★ 牛津3000 中考 高考 雅思"},
       {.headword = "book",
        .phonetic = "bʊk",
        .senses = {{"n.", {"书", "书籍", "帐簿", "名册", "工作簿"}}, {"v.", {"登记", "预订"}}},
        .otherLines = {"★★★★★ 牛津3000 中考 高考 雅思"}}},
      {"a form names its base; a comma inside brackets parts nothing",
       {"went /went/", "vi. 去, 走", "vt. 以...打赌, 为被捕者出(保释金, 罚金)", "n. 去",
        "go 的过去式", "★★★★★ 牛津3000 中考 高考 雅思"},
       {.headword = "went",
        .phonetic = "went",
        .senses = {{"vi.", {"去", "走"}},
                   {"vt.", {"以...打赌", "为被捕者出(保释金, 罚金)"}},
                   {"n.", {"去"}}},
        .inflection = "go 的过去式",
        .otherLines = {"★★★★★ 牛津3000 中考 高考 雅思"}}},
      {"a part of speech that comes again joins its group, each sense once",
       {"businesses /ˈbɪznəsɪz/", "n. 生意, 事情, 业务", "n. 营业额, 业务", "business 的复数",
        "★★★★★ 牛津3000"},
       {.headword = "businesses",
        .phonetic = "ˈbɪznəsɪz",
        .senses = {{"n.", {"生意", "事情", "业务", "营业额"}}},
        .inflection = "business 的复数",
        .otherLines = {"★★★★★ 牛津3000"}}},
      {"the dictionary's own form line stays among the others; the service's is the one",
       {"runs", "n. 跑, 赛跑", "run的过去式和过去分词", "n. 顺串", "run 的第三人称单数和复数",
        "★★★★★ 牛津3000 中考 高考"},
       {.headword = "runs",
        .senses = {{"n.", {"跑", "赛跑", "顺串"}}},
        .inflection = "run 的第三人称单数和复数",
        .otherLines = {"run的过去式和过去分词", "★★★★★ 牛津3000 中考 高考"}}},
      {"no phonetic, senses without a part of speech",
       {"U.S.", "美国"},
       {.headword = "U.S.", .senses = {{"", {"美国"}}}}},
      {"a headword with a dot and a label with brackets in its senses",
       {"a.m", "abbr. （拉）午前, 早上（ante meridiem）"},
       {.headword = "a.m", .senses = {{"abbr.", {"（拉）午前", "早上（ante meridiem）"}}}}},
      {"exam lists without stars; a field's senses",
       {"well-known", "a. 众所周知的, 有名的", "[网络] 著名的", "四级 六级"},
       {.headword = "well-known",
        .senses = {{"a.", {"众所周知的", "有名的"}}, {"[网络]", {"著名的"}}},
        .otherLines = {"四级 六级"}}},
      {"a phrase with its phonetic; blank lines and spaces around lines",
       {"", " take off /teɪk ɒf/ ", "", "vt. 脱下 ", "  "},
       {.headword = "take off", .phonetic = "teɪk ɒf", .senses = {{"vt.", {"脱下"}}}}},
      {"an unknown word: an empty reply", {"", ""}, {}},
      {"a slash alone is no phonetic", {"either/or /"}, {.headword = "either/or /"}},
  };
  // The fields are compared one by one rather than as whole entries, so a failure points at the
  // field that differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const WordEntry entry = ParseWordEntry(c.lines);
    EXPECT_EQ(entry.headword, c.entry.headword);
    EXPECT_EQ(entry.phonetic, c.entry.phonetic);
    EXPECT_EQ(entry.senses.size(), c.entry.senses.size());
    // The sizes are checked first, and the loop runs only to the shorter length so an entry with
    // missing groups fails without indexing past its end.
    for (std::size_t i = 0; i < std::min(entry.senses.size(), c.entry.senses.size()); ++i) {
      EXPECT_EQ(entry.senses[i].partOfSpeech, c.entry.senses[i].partOfSpeech);
      EXPECT_EQ(entry.senses[i].senses, c.entry.senses[i].senses);
    }
    EXPECT_EQ(entry.inflection, c.entry.inflection);
    EXPECT_EQ(entry.otherLines, c.entry.otherLines);
    // Empty() must be true exactly when the expected headword is empty, as for the blank reply of
    // an unknown word.
    EXPECT_EQ(entry.Empty(), c.entry.headword.empty());
  }
  // The same from the UTF-16 lines the window gets.
  EXPECT_EQ(
      ParseWordEntry(std::vector<std::u16string>{u"rose /rəʊz/", u"n. 玫瑰", u"rise 的过去式"}),
      (WordEntry{.headword = "rose",
                 .phonetic = "rəʊz",
                 .senses = {{"n.", {"玫瑰"}}},
                 .inflection = "rise 的过去式"}));
}

// The label comes first with one space after it, and the senses are joined by ", ". With no label
// there is no leading space.
TEST(WordEntryTest, SenseGroupText) {
  EXPECT_EQ((SenseGroup{"n.", {"玫瑰", "蔷薇"}}).Text(), "n. 玫瑰, 蔷薇");
  EXPECT_EQ((SenseGroup{"", {"美国", "合众国"}}).Text(), "美国, 合众国");
}

// A form line is a base word, an optional space, 的 and a complete form name. The false cases drop
// the base word, cut the form name short, add text after it, or hold 的 only inside an ordinary
// sense.
TEST(WordEntryTest, InflectionLines) {
  const struct {
    const char* line;
    bool inflection;
  } cases[] = {
      {"go 的过去式", true},
      {"leave 的过去式和过去分词", true},
      {"run的第三人称单数和复数", true},
      {"big 的比较级和最高级", true},
      {"的过去式", false},
      {"go 的过去", false},
      {"go 的过去式和", false},
      {"n. 目的", false},
      {"go 的过去式 ★", false},
  };
  // The loop feeds the raw line to IsInflectionLine with no trimming.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsInflectionLine(c.line), c.inflection);
  }
}

// Surrounding punctuation, quotes and spaces go, and a curly apostrophe becomes a straight one.
// The result is empty for two words, digits alone, punctuation alone, Chinese text, an empty
// selection and 65 letters. The trailing dot of "U.S." is cut, which leaves "U.S".
TEST(WordEntryTest, TheWordToLookUpInASelection) {
  const struct {
    const char* name;
    std::u16string selected;
    std::u16string word;
  } cases[] = {
      {"a word", u"book", u"book"},
      {"punctuation and quotes around it go", u"“Went,”", u"Went"},
      {"spaces around it go", u" rose\u2029", u"rose"},
      {"inner marks stay; a curly apostrophe becomes straight", u"don\u2019t", u"don't"},
      {"a hyphen and dots inside", u"well-known U.S.", u""},
      {"dots inside", u"U.S.", u"U.S"},
      {"Latin letters with accents", u"café", u"café"},
      {"digits alone are no word", u"1999", u""},
      {"a word with digits", u"mp3", u"mp3"},
      {"punctuation alone", u"...", u""},
      {"Chinese", u"猫", u""},
      {"two words", u"take off", u""},
      {"nothing", u"", u""},
      {"too long", std::u16string(65, u'a'), u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected word is compared in UTF-16, as LookupWord returns it.
    EXPECT_EQ(LookupWord(c.selected), c.word);
  }
}

}  // namespace
}  // namespace quillorn
