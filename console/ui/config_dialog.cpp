/*
 * Shows the options of the MCU configuration as check boxes and a list, and passes the operator's
 * choices on to the model. The widgets are built once in the constructor; from then on the model's
 * controls decide what they show. A click goes to the model first and the control is then redrawn
 * from the model's state, while a change made by the model arrives through ControlChanged, which
 * draws what belongs to this window. Busy and JobLock redraw the boxes, the list and the button,
 * because their enabled state depends on Locked().
 */
#include "console/ui/config_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <variant>

#include "console/ui/widget_drawing.h"
#include "qtview/qt_text.h"

namespace pgm::console::ui {

TForm2::TForm2(ConsoleModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  // A window of its own above the main window: system menu and close button only.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  BuildControls();
  const ConsoleControls& controls = model_.controls();
  setWindowTitle(qtview::ToQString(controls.form2Caption));
  group_->setTitle(qtview::ToQString(controls.form2GroupCaption));
  note_->setText(qtview::ToQString(controls.form2Note));
  for (std::size_t i = 0; i < kBoxCount; ++i) {
    Draw(static_cast<CheckBoxId>(kFirstBox + i));
  }
  Draw(ComboBoxId::ComboBox1);
  Draw(ButtonId::BtnOK);
  // Registered once the widgets exist and are drawn, since ControlChanged writes straight into
  // them.
  model_.AddObserver(*this);
  // Comes last, so the window is already filled if form2Visible is set from the start.
  Draw(WindowPart::Form2);
}

TForm2::~TForm2() {
  // The model must still be alive here: TForm1 resets the dialog in its destructor body, before
  // its own members go.
  model_.RemoveObserver(*this);
}

QCheckBox& TForm2::checkBox(CheckBoxId id) const {
  // Valid for ids that Holds accepts; the index is the id's distance from CheckBox1.
  return *boxes_[static_cast<std::size_t>(id) - kFirstBox];
}

void TForm2::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(10);

  group_ = new QGroupBox(this);
  auto* grid = new QGridLayout(group_);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(10);
  for (std::size_t i = 0; i < kBoxCount; ++i) {
    boxes_[i] = new QCheckBox(group_);
    const auto id = static_cast<CheckBoxId>(kFirstBox + i);
    // clicked fires for the operator's action and not for a setChecked, so a redraw does not call
    // back into the model.
    QObject::connect(boxes_[i], &QCheckBox::clicked, this, [this, id](bool checked) {
      model_.SetChecked(id, checked);
      Draw(id);  // the model may have kept another state
    });
  }
  comboBox1_ = new QComboBox(group_);
  QObject::connect(comboBox1_, &QComboBox::activated, this, [this](int index) {
    model_.SelectComboBoxItem(ComboBoxId::ComboBox1, index);
    Draw(ComboBoxId::ComboBox1);
  });
  // The options in the table's order, two a row; the one with a threshold code starts a row
  // with the list beside it, a permanent one takes a row of its own in red.
  int row = 0;
  int column = 0;
  const auto options = ConfigOptionTable();
  for (std::size_t option = 0; option < options.size(); ++option) {
    QCheckBox& box = checkBox(DialogBoxOf(option));
    const bool wholeRow = options[option].hasLevel() || options[option].permanent;
    // Closes a half-filled row first. Three plain options land at (0,0), (0,1) and (1,0); an
    // option with a level then moves on to (2,0), its list to (2,1), and the next option starts
    // row 3.
    if (wholeRow && column != 0) {
      ++row;
      column = 0;
    }
    if (options[option].hasLevel()) {
      grid->addWidget(&box, row, 0);
      grid->addWidget(comboBox1_, row++, 1);
    } else if (options[option].permanent) {
      grid->addWidget(&box, row++, 0, 1, 2);
      PaintText(box, Qt::red);
    } else {
      grid->addWidget(&box, row, column);
      if (++column == 2) {
        ++row;
        column = 0;
      }
    }
  }
  root->addWidget(group_);

  note_ = new QLabel(this);
  note_->setWordWrap(true);
  PaintText(*note_, Qt::red);
  root->addWidget(note_);
  root->addStretch(1);

  btnOK_ = new QPushButton(this);
  btnOK_->setAutoDefault(false);
  btnOK_->setMinimumSize(96, 30);
  QObject::connect(btnOK_, &QPushButton::clicked, this, [this] { model_.BtnOKClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK_);
  buttons->addStretch(1);
  root->addLayout(buttons);
}

void TForm2::ControlChanged(ControlId control) {
  std::visit(
      [this](auto id) {
        using Id = decltype(id);
        if constexpr (std::is_same_v<Id, CheckBoxId>) {
          if (Holds(id)) {
            Draw(id);
          }
        } else if constexpr (std::is_same_v<Id, ComboBoxId>) {
          if (id == ComboBoxId::ComboBox1) {
            Draw(id);
          }
        } else if constexpr (std::is_same_v<Id, ButtonId>) {
          if (id == ButtonId::BtnOK) {
            Draw(id);
          }
        } else if constexpr (std::is_same_v<Id, WindowPart>) {
          Draw(id);
        }
      },
      control);
}

void TForm2::Draw(CheckBoxId id) {
  DrawCheckBox(checkBox(id), model_.controls()[id], Locked());
}

void TForm2::Draw(ComboBoxId id) {
  DrawComboBox(*comboBox1_, model_.controls()[id], Locked());
}

void TForm2::Draw(ButtonId id) {
  DrawButton(*btnOK_, model_.controls()[id], Locked());
}

void TForm2::Draw(WindowPart part) {
  switch (part) {
    case WindowPart::Form2:
      if (!model_.controls().form2Visible) {
        hide();
      } else if (!isVisible()) {
        // Centred on the screen each time it opens, wherever it was moved.
        if (const QScreen* screen = this->screen()) {
          // The size is fixed in the constructor, so rect() is right before the first show. At 430
          // by 300 its centre is (214, 149); with a screen centre of (959, 519) the window goes to
          // (745, 370).
          move(screen->availableGeometry().center() - rect().center());
        }
        show();
      }
      break;
    case WindowPart::Busy:
    case WindowPart::JobLock:
      for (std::size_t i = 0; i < kBoxCount; ++i) {
        Draw(static_cast<CheckBoxId>(kFirstBox + i));
      }
      Draw(ComboBoxId::ComboBox1);
      Draw(ButtonId::BtnOK);
      break;
    default:
      break;  // the main window's
  }
}

void TForm2::closeEvent(QCloseEvent* event) {
  model_.Form2Close();
  // Accepting just hides the widget, as WA_DeleteOnClose is not set here, so the same dialog can
  // be shown again.
  event->accept();
}

}  // namespace pgm::console::ui
