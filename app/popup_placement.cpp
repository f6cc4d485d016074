#include "app/popup_placement.h"

#include <algorithm>

namespace quillorn {

QPoint PopupPosition(const QRect& word, const QSize& popup, const QRect& screen, int gap) {
  const int below = word.bottom() + 1 + gap;
  const int above = word.top() - gap - popup.height();
  const int roomBelow = screen.bottom() + 1 - below;
  const int roomAbove = word.top() - gap - screen.top();
  int y = below;
  if (roomBelow < popup.height() && roomAbove > roomBelow) y = above;
  // On the screen: a popup wider or taller than the screen keeps its left or top edge there.
  const int x = std::max(std::min(word.left(), screen.right() + 1 - popup.width()), screen.left());
  y = std::max(std::min(y, screen.bottom() + 1 - popup.height()), screen.top());
  return {x, y};
}

}  // namespace quillorn
