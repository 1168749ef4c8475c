#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <optional>

namespace pgm::test {

// The colour a memo draws the line `text` in, or nothing when the line has the plain format.
inline std::optional<QColor> LineColour(const QPlainTextEdit& memo, const QString& text) {
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
    if (block.text() == text) {
      const QTextCharFormat format = block.begin().fragment().charFormat();
      if (!format.hasProperty(QTextFormat::ForegroundBrush)) {
        return std::nullopt;
      }
      return format.foreground().color();
    }
  }
  ADD_FAILURE() << "no line " << text.toStdString();
  return std::nullopt;
}

}  // namespace pgm::test
