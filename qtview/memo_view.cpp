#include "qtview/memo_view.h"

#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextCursor>

namespace pgm::qtview {
namespace {

// Bright enough on the dark information areas of both windows.
const QColor kPassedColour(0, 230, 0);
const QColor kFailedColour(255, 90, 90);

// A CR of a CR LF may come in one append and its LF in the next: dropping every CR shows the
// same lines either way.
QString ShownText(QString text) {
  text.remove(u'\r');
  return text;
}

}  // namespace

QFont MemoFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // The family the system's fixed font resolves to ("monospace" is only an alias), then one with
  // the Chinese glyphs.
  font.setFamilies({QFontInfo(font).family(), QStringLiteral("Noto Sans Mono CJK SC"),
                    QStringLiteral("Noto Sans CJK SC")});
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

MemoView::MemoView(QPlainTextEdit& edit) : edit_(edit) {
  edit_.setReadOnly(true);
  edit_.setLineWrapMode(QPlainTextEdit::NoWrap);
  edit_.setFont(MemoFont());
}

void MemoView::Show(std::string_view text, std::uint64_t resets) {
  if (resets_ == resets && text.size() >= shownBytes_) {
    if (text.size() == shownBytes_) {
      return;
    }
    const QString tail = ShownText(decoder_(QByteArrayView(
        text.data() + shownBytes_, static_cast<qsizetype>(text.size() - shownBytes_))));
    shownBytes_ = text.size();
    if (!tail.isEmpty()) {
      QTextCursor end(edit_.document());
      end.movePosition(QTextCursor::End);
      // In the plain format: new lines never take the colour of a verdict line above them.
      end.insertText(tail, QTextCharFormat());
      edit_.moveCursor(QTextCursor::End);  // follows the new lines, as a memo's caret does
    }
    return;
  }
  resets_ = resets;
  verdict_.reset();  // the new text has no colours
  shownBytes_ = text.size();
  decoder_ = QStringDecoder(QStringDecoder::Utf8);
  edit_.setPlainText(
      ShownText(decoder_(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())))));
}

void MemoView::ShowVerdict(const std::optional<form::RunVerdict>& verdict) {
  if (verdict == verdict_) {
    return;
  }
  if (verdict_) {
    Paint(verdict_->line, QTextCharFormat());
  }
  verdict_ = verdict;
  if (verdict) {
    QTextCharFormat format;
    format.setForeground(verdict->passed ? kPassedColour : kFailedColour);
    Paint(verdict->line, format);
  }
}

void MemoView::Paint(std::size_t line, const QTextCharFormat& format) {
  const QTextBlock block = edit_.document()->findBlockByNumber(static_cast<int>(line));
  if (!block.isValid()) {
    return;
  }
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  cursor.setCharFormat(format);
}

}  // namespace pgm::qtview
