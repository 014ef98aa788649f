// The builder of a goods receipt printed on the cash register: a template
// text whose tags ("<#Summa>", "<#Summa(10.2)>") get typed values one name
// at a time; every tag left without a value prints as nothing. It knows
// nothing of where templates are kept or which names exist; the
// goods-receipt printing decides names, values and default layouts.
//
// The template is cut once, when the builder is made, into its own text and
// its tags. A tag starts with "<#" and ends at the first ">" after it (a
// "<#" with no later ">" is text); its name is the text up to "(" (all of
// it without one), matched without letter case (Windows-1251 tables). A
// value is kept beside its tag and written out as it is: it is never
// searched for tags, so the sale's texts and the operator's field print as
// typed, whatever they hold. A line starting with "@" is a bold line: the
// builder leaves the "@" where it is.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/DateTime.h"

namespace koru {

class TCustomCheckBuilder {
 public:
  explicit TCustomCheckBuilder(const std::string& text);

  // Each setter gives a value to the tags of that name that have none yet
  // (the first value given to a name stays). Format is the date-time
  // picture of a tag that carries none.
  void SetDateTime(const std::string& name, const std::string& format, TDateTime value);
  // Format is the default number layout (".2": two decimals, no width).
  void SetFloat(const std::string& name, const std::string& format, double value);
  // Format is the default width ('' for none).
  void SetString(const std::string& name, const std::string& value, const std::string& format);
  // The receipt: the template's text with each tag's value, a tag without
  // one left out.
  void GetText(std::string& text) const;
  // The template as it was given.
  const std::string& TemplateText() const { return Template; }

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
  // A piece of the template: its own text, or a tag with its value.
  struct TPiece {
    bool IsTag = false;
    std::string Text;    // the template's own text (none for a tag)
    bool HasFormat = false;
    std::string Format;  // between "(" and the ")" after it
    bool Filled = false;
    std::string Value;
  };
  void ReplaceVar(const std::string& name, const std::string& format, const TValue& value);
  static std::string FormatVarValue(const std::string& format, const TValue& value);

  std::string Template;
  std::vector<TPiece> Pieces;
  // The tags of each lower-cased name, in order.
  std::unordered_map<std::string, std::vector<std::size_t>> ByName;
};

}  // namespace koru
