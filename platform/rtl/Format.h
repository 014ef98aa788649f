// Delphi-compatible formatting and conversion routines driven by a
// TFormatSettings record (never by the C locale): Format, FormatFloat,
// FormatDateTime, and the text-to-number and text-to-date conversions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/DateTime.h"

namespace koru {

struct TFormatSettings {
  std::string CurrencyString;
  unsigned char CurrencyFormat = 3;
  unsigned char NegCurrFormat = 8;
  char ThousandSeparator = '\xA0';
  char DecimalSeparator = ',';
  unsigned char CurrencyDecimals = 2;
  char DateSeparator = '.';
  char TimeSeparator = ':';
  char ListSeparator = ';';
  std::string ShortDateFormat = "dd.MM.yyyy";
  std::string LongDateFormat;
  std::string TimeAMString;
  std::string TimePMString;
  std::string ShortTimeFormat = "h:mm";
  std::string LongTimeFormat = "h:mm:ss";
  std::string ShortMonthNames[12];
  std::string LongMonthNames[12];
  std::string ShortDayNames[7];
  std::string LongDayNames[7];
  int TwoDigitYearCenturyWindow = 50;
};

// The process defaults: the Russian locale's settings (Windows-1251 texts).
const TFormatSettings& DefaultFormatSettings();
// Frees the defaults. Only a loaded library calls it, as the last step of its
// unload, when nothing of it runs any more; a later use makes them anew.
void ReleaseDefaultFormatSettings();

// One argument of Format, as Delphi's "array of const" carries it.
class TVarRec {
 public:
  enum class Kind { Integer, Int64, Boolean, Char, Extended, Currency, String, Pointer };
  TVarRec(int v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(unsigned v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(long v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(long long v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(unsigned long v) : kind_(Kind::Int64), i_(static_cast<std::int64_t>(v)) {}
  TVarRec(unsigned long long v) : kind_(Kind::Int64), i_(static_cast<std::int64_t>(v)) {}
  TVarRec(bool v) : kind_(Kind::Boolean), i_(v) {}
  TVarRec(char v) : kind_(Kind::Char), i_(static_cast<unsigned char>(v)) {}
  TVarRec(double v) : kind_(Kind::Extended), d_(v) {}
  TVarRec(const std::string& v) : kind_(Kind::String), s_(&v) {}
  TVarRec(const char* v) : kind_(Kind::String), owned_(v ? v : ""), s_(&owned_) {}
  TVarRec(std::string_view v) : kind_(Kind::String), owned_(v), s_(&owned_) {}
  TVarRec(const void* p) : kind_(Kind::Pointer), i_(reinterpret_cast<std::intptr_t>(p)) {}
  // A currency value: the amount times 10,000.
  static TVarRec Currency(std::int64_t scaled) {
    TVarRec r(0);
    r.kind_ = Kind::Currency;
    r.i_ = scaled;
    return r;
  }
  TVarRec(const TVarRec& o) : kind_(o.kind_), i_(o.i_), d_(o.d_), owned_(o.owned_), s_(o.s_ == &o.owned_ ? &owned_ : o.s_) {}
  TVarRec& operator=(const TVarRec&) = delete;

  Kind kind() const { return kind_; }
  std::int64_t AsInt() const { return i_; }
  double AsDouble() const { return d_; }
  const std::string& AsString() const { return *s_; }

 private:
  Kind kind_;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string owned_;
  const std::string* s_ = nullptr;
};

// Format("%d %s %.2f %n %e %g %m %x %u %p", ...) with index ("%0:s"), width
// ("%8d", "%-8s", "%*d") and precision; raises EConvertError "Format '%s'
// invalid or incompatible with argument" for an argument of the wrong kind
// (%d/%u/%x take integers only, %e/%f/%g/%n/%m floats or currency only, %s
// text or a char) and "No argument for format '%s'" for a missing one.
std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args);
std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args, const TFormatSettings& fs);

// FormatFloat pictures: "0", "#", ".", ",", "E+", "E-", quoted text, sections ";".
std::string FormatFloat(std::string_view picture, double value);
std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& fs);
// FormatDateTime tokens (d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh
// n nn s ss z zzz t tt am/pm "text" / :), Russian month names by default.
std::string FormatDateTime(std::string_view picture, TDateTime dt);
std::string FormatDateTime(std::string_view picture, TDateTime dt, const TFormatSettings& fs);

std::string IntToStr(std::int64_t v);
std::string FloatToStr(double v);
std::string FloatToStr(double v, const TFormatSettings& fs);
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());

// Text to number and date: the Str* forms raise EConvertError with the
// runtime's messages ("'%s' is not a valid integer value", ...); the Try*
// forms return false.
bool TryStrToInt(std::string_view s, int& out);
bool TryStrToInt64(std::string_view s, std::int64_t& out);
int StrToInt(std::string_view s);
std::int64_t StrToInt64(std::string_view s);
int StrToIntDef(std::string_view s, int def);
bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());

}  // namespace koru
