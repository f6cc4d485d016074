/*
 * Tracks the sentence being read, moved by heard words and by Back and Forward. Each step records
 * the sentence it left and when, so Heard can drop that sentence's late words. A target before
 * handedFrom_ needs a restart, because the voice does not hold that text.
 */
#include "app/sentence_steps.h"

#include <algorithm>
#include <utility>

namespace quillorn {

SentenceSteps::SentenceSteps(Clock clock) : clock_(std::move(clock)) {}

void SentenceSteps::Start(std::vector<BoxSentence> sentences, int handedFrom) {
  sentences_ = std::move(sentences);
  handedFrom_ = handedFrom;
  current_ = sentences_.empty() ? -1 : std::clamp(handedFrom, 0, int(sentences_.size()) - 1);
  lastBack_.reset();
  left_ = -1;
}

void SentenceSteps::End() {
  current_ = -1;
  lastBack_.reset();
  left_ = -1;
}

bool SentenceSteps::Heard(BoxSpan word) {
  if (current_ < 0) return true;
  const int at = std::max(SentenceAt(sentences_, word.position), 0);
  if (left_ >= 0) {
    // The voice moves at its next block, and the word before it may still be reported.
    if (at == left_ && at != current_ && clock_() - leftAt_ < kStaleWords) return false;
    // Any word that is not a late one ends the stale window at once.
    left_ = -1;
  }
  current_ = at;
  return true;
}

SentenceSteps::Step SentenceSteps::Back() {
  if (current_ < 0) return {};
  const auto now = clock_();
  // With sentence 2 being read, a lone Back returns to 2's start; a second Back within kBackAgain
  // goes to 1.
  const bool again = lastBack_ && now - *lastBack_ <= kBackAgain;
  lastBack_ = now;
  return GoTo(std::max(again ? current_ - 1 : current_, 0));
}

SentenceSteps::Step SentenceSteps::Forward() {
  if (current_ < 0 || current_ + 1 >= int(sentences_.size())) return {};
  lastBack_.reset();
  return GoTo(current_ + 1);
}

SentenceSteps::Step SentenceSteps::GoTo(int target) {
  Step step{target, target - current_, target < handedFrom_};
  // The new reading starts at the target itself, so there is nothing to skip.
  if (step.restart) step.skip = 0;
  left_ = current_;
  leftAt_ = clock_();
  current_ = target;
  return step;
}

std::optional<BoxSentence> SentenceSteps::Current() const {
  if (current_ < 0) return std::nullopt;
  return sentences_[static_cast<std::size_t>(current_)];
}

}  // namespace quillorn
