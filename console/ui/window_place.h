#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace pgm::console::ui {

// Where the main window goes on a screen whose free area is `available`, its frame (title bar and
// borders) around its client area being `frame`: its client area has the designed size where the
// free area leaves room for it, else as much as there is room for, a side that must scroll taking
// a scroll bar `scrollBar` wide as well; the frame is centred in the free area and never leaves
// it, so the title bar and every edge stay in reach at any scale.
struct WindowPlace {
  QSize client;
  QPoint frameTopLeft;
};
WindowPlace PlaceWindow(QSize designed, const QRect& available, const QMargins& frame,
                        int scrollBar);

}  // namespace pgm::console::ui
