// What a screen reader learns about the window: the window itself announced as a window under
// its title, the toolbar and the splitter bar by their roles and names, and the sliders, the
// voice list and the two text boxes named after the labels beside them (with labelled-by
// relations where a label is there).
#ifndef QUILLORN_APP_WINDOW_ACCESSIBILITY_H_
#define QUILLORN_APP_WINDOW_ACCESSIBILITY_H_

class QWidget;

namespace quillorn {

// Gives the program's window (and its named controls) their accessible roles, names and label
// relations. Call it once the controls exist and before the window is shown; calling it again
// changes nothing. Returns false when a control it names is missing (the others still get
// theirs).
bool MakeWindowAccessible(QWidget* window);

}  // namespace quillorn

#endif  // QUILLORN_APP_WINDOW_ACCESSIBILITY_H_
