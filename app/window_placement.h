// Where the window opens: each running copy of the program takes the first free copy number,
// and copy n opens n steps down and right of the centre of the screen, so that a second copy
// is never exactly on top of the first.
#ifndef QUILLORN_APP_WINDOW_PLACEMENT_H_
#define QUILLORN_APP_WINDOW_PLACEMENT_H_

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class QLockFile;

namespace quillorn {

// Room kept around the client area for the caption and borders the window manager adds, which
// are unknown before the window is first shown.
inline constexpr QMargins kFrameAllowance{4, 32, 4, 4};
// How far each copy opens from the one before it.
inline constexpr int kCascadeStep = 30;

// The frame's top-left corner for copy `copyNumber`: copy 0 centred in `available`, copy n
// offset by n × (30, 30) from there, each coordinate wrapping round within the room the area
// leaves. A frame larger than the area is put at the area's top-left corner.
QPoint PlaceWindow(QSize frame, QRect available, int copyNumber);

// This process's copy number, held by a lock file "quillorn-window-<n>.lock" while the object
// lives. A copy that ended without releasing its number (a crash) frees it: the lock of a
// process no longer running is taken over.
class WindowSlot {
 public:
  // The first free number in `directory` (the runtime folder when empty), below `limit`. When
  // no lock can be taken (no such folder, or every number taken) the number is 0 and nothing
  // is held.
  static WindowSlot Take(const QString& directory = {}, int limit = 64);

  WindowSlot(WindowSlot&&) noexcept;
  WindowSlot& operator=(WindowSlot&&) noexcept;
  ~WindowSlot();

  int Number() const { return number_; }
  bool Held() const { return lock_ != nullptr; }

 private:
  WindowSlot(int number, std::unique_ptr<QLockFile> lock);

  int number_ = 0;
  std::unique_ptr<QLockFile> lock_;
};

}  // namespace quillorn

#endif  // QUILLORN_APP_WINDOW_PLACEMENT_H_
