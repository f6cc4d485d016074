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
// names one word of FindWords and the words only move forward.
class WordAligner {
 public:
  // `text` and `words` (FindWords(text)) must outlive the aligner.
  WordAligner(std::u16string_view text, const std::vector<TextSpan>& words)
      : text_(text), words_(words) {}

  // The word meant by the engine's span `reported` in `piece`, the part of the text the engine
  // was given, or nothing when that word is not after the last one given.
  //  - A span that overlaps words means the one it overlaps most (the earlier on a tie) of those
  //    after the last word given; an empty span marks the character it starts on.
  //  - A span that overlaps none means the next word, if it starts in the piece; but a mark
  //    stuck to the end of a word of the piece ("%" of "3.5%") belongs to that word.
  // With the words of "cat. dog." and the piece {0, 9}, {0, 3} gives "cat", then {4, 3} (" do")
  // gives "dog", then {5, 3} ("dog") gives nothing.
  std::optional<TextSpan> Align(TextSpan reported, TextSpan piece);

  // Lets the next word be anywhere: the reading goes on from another place.
  void Restart() { last_ = -1; }

 private:
  std::u16string_view text_;
  const std::vector<TextSpan>& words_;
  int last_ = -1;  // index in words_ of the last word given
};

}  // namespace quillorn

#endif  // QUILLORN_SPEECH_PLATFORM_WORD_ALIGNMENT_H_
