// What the commands work on in 编辑框1: the stretch of the box's text a reading, an export or a
// translation takes, and the sentences of that stretch as the voice cuts them, in box positions.
//
// 朗读 takes the selection; without one, from the start of the sentence holding the caret to the
// end; with the caret at the start or the end of the text (nothing moved it, or a paste left it
// there), the whole text. Export and translation take the selection, else the whole text.
//
// Example:
//   const std::u16string text = u"One two. Three four. Five.";
//   ReadingStretch(text, {9, 5}, 14) == BoxSpan{9, 5}      (the selection "Three")
//   ReadingStretch(text, {}, 12) == BoxSpan{9, 17}         (from "Three" to the end)
//   ReadingStretch(text, {}, 0) == BoxSpan{0, 26}          (the whole text)
//   CommandStretch(26, {}) == BoxSpan{0, 26}
//   BoxSentences(SpokenText(u"  Hi there. Go!", 100)) ==
//       {{{102, 9}, {102, 2}}, {{112, 3}, {112, 2}}}       ("Hi there." from "Hi"; "Go!")
#ifndef QUILLORN_APP_READING_RANGE_H_
#define QUILLORN_APP_READING_RANGE_H_

#include <string_view>
#include <vector>

#include "app/spoken_text.h"

namespace quillorn {

// A sentence of the box's text, with its first word (empty when it has none).
struct BoxSentence {
  BoxSpan sentence;
  BoxSpan firstWord;
  bool operator==(const BoxSentence&) const = default;
};

// The sentences of `spoken` as PrepareSpeech cuts its voice text, mapped back to the box.
std::vector<BoxSentence> BoxSentences(const SpokenText& spoken);

// The index of the sentence holding box position `position`: the last one starting at or before
// it; -1 before the first.
int SentenceAt(const std::vector<BoxSentence>& sentences, int position);

// The stretch 朗读 reads. `selection`: the user's selection (length 0: none); `caret`: the
// caret's box position.
BoxSpan ReadingStretch(std::u16string_view boxText, BoxSpan selection, int caret);

// The stretch an export or a translation takes: the selection, else the whole text.
BoxSpan CommandStretch(int boxLength, BoxSpan selection);

}  // namespace quillorn

#endif  // QUILLORN_APP_READING_RANGE_H_
