#pragma once

#include <string_view>

namespace pgm {

// The console window's two message areas: Memo1 (code area) and Memo2 (information area).
enum class MemoArea { Memo1, Memo2 };

// Where a model's lines go, area by area. Lines are passed with their CR LF ending, exactly as
// appended.
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Append(MemoArea area, std::string_view text) = 0;
  virtual void Clear(MemoArea area) = 0;
};

}  // namespace pgm
