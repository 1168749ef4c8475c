#include "console/ui/window_place.h"

#include <algorithm>

namespace pgm::console::ui {

WindowPlace PlaceWindow(QSize designed, const QRect& available, const QMargins& frame,
                        int scrollBar) {
  const QSize room = available.size().shrunkBy(frame);
  // A scroll bar on one side takes room from the other, which may then have to scroll too.
  bool scrollsDown = designed.height() > room.height();
  const bool scrollsAcross = designed.width() + (scrollsDown ? scrollBar : 0) > room.width();
  scrollsDown = designed.height() + (scrollsAcross ? scrollBar : 0) > room.height();
  const QSize client(
      std::max(1, std::min(designed.width() + (scrollsDown ? scrollBar : 0), room.width())),
      std::max(1, std::min(designed.height() + (scrollsAcross ? scrollBar : 0), room.height())));
  const QSize outer = client.grownBy(frame);
  return {client,
          available.topLeft() + QPoint(std::max(0, (available.width() - outer.width()) / 2),
                                       std::max(0, (available.height() - outer.height()) / 2))};
}

}  // namespace pgm::console::ui
