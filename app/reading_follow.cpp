#include "app/reading_follow.h"

#include <algorithm>

namespace quillorn {

std::optional<int> FollowScroll(const FollowView& view) {
  if (view.userScrolled || view.lineHeight <= 0) return std::nullopt;
  const int third = view.viewportHeight / 3;
  if (view.lineTop >= 0 && view.lineTop + view.lineHeight <= third) return std::nullopt;
  // The line's bottom at the third, or its top at the view's top when a line is taller.
  const int wanted = std::max(third - view.lineHeight, 0);
  const int distance = view.lineTop - wanted;
  // Whole lines, so that the line ends at the wanted place or less than a line above it.
  const int lines = distance >= 0 ? (distance + view.lineHeight - 1) / view.lineHeight
                                  : distance / view.lineHeight;
  const int target = std::clamp(view.scrollValue + lines, 0, std::max(view.scrollMaximum, 0));
  if (target == view.scrollValue) return std::nullopt;
  return target;
}

}  // namespace quillorn
