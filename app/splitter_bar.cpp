/*
 * Moves the bar with the pointer during a left-button drag and, on release, emits Dragged with the
 * new top and the top at press, in parent coordinates. Press records both offsets that move and
 * release use.
 */
#include "app/splitter_bar.h"

#include <QMouseEvent>

namespace quillorn {

SplitterBar::SplitterBar(QWidget* parent) : QFrame(parent) {
  setCursor(Qt::SizeVerCursor);
  setFrameShape(QFrame::NoFrame);
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QFrame::mousePressEvent(event);
  dragging_ = true;
  origin_ = y();
  grabbedAt_ = event->position().toPoint().y();
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) return QFrame::mouseMoveEvent(event);
  // Subtracting the grab offset keeps the grabbed point under the pointer: grabbed 3 pixels into
  // the bar with the pointer at parent y 120, the top goes to 117.
  const int top = mapToParent(event->position().toPoint()).y() - grabbedAt_;
  move(x(), top);
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(event);
  dragging_ = false;
  const int top = mapToParent(event->position().toPoint()).y() - grabbedAt_;
  emit Dragged(top, origin_);
}

}  // namespace quillorn
