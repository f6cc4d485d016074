#include "app/window_placement.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <algorithm>

namespace quillorn {
namespace {

// Along one axis: `start` and `room` give the positions the frame can take, `first` is copy 0's.
int Cascade(int start, int room, int first, qint64 offset) {
  if (room <= 0) return start;
  return start + static_cast<int>((first - start + offset) % (room + 1));
}

}  // namespace

QPoint PlaceWindow(QSize frame, QRect available, int copyNumber) {
  const int roomX = available.width() - frame.width();
  const int roomY = available.height() - frame.height();
  const QPoint centred(available.left() + std::max(0, roomX / 2),
                       available.top() + std::max(0, roomY / 2));
  const qint64 offset = static_cast<qint64>(std::max(0, copyNumber)) * kCascadeStep;
  return {Cascade(available.left(), roomX, centred.x(), offset),
          Cascade(available.top(), roomY, centred.y(), offset)};
}

WindowSlot::WindowSlot(int number, std::unique_ptr<QLockFile> lock)
    : number_(number), lock_(std::move(lock)) {}
WindowSlot::WindowSlot(WindowSlot&&) noexcept = default;
WindowSlot& WindowSlot::operator=(WindowSlot&&) noexcept = default;
WindowSlot::~WindowSlot() = default;

WindowSlot WindowSlot::Take(const QString& directory, int limit) {
  const QDir folder(directory.isEmpty()
                        ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)
                        : directory);
  for (int number = 0; number < limit; ++number) {
    auto lock = std::make_unique<QLockFile>(
        folder.filePath(QStringLiteral("quillorn-window-%1.lock").arg(number)));
    // Held for the window's whole life: only a holder that is no longer running makes a lock
    // stale, never its age.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) return WindowSlot(number, std::move(lock));
    if (lock->error() != QLockFile::LockFailedError) break;  // the folder cannot be written
  }
  return WindowSlot(0, nullptr);
}

}  // namespace quillorn
