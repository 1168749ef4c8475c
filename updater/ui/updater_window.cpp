/*
 * Shows the updater model in Qt widgets and passes the operator's clicks, the timer's tick and
 * device changes to the model's handlers. The widgets hold no state of their own that matters: the
 * model changes its controls, names the changed one through ControlChanged, and the matching Draw
 * reads the new value back from the model. The window is also the model's host, so the close
 * button's request comes back here and ends in the same close event as the frame's button.
 */
#include "updater/ui/updater_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <variant>

#include "qtview/qt_text.h"

namespace pgm::updater::ui {
namespace {

using qtview::ToQString;

// clSkyBlue of the original window.
const QColor kSkyBlue(166, 202, 240);
const QColor kMemoText(0x00, 0xFF, 0xFF);  // clAqua
constexpr int kControlColumnWidth = 217;
constexpr int kButtonHeight = 30;

// The palette colour alone would not show on a child widget; auto-fill makes Qt paint it.
void FillWith(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
}

}  // namespace

// Message boxes and the file chooser may be supplied by the caller; a null pointer selects the Qt
// ones owned by the window. The timer's callback refers to the model but runs only on a tick,
// after the model is built.
UpdaterWindow::UpdaterWindow(HidEnumerator& devices, Setup setup)
    : qtMessageBoxes_(this),
      qtFileChooser_(this),
      timer1_([this] { model_.Timer1Timer(); }),
      model_(
          UpdaterServices{setup.messageBoxes != nullptr
                              ? *setup.messageBoxes
                              : static_cast<MessageBoxes&>(qtMessageBoxes_),
                          setup.files != nullptr ? *setup.files
                                                 : static_cast<form::FileChooser&>(qtFileChooser_),
                          *this, devices, waiter_, worker_},
          setup.model) {
  // A fixed dialog frame with the system menu and the close button: no maximise, no resize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  // The order matters: drawing needs the widgets, and the full draw makes up for the notices the
  // model sent during its construction, before this window observed it. The same draw hands the
  // armed Timer1 to the real timer.
  BuildControls();
  DrawAll();
  model_.AddObserver(*this);
  if (setup.monitor) {
    devicesBridge_ = std::make_unique<qtview::DeviceChangeBridge>(
        std::move(setup.monitor), [this] { model_.OnDeviceChange(); });
    monitoring_ = devicesBridge_->Start();
  }
  if (const QScreen* screen = this->screen()) {
    // Centres by the difference of the two middles: on a free area of 1920 by 1040 at the origin,
    // a 600 by 400 window gives (959, 519) minus (299, 199), so it moves to (660, 320).
    move(screen->availableGeometry().center() - rect().center());
  }
}

UpdaterWindow::~UpdaterWindow() = default;

// Widgets are created with a parent, which deletes them, so the raw pointers kept here own
// nothing.
void UpdaterWindow::BuildControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(6, 6, 6, 6);
  root->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  root->addLayout(row, 1);

  // The message area: Memo2, aqua on black, both scroll bars.
  groupBox2_ = new QGroupBox(this);
  FillWith(*groupBox2_, kSkyBlue);
  auto* messageLayout = new QVBoxLayout(groupBox2_);
  memo2_ = new QPlainTextEdit(groupBox2_);
  memo2View_ = std::make_unique<qtview::MemoView>(*memo2_);
  memo2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QPalette memoPalette = memo2_->palette();
  memoPalette.setColor(QPalette::Base, QApplication::palette().color(QPalette::WindowText));
  memoPalette.setColor(QPalette::Text, kMemoText);
  memo2_->setPalette(memoPalette);
  messageLayout->addWidget(memo2_);
  row->addWidget(groupBox2_, 1);

  // The "Control" column: the identity and file edits, then the buttons.
  groupBox1_ = new QGroupBox(this);
  groupBox1_->setFixedWidth(kControlColumnWidth);
  FillWith(*groupBox1_, kSkyBlue);
  auto* controlLayout = new QVBoxLayout(groupBox1_);
  controlLayout->setSpacing(8);
  auto* editGrid = new QGridLayout;
  editGrid->setVerticalSpacing(10);
  // The index is the EditId value, so the enum's order is the order on screen: EditIC in row 0,
  // EditFNAME in row 5. The buttons below follow ButtonId in the same way.
  for (std::size_t i = 0; i < kEditCount; ++i) {
    labels_[i] = new QLabel(groupBox1_);
    edits_[i] = new QLineEdit(groupBox1_);
    labels_[i]->setBuddy(edits_[i]);
    editGrid->addWidget(labels_[i], static_cast<int>(i), 0);
    editGrid->addWidget(edits_[i], static_cast<int>(i), 1);
  }
  editGrid->setColumnStretch(1, 1);
  controlLayout->addLayout(editGrid);
  controlLayout->addStretch(1);
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    buttons_[i] = new QPushButton(groupBox1_);
    buttons_[i]->setMinimumHeight(kButtonHeight);
    // An auto-default button takes Enter as a press; switched off, so that Enter does not start an
    // update by accident.
    buttons_[i]->setAutoDefault(false);
    controlLayout->addWidget(buttons_[i]);
  }
  controlLayout->addSpacing(8);
  row->addWidget(groupBox1_);

  // The returned results are dropped because the window learns everything it shows from the
  // model's notices.
  QObject::connect(&button(ButtonId::BtnInput), &QPushButton::clicked, this,
                   [this] { (void)model_.BtnInputClick(); });
  QObject::connect(&button(ButtonId::BtnVAD), &QPushButton::clicked, this,
                   [this] { (void)model_.BtnVADClick(); });
  QObject::connect(&button(ButtonId::BtnClose), &QPushButton::clicked, this,
                   [this] { model_.BtnCloseClick(); });

  progressBar1_ = new QProgressBar(this);
  progressBar1_->setRange(0, 100);
  progressBar1_->setTextVisible(false);
  root->addWidget(progressBar1_);
}

void UpdaterWindow::DrawAll() {
  const UpdaterControls& controls = model_.controls();
  // The three titles are drawn only here: no ControlId names them, so a later change to them would
  // not reach the window.
  setWindowTitle(ToQString(controls.form1Caption));
  groupBox1_->setTitle(ToQString(controls.groupBox1Caption));
  groupBox2_->setTitle(ToQString(controls.groupBox2Caption));
  for (std::size_t i = 0; i < kButtonCount; ++i) {
    Draw(static_cast<ButtonId>(i));
  }
  for (std::size_t i = 0; i < kEditCount; ++i) {
    Draw(static_cast<EditId>(i));
  }
  for (WindowPart part : {WindowPart::Memo2, WindowPart::ProgressBar1, WindowPart::Timer1}) {
    Draw(part);
  }
}

void UpdaterWindow::ControlChanged(ControlId control) {
  // The overload is chosen by the id's type, so a new alternative in ControlId needs a Draw of its
  // own to compile.
  std::visit([this](auto id) { Draw(id); }, control);
}

// The model's enabled flag is left alone while an operation runs; it is only combined with the
// running flag. An enabled BtnVAD therefore greys out at the start and comes back at the end
// without anyone restoring it.
void UpdaterWindow::Draw(ButtonId id) {
  const ButtonState& state = model_.controls()[id];
  QPushButton& widget = button(id);
  widget.setText(ToQString(state.caption));
  widget.setVisible(state.visible);
  // While an operation runs only the close button starts anything.
  widget.setEnabled(state.enabled &&
                    (id == ButtonId::BtnClose || !model_.controls().operationRunning));
}

void UpdaterWindow::Draw(EditId id) {
  const EditState& state = model_.controls()[id];
  label(id).setText(ToQString(state.label));
  QLineEdit& widget = edit(id);
  widget.setText(ToQString(state.text));
  widget.setReadOnly(state.readOnly);
  widget.setEnabled(state.enabled);
}

void UpdaterWindow::Draw(WindowPart part) {
  const UpdaterControls& controls = model_.controls();
  switch (part) {
    case WindowPart::Memo2:
      memo2View_->Show(controls.memo2, controls.memo2Resets);
      // Comes after the text, since the verdict refers to a line that must already be shown.
      memo2View_->ShowVerdict(controls.memo2Verdict);
      break;
    case WindowPart::ProgressBar1:
      // QProgressBar ignores a value outside its range, so without the clamp 104 would leave the
      // bar where it stood instead of filling it.
      progressBar1_->setValue(std::clamp(controls.progressBar1, 0, 100));
      break;
    case WindowPart::Timer1:
      timer1_.Follow(controls.timer1);
      break;
    case WindowPart::OpenDialog1:
      break;  // the dialog's state is used when it runs
    case WindowPart::Busy:
      // Busy changes what each button may do, so all are drawn again.
      for (std::size_t i = 0; i < kButtonCount; ++i) {
        Draw(static_cast<ButtonId>(i));
      }
      break;
  }
}

void UpdaterWindow::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    // Set before the call, so that a further close event, even one arriving during FormClose, does
    // not shut the model down twice. The widgets are still there for the final notices that
    // FormClose brings.
    closed_ = true;
    model_.FormClose();
  }
  event->accept();
}

void UpdaterWindow::CloseMainWindow() {
  // Qt delivers the close event within this call, so FormClose has run by the time it returns.
  close();
}

}  // namespace pgm::updater::ui
