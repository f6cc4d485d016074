#include "speech/platform/word_alignment.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace quillorn {
namespace {

int EndOf(const TextSpan& span) { return span.position + span.length; }

}  // namespace

void WordAligner::FindWordsAround(TextSpan piece) {
  // The sentence the piece lies in; a reported span may reach one unit past the piece, into
  // the next sentence, so its words are found too.
  const auto after = std::upper_bound(
      sentences_.begin(), sentences_.end(), piece.position,
      [](int position, const TextSpan& sentence) { return position < sentence.position; });
  const int sentence = static_cast<int>(after - sentences_.begin()) - 1;
  if (sentence == wordsSentence_ && !words_.empty()) return;
  wordsSentence_ = sentence;
  TextSpan window{0, static_cast<int>(text_.size())};  // no sentence: the whole text
  if (sentence >= 0) {
    const auto index = static_cast<std::size_t>(sentence);
    const TextSpan last = sentences_[std::min(index + 1, sentences_.size() - 1)];
    window = {sentences_[index].position, EndOf(last) - sentences_[index].position};
  }
  words_ = WordsOf(text_, window);
}

std::optional<TextSpan> WordAligner::Align(TextSpan reported, TextSpan piece) {
  FindWordsAround(piece);
  const int begin = reported.position;
  const int end = begin + std::max(reported.length, 1);
  const int count = static_cast<int>(words_.size());
  // The first word that ends behind the span's start: the first it overlaps, or the next one.
  const int first = static_cast<int>(
      std::partition_point(words_.begin(), words_.end(),
                           [&](const TextSpan& word) { return EndOf(word) <= begin; }) -
      words_.begin());

  int chosen = -1;
  if (first < count && words_[first].position < end) {
    int most = 0;
    for (int j = first; j < count && words_[j].position < end; ++j) {
      const int overlap = std::min(end, EndOf(words_[j])) - std::max(begin, words_[j].position);
      if (words_[j].position > last_ && overlap > most) {
        most = overlap;
        chosen = j;
      }
    }
  } else {
    // Between words. A mark stuck to the word before it is part of how that word is said.
    const int previousEnd = first > 0 ? EndOf(words_[first - 1]) : -1;
    bool attached = previousEnd > piece.position && begin < static_cast<int>(text_.size());
    for (int k = previousEnd; attached && k <= begin; ++k) {
      attached = !u_isUWhiteSpace(text_[static_cast<std::size_t>(k)]);
    }
    if (attached) {
      chosen = first - 1;
    } else if (first < count && words_[first].position < EndOf(piece)) {
      chosen = first;
    }
  }
  if (chosen < 0 || words_[static_cast<std::size_t>(chosen)].position <= last_) {
    return std::nullopt;
  }
  last_ = words_[static_cast<std::size_t>(chosen)].position;
  return words_[static_cast<std::size_t>(chosen)];
}

}  // namespace quillorn
