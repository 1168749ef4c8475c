/*
 * Copies colours and control states onto Qt widgets, keeping nothing between calls, so a control
 * can be redrawn whenever its state or the lock changes.
 */
#include "console/ui/widget_drawing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPalette>
#include <QPushButton>
#include <QStringList>

#include "qtview/qt_text.h"

namespace pgm::console::ui {

using qtview::ToQString;

void FillWith(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
  // A child widget paints its Window colour only with this on; without it the parent's background
  // shows through.
  widget.setAutoFillBackground(true);
}

void PaintText(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  // Labels draw with WindowText, the buttons' captions with ButtonText depending on the style.
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget.setPalette(palette);
}

void DrawButton(QPushButton& widget, const form::ButtonState& state, bool locked) {
  widget.setText(ToQString(state.caption));
  widget.setVisible(state.visible);
  // The lock only greys the widget and leaves the state alone, so drawing again unlocked restores
  // what the state says.
  widget.setEnabled(state.enabled && !locked);
}

void DrawCheckBox(QCheckBox& widget, const form::CheckBoxState& state, bool locked) {
  widget.setText(ToQString(state.caption));
  widget.setChecked(state.checked);
  widget.setVisible(state.visible);
  widget.setEnabled(state.enabled && !locked);
}

void DrawComboBox(QComboBox& widget, const form::ComboBoxState& state, bool locked) {
  QStringList items;
  for (const std::string& item : state.items) {
    items << ToQString(item);
  }
  // The list is rebuilt only when its count or a text differs, so a redraw with the same items
  // leaves them in place.
  bool same = widget.count() == items.size();
  for (int i = 0; same && i < items.size(); ++i) {
    same = widget.itemText(i) == items[i];
  }
  if (!same) {
    widget.clear();
    widget.addItems(items);
  }
  // Set after the items, since filling an emptied box selects its first one; -1 selects nothing.
  widget.setCurrentIndex(state.itemIndex);
  widget.setEnabled(state.enabled && !locked);
}

}  // namespace pgm::console::ui
