// A horizontal bar the user drags up and down. It follows the pointer while dragged and, when
// the button is released, reports its new top (in its parent's coordinates); laying out the
// boxes around it is the window's work.
#ifndef QUILLORN_APP_SPLITTER_BAR_H_
#define QUILLORN_APP_SPLITTER_BAR_H_

#include <QFrame>

namespace quillorn {

class SplitterBar : public QFrame {
  Q_OBJECT
 public:
  explicit SplitterBar(QWidget* parent);

 signals:
  // After a drag: the new top and the one before it.
  void Dragged(int destination, int origin);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool dragging_ = false;
  int origin_ = 0;     // top when the drag began
  int grabbedAt_ = 0;  // where in the bar the pointer took it
};

}  // namespace quillorn

#endif  // QUILLORN_APP_SPLITTER_BAR_H_
