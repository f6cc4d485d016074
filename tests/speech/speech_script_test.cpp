/*
 * Tests how PrepareSpeech splits UTF-16 text into sentence spans and into UTF-8 chunks for the
 * speech engine, and how WordAligner maps spans reported by the engine back to words of the text.
 * Each chunk keeps unitOffsets, one UTF-16 offset per code point plus a final end offset. SpanOf
 * uses it to turn the engine's 1-based code point positions into text spans, and From uses it to
 * cut off the rest of a chunk. Sentences bound the chunks, and a sentence that is too long is cut
 * behind a clause mark, at a space, or at the limit without splitting a surrogate pair.
 * WordAligner only moves forward until Restart is called.
 */
#include "speech/platform/speech_script.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "speech/platform/word_alignment.h"

namespace quillorn {
namespace {

// Keeps only the sentence spans, so the table below can list them as {position, length}.
std::vector<TextSpan> Sentences(std::u16string_view text) {
  return PrepareSpeech(std::u16string(text)).sentences;
}

TEST(SpeechScriptTest, SentencesRunToTheirClosingPunctuation) {
  struct Case {
    const char* name;
    std::u16string_view text;
    std::vector<TextSpan> sentences;
  };
  // Each sentence span is trimmed of surrounding white space. In "Hello there. How are you today?"
  // the first span {0, 12} ends on the period, the space at 12 is dropped, and {13, 18} covers the
  // 18 units of the question. A single line break stays inside a sentence, while a blank line ends
  // one even without a mark.
  const Case cases[] = {
      {"two sentences", u"Hello there. How are you today?", {{0, 12}, {13, 18}}},
      {"leading and trailing spaces", u"  Hi!  ", {{2, 3}}},
      {"no closing punctuation", u"hello world", {{0, 11}}},
      {"closing quote belongs to it", u"He said \"Go.\" Then left.", {{0, 13}, {14, 10}}},
      {"runs of marks", u"What?! Yes...", {{0, 6}, {7, 6}}},
      {"decimal point", u"It costs 3.5 dollars. Fine.", {{0, 21}, {22, 5}}},
      {"lower case after a period", u"See e.g. the list. Done.", {{0, 18}, {19, 5}}},
      {"title", u"Mr. Smith came. He sat.", {{0, 15}, {16, 7}}},
      {"blank line", u"Title\n\nBody text.", {{0, 5}, {7, 10}}},
      {"single line break", u"one\ntwo.", {{0, 8}}},
      {"full-width marks", u"\u4F60\u597D\u3002\u518D\u89C1\uFF01", {{0, 3}, {3, 3}}},
      {"empty", u"", {}},
      {"only spaces", u" \n\t ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TextSpan> got = Sentences(c.text);
    // Checked before the loop indexes both vectors, so a count mismatch stops the case instead of
    // reading past the end.
    ASSERT_EQ(got.size(), c.sentences.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].position, c.sentences[i].position) << i;
      EXPECT_EQ(got[i].length, c.sentences[i].length) << i;
    }
  }
}

TEST(SpeechScriptTest, ChunksMapCodePointsToUtf16Offsets) {
  // Units are A 0, space 1, the pair 2 and 3, space 4, b 5, period 6 and space 7, so the second
  // chunk starts at 8 and ends at 16.
  const SpeechScript script = PrepareSpeech(u"A \U0001F600 b. Caf\u00E9 ok.");
  ASSERT_EQ(script.chunks.size(), 2u);
  const SpeechChunk first = script.chunks[0];
  EXPECT_EQ(first.utf8, "A \xF0\x9F\x98\x80 b.");
  // Code points 1..6 of the first chunk: A, space, the emoji (two units), space, b, period.
  EXPECT_EQ(first.unitOffsets, (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
  // Positions are 1-based code points: code point 5 is b, so the span runs from unitOffsets[4] = 5
  // to unitOffsets[5] = 6.
  EXPECT_EQ(first.SpanOf(5, 1), (TextSpan{5, 1}));
  // Code point 3 is the emoji: from unitOffsets[2] = 2 to unitOffsets[3] = 4, so the span has two
  // units.
  EXPECT_EQ(first.SpanOf(3, 1), (TextSpan{2, 2}));
  EXPECT_EQ(first.SpanOf(6, 99), (TextSpan{6, 1}));  // clamped to the chunk
  const SpeechChunk second = script.chunks[1];
  // The second chunk's first four code points run from unit 8 to unit 12, so its offsets continue
  // the whole text's numbering rather than restarting at zero.
  EXPECT_EQ(second.SpanOf(1, 4), (TextSpan{8, 4}));
  EXPECT_TRUE(second.startsSentence && second.endsSentence);
}

// The rest of a piece from a word on, as it is synthesised again after a change of settings.
TEST(SpeechScriptTest, TheRestOfAChunkKeepsItsUtf16Offsets) {
  // The text has units 0 to 17 and ends at 18: the pair sits at 5 and 6, and the word after the
  // pair starts at 8.
  const SpeechChunk chunk = PrepareSpeech(u"Caf\u00E9 \U0001F600 na\u00EFve end.").chunks.at(0);
  struct Case {
    int unit;  // where the rest starts in the text
    std::string utf8;
    std::vector<int> unitOffsets;
  };
  // A start inside the pair (unit 6) moves forward to the next code point at 7. A start at the
  // very end (18) leaves an empty string whose offsets hold only the end.
  const Case cases[] = {
      {0, chunk.utf8, chunk.unitOffsets},
      {5, "\xF0\x9F\x98\x80 na\xC3\xAFve end.", {5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {6, " na\xC3\xAFve end.", {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},  // inside the pair
      {8, "na\xC3\xAFve end.", {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {18, "", {18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const SpeechChunk rest = chunk.From(c.unit);
    EXPECT_EQ(rest.utf8, c.utf8);
    EXPECT_EQ(rest.unitOffsets, c.unitOffsets);
    // Every rest, even one from unit 0, is marked as not starting a sentence but keeps the
    // end-of-sentence mark.
    EXPECT_FALSE(rest.startsSentence);
    EXPECT_TRUE(rest.endsSentence);
  }
  // Engine positions count from the rest's own start.
  EXPECT_EQ(chunk.From(8).SpanOf(1, 5), (TextSpan{8, 5}));
}

// 60 copies of an 11-unit clause plus "end." give one sentence of 664 units, which is too long for
// a single chunk.
TEST(SpeechScriptTest, LongSentencesAreCutAtClausesOrSpaces) {
  std::u16string text;
  for (int i = 0; i < 60; ++i) text += u"word word, ";
  text += u"end.";
  const SpeechScript script = PrepareSpeech(text);
  ASSERT_EQ(script.sentences.size(), 1u);
  ASSERT_GT(script.chunks.size(), 1u);
  std::size_t covered = 0;
  for (std::size_t i = 0; i < script.chunks.size(); ++i) {
    const SpeechChunk chunk = script.chunks[i];
    // unitOffsets holds one entry more than the chunk has code points, so the count here is
    // compared with kMaxChunkUnits.
    EXPECT_LE(chunk.unitOffsets.size() - 1, static_cast<std::size_t>(kMaxChunkUnits));
    EXPECT_EQ(chunk.sentence, 0);
    covered += chunk.unitOffsets.size() - 1;
  }
  // Every unit is in a chunk except the spaces at the cuts.
  EXPECT_GE(covered + script.chunks.size(), text.size());
  EXPECT_TRUE(script.chunks.front().startsSentence);
  EXPECT_FALSE(script.chunks.front().endsSentence);
  EXPECT_TRUE(script.chunks.back().endsSentence);
  EXPECT_EQ(script.chunks[0].utf8.back(), ',');  // cut behind a clause mark
}

std::u16string Repeat(std::u16string_view part, int times) {
  std::u16string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

// The pieces are made from a small index when asked for: they, the sentences and the words found
// sentence by sentence are those the whole text gave when it was all laid out at once.
TEST(SpeechScriptTest, PiecesAndWordsAreThoseOfTheWholeText) {
  struct Chunk {
    int begin, end, sentence;
    bool starts, ends;
    std::string utf8;
  };
  struct Case {
    const char* name;
    std::u16string text;
    std::vector<TextSpan> sentences;
    std::vector<Chunk> chunks;
    std::vector<TextSpan> words;
  };
  // 27 copies give 297 characters, enough for both substrings the clause case takes.
  const std::string clauses = [] {
    std::string text;
    for (int i = 0; i < 27; ++i) text += "word word, ";
    return text;
  }();
  // In the clause case, 296 units are 26 full clauses plus "word word,", so the first chunk ends
  // on the comma. The space at 296 is dropped, and the second chunk runs from 297 to 444: 13
  // clauses (143 units) plus "end.".
  const Case cases[] = {
      {"a title's period ends no sentence",
       u"Mr. Smith came. He sat.",
       {{0, 15}, {16, 7}},
       {{0, 15, 0, true, true, "Mr. Smith came."}, {16, 23, 1, true, true, "He sat."}},
       {{0, 2}, {4, 5}, {10, 4}, {16, 2}, {19, 3}}},
      {"U.S. is one word inside a sentence",
       u"The U.S. army left. Then? Yes.",
       {{0, 19}, {20, 5}, {26, 4}},
       {{0, 19, 0, true, true, "The U.S. army left."},
        {20, 25, 1, true, true, "Then?"},
        {26, 30, 2, true, true, "Yes."}},
       {{0, 3}, {4, 3}, {9, 4}, {14, 4}, {20, 4}, {26, 3}}},
      {"blank lines end sentences",
       u"Title\n\nBody text.\n \nEnd",
       {{0, 5}, {7, 10}, {20, 3}},
       {{0, 5, 0, true, true, "Title"},
        {7, 17, 1, true, true, "Body text."},
        {20, 23, 2, true, true, "End"}},
       {{0, 5}, {7, 4}, {12, 4}, {20, 3}}},
      {"an emoji is one code point of two units",
       u"A \U0001F600 b. Caf\u00E9 ok.",
       {{0, 7}, {8, 8}},
       {{0, 7, 0, true, true, "A \xF0\x9F\x98\x80 b."}, {8, 16, 1, true, true, "Caf\xC3\xA9 ok."}},
       {{0, 1}, {5, 1}, {8, 4}, {13, 2}}},
      {"a zero is a space for the engine",
       std::u16string(u"One\0two. Three.", 15),
       {{0, 8}, {9, 6}},
       {{0, 8, 0, true, true, "One two."}, {9, 15, 1, true, true, "Three."}},
       {{0, 3}, {4, 3}, {9, 5}}},
      {"a lone surrogate is a replacement character",
       u"a\xD800 b.",
       {{0, 5}},
       {{0, 5, 0, true, true, "a\xEF\xBF\xBD b."}},
       {{0, 1}, {3, 1}}},
      {"full-width marks",
       u"\u4F60\u597D\u3002\u518D\u89C1\uFF01",
       {{0, 3}, {3, 3}},
       {{0, 3, 0, true, true, "\xE4\xBD\xA0\xE5\xA5\xBD\xE3\x80\x82"},
        {3, 6, 1, true, true, "\xE5\x86\x8D\xE8\xA7\x81\xEF\xBC\x81"}},
       {{0, 2}, {3, 2}}},
      {"a long run without spaces is cut at the limit, its word whole",
       Repeat(u"a", 400) + u".",
       {{0, 401}},
       {{0, 300, 0, true, false, std::string(300, 'a')},
        {300, 401, 0, false, true, std::string(100, 'a') + "."}},
       {{0, 400}}},
      {"a cut keeps a surrogate pair together",
       Repeat(u"a", 299) + u"\U0001F600bb.",
       {{0, 304}},
       {{0, 299, 0, true, false, std::string(299, 'a')},
        {299, 304, 0, false, true,
         "\xF0\x9F\x98\x80"
         "bb."}},
       {{0, 299}, {301, 2}}},
      {"a long sentence is cut behind a clause mark",
       Repeat(u"word word, ", 40) + u"end. Next.",
       {{0, 444}, {445, 5}},
       {{0, 296, 0, true, false, clauses.substr(0, 296)},
        {297, 444, 0, false, true, clauses.substr(0, 143) + "end."},
        {445, 450, 1, true, true, "Next."}},
       {}},
      {"nothing to say", u" \n ", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SpeechScript script = PrepareSpeech(c.text);
    // Units() gives back the original text even where the chunk's UTF-8 differs, as with the zero
    // and the lone surrogate.
    EXPECT_EQ(script.Units(), c.text);
    EXPECT_EQ(script.sentences, c.sentences);
    ASSERT_EQ(script.chunks.size(), c.chunks.size());
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      SCOPED_TRACE(i);
      const SpeechChunk chunk = script.chunks[i];
      const Chunk& want = c.chunks[i];
      EXPECT_EQ(chunk.utf8, want.utf8);
      ASSERT_FALSE(chunk.unitOffsets.empty());
      EXPECT_EQ(chunk.unitOffsets.front(), want.begin);
      EXPECT_EQ(chunk.unitOffsets.back(), want.end);
      EXPECT_EQ(chunk.sentence, want.sentence);
      // The chunk container answers SentenceOf and at() on its own; both must agree with the
      // sentence stored in the chunk.
      EXPECT_EQ(script.chunks.SentenceOf(i), want.sentence);
      EXPECT_EQ(chunk.startsSentence, want.starts);
      EXPECT_EQ(chunk.endsSentence, want.ends);
      // One offset per code point: a step of two only over a surrogate pair.
      for (std::size_t k = 1; k < chunk.unitOffsets.size(); ++k) {
        const int step = chunk.unitOffsets[k] - chunk.unitOffsets[k - 1];
        // A two-unit step is allowed only where the unit it starts from is in the surrogate range
        // or above.
        const bool pair =
            step == 2 && c.text[static_cast<std::size_t>(chunk.unitOffsets[k - 1])] >= 0xD800;
        EXPECT_TRUE(step == 1 || pair) << k;
      }
    }
    // at() with an index equal to the size must throw rather than build a chunk.
    EXPECT_THROW(static_cast<void>(script.chunks.at(script.chunks.size())), std::out_of_range);
    // The words of each sentence together are the whole text's.
    std::vector<TextSpan> words;
    for (const TextSpan& sentence : script.sentences) {
      // Looking up words one sentence at a time must give the same list as FindWords over the
      // whole text.
      const std::vector<TextSpan> some = WordsOf(script.Units(), sentence);
      words.insert(words.end(), some.begin(), some.end());
    }
    EXPECT_EQ(words, FindWords(c.text));
    // An empty expected list skips this comparison, which the long clause case relies on, since
    // only the equality with FindWords is checked there.
    if (!c.words.empty()) {
      EXPECT_EQ(words, c.words);
    }
  }
}

// The aligner finds the words of the sentence being read: they still only go forward, across
// sentences too, until the reading restarts.
TEST(WordAlignerTest, WordsOfTheSentenceReadGoForward) {
  // "cat. dog." is one sentence because lower case follows the period, so the four sentences are
  // {0, 9}, {10, 10}, {21, 3} and {24, 2}.
  const std::u16string text = u"cat. dog. Then bird! \u4F60\u597D\u3002\u518D\u89C1";
  const SpeechScript script = PrepareSpeech(text);
  ASSERT_EQ(script.sentences.size(), 4u);
  WordAligner aligner(script.Units(), script.sentences);
  struct Step {
    TextSpan reported;
    TextSpan piece;
    std::optional<TextSpan> word;
  };
  const TextSpan first{0, 9}, second{10, 10}, third{21, 3}, fourth{24, 2};
  // A span that starts on a space gives the word it overlaps. A span lying between words gives the
  // next word. A span already reported, or one behind the last word, gives nothing. An empty span
  // at a piece's end moves on to the first word of the next sentence.
  const Step steps[] = {
      {{0, 3}, first, TextSpan{0, 3}},     // "cat"
      {{4, 3}, first, TextSpan{5, 3}},     // " do": "dog"
      {{5, 3}, first, std::nullopt},       // "dog" again
      {{14, 1}, second, TextSpan{15, 4}},  // between words: the next one, "bird"
      {{10, 4}, second, std::nullopt},     // "Then", behind it
      {{24, 0}, third, TextSpan{24, 2}},   // an empty span at the piece's end: the next word
      {{0, 3}, first, std::nullopt},       // back: not without a restart
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.reported.position);
    EXPECT_EQ(aligner.Align(step.reported, step.piece), step.word);
  }
  // Restart clears the forward-only position, so unit 0 can be matched again.
  aligner.Restart();
  EXPECT_EQ(aligner.Align({0, 3}, first), (TextSpan{0, 3}));
  EXPECT_EQ(aligner.Align({24, 2}, fourth), (TextSpan{24, 2}));
}

}  // namespace
}  // namespace quillorn
