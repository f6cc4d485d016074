// Splits a text to be spoken into sentences and into the pieces the engine synthesises one at a
// time, and maps the engine's character positions back to UTF-16 offsets of the text.
#ifndef QUILLORN_SPEECH_PLATFORM_SPEECH_SCRIPT_H_
#define QUILLORN_SPEECH_PLATFORM_SPEECH_SCRIPT_H_

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillorn {

// A stretch of the spoken text in UTF-16 code units, from 0.
struct TextSpan {
  int position = 0;
  int length = 0;
  bool operator==(const TextSpan&) const = default;
};

// One piece of a sentence, synthesised in one step.
struct SpeechChunk {
  std::string utf8;  // the text handed to the engine
  // UTF-16 offset in the whole text of each code point of `utf8`, plus one entry for its end.
  std::vector<int> unitOffsets;
  int sentence = 0;  // index of its sentence in SpeechScript::sentences
  bool startsSentence = false;
  bool endsSentence = false;

  // The span of `length` code points from the 1-based code point `position` of `utf8`, clamped
  // to the chunk.
  TextSpan SpanOf(int position, int length) const;
  // The rest of the chunk from its first code point at or behind the text offset `unit`: what
  // is synthesised again when a reading goes on from a word with other settings. It starts no
  // sentence; it ends one when the chunk does.
  SpeechChunk From(int unit) const;
};

struct SpeechScript;

// The pieces of a text, in order. Only where each piece lies is kept (a few bytes a piece); its
// UTF-8 text and offsets are made when it is asked for, so that a long text costs no more than
// itself and the piece being spoken.
//   const SpeechScript script = PrepareSpeech(u"Hi. Bye.");
//   script.chunks.size() == 2
//   script.chunks[1].utf8 == "Bye."   script.chunks[1].unitOffsets == {4, 5, 6, 7, 8}
class SpeechChunks {
 public:
  std::size_t size() const { return pieces_.size(); }
  bool empty() const { return pieces_.empty(); }
  // The piece `index` (less than size()), made anew on each call.
  SpeechChunk operator[](std::size_t index) const;
  // The same, checked: std::out_of_range past the end.
  SpeechChunk at(std::size_t index) const;
  SpeechChunk front() const { return (*this)[0]; }
  SpeechChunk back() const { return (*this)[size() - 1]; }
  // The sentence of the piece `index`, without making the piece.
  int SentenceOf(std::size_t index) const { return pieces_[index].sentence; }
  // The whole text the pieces come from.
  std::u16string_view Text() const;

 private:
  friend SpeechScript PrepareSpeech(std::u16string text);
  struct Piece {
    int begin = 0;  // UTF-16 offsets in the text
    int end = 0;
    int sentence = 0;
    bool startsSentence = false;
    bool endsSentence = false;
  };
  std::shared_ptr<const std::u16string> text_;  // shared by copies: held once
  std::vector<Piece> pieces_;
};

struct SpeechScript {
  std::vector<TextSpan> sentences;  // from the first character to the closing punctuation
  SpeechChunks chunks;              // in order; together they hold every non-space character
  std::u16string_view Units() const { return chunks.Text(); }  // the whole text
};

// Longest piece, in code units, that is synthesised in one step; longer sentences are cut at a
// clause mark or a space before this length.
inline constexpr int kMaxChunkUnits = 300;

// Sentences end after ".", "!", "?" (and their full-width forms, and "…"), with any closing
// quotes or brackets, before a space or the end of the text; a "." followed by a lower-case
// letter or a digit, and the "." of a title such as "Mr.", ends none. A blank line ends a
// sentence too.
//   PrepareSpeech(u"Hello there. How are you?").sentences == {{0, 12}, {13, 12}}
SpeechScript PrepareSpeech(std::u16string text);

// The words of a text, in order. A word starts on a letter or digit (any script) and runs over
// letters, digits and combining marks, and over an apostrophe (' or U+2019), hyphen (-, U+2010,
// U+2011) or full stop that has a letter or digit on both sides; spaces and other marks stand
// between words.
//   FindWords(u"Don't go to the U.S. at 3.5 o'clock.") ==
//       {{0, 5}, {6, 2}, {9, 2}, {12, 3}, {16, 3}, {21, 2}, {24, 3}, {28, 7}}
//   ("Don't", "go", "to", "the", "U.S", "at", "3.5", "o'clock")
std::vector<TextSpan> FindWords(std::u16string_view text);

// The words of `words` (in order, as FindWords gives them) that start inside `span`.
//   WordsWithin(FindWords(u"One two. Three."), {0, 8}) == {{0, 3}, {4, 3}}
std::span<const TextSpan> WordsWithin(const std::vector<TextSpan>& words, TextSpan span);

// The words of FindWords(text) within `span` of it, found in that span alone (a sentence of the
// text: no word runs over its ends), with their offsets in the whole text.
//   WordsOf(u"One two. Three.", {9, 6}) == {{9, 5}}
std::vector<TextSpan> WordsOf(std::u16string_view text, TextSpan span);

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_SPEECH_SCRIPT_H_
