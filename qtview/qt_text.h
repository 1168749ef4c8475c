#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace pgm::qtview {

// The models keep their text as UTF-8.
inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToStdString(const QString& text) {
  return text.toStdString();
}

}  // namespace pgm::qtview
