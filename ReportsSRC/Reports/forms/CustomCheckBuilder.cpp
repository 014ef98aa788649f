// The receipt template builder (see CustomCheckBuilder.h).
#include "ReportsSRC/Reports/forms/CustomCheckBuilder.h"

#include <cmath>
#include <exception>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"

namespace koru {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The text being filled, with the characters that values put in marked: a
// value is never searched again for the name it was set for, so a value
// that holds its own tag ends the replacement like any other, and each pass
// over the text is linear.
struct TMarkedText {
  std::string Text;
  std::vector<bool> Inserted;  // per character
};

// Replaces, left to right, every tag opened by pattern (lower case, matched
// against the lowered text) on the template's own characters by make(inner
// text); tagEnd answers the position of the tag's ">" (npos: the pass stops,
// the tag and everything after it stay).
template <typename TEnd, typename TMake>
void ReplacePass(TMarkedText& t, const std::string& pattern, TEnd tagEnd, TMake make) {
  const std::string lower = AnsiLowerCase(t.Text);
  TMarkedText out;
  out.Text.reserve(t.Text.size());
  out.Inserted.reserve(t.Text.size());
  std::size_t from = 0, search = 0;
  while (true) {
    std::size_t at = lower.find(pattern, search);
    // A match must lie wholly in the template's own characters.
    while (at != std::string::npos) {
      bool own = true;
      for (std::size_t k = at; k < at + pattern.size() && own; ++k) own = !t.Inserted[k];
      if (own) break;
      at = lower.find(pattern, at + 1);
    }
    if (at == std::string::npos) break;
    const std::size_t end = tagEnd(lower, at);
    if (end == std::string::npos) break;
    out.Text.append(t.Text, from, at - from);
    out.Inserted.insert(out.Inserted.end(), t.Inserted.begin() + static_cast<std::ptrdiff_t>(from),
                        t.Inserted.begin() + static_cast<std::ptrdiff_t>(at));
    const std::string value = make(t.Text.substr(at + 2, end - at - 2));
    out.Text += value;
    out.Inserted.insert(out.Inserted.end(), value.size(), true);
    from = search = end + 1;
  }
  out.Text.append(t.Text, from, std::string::npos);
  out.Inserted.insert(out.Inserted.end(), t.Inserted.begin() + static_cast<std::ptrdiff_t>(from), t.Inserted.end());
  t = std::move(out);
}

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
      for (std::size_t k = b; k < dot && width <= TCustomCheckBuilder::kMaxWidth; ++k)
        width = width * 10 + (format[k] - '0');
      if (width > TCustomCheckBuilder::kMaxWidth) width = TCustomCheckBuilder::kMaxWidth;
    }
    if (dot + 1 < format.size() && IsDigit(format[dot + 1])) precision = format[dot + 1] - '0';
    const char last = format.back();
    left = last == ' ' || last == 'S' || last == 's' || last == "П"_cp[0] || last == "п"_cp[0];
  }
  if (!std::isfinite(value)) throw EConvertError("not a finite number");
  const std::string picture = "%." + std::to_string(precision) + "f";
  std::string text = Trim(Format(picture, {value}));
  if (width > 0 && static_cast<int>(text.size()) < width) {
    const std::string pad(static_cast<std::size_t>(width) - text.size(), ' ');
    text = left ? text + pad : pad + text;
  }
  return text;
}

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
  return "Err!";
}

void TCustomCheckBuilder::ReplaceVar(const std::string& name, const std::string& format, const TValue& value) {
  const std::string lname = AnsiLowerCase(name);
  TMarkedText t{Text, std::vector<bool>(Text.size(), false)};
  // Plain tags first, then tags with a format: the order in which the
  // template's own rule fills them, so that a "(" tag whose ">" lies beyond
  // a plain tag ends where it would have ended there.
  ReplacePass(
      t, "<#" + lname + ">", [&](const std::string&, std::size_t at) { return at + lname.size() + 2; },
      [&](const std::string&) { return FormatVarValue(format, value); });
  ReplacePass(
      t, "<#" + lname + "(", [](const std::string& lower, std::size_t at) { return lower.find('>', at); },
      [&](const std::string& inner) {
        const std::size_t open = inner.find('(');
        const std::size_t close = open == std::string::npos ? open : inner.find(')', open + 1);
        if (close == std::string::npos) return FormatVarValue(format, value);
        return FormatVarValue(inner.substr(open + 1, close - open - 1), value);
      });
  Text = std::move(t.Text);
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
  text.clear();
  text.reserve(Text.size());
  std::size_t from = 0;
  while (true) {
    const std::size_t open = Text.find("<#", from);
    if (open == std::string::npos) break;
    const std::size_t close = Text.find('>', open + 2);
    if (close == std::string::npos) break;
    text.append(Text, from, open - from);
    from = close + 1;
  }
  text.append(Text, from, std::string::npos);
}

}  // namespace koru
