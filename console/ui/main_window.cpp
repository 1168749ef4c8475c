/*
 * Puts the programmer console's main window on the screen and carries events between Qt and the
 * ConsoleModel. Clicks, typed text, scanner keys, timer ticks and device changes call the model's
 * handlers; the model reports its changes through ControlChanged, and the Draw overloads copy its
 * state into the widgets. The constructor builds, connects and draws the controls before it
 * registers as an observer and creates the two dialogs, and the destructor cuts the sources of
 * events before members go. Running operations and signed jobs disable controls as they are drawn,
 * so both states are read anew at each Draw.
 */
#include "console/ui/main_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <variant>

#include "console/model/console_messages.h"
#include "console/model/job_lock.h"
#include "console/ui/widget_drawing.h"
#include "console/ui/window_place.h"
#include "qtview/qt_text.h"

namespace pgm::console::ui {
namespace {

// Whether typing in `widget` edits text (the read-only memos take none).
bool TakesText(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
    return !line->isReadOnly();
  }
  if (const auto* text = qobject_cast<const QPlainTextEdit*>(widget)) {
    return !text->isReadOnly();
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    return combo->isEditable();
  }
  // Spin boxes are matched by class name, up the inheritance chain. A null widget fails each cast
  // above, since qobject_cast of null gives null, and ends here as false.
  return widget != nullptr && widget->inherits("QAbstractSpinBox");
}

using qtview::ToQString;

const QColor kCodeText(0x00, 0x00, 0xFF);  // clBlue
const QColor kInfoText(0x00, 0xFF, 0xFF);  // clAqua
// The information area's ground: a dark inactive-caption-text colour, on which aqua reads.
const QColor kInfoGround(0x20, 0x20, 0x20);
constexpr int kCodeFontPixels = 16;
// The design asks 11 pixels of Fixedsys, a bitmap font that drew larger anyway; a scalable font
// at 11 pixels is hard to read.
constexpr int kInfoFontPixels = 13;
constexpr int kLabelColumnWidth = 104;
constexpr int kButtonHeight = 28;

// The edits beside their labels in the column, top to bottom; EditRFID sits below the options.
constexpr EditId kColumnEdits[] = {EditId::EditPRJCRC, EditId::EditTextCRC, EditId::EditFLEN,
                                   EditId::EditPNUM, EditId::EditPMGID};
// The buttons two by two, then the invisible ones.
constexpr ButtonId kButtonGrid[][2] = {
    {ButtonId::BtnINPUT, ButtonId::BtnSavePRJ},
    {ButtonId::BtnPRG, ButtonId::BtnSWD},
    {ButtonId::BtnDOWN, ButtonId::BtnCFG},
    {ButtonId::BtnSetVadID, ButtonId::BtnClose},
};
// The boxes this window owns. A box has to be listed here to be created, connected, drawn by
// DrawAll and covered by the focus rules of scan mode; those of the dialog are reached through
// TForm2 instead.
constexpr CheckBoxId kColumnBoxes[] = {
    CheckBoxId::ChkBoxHIDMonitor, CheckBoxId::ChkBoxPower,     CheckBoxId::CheckBoxReload,
    CheckBoxId::ChkBoxPPara,      CheckBoxId::ChkBoxVadSeries, CheckBoxId::ChkBoxAutoMakeID,
    CheckBoxId::ChkBoxInputVezad, CheckBoxId::ChkBoxPAPP,
};

QFont MemoFontOf(int pixels) {
  QFont font = qtview::MemoFont();
  font.setPixelSize(pixels);
  return font;
}

// Starts from the memo's own palette, so the roles not named here keep their colours; a null
// `ground` leaves the background as it is.
void ColourMemo(QPlainTextEdit& memo, const QColor& text, const QColor* ground) {
  QPalette palette = memo.palette();
  palette.setColor(QPalette::Text, text);
  if (ground != nullptr) {
    palette.setColor(QPalette::Base, *ground);
  }
  memo.setPalette(palette);
}

// While a run waits, everything that would start another operation, or change the image, the
// model, the port or the options that the run reads, waits too; the exit button never does, and
// the monitor option and the edits stay as the model has them.
bool LockedWhileRunning(ButtonId id) {
  return id != ButtonId::BtnClose;
}
bool LockedWhileRunning(CheckBoxId id) {
  return id != CheckBoxId::ChkBoxHIDMonitor;
}

}  // namespace

// A null pointer in `setup` selects the window's own member for that service, so a caller can
// replace the message boxes, the file chooser or the clock one by one. The timer callbacks use
// model_, so no timer may fire before it is built; DrawAll is the first to set the timers from the
// model.
TForm1::TForm1(HidEnumerator& devices, Setup setup)
    : qtMessageBoxes_(this),
      qtFileChooser_(this),
      timer1_([this] { model_.Timer1Timer(); }),
      timer2_([this] { model_.Timer2Timer(); }),
      model_(
          ConsoleServices{
              setup.messageBoxes != nullptr ? *setup.messageBoxes
                                            : static_cast<MessageBoxes&>(qtMessageBoxes_),
              setup.files != nullptr ? *setup.files : static_cast<FileChooser&>(qtFileChooser_),
              *this, setup.clock != nullptr ? *setup.clock : systemClock_, devices, waiter_,
              worker_},
          std::move(setup.model)) {
  // Minimise and close, no maximise; the size is the design's where the screen has room for it.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  BuildControls();
  ConnectInput();
  // Must precede DrawAll: drawing ChkBoxInputVezad runs KeepScanFocus, which walks the list
  // recorded here. The other way round, a window starting in scan mode would leave its buttons
  // able to take the focus.
  KeepFocusPolicies();
  DrawAll();
  model_.AddObserver(*this);
  // The dialog registers itself as a second observer of the same model, so both windows hear of
  // each change and each draws its own controls.
  form2_ = std::make_unique<TForm2>(model_, this);
  engineerDialog_ = std::make_unique<EngineerDialog>(
      [this](const std::string& password) {
        static_cast<void>(model_.EnterEngineerPassword(password));  // told in Memo2
      },
      this);
  auto* engineerKey = new QShortcut(
      QKeySequence::fromString(ToQString(kEngineerKey), QKeySequence::PortableText), this);
  QObject::connect(engineerKey, &QShortcut::activated, this, [this] {
    // The model decides whether a password is wanted at this moment; on false the dialog stays
    // closed.
    if (model_.EngineerKeyPressed()) {
      engineerDialog_->Ask();
    }
  });
  // An empty monitor means that no bridge is made. Otherwise monitoring_ keeps the result of
  // Start, and main warns the operator when monitoring() is false.
  if (setup.monitor) {
    devicesBridge_ = std::make_unique<qtview::DeviceChangeBridge>(
        std::move(setup.monitor), [this] { model_.OnDeviceChange(); });
    monitoring_ = devicesBridge_->Start();
  }
  FitToScreen();
}

QMargins TForm1::ExpectedFrame() const {
  // Known once the window is shown; before, as the style draws a title bar and a border.
  if (const QWindow* window = windowHandle(); window != nullptr && isVisible()) {
    return window->frameMargins();
  }
  const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
  // The order is left, top, right, bottom. With a border of 1 and a title bar of 24 pixels the
  // frame is 1, 25, 1, 1.
  return {border, title + border, border, border};
}

void TForm1::FitToScreen() {
  // Adds back the status bar height that BuildControls took off the body, which gives the size of
  // the whole client area.
  const QSize designed = body_->size() + QSize(0, statusBar1_->sizeHint().height());
  const QScreen* screen = this->screen();
  // With no screen to measure there is no place to work out, so the window takes the designed size
  // and is not moved.
  if (screen == nullptr) {
    setFixedSize(designed);
    return;
  }
  const WindowPlace place =
      PlaceWindow(designed, screen->availableGeometry(), ExpectedFrame(),
                  style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scrollArea_));
  // The client area may come out smaller than designed; body_ keeps its own fixed size, and the
  // scroll area then scrolls over it.
  setFixedSize(place.client);
  move(place.frameTopLeft);
}

TForm1::~TForm1() {
  // Before any member goes: the application's events would reach a window half taken down.
  QApplication::instance()->removeEventFilter(this);
  // The bridge goes before the dialogs, so no device change calls the model during the rest. Both
  // dialogs use model_, by reference or through a callback, and form2_ also takes itself off the
  // model's observers, so they go while the model is alive.
  devicesBridge_.reset();
  engineerDialog_.reset();
  form2_.reset();
  model_.RemoveObserver(*this);
}

QPushButton& TForm1::button(ButtonId id) const {
  // BtnOK lives in the dialog and its slot in buttons_ is not filled, which is why the loops over
  // buttons_ test for null. Asking for it needs form2_ to exist.
  return id == ButtonId::BtnOK ? form2_->btnOK() : *buttons_[static_cast<std::size_t>(id)];
}

QCheckBox& TForm1::checkBox(CheckBoxId id) const {
  return TForm2::Holds(id) ? form2_->checkBox(id) : *checkBoxes_[static_cast<std::size_t>(id)];
}

QComboBox& TForm1::comboBox(ComboBoxId id) const {
  return id == ComboBoxId::ComboBox1 ? form2_->comboBox1() : *comboBoxMCU_;
}

QRadioButton& TForm1::radioItem(int index) const {
  // The cast holds because BuildColumn puts nothing but QRadioButtons in the group. The index must
  // be that of an existing port, as button() gives null for an unknown id.
  return *static_cast<QRadioButton*>(radioButtons_->button(index));
}

void TForm1::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  // The designed layout at its designed size, scrolled where the screen has less room; the
  // status bar stays in view below it.
  scrollArea_ = new QScrollArea(this);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  // A click on a control that takes no focus must not leave it with the scroll area, where the
  // keys of a scan would scroll or move the focus.
  scrollArea_->setFocusPolicy(Qt::NoFocus);
  body_ = new QWidget;
  auto* body = new QHBoxLayout(body_);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);

  // Panel1: the code area on top, the information area below.
  panel1_ = new QWidget(body_);
  FillWith(*panel1_, kSkyBlue);
  auto* panelLayout = new QVBoxLayout(panel1_);
  panelLayout->setContentsMargins(4, 4, 4, 4);
  panelLayout->setSpacing(4);

  groupBox1_ = new QGroupBox(panel1_);
  groupBox1_->setFixedHeight(kCodeAreaHeight);
  auto* codeLayout = new QVBoxLayout(groupBox1_);
  codeLayout->setContentsMargins(4, 4, 4, 4);
  memo1_ = new QPlainTextEdit(groupBox1_);
  memo1View_ = std::make_unique<qtview::MemoView>(*memo1_);
  memo1_->setFont(MemoFontOf(kCodeFontPixels));
  memo1_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ColourMemo(*memo1_, kCodeText, nullptr);
  codeLayout->addWidget(memo1_);
  panelLayout->addWidget(groupBox1_);

  groupBox3_ = new QGroupBox(panel1_);
  auto* infoLayout = new QVBoxLayout(groupBox3_);
  infoLayout->setContentsMargins(4, 4, 4, 4);
  memo2_ = new QPlainTextEdit(groupBox3_);
  memo2View_ = std::make_unique<qtview::MemoView>(*memo2_);
  memo2_->setFont(MemoFontOf(kInfoFontPixels));
  memo2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ColourMemo(*memo2_, kInfoText, &kInfoGround);
  infoLayout->addWidget(memo2_);
  listBox2_ = new QListWidget(groupBox3_);
  listBox2_->setVisible(false);
  infoLayout->addWidget(listBox2_);
  // The code area has a fixed height, so the stretch gives the information area whatever is left.
  panelLayout->addWidget(groupBox3_, 1);
  body->addWidget(panel1_, 1);

  // GroupBox2: the right-hand column with every button, edit and option.
  groupBox2_ = new QGroupBox(body_);
  groupBox2_->setFixedWidth(kColumnWidth);
  FillWith(*groupBox2_, kSkyBlue);
  groupBox2_->setLayout(BuildColumn());
  body->addWidget(groupBox2_);

  statusBar1_ = new QStatusBar(this);
  statusBar1_->setSizeGripEnabled(false);
  statusPanel_ = new QLabel(statusBar1_);
  // The stretch gives the status text the spare width. The permanent widgets added below stand to
  // its right in the order of adding: note, job, engineer, counts.
  statusBar1_->addWidget(statusPanel_, 1);
  statusNote_ = new QLabel(statusBar1_);
  PaintText(*statusNote_, Qt::red);
  statusBar1_->addPermanentWidget(statusNote_);
  statusJob_ = new QLabel(statusBar1_);
  statusBar1_->addPermanentWidget(statusJob_);
  statusEngineer_ = new QLabel(statusBar1_);
  PaintText(*statusEngineer_, Qt::red);
  statusBar1_->addPermanentWidget(statusEngineer_);
  statusCounts_ = new QLabel(statusBar1_);
  statusBar1_->addPermanentWidget(statusCounts_);

  // The designed size; taller only where the fonts of another scale need more than it has, so no
  // control is cut off.
  const QSize needed = body_->minimumSizeHint();
  // With a status bar of 22 pixels the body gets kClientHeight - 22, so that body and bar together
  // make up kClientHeight. If the layout needs more than that, its own minimum wins.
  body_->setFixedSize(std::max(kClientWidth, needed.width()),
                      std::max(kClientHeight - statusBar1_->sizeHint().height(), needed.height()));
  // Takes ownership of body_, which was created without a parent. The scroll area is not set to
  // resize its widget, so the fixed size stands.
  scrollArea_->setWidget(body_);
  root->addWidget(scrollArea_, 1);
  root->addWidget(statusBar1_);
}

QLayout* TForm1::BuildColumn() {
  // The widgets get the group box as their parent at once, whereas the layout is returned without
  // one and takes hold when BuildControls passes it to setLayout.
  QWidget* column = groupBox2_;
  auto* layout = new QVBoxLayout;
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);

  // The array index is the EditId value, and other loops cast it back. EditRFID is created here
  // too, although it is placed at the bottom of the column.
  for (std::size_t i = 0; i < kEditCount; ++i) {
    labels_[i] = new QLabel(column);
    edits_[i] = new QLineEdit(column);
    labels_[i]->setBuddy(edits_[i]);
  }
  PaintText(label(EditId::EditPNUM), Qt::red);
  PaintText(label(EditId::EditRFID), Qt::red);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(5);
  grid->setColumnMinimumWidth(0, kLabelColumnWidth);
  grid->setColumnStretch(1, 1);
  int row = 0;
  for (const EditId id : kColumnEdits) {
    // Trailing blanks of a caption may run under the edit; the label does not widen the column.
    label(id).setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    grid->addWidget(&label(id), row, 0);
    grid->addWidget(&edit(id), row, 1);
    ++row;
  }
  layout->addLayout(grid);

  // The model names are too long to share a row with their label.
  comboBoxMCULabel_ = new QLabel(column);
  comboBoxMCU_ = new QComboBox(column);
  comboBoxMCULabel_->setBuddy(comboBoxMCU_);
  layout->addWidget(comboBoxMCULabel_);
  layout->addWidget(comboBoxMCU_);

  radioGroup1_ = new QGroupBox(column);
  auto* radioLayout = new QHBoxLayout(radioGroup1_);
  radioLayout->setContentsMargins(6, 2, 6, 2);
  radioButtons_ = new QButtonGroup(radioGroup1_);
  // One button is made for each port the model lists now, with the list index as its id. Draw
  // later uses that id to index the items again, so the model's list must not become shorter than
  // it is here.
  const std::vector<std::string>& ports = model_.controls().radioGroup1.items;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    auto* item = new QRadioButton(radioGroup1_);
    radioButtons_->addButton(item, static_cast<int>(i));
    radioLayout->addWidget(item);
  }
  layout->addWidget(radioGroup1_);

  auto* buttonGrid = new QGridLayout;
  buttonGrid->setSpacing(4);
  for (int r = 0; r < static_cast<int>(std::size(kButtonGrid)); ++r) {
    for (int c = 0; c < 2; ++c) {
      const auto index = static_cast<std::size_t>(kButtonGrid[r][c]);
      buttons_[index] = new QPushButton(column);
      buttonGrid->addWidget(buttons_[index], r, c);
    }
  }
  for (const ButtonId id : {ButtonId::Button1, ButtonId::Button3}) {
    buttons_[static_cast<std::size_t>(id)] = new QPushButton(column);
    // rowCount() moves on with each insertion: after the four rows of the grid, Button1 goes to
    // row 4 and Button3 to row 5.
    buttonGrid->addWidget(buttons_[static_cast<std::size_t>(id)], buttonGrid->rowCount(), 0);
  }
  for (QPushButton* button : buttons_) {
    if (button != nullptr) {
      button->setMinimumHeight(kButtonHeight);
      button->setAutoDefault(false);
    }
  }
  layout->addLayout(buttonGrid);

  auto* boxes = new QVBoxLayout;
  boxes->setSpacing(2);
  for (const CheckBoxId id : kColumnBoxes) {
    checkBoxes_[static_cast<std::size_t>(id)] = new QCheckBox(column);
    boxes->addWidget(&checkBox(id));
  }
  layout->addLayout(boxes);

  layout->addWidget(&label(EditId::EditRFID));
  layout->addWidget(&edit(EditId::EditRFID));
  layout->addStretch(1);
  return layout;
}

void TForm1::ConnectInput() {
  const struct {
    ButtonId id;
    void (*click)(ConsoleModel&);
  } clicks[] = {
      {ButtonId::BtnINPUT, [](ConsoleModel& m) { (void)m.BtnINPUTClick(); }},
      {ButtonId::BtnPRG, [](ConsoleModel& m) { (void)m.BtnPRGClick(); }},
      {ButtonId::BtnSWD, [](ConsoleModel& m) { (void)m.BtnSWDClick(); }},
      {ButtonId::BtnDOWN, [](ConsoleModel& m) { (void)m.BtnDOWNClick(); }},
      {ButtonId::BtnCFG, [](ConsoleModel& m) { m.BtnCFGClick(); }},
      {ButtonId::BtnSavePRJ, [](ConsoleModel& m) { (void)m.BtnSavePRJClick(); }},
      {ButtonId::BtnClose, [](ConsoleModel& m) { m.BtnCloseClick(); }},
      {ButtonId::BtnSetVadID, [](ConsoleModel& m) { (void)m.BtnSetVadIDClick(); }},
      {ButtonId::Button1, [](ConsoleModel& m) { m.Button1Click(); }},
      {ButtonId::Button3, [](ConsoleModel& m) { m.Button3Click(); }},
  };
  // The table is local, so each connection copies the function pointer instead of referring to the
  // entry. BtnOK is missing from it because the dialog connects its own button.
  for (const auto& c : clicks) {
    QObject::connect(&button(c.id), &QPushButton::clicked, this,
                     [this, click = c.click] { click(model_); });
  }
  for (const CheckBoxId id : kColumnBoxes) {
    QObject::connect(&checkBox(id), &QCheckBox::clicked, this, [this, id](bool checked) {
      model_.SetChecked(id, checked);
      Draw(id);  // the model may have kept another state
    });
  }
  for (std::size_t i = 0; i < kEditCount; ++i) {
    const auto id = static_cast<EditId>(i);
    // textEdited reports typing and not setText, so a text that Draw puts into the edit does not
    // go back to the model as input.
    QObject::connect(&edit(id), &QLineEdit::textEdited, this, [this, id](const QString& text) {
      model_.SetEditText(id, qtview::ToStdString(text));
    });
  }
  edit(EditId::EditRFID).installEventFilter(this);
  // Enter in the editable scan box arrives here. In scan mode, Enter on a control that takes no
  // text goes through ScanKeyTaken instead, which leaves text fields alone.
  QObject::connect(&edit(EditId::EditRFID), &QLineEdit::returnPressed, this,
                   [this] { model_.EditRFIDEnter(); });
  // Every key of the application passes here first, so that a scanner's keys reach the scan box
  // wherever the focus is.
  QApplication::instance()->installEventFilter(this);
  // activated is sent for a choice by the operator, not when the index is set in code. Drawing
  // afterwards shows the model's selection even if it did not accept the new one.
  QObject::connect(comboBoxMCU_, &QComboBox::activated, this, [this](int index) {
    model_.SelectComboBoxItem(ComboBoxId::ComboBoxMCU, index);
    Draw(ComboBoxId::ComboBoxMCU);
  });
  QObject::connect(radioButtons_, &QButtonGroup::idClicked, this, [this](int index) {
    model_.SetRadioGroup1Index(index);
    Draw(WindowPart::RadioGroup1);
  });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &edit(EditId::EditRFID) && event->type() == QEvent::KeyRelease) {
    model_.EditRFIDKeyUp();
  }
  // Returning true ends the key's journey: the model has it, and the focused control must not act
  // on it as well.
  if (event->type() == QEvent::KeyPress && ScanKeyTaken(watched, *static_cast<QKeyEvent*>(event))) {
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Decides whether a key press belongs to a scan and, if so, hands it to the model. True means the
// key is used up; on false Qt delivers it as usual.
bool TForm1::ScanKeyTaken(QObject* watched, const QKeyEvent& key) {
  if (!model_.controls()[CheckBoxId::ChkBoxInputVezad].checked) {
    return false;
  }
  // The key is seen once, at the widget it is sent to: the focused one, or this window.
  QWidget* focus = QApplication::focusWidget();
  // Qt offers a key press that a widget ignores to its parents, and the filter sees each delivery;
  // without this comparison one character could be entered several times. isAncestorOf is false
  // across window borders, so keys typed in the dialogs stay there.
  if (watched != (focus != nullptr ? static_cast<QObject*>(focus) : this) ||
      (focus != nullptr && focus != this && !isAncestorOf(focus)) || TakesText(focus)) {
    return false;
  }
  // Shortcuts keep working in scan mode. Shift is not in the list, because scanners use it to send
  // capitals.
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
    return false;
  }
  if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
    // Also keeps a scanner's Enter from pressing the focused button.
    model_.EditRFIDEnter();
    return true;
  }
  const QString text = key.text();
  // Arrow and function keys carry no text, and Tab carries a control character, so they keep their
  // normal effect. An "A", a "7" or a blank passes and goes to the model.
  if (text.isEmpty() ||
      !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); })) {
    return false;
  }
  model_.ScanKeyTyped(qtview::ToStdString(text));
  return true;
}

void TForm1::DrawAll() {
  const ConsoleControls& controls = model_.controls();
  setWindowTitle(ToQString(controls.form1Caption));
  groupBox1_->setTitle(ToQString(controls.groupBox1Caption));
  groupBox3_->setTitle(ToQString(controls.groupBox3Caption));
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    if (buttons_[i] != nullptr) {
      Draw(static_cast<ButtonId>(i));
    }
  }
  for (const CheckBoxId id : kColumnBoxes) {
    Draw(id);
  }
  for (std::size_t i = 0; i < kEditCount; ++i) {
    Draw(static_cast<EditId>(i));
  }
  Draw(ComboBoxId::ComboBoxMCU);
  // Busy and JobLock need no turn here, because the controls' Draw methods read those states
  // themselves. Form2 is drawn by the dialog.
  for (const WindowPart part :
       {WindowPart::RadioGroup1, WindowPart::Memo1, WindowPart::Memo2, WindowPart::ListBox2,
        WindowPart::StatusBar1, WindowPart::Timer1, WindowPart::Timer2}) {
    Draw(part);
  }
}

void TForm1::ControlChanged(ControlId control) {
  std::visit(
      [this](auto id) {
        using Id = decltype(id);
        // The visit picks the branch by the id's type at compile time. Ids that live in the dialog
        // are passed over, since TForm2 observes the model too and looks after them.
        if constexpr (std::is_same_v<Id, CheckBoxId>) {
          if (!TForm2::Holds(id)) {
            Draw(id);
          }
        } else if constexpr (std::is_same_v<Id, ButtonId>) {
          if (id != ButtonId::BtnOK) {
            Draw(id);
          }
        } else if constexpr (std::is_same_v<Id, ComboBoxId>) {
          if (id == ComboBoxId::ComboBoxMCU) {
            Draw(id);
          }
        } else {
          // Edits and window parts need no test: the edits are all in this window, and Draw does
          // nothing for the Form2 part.
          Draw(id);
        }
      },
      control);
}

bool TForm1::JobLocked(ControlId control) const {
  // Both must hold: a job has its lock on, and this control is among those the lock covers. Once
  // the model clears jobLocked, no control is held back by this test.
  return model_.controls().jobLocked && LockedUnderJob(control);
}

void TForm1::Draw(CheckBoxId id) {
  DrawCheckBox(checkBox(id), model_.controls()[id],
               (Running() && LockedWhileRunning(id)) || JobLocked(id));
  // This is where scan mode takes effect, whether the operator or the model switched it, as both
  // ways end in a Draw of this box.
  if (id == CheckBoxId::ChkBoxInputVezad) {
    KeepScanFocus();
  }
}

void TForm1::KeepFocusPolicies() {
  // EditRFID is not in this list, so it keeps its policy and can still take the focus while the
  // others are set to NoFocus.
  std::vector<QWidget*> focusable = {comboBoxMCU_, memo1_, memo2_};
  focusable.insert(focusable.end(), buttons_.begin(), buttons_.end());
  for (const CheckBoxId id : kColumnBoxes) {
    focusable.push_back(&checkBox(id));
  }
  for (QAbstractButton* item : radioButtons_->buttons()) {
    focusable.push_back(item);
  }
  for (const EditId id : kColumnEdits) {
    focusable.push_back(&edit(id));
  }
  for (QWidget* widget : focusable) {
    // The slot of BtnOK in buttons_ is null.
    if (widget != nullptr) {
      focusPolicies_.emplace_back(widget, widget->focusPolicy());
    }
  }
}

void TForm1::KeepScanFocus() {
  // A scanner types blanks and letters: in scan mode no button or box may hold the keyboard,
  // where a blank would press it, and only the scan box takes the focus.
  const bool scanMode = model_.controls()[CheckBoxId::ChkBoxInputVezad].checked;
  // The recorded policy is put back when scan mode ends, because the kinds of widget differ in
  // theirs and no single value would suit them all.
  for (const auto& [widget, policy] : focusPolicies_) {
    widget->setFocusPolicy(scanMode ? Qt::NoFocus : policy);
  }
  // A new policy does not take away a focus already held, so it is moved here. This happens just
  // when a widget of this window has it; an open dialog keeps its focus.
  if (scanMode && QApplication::focusWidget() != &edit(EditId::EditRFID) &&
      isAncestorOf(QApplication::focusWidget())) {
    edit(EditId::EditRFID).setFocus();
  }
}

void TForm1::Draw(ButtonId id) {
  // Two separate reasons disable a button: a running operation, which spares BtnClose, and the
  // lock of a signed job.
  DrawButton(button(id), model_.controls()[id],
             (Running() && LockedWhileRunning(id)) || JobLocked(id));
}

void TForm1::Draw(EditId id) {
  const EditState& state = model_.controls()[id];
  label(id).setText(ToQString(state.label));
  QLineEdit& widget = edit(id);
  // Only a text that differs is set, so the caret stays where the operator types.
  if (const QString text = ToQString(state.text); widget.text() != text) {
    widget.setText(text);
  }
  widget.setReadOnly(state.readOnly);
  // A running operation does not disable the edits; the model's own flag and the job lock do.
  widget.setEnabled(state.enabled && !JobLocked(id));
  // The validator is changed just when the rule changes, not at each redraw. The pattern also
  // matches an empty text, so the field can be cleared; after "12" a typed "a" is refused. It
  // checks typing, not texts set by setText above.
  if (state.digitsOnly && widget.validator() == nullptr) {
    widget.setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &widget));
  } else if (!state.digitsOnly && widget.validator() != nullptr) {
    widget.setValidator(nullptr);
  }
}

void TForm1::Draw(ComboBoxId id) {
  comboBoxMCULabel_->setText(ToQString(model_.controls()[id].label));
  DrawComboBox(*comboBoxMCU_, model_.controls()[id], Running() || JobLocked(id));
}

void TForm1::Draw(WindowPart part) {
  const ConsoleControls& controls = model_.controls();
  switch (part) {
    case WindowPart::RadioGroup1: {
      const RadioGroupState& group = controls.radioGroup1;
      radioGroup1_->setTitle(ToQString(group.caption));
      // An exclusive group cannot show "nothing selected".
      radioButtons_->setExclusive(false);
      for (QAbstractButton* item : radioButtons_->buttons()) {
        const int index = radioButtons_->id(item);
        item->setText(ToQString(group.items[static_cast<std::size_t>(index)]));
        // An itemIndex that matches no button, such as -1, leaves them all unchecked, which works
        // because the group is not exclusive at this point.
        item->setChecked(index == group.itemIndex);
        item->setEnabled(!Running() && !JobLocked(WindowPart::RadioGroup1));
      }
      // Switched on again so that the next click unchecks the port chosen before.
      radioButtons_->setExclusive(true);
      break;
    }
    case WindowPart::Memo1:
      memo1View_->Show(controls.memo1, controls.memo1Resets);
      break;
    case WindowPart::Memo2:
      memo2View_->Show(controls.memo2, controls.memo2Resets);
      memo2View_->ShowVerdict(controls.memo2Verdict);
      break;
    case WindowPart::ListBox2:
      listBox2_->clear();
      for (const std::string& line : controls.listBox2) {
        listBox2_->addItem(ToQString(line));
      }
      break;
    case WindowPart::StatusBar1:
      statusPanel_->setText(ToQString(controls.statusBar1));
      statusNote_->setText(ToQString(controls.statusBar1Note));
      statusCounts_->setText(ToQString(controls.statusBar1Counts));
      statusJob_->setText(ToQString(controls.statusBar1Job));
      statusEngineer_->setText(ToQString(controls.statusBar1Engineer));
      break;
    case WindowPart::Timer1:
      timer1_.Follow(controls.timer1);
      break;
    case WindowPart::Timer2:
      timer2_.Follow(controls.timer2);
      break;
    case WindowPart::Busy:
    case WindowPart::JobLock:
      // Neither part has a widget of its own. Each announces a change of state that the Draw calls
      // below take in through Running() and JobLocked(), so the controls are enabled or disabled
      // afresh.
      Draw(EditId::EditRFID);
      for (std::size_t i = 0; i < kButtonCount; ++i) {
        if (buttons_[i] != nullptr) {
          Draw(static_cast<ButtonId>(i));
        }
      }
      for (const CheckBoxId id : kColumnBoxes) {
        Draw(id);
      }
      Draw(ComboBoxId::ComboBoxMCU);
      Draw(WindowPart::RadioGroup1);
      break;
    case WindowPart::Form2:  // the dialog's own
    case WindowPart::OpenDialog1:
    case WindowPart::SaveDialog1:
      break;  // a dialog's state is used when it runs
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // Set before FormClose is called, so a second close, even one that starts inside that call,
    // does not run the model's closing steps again.
    closed_ = true;
    model_.FormClose();
    form2_->hide();
  }
  event->accept();
}

void TForm1::CloseMainWindow() {
  // Goes through closeEvent like the frame's close button, so FormClose also runs when the model
  // itself asks for the window to close.
  close();
}

void TForm1::FocusEdit(EditId id) {
  edit(id).setFocus();
}

void TForm1::FocusButton(ButtonId id) {
  // The id may also name the dialog's BtnOK, which button() finds in form2_.
  button(id).setFocus();
}

}  // namespace pgm::console::ui
