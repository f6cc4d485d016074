// Where a small popup goes beside a word of the text: below the word with its left edge at the
// word's, above the word when there is no room below (and more room above), and then moved as
// little as needed to lie on the screen. Rectangles in global coordinates; no widgets.
//
// Example (a 200×150 popup on a 1024×768 screen, gap 2):
//   PopupPosition({100, 100, 40, 16}, {200, 150}, {0, 0, 1024, 768}) == {100, 118}   // below
//   PopupPosition({100, 700, 40, 16}, {200, 150}, {0, 0, 1024, 768}) == {100, 548}   // above
//   PopupPosition({950, 100, 40, 16}, {200, 150}, {0, 0, 1024, 768}) == {824, 118}   // kept on
#ifndef QUILLORN_APP_POPUP_PLACEMENT_H_
#define QUILLORN_APP_POPUP_PLACEMENT_H_

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quillorn {

// The popup's top left corner; `gap` pixels between the word and the popup.
QPoint PopupPosition(const QRect& word, const QSize& popup, const QRect& screen, int gap = 2);

}  // namespace quillorn

#endif  // QUILLORN_APP_POPUP_PLACEMENT_H_
