/*
 * Converts the dialog filter into Qt's form, runs the open or save dialog with it and hands the
 * chosen name back as the file system's bytes.
 */
#include "qtview/qt_file_chooser.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "qtview/qt_text.h"

namespace pgm::qtview {

QString QtNameFilter(std::string_view filter) {
  const QStringList parts = ToQString(filter).split(u'|');
  QStringList filters;
  // Parts go in pairs, and a last description without patterns is dropped:
  // "Hex|*.hex;*.bin|All|*.*" gives "Hex (*.hex *.bin);;All (*.*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
    }
    const QString list = patterns.join(u' ');
    const QString suffix = QStringLiteral("(") + list + QStringLiteral(")");
    // "Hex (*.hex)" with the pattern *.hex stays as it is instead of showing its patterns twice;
    // an empty description leaves just "(*.hex)".
    if (description.endsWith(suffix) || description.isEmpty()) {
      filters << (description.isEmpty() ? suffix : description);
    } else {
      filters << description + u' ' + suffix;
    }
  }
  return filters.join(QStringLiteral(";;"));
}

std::optional<std::string> QtFileChooser::ChooseFile(form::FileDialogKind kind,
                                                     const form::FileDialogState& dialog) {
  // File names are the system's bytes: decoded and encoded as the file system does.
  const QString start = QFile::decodeName(QByteArray::fromStdString(dialog.fileName));
  const QString filter = QtNameFilter(dialog.filter);
  const QString chosen = kind == form::FileDialogKind::Open
                             ? QFileDialog::getOpenFileName(parent_.data(), {}, start, filter)
                             : QFileDialog::getSaveFileName(parent_.data(), {}, start, filter);
  // Qt returns an empty name when the user cancels, which becomes nullopt.
  if (chosen.isEmpty()) {
    return std::nullopt;
  }
  return QFile::encodeName(chosen).toStdString();
}

}  // namespace pgm::qtview
