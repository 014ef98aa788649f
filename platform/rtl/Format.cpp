// Delphi-compatible number formatting and text-to-number conversion: Format,
// FormatFloat, FloatToStr, IntToStr and the StrTo* family. Everything is
// driven by a TFormatSettings record; the C locale is never consulted.
// Floating-point values go through a decimal digit string first (18
// significant digits, as the runtime's extended conversion gives), then are
// rounded half away from zero at the place the format asks for.
#include "platform/rtl/Format.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

namespace {

// Builds the record that DefaultFormatSettings caches. The AM and PM strings and the
// two-digit-year window are not set here, so they keep the initializers of TFormatSettings.
TFormatSettings MakeRussianSettings() {
  TFormatSettings fs;
  fs.CurrencyString = "р."_cp;
  // Picks the pattern in CurrencyText: 3 puts the symbol after the number with a space, and 8 on
  // the next line does the same with a leading minus, as in "-1,50 р.".
  fs.CurrencyFormat = 3;
  fs.NegCurrFormat = 8;
  // In Windows-1251 this byte is the no-break space, so a grouped number does not break across
  // lines. Text that groups digits with an ordinary space will not compare equal to it.
  fs.ThousandSeparator = '\xA0';
  fs.DecimalSeparator = ',';
  fs.CurrencyDecimals = 2;
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.ListSeparator = ';';
  fs.ShortDateFormat = "dd.MM.yyyy";
  fs.LongDateFormat = "d MMMM yyyy 'г.'"_cp;
  fs.ShortTimeFormat = "h:mm";
  fs.LongTimeFormat = "h:mm:ss";
  const std::string shortMonths[12] = {"янв"_cp, "фев"_cp, "мар"_cp, "апр"_cp, "май"_cp, "июн"_cp,
                                       "июл"_cp, "авг"_cp, "сен"_cp, "окт"_cp, "ноя"_cp, "дек"_cp};
  const std::string longMonths[12] = {"Январь"_cp, "Февраль"_cp, "Март"_cp,    "Апрель"_cp,
                                      "Май"_cp,    "Июнь"_cp,    "Июль"_cp,    "Август"_cp,
                                      "Сентябрь"_cp, "Октябрь"_cp, "Ноябрь"_cp, "Декабрь"_cp};
  // Day names start at Sunday, so index 0 is Sunday and index 6 is Saturday in both arrays.
  const std::string shortDays[7] = {"Вс"_cp, "Пн"_cp, "Вт"_cp, "Ср"_cp, "Чт"_cp, "Пт"_cp, "Сб"_cp};
  const std::string longDays[7] = {"воскресенье"_cp, "понедельник"_cp, "вторник"_cp, "среда"_cp,
                                   "четверг"_cp,     "пятница"_cp,     "суббота"_cp};
  for (int i = 0; i < 12; ++i) {
    fs.ShortMonthNames[i] = shortMonths[i];
    fs.LongMonthNames[i] = longMonths[i];
  }
  for (int i = 0; i < 7; ++i) {
    fs.ShortDayNames[i] = shortDays[i];
    fs.LongDayNames[i] = longDays[i];
  }
  return fs;
}

// A decimal number: sign, significant digits without leading or trailing
// zeros, and the exponent such that value = 0.<digits> x 10^exp. Zero has no
// digits. Special values (NaN, infinities) are flagged.
struct Decimal {
  bool neg = false;
  std::string digits;
  int exp = 0;
  bool nan = false;
  bool inf = false;
};

// Lets printf produce 18 significant digits and takes them apart: 1234.5 prints as
// 1.23450000000000000e+03 and becomes digits "12345" with exp 4, that is 0.12345 x 10^4.
Decimal DecimalOf(double v) {
  Decimal d;
  if (std::isnan(v)) { d.nan = true; return d; }
  d.neg = std::signbit(v);
  if (std::isinf(v)) { d.inf = true; return d; }
  v = std::fabs(v);
  // Zero is returned with no digits, the form the other helpers test for, and negative zero loses
  // its sign here.
  if (v == 0) { d.neg = false; return d; }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17e", v);  // d.ddddddddddddddddde+XX: 18 digits
  char* e = std::strchr(buf, 'e');
  d.digits.push_back(buf[0]);
  // The point at buf[1] is skipped by position rather than compared, so a locale that prints a
  // comma there does no harm.
  d.digits.append(buf + 2, e);
  // printf keeps one digit before the point and Decimal keeps none, hence the one added to the
  // exponent.
  d.exp = std::atoi(e + 1) + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Works on the integer amount times 10,000 without passing through a double, so no digit is lost:
// 12345 becomes digits "12345" with exp 1, which is 1.2345.
Decimal DecimalOfCurrency(std::int64_t scaled) {
  Decimal d;
  if (scaled == 0) return d;
  d.neg = scaled < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64, whose
  // positive counterpart does not fit the signed type.
  std::uint64_t u = d.neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  d.digits = std::to_string(u);
  // Four of the digits lie after the point. A scaled value of 5 gives exp -3, that is 0.0005.
  // Dropping trailing zeros afterwards leaves exp valid, because it is counted from the front of
  // the digits.
  d.exp = static_cast<int>(d.digits.size()) - 4;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps at most `precision` significant digits and at most `decimals` digits
// after the point, rounding half away from zero. A result of zero loses its
// sign, so that no "-0,00" is ever written.
void RoundDecimal(Decimal& d, int precision, int decimals) {
  if (d.nan || d.inf || d.digits.empty()) return;
  long keep = precision;
  // exp digits stand before the point, so exp + decimals digits survive a limit on decimals:
  // 1.2345 has exp 1, and two decimals keep 3 digits. The stricter of the two limits wins.
  long byDecimals = static_cast<long>(d.exp) + decimals;
  if (byDecimals < keep) keep = byDecimals;
  // The first digit lies beyond the place that decides the rounding, so the value is below half a
  // unit: 0.004 at one decimal has exp -2 and keep -1, and becomes zero.
  if (keep < 0) {
    d.digits.clear();
  } else if (keep < static_cast<long>(d.digits.size())) {
    // Only the first dropped digit decides. When keep is 0 that is the leading digit: 0.06 at one
    // decimal rounds up to 0.1. The digits are those of the stored double, so 2.675, held as
    // 2.67499999999999982, gives 2.67 at two decimals.
    bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    if (up) {
      long i = keep - 1;
      while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
      if (i >= 0) {
        ++d.digits[i];
      } else {
        // The carry ran past the front, so a new leading 1 is needed and the exponent grows: 9.99
        // at one decimal goes from "99" through "00" to "1" with exp 2, which is 10.
        d.digits.insert(d.digits.begin(), '1');
        ++d.exp;
        d.digits.resize(keep > 0 ? keep : 1);
      }
    }
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  }
  if (d.digits.empty()) {
    d.exp = 0;
    d.neg = false;
  }
}

// Positions outside the stored digits read as '0'. Callers rely on this for the zeros between the
// point and the first digit (negative i) and for the trailing zeros that were trimmed off.
char DigitAt(const Decimal& d, long i) {
  return i >= 0 && i < static_cast<long>(d.digits.size()) ? d.digits[i] : '0';
}

std::string SpecialText(const Decimal& d) {
  if (d.nan) return "NAN";
  return d.neg ? "-INF" : "INF";
}

// Integer digits (at least "0") with the thousands separator when asked for.
std::string IntegerPart(const Decimal& d, char thousands, bool group) {
  std::string out;
  if (d.exp <= 0) return "0";
  for (int i = 0; i < d.exp; ++i) {
    out.push_back(DigitAt(d, i));
    // Counts the integer digits still to come, so a separator lands before each remaining group of
    // three: with exp 7 it follows the first and the fourth digit, as in 1 234 567.
    int left = d.exp - 1 - i;
    if (group && left > 0 && left % 3 == 0 && thousands != '\0') out.push_back(thousands);
  }
  return out;
}

std::string FractionPart(const Decimal& d, int decimals) {
  std::string out;
  // The first fraction digit sits at index exp. For 0.05 exp is -1, so two decimals read indexes
  // -1 and 0 and give "05".
  for (int i = 0; i < decimals; ++i) out.push_back(DigitAt(d, d.exp + i));
  return out;
}

std::string ExponentText(int e, bool plusSign, int minDigits) {
  std::string out = "E";
  if (e < 0) out.push_back('-');
  else if (plusSign) out.push_back('+');
  std::string digits = std::to_string(e < 0 ? -e : e);
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
  return out + digits;
}

// Fixed, Number and Currency share one branch of FloatToText: Number adds thousands separators to
// Fixed, and Currency also places the symbol and the sign through CurrencyText.
enum class FloatFormat { General, Exponent, Fixed, Number, Currency };

std::string FormatGeneral(Decimal d, int precision, int expDigits, const TFormatSettings& fs) {
  if (precision < 1) precision = 1;
  if (precision > 18) precision = 18;
  // 9999 decimals is far more than a double can need, so in effect only the precision limits the
  // digits.
  RoundDecimal(d, precision, 9999);
  if (d.digits.empty()) return "0";
  std::string out = d.neg ? "-" : "";
  // Plain notation is kept while the integer part fits the precision and at most three zeros
  // follow the point. At precision 15, 0.0001 (exp -3) prints as 0,0001, while 0.00001 (exp -4)
  // prints as 1E-5 and 1e15 (exp 16) as 1E15.
  if (d.exp > precision || d.exp < -3) {
    out.push_back(d.digits[0]);
    if (d.digits.size() > 1) {
      out.push_back(fs.DecimalSeparator);
      out.append(d.digits, 1, std::string::npos);
    }
    return out + ExponentText(d.exp - 1, false, expDigits);
  }
  out += IntegerPart(d, fs.ThousandSeparator, false);
  // Digits left after the integer part. A negative exp raises the count to cover the leading
  // zeros: 0.05 has one digit and exp -1, so two decimals are written.
  long frac = static_cast<long>(d.digits.size()) - d.exp;
  if (frac > 0) {
    out.push_back(fs.DecimalSeparator);
    out += FractionPart(d, static_cast<int>(frac));
  }
  return out;
}

// Expects the number without a sign, since the pattern chosen by NegCurrFormat decides where the
// minus or the parentheses go. Values past the listed cases take the default pattern.
std::string CurrencyText(const std::string& number, bool neg, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!neg) {
    switch (fs.CurrencyFormat) {
      case 0: return c + number;
      case 1: return number + c;
      case 2: return c + " " + number;
      default: return number + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + number + ")";
    case 1: return "-" + c + number;
    case 2: return c + "-" + number;
    case 3: return c + number + "-";
    case 4: return "(" + number + c + ")";
    case 5: return "-" + number + c;
    case 6: return number + "-" + c;
    case 7: return number + c + "-";
    case 8: return "-" + number + " " + c;
    case 9: return "-" + c + " " + number;
    case 10: return number + " " + c + "-";
    case 11: return c + " " + number + "-";
    case 12: return c + " -" + number;
    case 13: return number + "- " + c;
    case 14: return "(" + c + " " + number + ")";
    default: return "(" + number + " " + c + ")";
  }
}

// The runtime's FloatToText: `precision` significant digits at most,
// `digits` decimals (fixed, number, currency) or exponent digits (exponent,
// general).
std::string FloatToText(Decimal d, FloatFormat f, int precision, int digits, const TFormatSettings& fs) {
  if (d.nan || d.inf) return SpecialText(d);
  switch (f) {
    case FloatFormat::General:
      return FormatGeneral(d, precision, digits, fs);
    case FloatFormat::Exponent: {
      if (precision < 1) precision = 1;
      if (precision > 18) precision = 18;
      RoundDecimal(d, precision, 9999);
      std::string out = d.neg ? "-" : "";
      out.push_back(DigitAt(d, 0));
      if (precision > 1) {
        out.push_back(fs.DecimalSeparator);
        for (int i = 1; i < precision; ++i) out.push_back(DigitAt(d, i));
      }
      // Turns the 0.ddd exponent into the d.dd one that is printed. Zero has no digits and must
      // show exponent 0, not -1.
      int e = d.digits.empty() ? 0 : d.exp - 1;
      return out + ExponentText(e, true, digits);
    }
    case FloatFormat::Fixed:
    case FloatFormat::Number:
    case FloatFormat::Currency: {
      if (digits < 0) digits = 0;
      if (digits > 18) digits = 18;
      // With more than 18 integer digits the stored digits no longer reach the units, so all three
      // formats switch to the general one, without grouping or symbol: 1e18 has exp 19 and prints
      // as 1E18.
      if (d.exp > 18) return FormatGeneral(d, 15, 0, fs);
      // Must run before the integer part is written, because a carry can lengthen it: 999.995 held
      // as just that value would become 1000.00 at two decimals. It also clears the sign of a
      // result that rounds to zero.
      RoundDecimal(d, 18, digits);
      std::string number = IntegerPart(d, fs.ThousandSeparator, f != FloatFormat::Fixed);
      if (digits > 0) {
        number.push_back(fs.DecimalSeparator);
        number += FractionPart(d, digits);
      }
      if (f == FloatFormat::Currency) return CurrencyText(number, d.neg, fs);
      return d.neg ? "-" + number : number;
    }
  }
  return {};
}

[[noreturn]] void RaiseInvalidFormat(std::string_view fmt) {
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

[[noreturn]] void RaiseArgumentMissing(std::string_view fmt) {
  throw EConvertError("No argument for format '" + std::string(fmt) + "'");
}

// Gives uppercase digits without a prefix or leading zeros; callers pad through PadDigits.
std::string HexText(std::uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
  return buf;
}

// Digits of an integer with at least `minDigits` digits, the sign in front.
std::string PadDigits(std::string digits, bool neg, int minDigits) {
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), '0');
  return neg ? "-" + digits : digits;
}

}  // namespace

namespace {
// Made on first use and never destroyed in a program: threads still running
// while it ends (the logger's writer) keep using it. A loaded library frees
// it as the last step of its unload.
std::mutex g_defaultsLock;
// Holds null until the first use and again after ReleaseDefaultFormatSettings. Writes happen under
// g_defaultsLock, while the fast path reads without it.
std::atomic<const TFormatSettings*> g_defaults{nullptr};
}  // namespace

const TFormatSettings& DefaultFormatSettings() {
  // Fast path without the lock. The acquire load pairs with the release store below, so a thread
  // that sees the pointer also sees the finished record.
  if (const TFormatSettings* fs = g_defaults.load(std::memory_order_acquire)) return *fs;
  std::lock_guard<std::mutex> lock(g_defaultsLock);
  // Checked again under the lock, since another thread may have built the record while this one
  // waited. The lock already orders the access, so a relaxed load is enough.
  const TFormatSettings* fs = g_defaults.load(std::memory_order_relaxed);
  if (!fs) {
    fs = new TFormatSettings(MakeRussianSettings());
    g_defaults.store(fs, std::memory_order_release);
  }
  return *fs;
}

void ReleaseDefaultFormatSettings() {
  std::lock_guard<std::mutex> lock(g_defaultsLock);
  // References returned earlier by DefaultFormatSettings dangle after this, so no caller may still
  // hold one.
  delete g_defaults.exchange(nullptr);
}

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, args, DefaultFormatSettings());
}

std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args, const TFormatSettings& fs) {
  std::string out;
  const TVarRec* argv = args.begin();
  const std::size_t argc = args.size();
  // Position of the next argument. An explicit index moves it, and later specifiers continue from
  // there: in "%1:s %s" the second one takes argument 2.
  std::size_t argIndex = 0;
  std::size_t i = 0;
  const std::size_t n = fmt.size();

  auto nextArg = [&]() -> const TVarRec& {
    if (argIndex >= argc) RaiseArgumentMissing(fmt);
    return argv[argIndex++];
  };
  // A number or '*' (taken from the arguments); -1 when neither is there.
  auto readNumber = [&]() -> long {
    if (i < n && fmt[i] == '*') {
      ++i;
      const TVarRec& a = nextArg();
      // A '*' accepts only the Integer kind, which a plain int gives. An unsigned, long or 64-bit
      // value arrives as Int64 and raises the error.
      if (a.kind() != TVarRec::Kind::Integer) RaiseInvalidFormat(fmt);
      return static_cast<long>(a.AsInt());
    }
    if (i >= n || fmt[i] < '0' || fmt[i] > '9') return -1;
    long v = 0;
    while (i < n && fmt[i] >= '0' && fmt[i] <= '9') {
      v = v * 10 + (fmt[i] - '0');
      // The cap on numbers written in the format is checked after each digit, which keeps v from
      // overflowing on a long run of digits.
      if (v > 1000000) RaiseInvalidFormat(fmt);
      ++i;
    }
    return v;
  };

  while (i < n) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;
    if (i >= n) RaiseInvalidFormat(fmt);
    if (fmt[i] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    // This number may be an index or a width, and only a following colon tells which: "%1:8d" is
    // argument 1 in width 8, "%8d" just width 8. A colon with no number before it selects argument
    // 0.
    long first = readNumber();
    if (i < n && fmt[i] == ':') {
      ++i;
      argIndex = first < 0 ? 0 : static_cast<std::size_t>(first);
      first = -1;
    }
    bool left = false;
    long width = first;
    // No width has been read yet, either because none was given or because the number was an
    // index. A '-' is accepted only here, ahead of the width.
    if (width < 0) {
      if (i < n && fmt[i] == '-') {
        left = true;
        ++i;
      }
      width = readNumber();
    }
    if (width < 0) width = 0;
    // -1 means that no precision was given, so each type applies its own default. A point without
    // a number counts as precision 0.
    long prec = -1;
    if (i < n && fmt[i] == '.') {
      ++i;
      prec = readNumber();
      if (prec < 0) prec = 0;
    }
    if (i >= n) RaiseInvalidFormat(fmt);
    char type = fmt[i++];
    if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
    // The argument is taken before the type letter is checked, so an unknown letter with no
    // argument left reports the missing argument.
    const TVarRec& a = nextArg();
    using K = TVarRec::Kind;
    std::string piece;
    switch (type) {
      case 'd':
      case 'u':
      case 'x': {
        if (a.kind() != K::Integer && a.kind() != K::Int64) RaiseInvalidFormat(fmt);
        std::int64_t v = a.AsInt();
        int minDigits = prec < 0 ? 0 : static_cast<int>(prec);
        if (type == 'd') {
          bool neg = v < 0;
          // As in DecimalOfCurrency, the magnitude is formed in unsigned arithmetic so that the
          // smallest int64 prints correctly. PadDigits adds the sign outside the minimum length:
          // "%.3d" with -5 gives -005.
          std::uint64_t u = neg ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
          piece = PadDigits(std::to_string(u), neg, minDigits);
        } else {
          // An Integer argument is cut to 32 bits before widening, so -1 prints with %x as
          // FFFFFFFF; an Int64 -1 prints sixteen F digits.
          std::uint64_t u = a.kind() == K::Integer ? static_cast<std::uint32_t>(v) : static_cast<std::uint64_t>(v);
          piece = PadDigits(type == 'u' ? std::to_string(u) : HexText(u), false, minDigits);
        }
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        Decimal d;
        if (a.kind() == K::Extended) d = DecimalOf(a.AsDouble());
        else if (a.kind() == K::Currency) d = DecimalOfCurrency(a.AsInt());
        else RaiseInvalidFormat(fmt);
        // For e and g the precision counts significant digits and defaults to 15. For f, n and m
        // it counts decimals and defaults to 2, or to the settings' CurrencyDecimals for m.
        int p = static_cast<int>(prec);
        switch (type) {
          case 'e': piece = FloatToText(d, FloatFormat::Exponent, p < 0 ? 15 : p, 3, fs); break;
          case 'g': piece = FloatToText(d, FloatFormat::General, p < 0 ? 15 : p, 0, fs); break;
          case 'f': piece = FloatToText(d, FloatFormat::Fixed, 18, p < 0 ? 2 : p, fs); break;
          case 'n': piece = FloatToText(d, FloatFormat::Number, 18, p < 0 ? 2 : p, fs); break;
          default: piece = FloatToText(d, FloatFormat::Currency, 18, p < 0 ? fs.CurrencyDecimals : p, fs); break;
        }
        break;
      }
      case 's': {
        if (a.kind() == K::String) piece = a.AsString();
        else if (a.kind() == K::Char) piece = std::string(1, static_cast<char>(a.AsInt()));
        else RaiseInvalidFormat(fmt);
        // The precision cuts text from the end, counted in bytes, which are characters in
        // Windows-1251.
        if (prec >= 0 && static_cast<std::size_t>(prec) < piece.size()) piece.resize(prec);
        break;
      }
      case 'p': {
        if (a.kind() != K::Pointer) RaiseInvalidFormat(fmt);
        // Eight digits is a minimum; a larger address is written in full.
        piece = PadDigits(HexText(static_cast<std::uint64_t>(a.AsInt())), false, 8);
        break;
      }
      default:
        RaiseInvalidFormat(fmt);
    }
    // The width only adds spaces; a longer piece is never cut.
    if (static_cast<long>(piece.size()) < width) {
      std::string pad(width - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

// --- FormatFloat pictures -------------------------------------------------

namespace {

// The layout of one section of a picture.
struct Picture {
  // A view into the caller's picture string, so a Picture must not outlive it.
  std::string_view text;
  int intPlaces = 0;      // '0' and '#' before the decimal point
  int intMin = 0;         // integer digits always written (from the first '0')
  int fracPlaces = 0;     // placeholders after the point
  int fracMin = 0;        // fraction digits always written (up to the last '0')
  bool thousands = false;
  bool scientific = false;
  bool expPlus = false;
  int expDigits = 0;
};

// Splits a picture into its sections, quotes respected.
std::vector<std::string_view> SplitSections(std::string_view pic) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < pic.size(); ++i) {
    char c = pic[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.push_back(pic.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last section is added even when empty, so the result has at least one element and
  // FormatFloat may read sections[0] unchecked.
  out.push_back(pic.substr(start));
  return out;
}

// Counts the placeholders of one section in advance, because ApplyPicture must know how many
// integer places there are before it writes the first digit.
Picture Analyse(std::string_view s) {
  Picture p;
  p.text = s;
  bool afterPoint = false;
  int firstZero = -1;
  char quote = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'': quote = c; break;
      case '0':
      case '#':
        if (afterPoint) {
          ++p.fracPlaces;
          // Moves forward with every '0', so a '#' ahead of a later '0' becomes mandatory too:
          // "0.0#" gives fracMin 1 of 2 places, "0.#0" gives 2 of 2.
          if (c == '0') p.fracMin = p.fracPlaces;
        } else {
          if (c == '0' && firstZero < 0) firstZero = p.intPlaces;
          ++p.intPlaces;
        }
        break;
      case '.':
        afterPoint = true;
        break;
      case ',':
        p.thousands = true;
        break;
      case 'E':
      case 'e':
        // An E is an exponent only when a sign follows; otherwise it is left as literal text.
        if (i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-') && !p.scientific) {
          p.scientific = true;
          p.expPlus = s[i + 1] == '+';
          std::size_t j = i + 2;
          while (j < s.size() && s[j] == '0') ++j;
          p.expDigits = static_cast<int>(j - (i + 2));
          if (p.expDigits > 4) p.expDigits = 4;
          // The section's digit placeholders end at the exponent.
          p.text = s;
          i = s.size();
        }
        break;
      default: break;
    }
  }
  // Everything from the first '0' to the point is mandatory: "#,##0" has 4 places with the first
  // '0' at 3, so intMin is 1, while "#0#" gives 2.
  p.intMin = firstZero < 0 ? 0 : p.intPlaces - firstZero;
  return p;
}

// Writes a section with the rounded value d (its sign already handled).
std::string ApplyPicture(const Picture& p, const Decimal& d, int sciExp, const TFormatSettings& fs) {
  std::string_view s = p.text;
  // Integer digits of the value, padded to the digits the picture requires.
  std::string intDigits;
  std::string fracDigits;
  if (p.scientific) {
    // The first intPlaces digits stand before the point, whatever the size of the value, and
    // sciExp makes up the difference: 1234.5 in "0.00E+00" is rounded to "123" and written as
    // 1,23E+03.
    intDigits = d.digits.substr(0, std::min<std::size_t>(d.digits.size(), p.intPlaces));
    while (static_cast<int>(intDigits.size()) < p.intPlaces && !d.digits.empty()) intDigits.push_back('0');
    if (d.digits.size() > static_cast<std::size_t>(p.intPlaces)) fracDigits = d.digits.substr(p.intPlaces);
  } else {
    for (int i = 0; i < d.exp; ++i) intDigits.push_back(DigitAt(d, i));
    for (int i = 0; i < p.fracPlaces; ++i) fracDigits.push_back(DigitAt(d, d.exp + i));
  }
  std::size_t lead = intDigits.find_first_not_of('0');
  // With intMin 0 the integer part of a value below one is empty, so 0.5 prints as ",5" under
  // "#.##" and as "0,5" under "0.##".
  intDigits = lead == std::string::npos ? std::string() : intDigits.substr(lead);
  while (static_cast<int>(intDigits.size()) < p.intMin) intDigits.insert(intDigits.begin(), '0');
  while (static_cast<int>(fracDigits.size()) > p.fracMin && fracDigits.back() == '0') fracDigits.pop_back();
  if (static_cast<int>(fracDigits.size()) > p.fracPlaces) fracDigits.resize(p.fracPlaces);

  std::string out;
  const int nInt = static_cast<int>(intDigits.size());
  int intSeen = 0, fracSeen = 0;
  bool afterPoint = false;
  char quote = 0;
  auto putIntDigit = [&](int place) {
    // place counts the integer placeholders from the right, 0 being the units.
    auto put = [&](int pos) {
      // Positions count from the units, the string from the left. A separator follows a digit when
      // a multiple of three digits is still to come.
      out.push_back(intDigits[nInt - 1 - pos]);
      if (p.thousands && pos > 0 && pos % 3 == 0 && fs.ThousandSeparator) out.push_back(fs.ThousandSeparator);
    };
    // The first placeholder also writes the digits that have no placeholder of their own: 1234567
    // under "#,##0" has 4 places, so the first one writes 1, 2 and 3 before its own digit 4.
    if (intSeen == 0)
      for (int pos = nInt - 1; pos > place; --pos) put(pos);
    // A placeholder to the left of the number's first digit writes nothing. Mandatory zeros are
    // already part of intDigits, so '0' and '#' are treated alike here.
    if (place >= 0 && place < nInt) put(place);
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
      else out.push_back(c);
      continue;
    }
    switch (c) {
      case '"':
      case '\'': quote = c; break;
      case '0':
      case '#':
        if (afterPoint) {
          if (fracSeen < static_cast<int>(fracDigits.size())) out.push_back(fracDigits[fracSeen]);
          ++fracSeen;
        } else {
          putIntDigit(p.intPlaces - 1 - intSeen);
          ++intSeen;
        }
        break;
      case '.':
        if (!afterPoint) {
          // A picture such as ".00" has no integer placeholder, so the whole integer part is
          // written before the point: 12.5 gives 12,50. Place -1 makes the helper run down to the
          // units.
          if (intSeen == 0 && p.intPlaces == 0 && nInt > 0) putIntDigit(-1);
          afterPoint = true;
          // The separator is left out when no fraction digit remains, so 5 under "0.##" prints as
          // "5".
          if (!fracDigits.empty()) out.push_back(fs.DecimalSeparator);
        }
        break;
      case ',':
        break;
      case 'E':
      case 'e':
        if (p.scientific && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
          std::string e = ExponentText(sciExp, p.expPlus, p.expDigits);
          // Keeps the case of the letter used in the picture.
          e[0] = c;
          out += e;
          i += 2;
          while (i < s.size() && s[i] == '0') ++i;
          // Steps back onto the last character of the exponent, because the loop adds one itself.
          --i;
        } else {
          out.push_back(c);
        }
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::string FormatFloat(std::string_view picture, double value) {
  return FormatFloat(picture, value, DefaultFormatSettings());
}

std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& fs) {
  Decimal d = DecimalOf(value);
  if (d.nan || d.inf) return SpecialText(d);
  if (picture.empty()) return FloatToText(d, FloatFormat::General, 15, 0, fs);
  std::vector<std::string_view> sections = SplitSections(picture);
  // Rounds a copy, since each section has its own places and the zero section starts again from
  // the unrounded value.
  auto rounded = [&](const Picture& p, int& sciExp) {
    Decimal r = d;
    sciExp = 0;
    if (p.scientific) {
      RoundDecimal(r, std::max(1, p.intPlaces + p.fracPlaces), 9999);
      // The digits are read as a number with intPlaces integer digits, so the exponent is the
      // decimal exponent less those places: 1234.5 has exp 4, and one place gives 3.
      if (!r.digits.empty()) sciExp = r.exp - p.intPlaces;
    } else {
      RoundDecimal(r, 15, p.fracPlaces);
    }
    return r;
  };
  std::string_view section = sections[0];
  if (d.neg && sections.size() >= 2 && !sections[1].empty()) section = sections[1];
  Picture p = Analyse(section);
  int sciExp = 0;
  Decimal r = rounded(p, sciExp);
  // Zero is judged after rounding, so 0.001 under "0.00;-0.00;none" takes the third section.
  if (r.digits.empty() && sections.size() >= 3 && !sections[2].empty()) {
    p = Analyse(sections[2]);
    r = rounded(p, sciExp);
  }
  std::string body = ApplyPicture(p, r, sciExp, fs);
  // A minus is added only for the first section, because the negative section supplies its own
  // sign or brackets. Comparing the data pointers tells which section was used.
  bool minus = r.neg && section.data() == sections[0].data() && !r.digits.empty();
  return minus ? "-" + body : body;
}

std::string IntToStr(std::int64_t v) { return std::to_string(v); }

std::string FloatToStr(double v) { return FloatToStr(v, DefaultFormatSettings()); }

std::string FloatToStr(double v, const TFormatSettings& fs) {
  // Fifteen digits hide the noise of binary fractions: the double sum of 0.1 and 0.2 is written as
  // 0,3.
  return FloatToText(DecimalOf(v), FloatFormat::General, 15, 0, fs);
}

// --- Text to numbers ------------------------------------------------------

namespace {

// The runtime's integer reader: leading blanks, a sign, decimal digits or a
// hexadecimal number after "$" or "0x"; nothing may follow. Hexadecimal
// numbers may use the full unsigned range of the type.
bool ParseInteger(std::string_view s, std::int64_t lo, std::int64_t hi, std::uint64_t hexMax, std::int64_t& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects empty text, blanks alone, and a sign or hexadecimal prefix without digits.
  if (i >= s.size()) return false;
  std::uint64_t v = 0;
  // A negative decimal may reach one further than hi, which admits -2147483648 for an int.
  const std::uint64_t limit = hex ? hexMax : static_cast<std::uint64_t>(hi) + (neg ? 1 : 0);
  for (; i < s.size(); ++i) {
    int dgt;
    char c = s[i];
    if (c >= '0' && c <= '9') dgt = c - '0';
    else if (hex && c >= 'a' && c <= 'f') dgt = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') dgt = c - 'A' + 10;
    else return false;
    unsigned base = hex ? 16 : 10;
    // Tests before multiplying, so v cannot overflow: with limit 2147483647 and v at 214748364, a
    // next digit of 7 passes and 8 fails.
    if (v > (limit - dgt) / base) return false;
    v = v * base + dgt;
  }
  std::int64_t r;
  if (hex) {
    // Wraps into the signed type as the runtime does ($FFFFFFFF is -1).
    if (hexMax == 0xFFFFFFFFull) r = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    else r = static_cast<std::int64_t>(v);
    if (neg) r = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(r));
  } else {
    r = neg ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  }
  if (!hex && (r < lo || r > hi)) return false;
  // Written only on success, so a failed parse leaves the caller's variable as it was.
  out = r;
  return true;
}

[[noreturn]] void RaiseNotInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

}  // namespace

bool TryStrToInt(std::string_view s, int& out) {
  std::int64_t v;
  // The hexadecimal limit is the full 32-bit range, so "$FFFFFFFF" is accepted as -1 while the
  // decimal 4294967295 is refused.
  if (!ParseInteger(s, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0xFFFFFFFFull, v))
    return false;
  out = static_cast<int>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, std::int64_t& out) {
  return ParseInteger(s, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                      std::numeric_limits<std::uint64_t>::max(), out);
}

int StrToInt(std::string_view s) {
  int v;
  if (!TryStrToInt(s, v)) RaiseNotInteger(s);
  return v;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) RaiseNotInteger(s);
  return v;
}

int StrToIntDef(std::string_view s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs) {
  // Blanks around, a sign, digits with the settings' decimal separator, an
  // optional exponent; no thousands separators.
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  std::string plain;
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    // A plus is dropped rather than copied, because std::from_chars does not accept a leading one.
    if (s[i] == '-') plain.push_back('-');
    ++i;
  }
  int digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') { plain.push_back(s[i++]); ++digits; }
  if (i < n && s[i] == fs.DecimalSeparator) {
    // std::from_chars expects a point in any locale, so the settings' separator is replaced by it.
    plain.push_back('.');
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') { plain.push_back(s[i++]); ++digits; }
  }
  // One digit on either side of the separator is enough: with a comma separator "5," and ",5"
  // pass, while "," alone fails.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    plain.push_back('e');
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) plain.push_back(s[i++]);
    int expDigits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') { plain.push_back(s[i++]); ++expDigits; }
    if (expDigits == 0) return false;
  }
  // Anything left over fails the conversion, including a thousands separator inside the number.
  if (i != n) return false;
  double v = 0;
  auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
  // A value outside the range of double, such as 1e400, is reported through ec and refused.
  if (res.ec != std::errc() || res.ptr != plain.data() + plain.size()) return false;
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : def;
}

}  // namespace koru
