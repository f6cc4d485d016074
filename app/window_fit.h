// Keeping a fixed-size window on a screen too small for it (a large scale factor): its controls
// go into a scroll area and the window shrinks to the screen, with the status bar still along
// its bottom edge.
#ifndef QUILLORN_APP_WINDOW_FIT_H_
#define QUILLORN_APP_WINDOW_FIT_H_

class QRect;
class QWidget;

namespace quillorn {

// When `window` with its frame (kFrameAllowance) is larger than `available`, moves every direct
// child of the window but `keepVisible` (and child dialogs) into the content of a scroll area
// that fills the window above `keepVisible`, shrinks the window's fixed size to fit and keeps
// `keepVisible` along the bottom edge. The children keep their names and their geometry, now
// relative to the content. Otherwise changes nothing. Returns whether it rearranged the window.
// `keepVisible` may be null; otherwise it must be a direct child along the window's bottom.
bool FitWindowToScreen(QWidget* window, QWidget* keepVisible, const QRect& available);

// Fits `window` to `available` (FitWindowToScreen), then moves it where copy `copyNumber` of the
// program opens (PlaceWindow).
void PlaceOnScreen(QWidget* window, QWidget* keepVisible, const QRect& available, int copyNumber);

}  // namespace quillorn

#endif  // QUILLORN_APP_WINDOW_FIT_H_
