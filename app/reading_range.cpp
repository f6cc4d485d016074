/*
 * Cuts the box text into sentences the same way the voice's speech script does, and maps them back
 * to box positions. The stretch functions pick what a reading or command takes, and ReadingStretch
 * uses SentenceAt to find the caret's sentence.
 */
#include "app/reading_range.h"

#include <algorithm>

#include "speech/platform/speech_script.h"
#include "text/codepage.h"

namespace quillorn {

std::vector<BoxSentence> BoxSentences(const SpokenText& spoken) {
  // The voice reads its text back as UTF-16 and cuts that; so does this.
  const SpeechScript script = PrepareSpeech(GbkToUtf16(spoken.VoiceText()));
  std::vector<BoxSentence> sentences;
  sentences.reserve(script.sentences.size());
  for (const TextSpan& sentence : script.sentences) {
    const std::vector<TextSpan> words = WordsOf(script.Units(), sentence);
    BoxSentence box{spoken.ToBox({sentence.position, sentence.length}), {}};
    if (!words.empty())
      box.firstWord = spoken.ToBox({words.front().position, words.front().length});
    sentences.push_back(box);
  }
  return sentences;
}

int SentenceAt(const std::vector<BoxSentence>& sentences, int position) {
  // Relies on the sentences being in order of start. upper_bound finds the first one starting
  // after `position`, so the one before it holds it. With starts 0, 9 and 21, position 12 gives 1,
  // and position -1 gives -1.
  const auto after = std::upper_bound(
      sentences.begin(), sentences.end(), position,
      [](int at, const BoxSentence& sentence) { return at < sentence.sentence.position; });
  return static_cast<int>(after - sentences.begin()) - 1;
}

BoxSpan ReadingStretch(std::u16string_view boxText, BoxSpan selection, int caret) {
  const int length = static_cast<int>(boxText.size());
  if (selection.length > 0) return CommandStretch(length, selection);
  const BoxSpan whole{0, length};
  // A caret at 0 or at the end means nothing placed it, so the whole text is read.
  if (caret <= 0 || caret >= length) return whole;
  const std::vector<BoxSentence> sentences = BoxSentences(SpokenText(boxText));
  const int at = SentenceAt(sentences, caret);
  if (at < 0) return whole;
  const int from = sentences[static_cast<std::size_t>(at)].sentence.position;
  return {from, length - from};
}

BoxSpan CommandStretch(int boxLength, BoxSpan selection) {
  if (selection.length <= 0) return {0, std::max(boxLength, 0)};
  const int from = std::clamp(selection.position, 0, std::max(boxLength, 0));
  // The length is cut to what is left after the clamped start.
  return {from, std::clamp(selection.length, 0, boxLength - from)};
}

}  // namespace quillorn
