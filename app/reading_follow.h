// Where the reading view scrolls to: the line of the heard word is kept in the upper third of
// the box, so that what comes next is in sight, unless the user scrolled during the reading.
//
// Positions are in pixels of the box's viewport; the scroll bar moves a line of `lineHeight`
// per step, as a plain text box's does.
//
// Example (a viewport of 300 pixels, lines of 20, the bar at 10 of 0..100):
//   FollowScroll({.lineTop = 40, .lineHeight = 20, .viewportHeight = 300, .scrollValue = 10,
//                 .scrollMaximum = 100}) == std::nullopt      (in the upper third already)
//   FollowScroll({.lineTop = 280, ...same...}) == 20          (10 lines up: its top at 80)
//   FollowScroll({.lineTop = -60, ...same...}) == 3           (7 lines down: its top at 80)
//   FollowScroll({.lineTop = 280, ..., .userScrolled = true}) == std::nullopt
#ifndef QUILLORN_APP_READING_FOLLOW_H_
#define QUILLORN_APP_READING_FOLLOW_H_

#include <optional>

namespace quillorn {

struct FollowView {
  int lineTop = 0;  // the heard word's line, from the viewport's top (negative: above it)
  int lineHeight = 1;
  int viewportHeight = 0;
  int scrollValue = 0;  // the vertical scroll bar, in lines
  int scrollMaximum = 0;
  bool userScrolled = false;  // by wheel, bar or page keys since the reading began
};

// The scroll bar value that brings the line into the upper third, or nothing when the view
// stays: the line is there already, the bar is at its end, or the user scrolled.
std::optional<int> FollowScroll(const FollowView& view);

}  // namespace quillorn

#endif  // QUILLORN_APP_READING_FOLLOW_H_
