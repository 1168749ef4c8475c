/*
 * Takes the name from a fresh set of designed controls, so no model is needed.
 */
#include "updater/ui/application_title.h"

#include <QApplication>

#include "qtview/qt_text.h"
#include "updater/model/controls.h"

namespace pgm::updater::ui {

void SetApplicationTitle() {
  QApplication::setApplicationName(qtview::ToQString(DesignedControls().applicationTitle));
}

}  // namespace pgm::updater::ui
