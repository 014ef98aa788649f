// The receipt template builder (see CustomCheckBuilder.h).
#include "ReportsSRC/Reports/forms/CustomCheckBuilder.h"

#include <cmath>
#include <exception>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the layout around its first dot: "10.2" pads 12.5 to ten characters with two decimals,
// while ".2" gives the same decimals without padding. A layout without a dot, even "8", keeps the
// defaults of width 10 and two decimals.
std::string FormatNumber(const std::string& format, double value) {
  int width = 10, precision = 2;
  bool left = false;
  const std::size_t dot = format.find('.');
  if (dot != std::string::npos) {
    std::size_t b = dot;
    while (b > 0 && IsDigit(format[b - 1])) --b;
    if (b == dot) {
      width = -1;  // no width
    } else {
      width = 0;
      // Stopping once the width passes kMaxWidth keeps a long run of digits from overflowing the
      // int; the next step then clamps it.
      for (std::size_t k = b; k < dot && width <= TCustomCheckBuilder::kMaxWidth; ++k)
        width = width * 10 + (format[k] - '0');
      if (width > TCustomCheckBuilder::kMaxWidth) width = TCustomCheckBuilder::kMaxWidth;
    }
    // Only one digit after the dot counts, so "10.12" gives one decimal.
    if (dot + 1 < format.size() && IsDigit(format[dot + 1])) precision = format[dot + 1] - '0';
    const char last = format.back();
    // The layout's last character chooses left alignment, so "10.2 " with a trailing blank pads on
    // the right.
    left = last == ' ' || last == 'S' || last == 's' || last == "П"_cp[0] || last == "п"_cp[0];
  }
  if (!std::isfinite(value)) throw EConvertError("not a finite number");
  const std::string picture = "%." + std::to_string(precision) + "f";
  std::string text = Trim(Format(picture, {value}));
  // A number wider than its width is printed whole, because cutting digits would change the
  // amount.
  if (width > 0 && static_cast<int>(text.size()) < width) {
    const std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
    text = left ? text + pad : pad + text;
  }
  return text;
}

// A layout that is no integer returns the text unchanged, and a width of zero or less returns
// nothing. Otherwise the result has exactly that width, cut or filled with blanks on the right.
std::string FormatText(const std::string& format, const std::string& value) {
  int width = 0;
  if (!TryStrToInt(format, width)) return value;
  if (width <= 0) return std::string();
  if (width > TCustomCheckBuilder::kMaxWidth) width = TCustomCheckBuilder::kMaxWidth;
  std::string text = value.substr(0, static_cast<std::size_t>(width));
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

}  // namespace

std::string TCustomCheckBuilder::FormatVarValue(const std::string& format, const TValue& value) {
  try {
    switch (value.Kind) {
      case TKind::Date:
        if (!std::isfinite(value.Number)) throw EConvertError("not a date");
        return FormatDateTime(format, value.Number);
      case TKind::Number: return FormatNumber(format, value.Number);
      case TKind::Text: return FormatText(format, value.Text);
    }
  } catch (const std::exception&) {
  }
  // Reached after any formatting exception, so one bad value shows in its own place and the rest
  // of the receipt still prints.
  return "Err!";
}

TCustomCheckBuilder::TCustomCheckBuilder(const std::string& text) : Template(text) {
  std::size_t from = 0;
  auto addText = [&](std::size_t to) {
    if (to <= from) return;
    TPiece p;
    p.Text = Template.substr(from, to - from);
    Pieces.push_back(std::move(p));
  };
  for (;;) {
    const std::size_t open = Template.find("<#", from);
    const std::size_t close = open == std::string::npos ? open : Template.find('>', open + 2);
    if (close == std::string::npos) break;
    addText(open);
    TPiece tag;
    tag.IsTag = true;
    const std::string inner = Template.substr(open + 2, close - open - 2);
    const std::size_t paren = inner.find('(');
    // Without a closing ")" the tag counts as having no layout, yet its name still ends at "(":
    // "<#Summa(10.2>" is found as "summa".
    const std::size_t shut = paren == std::string::npos ? paren : inner.find(')', paren + 1);
    if (shut != std::string::npos) {
      tag.HasFormat = true;
      tag.Format = inner.substr(paren + 1, shut - paren - 1);
    }
    // The index is taken before the push, so it is the position the tag is about to get.
    ByName[AnsiLowerCase(inner.substr(0, paren))].push_back(Pieces.size());
    Pieces.push_back(std::move(tag));
    from = close + 1;
  }
  addText(Template.size());
}

void TCustomCheckBuilder::ReplaceVar(const std::string& name, const std::string& format, const TValue& value) {
  const auto it = ByName.find(AnsiLowerCase(name));
  if (it == ByName.end()) return;
  for (const std::size_t i : it->second) {
    TPiece& tag = Pieces[i];
    // Filled is tested rather than Value, since an empty string is also a given value and must not
    // be replaced later.
    if (tag.Filled) continue;
    // The tag's own layout wins even when empty: "<#Summa()>" ignores the caller's ".2" and gets
    // the default width 10.
    tag.Value = FormatVarValue(tag.HasFormat ? tag.Format : format, value);
    tag.Filled = true;
  }
}

void TCustomCheckBuilder::SetDateTime(const std::string& name, const std::string& format, TDateTime value) {
  ReplaceVar(name, format, TValue{TKind::Date, value, {}});
}

void TCustomCheckBuilder::SetFloat(const std::string& name, const std::string& format, double value) {
  ReplaceVar(name, format, TValue{TKind::Number, value, {}});
}

void TCustomCheckBuilder::SetString(const std::string& name, const std::string& value, const std::string& format) {
  ReplaceVar(name, format, TValue{TKind::Text, 0, value});
}

void TCustomCheckBuilder::GetText(std::string& text) const {
  std::size_t size = 0;
  // Tags without a value hold an empty Value, so they add nothing here or below.
  for (const TPiece& p : Pieces) size += p.IsTag ? p.Value.size() : p.Text.size();
  text.clear();
  text.reserve(size);
  for (const TPiece& p : Pieces) text += p.IsTag ? p.Value : p.Text;
}

}  // namespace koru
