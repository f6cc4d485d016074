// Where a reading starts, its sentence steps and the view that follows it: the plain objects
// the window applies.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "app/reading_follow.h"
#include "app/reading_range.h"
#include "app/sentence_steps.h"
#include "app/spoken_text.h"

namespace quillorn {

void PrintTo(const BoxSpan& span, std::ostream* out);  // spoken_text_test.cpp

void PrintTo(const SentenceSteps::Step& step, std::ostream* out) {
  *out << "{target " << step.target << ", skip " << step.skip
       << (step.restart ? ", restart}" : "}");
}

namespace {

TEST(ReadingRangeTest, ReadingTakesTheSelectionElseFromTheCaretsSentence) {
  // Sentences at 0 ("One two."), 9 ("Three four.") and 21 ("Five.").
  const std::u16string text = u"One two. Three four. Five.";
  struct Case {
    const char* name;
    std::u16string text;
    BoxSpan selection;
    int caret;
    BoxSpan stretch;
  };
  const Case cases[] = {
      {"a selection: only it", text, {9, 5}, 14, {9, 5}},
      {"a selection across sentences", text, {4, 10}, 4, {4, 10}},
      {"caret at the start: the whole text", text, {}, 0, {0, 26}},
      {"caret inside the second sentence", text, {}, 12, {9, 17}},
      {"caret on the second sentence's first letter", text, {}, 9, {9, 17}},
      {"caret just after a full stop: that sentence", text, {}, 20, {9, 17}},
      {"caret in the last sentence", text, {}, 23, {21, 5}},
      {"caret at the end (as a paste leaves it): the whole text", text, {}, 26, {0, 26}},
      {"caret in blanks before the first sentence", u"   Hi. Go.", {}, 2, {0, 10}},
      {"no full stop: one sentence", u"one two three", {}, 5, {0, 13}},
      // The emoji is two box units and one voice unit: the sentence starts at box position 6.
      {"box positions, not the voice's", u"\U0001F600 A. Bc.", {}, 7, {6, 3}},
      {"a blank line ends a sentence", u"Title\n\nBody text", {}, 10, {7, 9}},
      {"an empty text", u"", {}, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadingStretch(c.text, c.selection, c.caret), c.stretch);
  }
}

TEST(ReadingRangeTest, ExportAndTranslationTakeTheSelectionElseTheWholeText) {
  EXPECT_EQ(CommandStretch(26, {9, 5}), (BoxSpan{9, 5}));
  EXPECT_EQ(CommandStretch(26, {}), (BoxSpan{0, 26}));
  EXPECT_EQ(CommandStretch(10, {8, 5}), (BoxSpan{8, 2}));  // clamped to the text
  EXPECT_EQ(CommandStretch(0, {}), (BoxSpan{0, 0}));
}

TEST(ReadingRangeTest, SentencesOfAPartAreInBoxPositionsWithTheirFirstWords) {
  const std::vector<BoxSentence> expected = {{{102, 9}, {102, 2}}, {{112, 3}, {112, 2}}};
  EXPECT_EQ(BoxSentences(SpokenText(u"  Hi there. Go!", 100)), expected);
  // A letter code page 936 lacks is a letter of the word; the emoji is two units in the box.
  const std::vector<BoxSentence> accents = {{{3, 4}, {3, 3}}, {{8, 4}, {8, 3}}};
  EXPECT_EQ(BoxSentences(SpokenText(u"\U0001F600 \u0151ne. Two.")), accents);
  EXPECT_TRUE(BoxSentences(SpokenText(u"  ")).empty());
  EXPECT_EQ(SentenceAt(expected, 101), -1);
  EXPECT_EQ(SentenceAt(expected, 102), 0);
  EXPECT_EQ(SentenceAt(expected, 111), 0);
  EXPECT_EQ(SentenceAt(expected, 500), 1);
}

TEST(SentenceStepsTest, BackForwardAndTheSecondBackWithinASecond) {
  using std::chrono::milliseconds;
  std::chrono::steady_clock::time_point now{};
  const auto at = [](int position) { return BoxSpan{position, 1}; };
  // Four sentences at 0, 10, 20, 30; the voice was handed the text from sentence 1.
  const std::vector<BoxSentence> sentences = {
      {{0, 9}, {0, 3}}, {{10, 9}, {10, 3}}, {{20, 9}, {20, 3}}, {{30, 9}, {30, 3}}};
  using Step = SentenceSteps::Step;
  struct Action {
    const char* name;
    int waitMs;
    char what;    // 'b' back, 'f' forward, 'h' heard `heard`, 'r' restarted at the target
    int heard;    // the word's box position, for 'h'
    Step step;    // for 'b' and 'f'
    int current;  // the sentence being read afterwards
  };
  const Action actions[] = {
      {"a word of sentence 2", 0, 'h', 25, {}, 2},
      {"back: the start of sentence 2", 3000, 'b', 0, {2, 0, false}, 2},
      {"back within a second: sentence 1", 900, 'b', 0, {1, -1, false}, 1},
      {"a late word of sentence 2 is not taken", 50, 'h', 21, {}, 1},
      {"back again: before the text handed over", 500, 'b', 0, {0, 0, true}, 0},
      {"the window reads anew from sentence 0", 0, 'r', 0, {}, 0},
      {"back again at the first sentence: its start", 300, 'b', 0, {0, 0, false}, 0},
      {"forward", 100, 'f', 0, {1, 1, false}, 1},
      {"back after forward: start of sentence 1, not the one before",
       100,
       'b',
       0,
       {1, 0, false},
       1},
      {"back a second and more later: its start again", 1100, 'b', 0, {1, 0, false}, 1},
      {"a word of sentence 3", 0, 'h', 33, {}, 3},
      {"forward at the last sentence: no step", 0, 'f', 0, {}, 3},
  };
  SentenceSteps steps([&] { return now; });
  EXPECT_EQ(steps.Back(), Step{});  // nothing is being read
  steps.Start(sentences, 1);
  EXPECT_EQ(steps.CurrentIndex(), 1);
  int target = -1;
  for (const Action& action : actions) {
    SCOPED_TRACE(action.name);
    now += milliseconds(action.waitMs);
    switch (action.what) {
      case 'h':
        steps.Heard(at(action.heard));
        break;
      case 'r':
        steps.Restarted(target);
        break;
      default: {
        const Step step = action.what == 'b' ? steps.Back() : steps.Forward();
        EXPECT_EQ(step, action.step);
        if (step.target >= 0) target = step.target;
      }
    }
    EXPECT_EQ(steps.CurrentIndex(), action.current);
  }
  // Words of the sentence left count again once the late ones' time is over.
  now += std::chrono::seconds(2);
  EXPECT_EQ(steps.Back(), (Step{3, 0, false}));
  EXPECT_EQ(steps.Back(), (Step{2, -1, false}));
  EXPECT_FALSE(steps.Heard(at(33)));
  now += SentenceSteps::kStaleWords;
  EXPECT_TRUE(steps.Heard(at(33)));
  EXPECT_EQ(steps.CurrentIndex(), 3);
  steps.End();
  EXPECT_FALSE(steps.Current().has_value());
  EXPECT_EQ(steps.Forward(), Step{});
}

TEST(ReadingFollowTest, TheHeardLineIsKeptInTheUpperThirdUntilTheUserScrolls) {
  struct Case {
    const char* name;
    FollowView view;
    std::optional<int> target;
  };
  // A viewport of 300 pixels (its upper third: 0 to 100), lines of 20, the bar at 10 of 0..100.
  const auto view = [](int lineTop, bool userScrolled = false, int value = 10, int maximum = 100) {
    return FollowView{.lineTop = lineTop,
                      .lineHeight = 20,
                      .viewportHeight = 300,
                      .scrollValue = value,
                      .scrollMaximum = maximum,
                      .userScrolled = userScrolled};
  };
  const Case cases[] = {
      {"at the top", view(0), std::nullopt},
      {"inside the upper third", view(40), std::nullopt},
      {"its bottom on the third", view(80), std::nullopt},
      {"just below the third: a line up", view(81), 11},
      {"at the bottom edge: its top to 80", view(280), 20},
      {"far below the view", view(1000), 56},
      {"above the view: down to it", view(-60), 3},
      {"the bar at its end: stays", view(280, false, 100, 100), std::nullopt},
      {"near the end: as far as the bar goes", view(280, false, 95, 100), 100},
      {"above the view at the start: as far as the bar goes", view(-60, false, 2), 0},
      {"the user scrolled: stays", view(280, true), std::nullopt},
      {"a viewport lower than two lines: its top at the top",
       {.lineTop = 20,
        .lineHeight = 20,
        .viewportHeight = 30,
        .scrollValue = 5,
        .scrollMaximum = 50},
       6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FollowScroll(c.view), c.target);
  }
}

}  // namespace
}  // namespace quillorn
