// Puts the word spans the engine reports on whole words of the spoken text.
//
// espeak-ng's word positions slip after a full stop that ends no sentence ("cat. dog." gives
// " do" for "dog", "Jan. and" a lone space for "and"), it reports some words in parts ("don" of
// "don't", "www", ".", "example" of "www.example.com") and some twice ("3.5" and ".5 ").
#ifndef QUILLORN_SPEECH_PLATFORM_WORD_ALIGNMENT_H_
#define QUILLORN_SPEECH_PLATFORM_WORD_ALIGNMENT_H_

#include <optional>
#include <string_view>
#include <vector>

#include "speech/platform/speech_script.h"

namespace quillorn {

// Aligns the spans of one text's word events, in the order they are reported, so that each
// names one word of FindWords and the words only move forward. Only the words near the piece
// being read are found (those of its sentence and the next), not the whole text's.
class WordAligner {
 public:
  // `text` and `sentences` (PrepareSpeech(text).sentences) must outlive the aligner; every
  // piece lies within one sentence.
  WordAligner(std::u16string_view text, const std::vector<TextSpan>& sentences)
      : text_(text), sentences_(sentences) {}

  // The word meant by the engine's span `reported` in `piece`, the part of the text the engine
  // was given, or nothing when that word is not after the last one given.
  //  - A span that overlaps words means the one it overlaps most (the earlier on a tie) of those
  //    after the last word given; an empty span marks the character it starts on.
  //  - A span that overlaps none means the next word, if it starts in the piece; but a mark
  //    stuck to the end of a word of the piece ("%" of "3.5%") belongs to that word.
  // With the sentences of "cat. dog." and the piece {0, 9}, {0, 3} gives "cat", then {4, 3} (" do")
  // gives "dog", then {5, 3} ("dog") gives nothing.
  std::optional<TextSpan> Align(TextSpan reported, TextSpan piece);

  // Lets the next word be anywhere: the reading goes on from another place.
  void Restart() { last_ = -1; }

 private:
  // Finds the words around `piece` into words_, unless they are there already.
  void FindWordsAround(TextSpan piece);

  std::u16string_view text_;
  const std::vector<TextSpan>& sentences_;
  int wordsSentence_ = -1;       // the sentence whose words (and the next one's) are in words_
  std::vector<TextSpan> words_;  // of that sentence and the next, as FindWords(text_) has them
  int last_ = -1;                // text offset of the last word given; -1 when none is
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_WORD_ALIGNMENT_H_
