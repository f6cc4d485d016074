#include "service/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/codepage.h"
#include "translate/escape_decoding.h"
#include "translate/translation.h"

namespace quillorn::service {
namespace {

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

// A small dictionary for the answers.
Dictionary SmallDictionary() {
  const std::vector<CedictEntry> entries = {
      {"書", "书", "shu1", {"book", "letter"}},
      {"讀", "读", "du2", {"to read"}},
      {"去", "去", "qu4", {"to go"}},
      {"學校", "学校", "xue2 xiao4", {"school"}},
      {"我", "我", "wo3", {"I; me"}},
      {"愛", "爱", "ai4", {"to love"}},
      {"跑", "跑", "pao3", {"to run"}},
      {"謝謝", "谢谢", "xie4 xie5", {"to thank; thank you"}},
  };
  Dictionary dictionary;
  std::string error;
  EXPECT_TRUE(dictionary.Load(BuildIndexText(entries, {{"书", 100}}), error)) << error;
  return dictionary;
}

TEST(ReplyTest, AnswersBySource) {
  const Dictionary dictionary = SmallDictionary();
  struct Case {
    const char* source;
    std::vector<std::string> items;
    const char* sentence;
    const char* copy;
  };
  const Case cases[] = {
      {"book", {"书"}, "", ""},
      {"  Books ", {"书"}, "", ""},
      {"thank you", {"谢谢"}, "", ""},
      {"zorblax", {}, "", ""},
      {"", {}, "", ""},
      {"I went to school.", {}, "I(我) went(去) to(到) school(学校).", "我去到学校。"},
      {"The boy is running!", {}, "The boy is(是) running(跑)!", "boy是跑！"},
      {"I love Zorblax books", {}, "I(我) love(爱) Zorblax books(书)", "我爱Zorblax书"},
      // A phrase inside a sentence; titles, initials and numbers with dots end no sentence, and
      // the name after a title stays as it is.
      {"Thank you, I read.", {}, "Thank you(谢谢), I(我) read(读).", "谢谢，我读。"},
      {"Mr. Love read 3.5 books at the U.S. school.",
       {},
       "Mr(先生). Love read(读) 3.5 books(书) at(在) the U.S. school(学校).",
       "先生Love读3.5书在U.S.学校。"},
      {"我爱书。", {}, "", "I love book."},
      {"我爱 zorblax", {}, "", "I love zorblax"},
  };
  for (const Case& c : cases) {
    const Answer answer = AnswerFor(dictionary, c.source);
    EXPECT_EQ(answer.items, c.items) << c.source;
    EXPECT_EQ(answer.sentence, c.sentence) << c.source;
    EXPECT_EQ(answer.copy, c.copy) << c.source;
  }
}

TEST(ReplyTest, RepliesAreWellFormedForAnySource) {
  const Dictionary dictionary = SmallDictionary();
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
