#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QString>

namespace pgm::test {

// Whether every printable ASCII character takes the same width in `font`, so the memos' hex
// columns line up. Asked of the glyphs themselves: a font that the font configuration does not
// declare fixed-pitch (Noto Sans Mono, say) can still be one.
inline bool AsciiEquallyWide(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(QChar(u'0'));
  for (char16_t c = u' '; c <= u'~'; ++c) {
    if (metrics.horizontalAdvance(QChar(c)) != width) {
      return false;
    }
  }
  return width > 0;
}

}  // namespace pgm::test
