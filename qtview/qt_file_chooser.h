#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "form/front_end.h"

namespace pgm::qtview {

// A dialog filter of the windows' form, "Description|*.a;*.b|...", in Qt's form
// "Description (*.a *.b);;...". A description that ends with its patterns keeps them once.
QString QtNameFilter(std::string_view filter);

// Open and save dialogs as QFileDialog, starting from the dialog state's file name.
class QtFileChooser final : public form::FileChooser {
 public:
  explicit QtFileChooser(QWidget* parent = nullptr) : parent_(parent) {}

  std::optional<std::string> ChooseFile(form::FileDialogKind kind,
                                        const form::FileDialogState& dialog) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace pgm::qtview
