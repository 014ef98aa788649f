// The builder of a goods receipt printed on the cash register: a template
// text whose tags ("<#Summa>", "<#Summa(10.2)>") are replaced by typed values
// one name at a time, then every tag left without a value is removed. It
// knows nothing of where templates are kept or which names exist; the
// goods-receipt printing decides names, values and default layouts.
//
// A tag starts with "<#" and ends at the first ">" after it; its name is
// matched without letter case (Windows-1251 tables) and only when ">" or "("
// follows it directly. A line starting with "@" is a bold line: the builder
// leaves the "@" where it is.
#pragma once

#include <string>

#include "platform/rtl/DateTime.h"

namespace koru {

class TCustomCheckBuilder {
 public:
  explicit TCustomCheckBuilder(std::string text) : Text(std::move(text)) {}

  // Format is the date-time picture of a tag that carries none.
  void SetDateTime(const std::string& name, const std::string& format, TDateTime value);
  // Format is the default number layout (".2": two decimals, no width).
  void SetFloat(const std::string& name, const std::string& format, double value);
  // Format is the default width ('' for none).
  void SetString(const std::string& name, const std::string& value, const std::string& format);
  // The text with every remaining tag removed; Text itself stays.
  void GetText(std::string& text) const;

  // The template as filled so far.
  std::string Text;

  // Widths of numbers and texts are bounded: no receipt line is that wide,
  // and a mistyped width must not fill the memory with blanks.
  static constexpr int kMaxWidth = 1024;

 private:
  enum class TKind { Date, Number, Text };
  struct TValue {
    TKind Kind;
    double Number = 0;
    std::string Text;
  };
  void ReplaceVar(const std::string& name, const std::string& format, const TValue& value);
  static std::string FormatVarValue(const std::string& format, const TValue& value);
};

}  // namespace koru
