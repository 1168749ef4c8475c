#pragma once

#include <QColor>

#include "form/controls.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace pgm::console::ui {

// clSkyBlue of the original windows.
inline const QColor kSkyBlue(166, 202, 240);

void FillWith(QWidget& widget, const QColor& colour);
// The caption's colour, for the labels and boxes the design draws in red.
void PaintText(QWidget& widget, const QColor& colour);

// Draw a control's state onto its widget. `locked`: an operation runs and this control would
// start another or change what it works on.
void DrawButton(QPushButton& widget, const form::ButtonState& state, bool locked);
void DrawCheckBox(QCheckBox& widget, const form::CheckBoxState& state, bool locked);
void DrawComboBox(QComboBox& widget, const form::ComboBoxState& state, bool locked);

}  // namespace pgm::console::ui
