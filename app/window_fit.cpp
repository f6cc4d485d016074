#include "app/window_fit.h"

#include <QRect>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>

#include "app/window_placement.h"

namespace quillorn {

bool FitWindowToScreen(QWidget* window, QWidget* keepVisible, const QRect& available) {
  if (window == nullptr) return false;
  const QSize client = window->size();
  const QSize frame = client.grownBy(kFrameAllowance);
  if (frame.width() <= available.width() && frame.height() <= available.height()) return false;
  const QSize fitted = client.boundedTo(available.size().shrunkBy(kFrameAllowance));
  const int barHeight = keepVisible != nullptr ? keepVisible->height() : 0;
  if (fitted.height() <= barHeight || fitted.width() <= 0) return false;

  QList<QWidget*> moving;
  for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (child != keepVisible && !child->isWindow()) moving.append(child);
  }

  auto* area = new QScrollArea(window);
  area->setObjectName(QStringLiteral("窗口滚动区"));
  area->setFrameShape(QFrame::NoFrame);
  area->setFocusPolicy(Qt::NoFocus);  // the controls inside keep the Tab stops
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("窗口内容"));
  // The part of the old client area above the status bar.
  content->setFixedSize(client.width(),
                        keepVisible != nullptr ? keepVisible->y() : client.height());
  for (QWidget* child : moving) {
    // Shown again with the content unless it was hidden on purpose.
    const QRect geometry = child->geometry();
    child->setParent(content);
    child->setGeometry(geometry);
  }
  area->setWidget(content);

  window->setFixedSize(fitted);
  area->setGeometry(0, 0, fitted.width(), fitted.height() - barHeight);
  area->show();
  if (keepVisible != nullptr) {
    keepVisible->setGeometry(0, fitted.height() - barHeight, fitted.width(), barHeight);
  }
  return true;
}

void PlaceOnScreen(QWidget* window, QWidget* keepVisible, const QRect& available, int copyNumber) {
  if (window == nullptr) return;
  FitWindowToScreen(window, keepVisible, available);
  // The frame's top-left corner, with the caption's allowance above the client area.
  const QPoint frame = PlaceWindow(window->size().grownBy(kFrameAllowance), available, copyNumber);
  window->move(frame);
}

}  // namespace quillorn
