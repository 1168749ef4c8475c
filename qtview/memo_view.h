#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QTextCharFormat>
#include <cstdint>
#include <optional>
#include <string_view>

#include "form/controls.h"

namespace pgm::qtview {

// A monospace font whose fallback has the Chinese glyphs.
QFont MemoFont();

// Shows a model's memo text in a read-only, unwrapped, monospace QPlainTextEdit. The model counts
// the times it cleared or replaced the text; while that count stands the text only grew, and just
// the new tail is appended. Lines end in CR LF in the model and are shown as lines.
class MemoView {
 public:
  explicit MemoView(QPlainTextEdit& edit);

  void Show(std::string_view text, std::uint64_t resets);
  // Draws a run's closing line green when the run passed and red when it failed; call it after
  // Show with the text that the verdict's line counts in.
  void ShowVerdict(const std::optional<form::RunVerdict>& verdict);

 private:
  void Paint(std::size_t line, const QTextCharFormat& format);

  QPlainTextEdit& edit_;
  std::optional<std::uint64_t> resets_;
  std::optional<form::RunVerdict> verdict_;
  std::size_t shownBytes_ = 0;
  // Keeps a UTF-8 sequence split between two appends whole.
  QStringDecoder decoder_{QStringDecoder::Utf8};
};

}  // namespace pgm::qtview
