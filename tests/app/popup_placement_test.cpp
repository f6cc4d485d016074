/*
 * Checks PopupPosition, which places a popup of a given size beside a word's rectangle and inside
 * a screen rectangle, through a table of cases and one screen that is offset from the origin.
 */
#include "app/popup_placement.h"

#include <gtest/gtest.h>

namespace quillorn {
namespace {

TEST(PopupPlacementTest, BesideTheWordAndOnTheScreen) {
  const QRect screen(0, 0, 1024, 768);
  const QSize popup(200, 150);
  const struct {
    const char* name;
    QRect word;
    QSize popup;
    // The expected top left corner. There is a two pixel gap either way: below a word ending at
    // 116 gives 118, and above a word at 700 gives 700-150-2=548.
    QPoint at;
  } cases[] = {
      {"below the word, its left edge at the word's", {100, 100, 40, 16}, popup, {100, 118}},
      {"above when there is no room below", {100, 700, 40, 16}, popup, {100, 548}},
      {"just room below", {100, 600, 40, 16}, popup, {100, 618}},
      {"moved left at the right edge", {950, 100, 40, 16}, popup, {824, 118}},
      {"a word off the left edge", {-30, 100, 40, 16}, popup, {0, 118}},
      {"taller than either side: the larger side, kept on the screen",
       {100, 300, 40, 16},
       {200, 500},
       {100, 268}},
      {"larger than the screen: its top left corner on it",
       {100, 100, 40, 16},
       {2000, 900},
       {0, 0}},
  };
  for (const auto& c : cases) {
    // Names the failing case in the test output, since every case runs in this one loop.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PopupPosition(c.word, c.popup, screen), c.at);
  }
  // A screen that does not start at the origin (the second of two side by side).
  EXPECT_EQ(PopupPosition({1900, 700, 40, 16}, popup, {1024, 0, 1000, 768}), QPoint(1824, 548));
}

}  // namespace
}  // namespace quillorn
