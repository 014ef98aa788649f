// The query dataset: parameter parsing and binding, the buffered cursor and
// the typed field reads with their conversion and null rules.
#include "platform/db/IBDataSet.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "platform/db/FbApi.h"
#include "platform/db/StatementClock.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

using namespace Firebird;
using db_detail::FieldDesc;
using db_detail::RaiseStatus;
using db_detail::Status;

// ---- text format of field values ----

namespace {
// A function-local static is built on first use, so field text can be formatted even while other
// translation units are still running their static initialisers.
TFieldTextFormat& MutableFormat() {
  static TFieldTextFormat f;
  return f;
}
std::mutex& FormatMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

const TFieldTextFormat& FieldTextFormat() { return MutableFormat(); }
void SetFieldTextFormat(const TFieldTextFormat& f) {
  std::lock_guard<std::mutex> lock(FormatMutex());
  MutableFormat() = f;
}

namespace {

// Bytes from 0xC0 up are the Cyrillic letters of code page 1251; Ё and ё lie apart from them at
// 0xA8 and 0xB8. A digit may also begin a name, so :1 is read as a parameter.
bool IsNameChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

// Turns a day count from 1970-01-01 into a calendar date. Years are counted from 1 March, which
// puts the leap day last and lets one formula give the month lengths. For z = 0 the shifted count
// is 719468: era 4, year of era 369, day of year 306, hence month index 10 and 1 January; the last
// line then moves the year from 1969 to 1970.
void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  // Division truncates toward zero, so negative counts are shifted first to get the floor; 146097
  // is the number of days in 400 Gregorian years.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long yy = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// The inverse of CivilFromDays, with the same March-based year: January and February count as
// months 10 and 11 of the year before.
long long DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Splits a date-time into its calendar date and time of day (ms exact).
void SplitDateTime(double dt, int& y, int& mo, int& d, int& h, int& mi, int& s, int& ms) {
  // The time of day is the distance from the whole part, also for negative values: -1.25 is day -1
  // (1899-12-29) at 06:00, not 18:00 of the day before.
  double days = std::trunc(dt);
  long long total = std::llround(std::fabs(dt - days) * 86400000.0);
  if (total >= 86400000) {
    total -= 86400000;
    days += dt >= 0 ? 1 : -1;
  }
  // 25569 is the TDateTime number of 1970-01-01, the day CivilFromDays counts from.
  CivilFromDays(static_cast<long long>(days) - 25569, y, mo, d);
  h = static_cast<int>(total / 3600000);
  mi = static_cast<int>(total / 60000 % 60);
  s = static_cast<int>(total / 1000 % 60);
  ms = static_cast<int>(total % 1000);
}

std::string DateText(double dt) {
  int y, mo, d, h, mi, s, ms;
  SplitDateTime(dt, y, mo, d, h, mi, s, ms);
  char sep = FieldTextFormat().DateSeparator;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", d, sep, mo, sep, y);
  return buf;
}

std::string TimeText(double dt) {
  int y, mo, d, h, mi, s, ms;
  SplitDateTime(dt, y, mo, d, h, mi, s, ms);
  char sep = FieldTextFormat().TimeSeparator;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d%c%02d%c%02d", h, sep, mi, sep, s);
  return buf;
}

std::string DateTimeText(double dt) {
  std::string r = DateText(dt);
  // A value without a time part prints as the bare date, so midnight is not shown as 0:00:00.
  if (dt != std::trunc(dt)) r += " " + TimeText(dt);
  return r;
}

// FloatToStr: 15 significant digits, fixed notation for 1e-5 <= |v| < 1e15.
std::string FloatText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  double a = std::fabs(v);
  // Zero is tested apart because it lies below the 1e-5 bound yet must print as 0, not in exponent
  // form.
  if (v == 0 || (a >= 1e-5 && a < 1e15)) {
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    if (s.find('e') != std::string::npos) {  // %g chose the exponent for 1e-5
      // For 0.00001234, %.15g gives 1.234e-05. The fixed form is 0.00001234000000000000, which is
      // cut 15 places after its first nonzero digit and then loses its trailing zeros, leaving
      // 0.00001234.
      std::snprintf(buf, sizeof buf, "%.20f", v);
      s = buf;
      // keep 15 significant digits
      std::size_t firstDigit = s.find_first_of("123456789");
      std::size_t keep = firstDigit + 15;
      if (keep < s.size()) s.resize(keep);
      while (!s.empty() && s.back() == '0') s.pop_back();
      if (!s.empty() && s.back() == '.') s.pop_back();
    }
    for (char& c : s)
      if (c == '.') c = FieldTextFormat().DecimalSeparator;
    return s;
  }
  // Very large and very small values get a mantissa of up to 15 digits and an exponent without
  // plus sign or leading zero: 1.5e20 becomes 1.5E20 and 1e-7 becomes 1E-7, with the configured
  // decimal separator in the mantissa.
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string s = buf;  // d.dddddddddddddde+XX
  std::size_t e = s.find('e');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  while (mant.back() == '0') mant.pop_back();
  if (mant.back() == '.') mant.pop_back();
  for (char& c : mant)
    if (c == '.') c = FieldTextFormat().DecimalSeparator;
  return mant + "E" + (exp < 0 ? "-" : "") + std::to_string(std::abs(exp));
}

// Formats an amount held in ten-thousandths and drops trailing zeros of the fraction: 12345 gives
// 1.2345, -15000 gives -1.5 and 20000 gives 2.
std::string CurrencyText(std::int64_t c) {
  bool neg = c < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest 64-bit value,
  // whose signed negation would overflow.
  unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(c) : static_cast<unsigned long long>(c);
  std::string r = std::to_string(u / 10000);
  unsigned frac = static_cast<unsigned>(u % 10000);
  if (frac) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04u", frac);
    std::string f = buf;
    while (f.back() == '0') f.pop_back();
    r += FieldTextFormat().DecimalSeparator;
    r += f;
  }
  return neg ? "-" + r : r;
}

// Strips spaces and control characters from both ends. The bytes are compared as unsigned,
// otherwise Cyrillic letters would be negative where char is signed and would be stripped too.
std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::int64_t TextToInt64(const std::string& s) {
  std::string t = Trimmed(s);
  // strtoll reports overflow only through errno and does not reset it on success, so it has to be
  // cleared beforehand.
  errno = 0;
  char* end = nullptr;
  long long v = t.empty() ? 0 : std::strtoll(t.c_str(), &end, 10);
  // Empty text, trailing characters and values beyond 64 bits are refused; the empty case is
  // tested first because end is still null then.
  if (t.empty() || *end || errno == ERANGE)
    throw EConvertError("'" + s + "' is not a valid integer value");
  return v;
}

// Accepts a comma or a point as decimal separator, whatever the display format says.
double TextToFloat(const std::string& s) {
  std::string t = Trimmed(s);
  for (char& c : t)
    if (c == ',') c = '.';
  char* end = nullptr;
  double v = t.empty() ? 0 : std::strtod(t.c_str(), &end);
  // strtod would also take hexadecimal numbers, nan and inf; their letters x, n and i are what
  // rules them out, while an exponent such as 1e5 stays allowed.
  if (t.empty() || *end || t.find_first_of("xXnNiI") != std::string::npos)
    throw EConvertError("'" + s + "' is not a valid floating point value");
  return v;
}

// Rounds value / 10^digits half to even.
std::int64_t DivRoundEven(std::int64_t value, std::int64_t div) {
  // The quotient is truncated toward zero and then moved one step away from zero when needed: 25 /
  // 10 has remainder 5, a tie with even quotient 2, and stays 2; 35 / 10 becomes 4 and -35 / 10
  // becomes -4.
  std::int64_t q = value / div, r = value % div;
  std::int64_t twice = 2 * (r < 0 ? -r : r);
  if (twice > div || (twice == div && (q % 2 != 0))) q += value < 0 ? -1 : 1;
  return q;
}

std::int64_t Pow10(int n) {
  std::int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Parses decimal text straight into ten-thousandths without passing through double, so that
// amounts keep their exact decimal digits. Either separator is accepted; exponents and grouping
// characters are not.
std::int64_t TextToCurrency(const std::string& s) {
  std::string t = Trimmed(s);
  bool neg = false;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  std::int64_t whole = 0, frac = 0;
  int fracDigits = 0;
  bool any = false, bad = false;
  for (; i < t.size() && t[i] != '.' && t[i] != ','; ++i) {
    // The bound is tested before the next digit is taken in, so whole is at most 922337203685469,
    // and that times 10000 plus a fraction still fits 64 bits.
    if (t[i] < '0' || t[i] > '9' || whole > 92233720368546LL) { bad = true; break; }
    whole = whole * 10 + (t[i] - '0');
    any = true;
  }
  if (!bad && i < t.size()) {
    for (++i; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') { bad = true; break; }
      any = true;
      if (fracDigits < 5) {
        frac = frac * 10 + (t[i] - '0');
        ++fracDigits;
      }
    }
  }
  // At least one digit is required, before or after the separator: .5 and 5. are accepted, a lone
  // sign or separator is not.
  if (bad || !any) throw EConvertError("'" + s + "' is not a valid floating point value");
  std::int64_t scaled = whole * 10000;
  // Up to four fraction digits are padded: 12.5 gives 120000 + 5 * 1000 = 125000. A fifth one is
  // rounded away: 12.34567 gives 120000 + 3457 = 123457.
  if (fracDigits <= 4)
    scaled += frac * Pow10(4 - fracDigits);
  else
    scaled += DivRoundEven(frac, 10);
  return neg ? -scaled : scaled;
}

// Reads up to maxDigits digits from position i and leaves i behind them; false when there was
// none. Digits beyond the limit stay unread, so the caller's next separator or end test rejects a
// number that is too long.
bool ParseDigits(const std::string& t, std::size_t& i, int maxDigits, int& out) {
  int n = 0;
  out = 0;
  while (i < t.size() && n < maxDigits && t[i] >= '0' && t[i] <= '9') {
    out = out * 10 + (t[i++] - '0');
    ++n;
  }
  return n > 0;
}

// Reads a date with an optional time of day. The time needs at least hours and minutes; seconds
// and a decimal fraction may follow.
double TextToDateTime(const std::string& s) {
  std::string t = Trimmed(s);
  auto fail = [&]() -> double { throw EConvertError("'" + s + "' is not a valid date and time"); };
  std::size_t i = 0;
  int a = 0, b = 0, c = 0, y, mo, d;
  if (!ParseDigits(t, i, 4, a) || i >= t.size()) return fail();
  // The first separator decides the field order and must be repeated between the second and third
  // number: 2024-12-31 is year first, 31.12.2024 is day first.
  char sep = t[i++];
  if (!ParseDigits(t, i, 2, b) || i >= t.size() || t[i++] != sep || !ParseDigits(t, i, 4, c)) return fail();
  if (sep == '-' || sep == '/') { y = a; mo = b; d = c; }
  else { d = a; mo = b; y = c; }
  if (mo < 1 || mo > 12 || d < 1 || d > 31) return fail();
  double days = static_cast<double>(DaysFromCivil(y, mo, d) + 25569);
  int h = 0, mi = 0, se = 0, ms = 0;
  if (i < t.size()) {
    if (t[i] != ' ' && t[i] != 'T') return fail();
    ++i;
    if (!ParseDigits(t, i, 2, h) || i >= t.size() || t[i++] != ':' || !ParseDigits(t, i, 2, mi)) return fail();
    if (i < t.size() && t[i] == ':') {
      ++i;
      if (!ParseDigits(t, i, 2, se)) return fail();
      if (i < t.size() && t[i] == '.') {
        ++i;
        int digits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
          // Digits past the third are skipped and missing ones are made up with zeros below, so .5
          // is 500 ms and .1239 is 123 ms.
          if (digits < 3) ms = ms * 10 + (t[i] - '0');
          ++digits;
          ++i;
        }
        for (; digits < 3; ++digits) ms *= 10;
      }
    }
    if (i != t.size() || h > 23 || mi > 59 || se > 59) return fail();
  }
  double frac = (h * 3600000.0 + mi * 60000.0 + se * 1000.0 + ms) / 86400000.0;
  // Below day zero the fraction is subtracted, which matches SplitDateTime: day -1 at 06:00 is
  // -1.25.
  return days >= 0 ? days + frac : days - frac;
}

}  // namespace

// ---- :NAME parameters ----

std::string ParseSqlParams(const std::string& sql, std::vector<std::string>& names) {
  // names receives one entry for each placeholder in text order, repeats included, so names[i]
  // belongs to the i-th question mark. The text "A = :x or B = :X" becomes "A = ? or B = ?" with
  // names X and X.
  names.clear();
  std::string out;
  out.reserve(sql.size());
  std::size_t i = 0, n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (c == '\'' || c == '"') {  // literal or quoted identifier, doubled quote escapes
      std::size_t j = i + 1;
      for (;;) {
        // An unclosed literal runs to the end of the text and is copied as it stands; reporting it
        // is left to the server.
        if (j >= n) break;
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
          break;
        }
        ++j;
      }
      std::size_t end = j < n ? j + 1 : n;
      out.append(sql, i, end - i);
      i = end;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      // Comments are copied whole, so a colon or a quote inside one neither makes a parameter nor
      // opens a literal. The line break is left for the next round of the loop.
      std::size_t j = sql.find('\n', i);
      if (j == std::string::npos) j = n;
      out.append(sql, i, j - i);
      i = j;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      std::size_t j = sql.find("*/", i + 2);
      j = j == std::string::npos ? n : j + 2;
      out.append(sql, i, j - i);
      i = j;
    } else if (c == ':' && i + 1 < n && IsNameChar(static_cast<unsigned char>(sql[i + 1]))) {
      std::size_t j = i + 1;
      while (j < n && IsNameChar(static_cast<unsigned char>(sql[j]))) ++j;
      // Names are stored in upper case, the form FindParam compares with, which makes parameter
      // names case-insensitive.
      names.push_back(AnsiUpperCase(std::string_view(sql).substr(i + 1, j - i - 1)));
      out += '?';
      i = j;
    } else {
      // A colon with no name character behind it lands here too and stays in the text.
      out += c;
      ++i;
    }
  }
  return out;
}

// ---- TField ----

const FieldDesc& TField::Desc() const { return dataset_->impl_->fields[static_cast<std::size_t>(index_)]; }
// Null while the dataset stands on no row; IsNull turns that into a null field.
const unsigned char* TField::Row() const { return dataset_->impl_->current; }

const std::string& TField::FieldName() const { return Desc().name; }
TFieldType TField::DataType() const { return Desc().type; }
int TField::Size() const {
  const FieldDesc& d = Desc();
  // A length in bytes as the server described it, not in characters; other types report 0.
  return (d.type == TFieldType::ftString) ? static_cast<int>(d.length) : 0;
}
// Firebird gives decimal places as a negative scale: NUMERIC(9,2) has -2 and reports 2 here.
int TField::Scale() const { return -Desc().scale; }

// Throws on every call, which is why the default branches of the readers can end with it and
// return nothing.
void TField::AccessError(const char* typeName) const {
  throw EDatabaseError("Cannot access field '" + FieldName() + "' as type " + typeName);
}

// The readers below call this first, so they share its rules: a closed dataset raises, and a null
// field or a missing row reads as the type's empty value (zero, false, empty text).
bool TField::IsNull() const {
  if (!dataset_->active_) dataset_->RaiseClosed();
  const unsigned char* row = Row();
  if (!row) return true;
  ISC_SHORT flag;
  // The indicator sits at its own offset in the row message. It is copied out with memcpy because
  // the row is a plain byte buffer.
  std::memcpy(&flag, row + nullOffset_, sizeof flag);
  return flag != 0;
}

namespace {

// Returns the unscaled integer as stored, with the width taken from the SQL type; the caller
// applies the scale. A type other than SQL_SHORT and SQL_LONG is read as 64 bits, so callers must
// have checked the field type first.
std::int64_t RawInt(const FieldDesc& d, const unsigned char* p) {
  switch (d.sqlType) {
    case SQL_SHORT: { ISC_SHORT v; std::memcpy(&v, p, sizeof v); return v; }
    case SQL_LONG: { ISC_LONG v; std::memcpy(&v, p, sizeof v); return v; }
    default: { ISC_INT64 v; std::memcpy(&v, p, sizeof v); return v; }
  }
}

double RawFloat(const FieldDesc& d, const unsigned char* p) {
  if (d.sqlType == SQL_FLOAT) { float v; std::memcpy(&v, p, sizeof v); return v; }
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

double RawDateTime(const FieldDesc& d, const unsigned char* p) {
  if (d.sqlType == SQL_TYPE_DATE) {
    ISC_DATE v;
    std::memcpy(&v, p, sizeof v);
    // Firebird's day 40587 is 1970-01-01, and 40587 - 15018 = 25569 is the same day as a
    // TDateTime.
    return static_cast<double>(v - db_detail::kFbDateToDelphi);
  }
  if (d.sqlType == SQL_TYPE_TIME) {
    ISC_TIME v;
    std::memcpy(&v, p, sizeof v);
    // A bare time is joined to the day that TDateTime numbers 0, so the result is the fraction of
    // a day alone.
    return db_detail::FbTimestampToDateTime(db_detail::kFbDateToDelphi, v);
  }
  ISC_TIMESTAMP v;
  std::memcpy(&v, p, sizeof v);
  return db_detail::FbTimestampToDateTime(v.timestamp_date, v.timestamp_time);
}

// Brings a scaled integer to four decimal places: 1234 with scale -2 (12.34) becomes 123400, and
// 1234567 with scale -6 (1.234567) is divided by 100 and rounded to 12346.
std::int64_t ScaledToCurrency(std::int64_t v, int scale) {
  int places = -scale;
  if (places == 4) return v;
  if (places < 4) return v * Pow10(4 - places);
  return DivRoundEven(v, Pow10(places - 4));
}

}  // namespace

std::string TField::AsString() const {
  if (IsNull()) return {};
  const FieldDesc& d = Desc();
  const unsigned char* p = Row() + d.offset;
  switch (d.type) {
    case TFieldType::ftString:
      // A VARCHAR carries a two-byte length before its bytes; a CHAR has none and fills its
      // declared length, so its padding spaces are returned too.
      if (d.sqlType == SQL_VARYING) {
        ISC_USHORT len;
        std::memcpy(&len, p, sizeof len);
        return std::string(reinterpret_cast<const char*>(p) + 2, len);
      }
      return std::string(reinterpret_cast<const char*>(p), d.length);
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      return std::to_string(RawInt(d, p));
    case TFieldType::ftFloat:
      return FloatText(RawFloat(d, p));
    case TFieldType::ftBCD:
      return CurrencyText(ScaledToCurrency(RawInt(d, p), d.scale));
    case TFieldType::ftDate:
      return DateText(RawDateTime(d, p));
    case TFieldType::ftTime:
      return TimeText(RawDateTime(d, p));
    case TFieldType::ftDateTime:
      return DateTimeText(RawDateTime(d, p));
    case TFieldType::ftBoolean:
      return *p ? FieldTextFormat().TrueText : FieldTextFormat().FalseText;
    case TFieldType::ftMemo:
    case TFieldType::ftBlob: {
      const db_detail::StatementImpl& s = *dataset_->impl_;
      TIBTransaction* tr = dataset_->EffectiveTransaction();
      // The row holds just the blob's id. The contents are fetched now, through the transaction,
      // so reading a blob field costs server calls and needs that transaction to be still running.
      if (!tr || !tr->InTransaction()) dataset_->RaiseClosed();
      Status st;
      std::string out;
      IBlob* blob = nullptr;
      try {
        ISC_QUAD id;
        std::memcpy(&id, p, sizeof id);
        blob = s.att->openBlob(&st, tr->Impl()->tra, &id, 0, nullptr);
        char buf[16384];
        for (;;) {
          unsigned got = 0;
          int r = blob->getSegment(&st, sizeof buf, buf, &got);
          // A segment longer than the buffer arrives in parts over several calls. The parts are
          // appended alike, and just the no-data result ends the loop.
          if (r == IStatus::RESULT_NO_DATA) break;
          out.append(buf, got);
        }
        blob->close(&st);
        // A successful close also gives up the interface. Clearing the pointer keeps the handler
        // below from releasing it twice, while a failed close leaves it set to be released there.
        blob = nullptr;
      } catch (const FbException& e) {
        if (blob) blob->release();
        RaiseStatus(e.getStatus(), dataset_->Context("Read blob field '" + d.name + "'"));
      }
      return out;
    }
    default:
      AccessError("String");
  }
}

std::int64_t TField::AsLargeInt() const {
  if (IsNull()) return 0;
  const FieldDesc& d = Desc();
  const unsigned char* p = Row() + d.offset;
  switch (d.type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      return RawInt(d, p);
    case TFieldType::ftBCD:
      // Rounds to a whole number, ties to even: 2.5 is 25000 in ten-thousandths and gives 2, 3.5
      // gives 4.
      return DivRoundEven(ScaledToCurrency(RawInt(d, p), d.scale), 10000);
    case TFieldType::ftFloat: {
      double v = std::rint(RawFloat(d, p));
      // The test is written as a negation so that NaN fails it as well. The bound lies a little
      // under 2^63, beyond which the cast would be undefined.
      if (!(v >= -9.2e18 && v <= 9.2e18)) throw EConvertError("Field '" + d.name + "': value out of range");
      return static_cast<std::int64_t>(v);
    }
    case TFieldType::ftBoolean:
      return *p ? 1 : 0;
    case TFieldType::ftString:
    case TFieldType::ftMemo:
      // Text and memo fields are read by AsString first, so a memo goes through the blob path;
      // text that is not a whole number raises.
      return TextToInt64(AsString());
    default:
      AccessError("Integer");
  }
}

// Narrows AsLargeInt and raises when the value does not fit, instead of cutting it off.
int TField::AsInteger() const {
  std::int64_t v = AsLargeInt();
  if (v < INT32_MIN || v > INT32_MAX)
    throw EConvertError("Field '" + FieldName() + "': value " + std::to_string(v) +
                        " is out of the integer range");
  return static_cast<int>(v);
}

double TField::AsFloat() const {
  if (IsNull()) return 0.0;
  const FieldDesc& d = Desc();
  const unsigned char* p = Row() + d.offset;
  switch (d.type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      return static_cast<double>(RawInt(d, p));
    case TFieldType::ftBCD:
      // Divides the raw integer by its own power of ten rather than going through currency, so
      // places beyond the fourth are kept: 1234567 with scale -6 gives 1.234567.
      return static_cast<double>(RawInt(d, p)) / static_cast<double>(Pow10(-d.scale));
    case TFieldType::ftFloat:
      return RawFloat(d, p);
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return RawDateTime(d, p);
    case TFieldType::ftString:
    case TFieldType::ftMemo:
      return TextToFloat(AsString());
    default:
      AccessError("Float");
  }
}

std::int64_t TField::AsCurrency() const {
  if (IsNull()) return 0;
  const FieldDesc& d = Desc();
  const unsigned char* p = Row() + d.offset;
  switch (d.type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      // Whole numbers are brought to ten-thousandths, so 5 is returned as 50000.
      return RawInt(d, p) * 10000;
    case TFieldType::ftBCD:
      return ScaledToCurrency(RawInt(d, p), d.scale);
    case TFieldType::ftFloat: {
      // rint rounds as nearbyint does (halves to even in the one rounding
      // mode the program uses) without saving the floating-point state for
      // every value of every row.
      double v = std::rint(RawFloat(d, p) * 10000.0);
      if (!(v >= -9.2e18 && v <= 9.2e18)) throw EConvertError("Field '" + d.name + "': value out of range");
      return static_cast<std::int64_t>(v);
    }
    case TFieldType::ftString:
    case TFieldType::ftMemo:
      return TextToCurrency(AsString());
    default:
      AccessError("Currency");
  }
}

double TField::AsDateTime() const {
  if (IsNull()) return 0.0;
  const FieldDesc& d = Desc();
  const unsigned char* p = Row() + d.offset;
  switch (d.type) {
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return RawDateTime(d, p);
    case TFieldType::ftString:
    case TFieldType::ftMemo:
      return TextToDateTime(AsString());
    default:
      AccessError("DateTime");
  }
}

bool TField::AsBoolean() const {
  if (IsNull()) return false;
  const FieldDesc& d = Desc();
  const unsigned char* p = Row() + d.offset;
  switch (d.type) {
    case TFieldType::ftBoolean:
      return *p != 0;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      return RawInt(d, p) != 0;
    case TFieldType::ftString:
    case TFieldType::ftMemo: {
      std::string s = AsString();
      // The first letter decides: T or Y in either case means true. Other text, including "1" and
      // the empty string, is false.
      return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
    }
    default:
      AccessError("Boolean");
  }
}

// Maps a field to the matching parameter value, so that it can be bound to another statement with
// its type intact. Null becomes the empty TDbValue; text, memo and blob fields become strings.
TDbValue TField::AsValue() const {
  if (IsNull()) return TDbValue();
  switch (Desc().type) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
      return TDbValue(static_cast<long long>(AsLargeInt()));
    case TFieldType::ftFloat:
      return TDbValue(AsFloat());
    case TFieldType::ftBCD:
      return TDbValue(TCurrency{AsCurrency()});
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return TDbValue::DateTime(AsDateTime());
    case TFieldType::ftBoolean:
      return TDbValue(AsBoolean());
    default:
      return TDbValue(AsString());
  }
}

// Picks the text by the type held in the variant. Numbers and dates look as they do in fields,
// while booleans are fixed words independent of the field text format.
std::string TDbValue::DebugText() const {
  struct V {
    std::string operator()(std::monostate) const { return "null"; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return FloatText(v); }
    std::string operator()(TCurrency v) const { return CurrencyText(v.Scaled); }
    std::string operator()(const std::string& v) const { return "'" + v + "'"; }
    std::string operator()(TDbDateTime v) const { return DateTimeText(v.Value); }
    std::string operator()(bool v) const { return v ? "True" : "False"; }
  };
  return std::visit(V{}, v_);
}

// ---- TIBDataSet ----

TIBDataSet::TIBDataSet(TComponent* owner)
    : TComponent(owner), impl_(std::make_unique<db_detail::StatementImpl>()) {}

TIBDataSet::~TIBDataSet() {
  try {
    // This comes before the detaching below because releasing the statement still uses the
    // database and its shelf. Errors are swallowed, as a destructor must not throw.
    Unprepare();
  } catch (...) {
  }
  if (attachedTo_) attachedTo_->DetachDataSet(this);
  if (database_) database_->DetachDataSet(this);
}

void TIBDataSet::SetDatabase(TIBDatabase* db) {
  if (db == database_) return;
  // Done while database_ still names the old connection, so that the statement goes back to the
  // shelf it belongs to.
  Unprepare();
  if (database_) database_->DetachDataSet(this);
  database_ = db;
  if (database_) database_->AttachDataSet(this);
}

void TIBDataSet::SetTransaction(TIBTransaction* tr) {
  // transaction_ is the one assigned, attachedTo_ the one that currently lists this dataset. They
  // differ after Prepare has attached to the database's default transaction, so both have to match
  // before the call can be skipped.
  if (tr == transaction_ && tr == attachedTo_) return;
  // Closing is enough: a cursor belongs to its transaction, a prepared statement does not and can
  // be run again under the new one.
  Close();
  if (attachedTo_) attachedTo_->DetachDataSet(this);
  attachedTo_ = nullptr;
  transaction_ = tr;
  if (transaction_) {
    transaction_->AttachDataSet(this);
    attachedTo_ = transaction_;
  }
}

// The dataset's own transaction wins over the database's default one; null when there is neither.
TIBTransaction* TIBDataSet::EffectiveTransaction() const {
  if (transaction_) return transaction_;
  return database_ ? database_->DefaultTransaction() : nullptr;
}

std::string TIBDataSet::Context(const char* op) const { return Context(std::string(op)); }

std::string TIBDataSet::Context(const std::string& op) const {
  // Long statements are cut to 300 bytes to keep the error message readable.
  std::string text = sql_.size() > 300 ? sql_.substr(0, 300) + "..." : sql_;
  std::string r = op;
  if (!Name().empty()) r += " of " + Name();
  if (database_) r += " on \"" + database_->DatabaseName + "\"";
  if (!text.empty()) r += ": " + text;
  return r;
}

void TIBDataSet::SetSQL(const std::string& sql) {
  // Must run before the text changes, because ReleaseStatement files the old statement on the
  // shelf under parsedSql_ and positions_.
  Unprepare();
  sql_ = sql;
  std::vector<std::string> names;
  // With ParamCheck off the text goes out untouched and names no parameters, which suits
  // statements that use colons of their own. Prepare then rejects it if the server finds
  // placeholders in it.
  parsedSql_ = ParamCheck ? ParseSqlParams(sql, names) : sql;
  // positions_ keeps repeats and params_ does not: ":A, :B, :A" gives three positions but two
  // parameters, and one assignment to A fills both of its places.
  positions_ = names;
  std::vector<std::unique_ptr<TParam>> fresh;
  for (const std::string& n : names) {
    bool have = false;
    for (const auto& p : fresh)
      if (p->name_ == n) have = true;
    if (have) continue;
    auto p = std::unique_ptr<TParam>(new TParam(n));
    // Values survive a change of text by name. params_ still holds the old set here and is
    // replaced only after the loop.
    if (TParam* old = FindParam(n)) p->value_ = old->value_;
    fresh.push_back(std::move(p));
  }
  params_ = std::move(fresh);
}

TParam* TIBDataSet::FindParam(const std::string& name) {
  std::string key = AnsiUpperCase(name);
  for (auto& p : params_)
    if (p->name_ == key) return p.get();
  return nullptr;
}

TParam& TIBDataSet::ParamByName(const std::string& name) {
  if (TParam* p = FindParam(name)) return *p;
  throw EDatabaseError((Name().empty() ? std::string() : Name() + ": ") + "Parameter '" + name +
                       "' not found");
}

bool TIBDataSet::Prepared() const { return impl_->stmt != nullptr; }

void TIBDataSet::Prepare() {
  // Repeated calls cost nothing, but they also skip the transaction start below, so Open sees to
  // that itself.
  if (impl_->stmt) return;
  if (!database_) throw EIBClientError(Context("Prepare") + " -> Database not assigned");
  if (!database_->Connected())
    throw EIBClientError(Context("Prepare") + " -> Database not connected");
  TIBTransaction* tr = EffectiveTransaction();
  if (!tr) throw EIBClientError(Context("Prepare") + " -> Transaction not assigned");
  // Being attached is how the dataset learns that the transaction has ended, so it has to be
  // listed there before it opens a cursor.
  if (tr != attachedTo_) {
    if (attachedTo_) attachedTo_->DetachDataSet(this);
    tr->AttachDataSet(this);
    attachedTo_ = tr;
  }
  tr->EnsureStarted();
  if (sql_.empty()) throw EIBClientError(Context("Prepare") + " -> SQL text is empty");
  Status st;
  IAttachment* att = database_->Impl()->att;
  db_detail::PreparedStatement kept;
  // The shelf goes by the parsed text, and two sources can share one: "X = :A" and a raw "X = ?"
  // both read "X = ?" but name one parameter and none. A statement whose count does not fit is
  // freed instead of used.
  if (database_->Impl()->shelf.Take(parsedSql_, static_cast<unsigned>(database_->SQLDialect), kept) &&
      kept.inCount != positions_.size())
    db_detail::StatementShelf::Free(kept);
  if (kept.stmt) {
    impl_->stmt = kept.stmt;
    // Remembered so that ReleaseStatement can tell whether the statement still belongs to the
    // connection's current attachment.
    impl_->att = att;
    impl_->outMeta = kept.outMeta;
    impl_->statementType = kept.statementType;
    impl_->outLength = kept.outLength;
    impl_->fields = std::move(kept.fields);
    fields_.clear();
    // The field objects are made anew because they refer to this dataset and find their
    // description by index; the shelf keeps just the descriptions.
    for (unsigned i = 0; i < impl_->fields.size(); ++i)
      fields_.emplace_back(new TField(this, static_cast<int>(i), impl_->fields[i].nullOffset));
    return;
  }
  try {
    {
      // The braces end the span as soon as the prepare returns, leaving the metadata reads below
      // outside it.
      TStatementSpan span(parsedSql_);
      impl_->stmt = att->prepare(&st, tr->Impl()->tra, 0, parsedSql_.c_str(),
                                 static_cast<unsigned>(database_->SQLDialect),
                                 IStatement::PREPARE_PREFETCH_METADATA);
    }
    impl_->att = att;
    impl_->statementType = impl_->stmt->getType(&st);
    IMessageMetadata* in = impl_->stmt->getInputMetadata(&st);
    unsigned inCount = in->getCount(&st);
    in->release();
    // Open binds values by position from positions_, so the server's placeholders and the names
    // found in the text must agree in number.
    if (inCount != positions_.size()) {
      Unprepare();
      throw EIBClientError(Context("Prepare") + " -> the statement has " + std::to_string(inCount) +
                           " parameters, the text names " + std::to_string(positions_.size()));
    }
    impl_->outMeta = impl_->stmt->getOutputMetadata(&st);
    impl_->outLength = impl_->outMeta->getMessageLength(&st);
    unsigned count = impl_->outMeta->getCount(&st);
    impl_->fields.clear();
    impl_->fields.resize(count);
    for (unsigned i = 0; i < count; ++i) {
      FieldDesc& d = impl_->fields[i];
      const char* alias = impl_->outMeta->getAlias(&st, i);
      // The alias is what the query calls the column; the underlying field name serves when there
      // is none.
      d.name = alias && *alias ? alias : impl_->outMeta->getField(&st, i);
      // The lowest bit of a Firebird type code only says that the column may be null. It is
      // cleared so that the comparisons with the plain codes hold.
      d.sqlType = impl_->outMeta->getType(&st, i) & ~1u;
      d.subType = impl_->outMeta->getSubType(&st, i);
      d.scale = impl_->outMeta->getScale(&st, i);
      d.length = impl_->outMeta->getLength(&st, i);
      d.offset = impl_->outMeta->getOffset(&st, i);
      d.nullOffset = impl_->outMeta->getNullOffset(&st, i);
      d.charSet = impl_->outMeta->getCharSet(&st, i);
      switch (d.sqlType) {
        case SQL_TEXT:
        case SQL_VARYING: d.type = TFieldType::ftString; break;
        // An integer with a negative scale is a NUMERIC or DECIMAL column and is treated as a
        // decimal, whatever its width.
        case SQL_SHORT: d.type = d.scale < 0 ? TFieldType::ftBCD : TFieldType::ftSmallint; break;
        case SQL_LONG: d.type = d.scale < 0 ? TFieldType::ftBCD : TFieldType::ftInteger; break;
        case SQL_INT64: d.type = d.scale < 0 ? TFieldType::ftBCD : TFieldType::ftLargeint; break;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: d.type = TFieldType::ftFloat; break;
        case SQL_TYPE_DATE: d.type = TFieldType::ftDate; break;
        case SQL_TYPE_TIME: d.type = TFieldType::ftTime; break;
        case SQL_TIMESTAMP: d.type = TFieldType::ftDateTime; break;
        case SQL_BOOLEAN: d.type = TFieldType::ftBoolean; break;
        // Blob subtype 1 is text, and the conversions from text accept it; other subtypes can be
        // read just as raw bytes through AsString.
        case SQL_BLOB: d.type = d.subType == 1 ? TFieldType::ftMemo : TFieldType::ftBlob; break;
        // The dataset still opens with a column of an unlisted type. Reading its value raises an
        // access error unless it is null.
        default: d.type = TFieldType::ftUnknown; break;
      }
    }
  } catch (const FbException& e) {
    if (impl_->stmt) {
      impl_->stmt->release();
      // Cleared so that Prepared tells the truth and the next Prepare starts afresh rather than
      // returning early.
      impl_->stmt = nullptr;
    }
    RaiseStatus(e.getStatus(), Context("Prepare"));
  }
  fields_.clear();
  for (unsigned i = 0; i < impl_->fields.size(); ++i)
    fields_.emplace_back(new TField(this, static_cast<int>(i), impl_->fields[i].nullOffset));
}

void TIBDataSet::Unprepare() { ReleaseStatement(true); }

void TIBDataSet::ReleaseStatement(bool keep) {
  // The cursor has to go before the statement it was opened from.
  Close();
  // A query's statement stays prepared on a connection that keeps them,
  // when it was prepared on that connection as it is now.
  if (keep && impl_->stmt && database_ && impl_->att && impl_->att == database_->Impl()->att &&
      (impl_->statementType == isc_info_sql_stmt_select ||
       impl_->statementType == isc_info_sql_stmt_select_for_upd)) {
    db_detail::PreparedStatement p;
    p.stmt = impl_->stmt;
    p.outMeta = impl_->outMeta;
    p.statementType = impl_->statementType;
    p.outLength = impl_->outLength;
    p.inCount = static_cast<unsigned>(positions_.size());
    // The descriptions are moved, not copied, so they have to be taken back below if the shelf
    // refuses the statement.
    p.fields = std::move(impl_->fields);
    if (database_->Impl()->shelf.Put(parsedSql_, static_cast<unsigned>(database_->SQLDialect), p)) {
      // The shelf owns the statement and its metadata from here on, so the pointers are dropped
      // without a release.
      impl_->stmt = nullptr;
      impl_->outMeta = nullptr;
      impl_->att = nullptr;
      fields_.clear();
      impl_->fields.clear();
      return;
    }
    impl_->fields = std::move(p.fields);
  }
  if (impl_->outMeta) {
    impl_->outMeta->release();
    impl_->outMeta = nullptr;
  }
  if (impl_->stmt) {
    Status st;
    try {
      // A successful free also gives up the interface; after a failed one the handler must release
      // it.
      impl_->stmt->free(&st);
    } catch (const FbException&) {
      impl_->stmt->release();  // a lost connection; the handle is dropped all the same
    }
    impl_->stmt = nullptr;
  }
  impl_->att = nullptr;
  fields_.clear();
  impl_->fields.clear();
}

namespace {

// Builds the input message: each parameter travels in the type of its value,
// and the server converts it to the type the statement wants.
struct InputMessage {
  // Owned here, so the metadata is released when Open is done with it, whether by success or by
  // exception.
  IMessageMetadata* meta = nullptr;
  std::vector<unsigned char> buffer;
  ~InputMessage() {
    if (meta) meta->release();
  }
};

void BuildInput(ThrowStatusWrapper* st, IStatement* stmt, unsigned charSetId,
                const std::vector<const TDbValue*>& values, InputMessage& msg) {
  IMessageMetadata* described = stmt->getInputMetadata(st);
  // Without parameters the described metadata serves as it is. The buffer stays empty and Open
  // passes a null pointer for it.
  if (values.empty()) {
    msg.meta = described;
    return;
  }
  // The builder starts from the types the server described; the loop below overrides them where a
  // value is present.
  IMetadataBuilder* b = described->getBuilder(st);
  described->release();
  try {
    for (unsigned i = 0; i < values.size(); ++i) {
      const TDbValue::Storage& v = values[i]->Get();
      if (std::holds_alternative<std::int64_t>(v)) {
        // Adding 1 to a type code marks it as nullable.
        b->setType(st, i, SQL_INT64 + 1);
        b->setLength(st, i, sizeof(ISC_INT64));
        b->setScale(st, i, 0);
      } else if (std::holds_alternative<double>(v)) {
        b->setType(st, i, SQL_DOUBLE + 1);
        b->setLength(st, i, sizeof(double));
        b->setScale(st, i, 0);
      } else if (std::holds_alternative<TCurrency>(v)) {
        b->setType(st, i, SQL_INT64 + 1);
        b->setLength(st, i, sizeof(ISC_INT64));
        // The scale of -4 tells the server that the integer counts ten-thousandths: 125000 arrives
        // as 12.5 with no detour through double.
        b->setScale(st, i, -4);
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        // 32765 bytes is Firebird's limit for a VARCHAR, which leaves room for the two-byte length
        // within 32767.
        if (s->size() > 32765) throw EIBClientError("Parameter text is longer than 32765 bytes");
        b->setType(st, i, SQL_VARYING + 1);
        // An empty string still declares one byte, as a VARCHAR must not have length zero; the
        // actual length of 0 is sent in the data.
        b->setLength(st, i, static_cast<unsigned>(std::max<std::size_t>(s->size(), 1)));
        b->setCharSet(st, i, charSetId);
      } else if (std::holds_alternative<TDbDateTime>(v)) {
        b->setType(st, i, SQL_TIMESTAMP + 1);
        b->setLength(st, i, sizeof(ISC_TIMESTAMP));
      } else if (std::holds_alternative<bool>(v)) {
        b->setType(st, i, SQL_BOOLEAN + 1);
        b->setLength(st, i, 1);
      }
      // A null keeps the type the statement described; the flag says null.
    }
    msg.meta = b->getMetadata(st);
    b->release();
  } catch (...) {
    b->release();
    throw;
  }
  // Offsets are known only once the metadata is final, which is why the values are written in a
  // second pass. The zero fill gives null parameters defined bytes.
  msg.buffer.assign(msg.meta->getMessageLength(st), 0);
  for (unsigned i = 0; i < values.size(); ++i) {
    unsigned char* p = msg.buffer.data() + msg.meta->getOffset(st, i);
    // Firebird reads -1 as null and 0 as a value present. A null matches none of the branches
    // below, so its data stays zero.
    ISC_SHORT nullFlag = values[i]->IsNull() ? -1 : 0;
    std::memcpy(msg.buffer.data() + msg.meta->getNullOffset(st, i), &nullFlag, sizeof nullFlag);
    const TDbValue::Storage& v = values[i]->Get();
    if (const auto* iv = std::get_if<std::int64_t>(&v)) {
      std::memcpy(p, iv, sizeof *iv);
    } else if (const auto* dv = std::get_if<double>(&v)) {
      std::memcpy(p, dv, sizeof *dv);
    } else if (const auto* cv = std::get_if<TCurrency>(&v)) {
      std::memcpy(p, &cv->Scaled, sizeof cv->Scaled);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      // Written in the VARCHAR layout, a two-byte length and then the bytes, with no terminator.
      ISC_USHORT len = static_cast<ISC_USHORT>(s->size());
      std::memcpy(p, &len, sizeof len);
      std::memcpy(p + 2, s->data(), s->size());
    } else if (const auto* t = std::get_if<TDbDateTime>(&v)) {
      ISC_TIMESTAMP ts;
      int date;
      unsigned time;
      db_detail::DateTimeToFb(t->Value, date, time);
      ts.timestamp_date = date;
      ts.timestamp_time = time;
      std::memcpy(p, &ts, sizeof ts);
    } else if (const auto* bv = std::get_if<bool>(&v)) {
      *p = *bv ? 1 : 0;
    }
  }
}

}  // namespace

void TIBDataSet::Open() {
  if (active_) return;
  Prepare();
  TIBTransaction* tr = EffectiveTransaction();
  // Needed although Prepare does the same: a statement prepared earlier makes Prepare return at
  // once, and the transaction may have ended since.
  tr->EnsureStarted();
  std::vector<const TDbValue*> values;
  // Goes by position, so a parameter used twice is sent twice. The pointers refer into params_ and
  // are used before anything can change it.
  for (const std::string& name : positions_) values.push_back(&FindParam(name)->Value());
  Status st;
  try {
    InputMessage in;
    BuildInput(st.get(), impl_->stmt, database_->Impl()->charSetId, values, in);
    impl_->rows.Reset(impl_->outLength);
    impl_->single.assign(impl_->outLength, 0);
    impl_->current = nullptr;
    TStatementSpan span(parsedSql_, 1);
    if (impl_->statementType == isc_info_sql_stmt_select ||
        impl_->statementType == isc_info_sql_stmt_select_for_upd) {
      // Passing outMeta makes rows arrive in the layout the field offsets were read from.
      impl_->cursor = impl_->stmt->openCursor(&st, tr->Impl()->tra, in.meta,
                                              in.buffer.empty() ? nullptr : in.buffer.data(),
                                              impl_->outMeta, 0);
      fetchedAll_ = false;
    } else {
      // A statement without a cursor, such as one with RETURNING, delivers at most one row
      // straight into this buffer.
      unsigned char* row = UniDirectional ? impl_->single.data() : impl_->rows.Append();
      impl_->stmt->execute(&st, tr->Impl()->tra, in.meta, in.buffer.empty() ? nullptr : in.buffer.data(),
                           impl_->outMeta, row);
      fetchedAll_ = true;
      // The row was appended just to have a place for output; with no output columns it must not
      // count as a record.
      if (impl_->fields.empty() && !UniDirectional) impl_->rows.DropLast();
    }
  } catch (const FbException& e) {
    RaiseStatus(e.getStatus(), Context("Open"));
  }
  active_ = true;
  bof_ = true;
  current_ = -1;
  if (impl_->cursor) {
    // The first row is read at once, so that Eof and IsEmpty are right immediately after Open.
    eof_ = !FetchRow();
  } else {
    eof_ = impl_->fields.empty();
    if (!eof_) impl_->current = UniDirectional ? impl_->single.data() : impl_->rows.Row(0);
  }
  if (!eof_) current_ = 0;
}

void TIBDataSet::ExecSQL() {
  // An open dataset would make Open below return without doing anything, so closing first is what
  // makes the statement run again.
  Close();
  Prepare();
  if (impl_->statementType == isc_info_sql_stmt_select ||
      impl_->statementType == isc_info_sql_stmt_select_for_upd) {
    // A query is left open on its first row, and rowsAffected_ keeps its earlier value.
    Open();
    return;
  }
  Open();
  Status st;
  try {
    rowsAffected_ = static_cast<int>(impl_->stmt->getAffectedRecords(&st));
  } catch (const FbException& e) {
    RaiseStatus(e.getStatus(), Context("ExecSQL"));
  }
  // Returned values, if there are any, stay readable until the dataset is closed.
  if (impl_->fields.empty()) Close();
}

namespace {
// The client library compares the floating-point environment with the one
// it started with at every call and, when they differ, sets its own for the
// call and puts the caller's back after it: two slow loads of the whole
// environment per row. Ours differs only by the sticky status flags (any
// inexact result sets one; nothing here reads them), so they are cleared
// before each fetch, which costs a register write instead. The control bits
// (rounding, masks) are left as they are, so no result changes.
inline void ClearFloatStatusFlags() {
#if defined(__SSE__)
  // The low six bits of MXCSR are the sticky exception flags; the register is written only if one
  // of them is set.
  const unsigned csr = _mm_getcsr();
  if ((csr & 0x3Fu) != 0) _mm_setcsr(csr & ~0x3Fu);
#endif
}
}  // namespace

bool TIBDataSet::FetchRow() {
  // Makes the next accepted row current and returns true, or returns false at the end. It moves
  // impl_->current but not current_; keeping the two in step is the caller's task.
  if (fetchedAll_ || !impl_->cursor) return false;
  // One slot is taken for the whole call. Rows the filter rejects are overwritten in it by the
  // next fetch, so they are never counted, and the slot is dropped when no row is accepted.
  unsigned char* dst = UniDirectional ? impl_->single.data() : impl_->rows.Append();
  if (!impl_->fetchStatus) impl_->fetchStatus = std::make_unique<Status>();
  Status& st = *impl_->fetchStatus;
  int r;
  for (;;) {
    try {
      TStatementSpan span(parsedSql_);
      ClearFloatStatusFlags();
      r = impl_->cursor->fetchNext(&st, dst);
      span.Rows = r == IStatus::RESULT_OK;
    } catch (const FbException& e) {
      if (!UniDirectional) impl_->rows.DropLast();
      RaiseStatus(e.getStatus(), Context("Fetch"));
    }
    if (r != IStatus::RESULT_OK) break;
    if (!rowFilter_) {
      impl_->current = dst;
      return true;
    }
    // The filter reads the fields of the row just fetched.
    const unsigned char* const before = impl_->current;
    // Set before the filter is called so that it sees the new row, and put back on rejection so
    // that a buffered dataset still shows its last accepted row at the end.
    impl_->current = dst;
    bool keep;
    try {
      keep = rowFilter_();
    } catch (...) {
      impl_->current = before;
      if (!UniDirectional) impl_->rows.DropLast();
      throw;
    }
    if (keep) return true;
    impl_->current = before;
  }
  if (!UniDirectional) impl_->rows.DropLast();
  // The cursor is closed as soon as the end is reached, freeing the server's resources while the
  // buffered rows stay readable. Later calls return at the top.
  fetchedAll_ = true;
  try {
    impl_->cursor->close(&st);
  } catch (const FbException&) {
    impl_->cursor->release();
  }
  impl_->cursor = nullptr;
  return false;
}

void TIBDataSet::Close() {
  // Harmless on a closed dataset: with no cursor it just resets the position and the rows. The
  // statement stays prepared.
  if (impl_->cursor) {
    Status st;
    TStatementSpan span(parsedSql_);
    try {
      impl_->cursor->close(&st);
    } catch (const FbException&) {
      impl_->cursor->release();  // the connection is gone; drop the cursor anyway
    }
    impl_->cursor = nullptr;
  }
  active_ = false;
  // Both flags are set because a closed dataset counts as standing at its beginning and its end at
  // once.
  eof_ = bof_ = true;
  current_ = -1;
  impl_->current = nullptr;
  // Row pointers die here, so impl_->current was cleared first.
  impl_->rows.Clear();
}

void TIBDataSet::RaiseClosed() const {
  throw EDatabaseError((Name().empty() ? std::string() : Name() + ": ") +
                       "Cannot perform this operation on a closed dataset");
}

void TIBDataSet::CheckActive() const {
  if (!active_) RaiseClosed();
}

void TIBDataSet::Next() {
  CheckActive();
  if (eof_) return;
  bof_ = false;
  // After First or SetRecNo the rows ahead may be in memory already; the cursor is asked only when
  // they run out.
  if (!UniDirectional && static_cast<std::size_t>(current_ + 1) < impl_->rows.Count()) {
    ++current_;
    impl_->current = impl_->rows.Row(static_cast<std::size_t>(current_));
    return;
  }
  if (FetchRow()) {
    ++current_;
  } else {
    eof_ = true;
    // The single buffer has been reused while looking for a next row, so its content is no longer
    // a record. A buffered dataset keeps showing its last row at the end.
    if (UniDirectional) impl_->current = nullptr;
  }
}

void TIBDataSet::First() {
  CheckActive();
  // Going to the first row is allowed as long as the dataset has not left it, since no row has to
  // be read again.
  if (UniDirectional && current_ > 0)
    throw EIBClientError(Context("First") + " -> the dataset reads forward only");
  bof_ = true;
  if (UniDirectional) return;
  if (impl_->rows.Count() == 0) {
    eof_ = true;
    return;
  }
  eof_ = false;
  current_ = 0;
  impl_->current = impl_->rows.Row(0);
}

void TIBDataSet::FetchAll() {
  CheckActive();
  if (UniDirectional) throw EIBClientError(Context("FetchAll") + " -> the dataset reads forward only");
  // FetchRow leaves impl_->current on the last row it read, so the pointer is set back afterwards
  // and the caller's position does not change.
  const int keep = current_;
  while (FetchRow()) {
  }
  if (keep >= 0) impl_->current = impl_->rows.Row(static_cast<std::size_t>(keep));
}

void TIBDataSet::Last() {
  FetchAll();
  if (impl_->rows.Count() == 0) return;
  current_ = static_cast<int>(impl_->rows.Count()) - 1;
  impl_->current = impl_->rows.Row(static_cast<std::size_t>(current_));
  // Last sets the end flag right away, so Next does nothing from here, though the last row's
  // fields can be read.
  eof_ = true;
  bof_ = false;
}

bool TIBDataSet::Eof() const { return !active_ || eof_; }
bool TIBDataSet::Bof() const { return !active_ || bof_; }
bool TIBDataSet::IsEmpty() const { return !active_ || current_ < 0; }
int TIBDataSet::RecNo() const { return active_ ? current_ + 1 : 0; }

void TIBDataSet::SetRecNo(int recNo) {
  CheckActive();
  if (UniDirectional) throw EIBClientError(Context("RecNo") + " -> the dataset reads forward only");
  // Reads ahead only as far as the wanted record, which is numbered from 1.
  while (impl_->rows.Count() < static_cast<std::size_t>(recNo) && FetchRow()) {
  }
  if (recNo < 1 || static_cast<std::size_t>(recNo) > impl_->rows.Count())
    throw EDatabaseError(Context("RecNo") + " -> record " + std::to_string(recNo) + " does not exist");
  current_ = recNo - 1;
  impl_->current = impl_->rows.Row(static_cast<std::size_t>(current_));
  eof_ = bof_ = false;
}

int TIBDataSet::RecordCount() const {
  if (!active_) return 0;
  // Counts the rows read so far, not the rows of the query; call FetchAll first for the total. A
  // forward-only dataset keeps no rows and reports its position instead.
  return UniDirectional ? current_ + 1 : static_cast<int>(impl_->rows.Count());
}

int TIBDataSet::FieldCount() const { return static_cast<int>(fields_.size()); }

TField& TIBDataSet::Fields(int i) {
  if (i < 0 || i >= FieldCount())
    throw EDatabaseError((Name().empty() ? std::string() : Name() + ": ") + "Field index " +
                         std::to_string(i) + " out of range");
  return *fields_[static_cast<std::size_t>(i)];
}

// Case does not matter, and the first match wins: of two columns with the same name, the second
// can be reached by index alone.
TField* TIBDataSet::FindField(const std::string& name) {
  for (auto& f : fields_)
    if (AnsiSameText(f->FieldName(), name)) return f.get();
  return nullptr;
}

TField& TIBDataSet::FieldByName(const std::string& name) {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError((Name().empty() ? std::string() : Name() + ": ") + "Field '" + name +
                       "' not found");
}

// The cursor cannot outlive its transaction and the buffered rows go with it, but the prepared
// statement is kept for the next Open.
void TIBDataSet::TransactionEnded() { Close(); }

// False keeps the statement off the shelf of a connection that is going away; it is freed here
// instead.
void TIBDataSet::DatabaseGone() { ReleaseStatement(false); }

}  // namespace koru
