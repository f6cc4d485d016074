// Where a reading is, sentence by sentence, and where Alt+Left and Alt+Right take it.
//
// The window hands a reading's sentences (box positions, BoxSentences) over at its start and
// each heard word as it comes. Back goes to the start of the sentence being read, or, pressed
// again within a second, to the sentence before; Forward goes to the next sentence. A step says
// how the voice gets there: by its own sentence skip within the text it was handed, or by a new
// reading from the target sentence's start when the target lies before that text.
//
// Example (sentences 0, 1, 2; the voice handed the text from sentence 1; sentence 2 heard):
//   steps.Back()      == {.target = 2, .skip = 0}                  (start of sentence 2)
//   steps.Back()      == {.target = 1, .skip = -1}                 (within a second: the one
//   before) steps.Back()      == {.target = 0, .restart = true}            (before the text handed
//   over) steps.Restarted(0);                                             (the window read anew
//   from 0) steps.Forward()   == {.target = 1, .skip = 1}
#ifndef QUILLORN_APP_SENTENCE_STEPS_H_
#define QUILLORN_APP_SENTENCE_STEPS_H_

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "app/reading_range.h"

namespace quillorn {

class SentenceSteps {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Back presses this close together go on to the sentence before.
  static constexpr std::chrono::milliseconds kBackAgain{1000};
  // After a step, words of the sentence left are taken as said before the step for this long.
  static constexpr std::chrono::milliseconds kStaleWords{1500};

  explicit SentenceSteps(Clock clock = &std::chrono::steady_clock::now);

  struct Step {
    int target = -1;       // the sentence gone to; -1: no step
    int skip = 0;          // the voice's sentence skip from the sentence it speaks
    bool restart = false;  // the voice reads anew from the target's start instead
    bool operator==(const Step&) const = default;
  };

  // A new reading of `sentences`, whose text the voice was handed from sentence `handedFrom` on;
  // that sentence is the one being read.
  void Start(std::vector<BoxSentence> sentences, int handedFrom = 0);
  // The reading ended: no sentence is being read.
  void End();
  // The voice now holds the text from sentence `from` on (after a restart).
  void Restarted(int from) { handedFrom_ = from; }
  // A word heard: the sentence holding it is the one being read. False, and nothing changes,
  // for a late word of the sentence a step has just left.
  bool Heard(BoxSpan word);

  Step Back();
  Step Forward();

  bool Reading() const { return current_ >= 0; }
  // The sentence being read, when there is one.
  std::optional<BoxSentence> Current() const;
  int CurrentIndex() const { return current_; }
  const std::vector<BoxSentence>& Sentences() const { return sentences_; }

 private:
  Step GoTo(int target);

  Clock clock_;
  std::vector<BoxSentence> sentences_;
  int handedFrom_ = 0;
  int current_ = -1;
  std::optional<std::chrono::steady_clock::time_point> lastBack_;
  // The sentence the last step left, and when: its words are late ones for a while.
  int left_ = -1;
  std::chrono::steady_clock::time_point leftAt_;
};

}  // namespace quillorn

#endif  // QUILLORN_APP_SENTENCE_STEPS_H_
