// Date-time text of the Delphi runtime: FormatDateTime pictures and the
// text-to-date and text-to-time readers, driven by TFormatSettings (month and
// day names, separators, the date order of ShortDateFormat).
#include <cmath>
#include <cstdio>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Folds ASCII letters only, so Windows-1251 Cyrillic bytes pass unchanged and compare exactly in
// StartsWithNoCase.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Needs at <= s.size(): the subtraction is unsigned and would wrap past the end, letting the loop
// read outside the text.
bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (Upper(s[at + i]) != Upper(word[i])) return false;
  return true;
}

// minDigits is a minimum: 7 with 2 gives "07", while a longer number is written whole.
std::string Number(int v, int minDigits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", minDigits, v);
  return buf;
}

// Decodes the date-time once, then lets Append expand the picture into out_, calling itself for
// pictures held in the settings. It keeps a reference to the settings, so they must outlive the
// writer.
class DateTimeWriter {
 public:
  DateTimeWriter(TDateTime dt, const TFormatSettings& fs) : fs_(fs) {
    st_ = DecodeDateTime(dt);
  }

  void Append(std::string_view f, int depth) {
    if (depth > 2) return;  // ShortDateFormat naming "ddddd" must not loop
    // The marker usually follows the hour, so the whole picture is searched beforehand: 15:05
    // under "h:mm am/pm" gives "3:05 pm". A nested picture makes this choice for itself.
    bool use12 = HasAmPm(f);
    char last = ' ';
    std::size_t i = 0;
    while (i < f.size()) {
      char c = f[i];
      char token = Upper(c);
      if (token >= 'A' && token <= 'Z') {
        // An M run whose last preceding letter token was H means minutes. Separators and quoted
        // text leave last alone, so "hh:mm" works; last then becomes N, and a further "mm" is the
        // month again.
        if (token == 'M' && last == 'H') token = 'N';
        last = token;
      }
      ++i;
      // Consumes the rest of the run and returns its length. It compares with the raw letter c,
      // not token, because an M run read as minutes still consists of M's.
      auto count = [&]() {
        int n = 1;
        while (i < f.size() && Upper(f[i]) == Upper(c)) {
          ++n;
          ++i;
        }
        return n;
      };
      switch (token) {
        case 'Y': {
          int n = count();
          out_ += n <= 2 ? Number(st_.Year % 100, 2) : Number(st_.Year, 4);
          break;
        }
        case 'M': {
          int n = count();
          int m = st_.Month;
          // An out-of-range date-time decodes to month 0, which prints as a number but has no
          // name; the range check keeps the index inside the name arrays.
          if (n <= 2) out_ += Number(m, n);
          else if (m >= 1 && m <= 12) out_ += n == 3 ? fs_.ShortMonthNames[m - 1] : fs_.LongMonthNames[m - 1];
          break;
        }
        case 'D': {
          int n = count();
          // 1 is Sunday, matching index 0 of the name arrays; 0, from an out-of-range date-time,
          // prints no name.
          int w = st_.DayOfWeek;
          switch (n) {
            case 1:
            case 2: out_ += Number(st_.Day, n); break;
            case 3: if (w >= 1 && w <= 7) out_ += fs_.ShortDayNames[w - 1]; break;
            case 4: if (w >= 1 && w <= 7) out_ += fs_.LongDayNames[w - 1]; break;
            case 5: Append(fs_.ShortDateFormat, depth + 1); break;
            default: Append(fs_.LongDateFormat, depth + 1); break;
          }
          break;
        }
        case 'H': {
          int n = count();
          int h = st_.Hour;
          // Hours 0 and 12 both show as 12, and 13 shows as 1.
          if (use12) {
            h %= 12;
            if (h == 0) h = 12;
          }
          out_ += Number(h, n >= 2 ? 2 : 1);
          break;
        }
        case 'N': {
          int n = count();
          out_ += Number(st_.Minute, n >= 2 ? 2 : 1);
          break;
        }
        case 'S': {
          int n = count();
          out_ += Number(st_.Second, n >= 2 ? 2 : 1);
          break;
        }
        case 'Z': {
          int n = count();
          // 7 ms prints as "7" for "z" or "zz" and as "007" for longer runs.
          out_ += Number(st_.MilliSecond, n <= 2 ? 1 : 3);
          break;
        }
        case 'T': {
          int n = count();
          Append(n == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, depth + 1);
          break;
        }
        case 'C': {
          // Called only to step over the run, so "ccc" prints the date-time once.
          count();
          Append(fs_.ShortDateFormat, depth + 1);
          // Exact midnight prints the date alone; milliseconds by themselves do not bring the time
          // in.
          if (st_.Hour != 0 || st_.Minute != 0 || st_.Second != 0) {
            out_ += ' ';
            Append(fs_.LongTimeFormat, depth + 1);
          }
          break;
        }
        case 'A': {
          // i has already moved past the A, so the marker starts one character back.
          std::size_t at = i - 1;
          bool pm = st_.Hour >= 12;
          if (StartsWithNoCase(f, at, "AM/PM")) {
            // Copied from the picture itself, which keeps its letter case: offset 0 is the morning
            // half, offset 3 the one after the slash.
            std::string_view w = f.substr(at + (pm ? 3 : 0), 2);
            out_ += w;
            i = at + 5;
          } else if (StartsWithNoCase(f, at, "A/P")) {
            out_ += f[at + (pm ? 2 : 0)];
            i = at + 3;
          } else if (StartsWithNoCase(f, at, "AMPM")) {
            out_ += pm ? fs_.TimePMString : fs_.TimeAMString;
            i = at + 4;
          } else {
            out_ += c;
          }
          break;
        }
        case '/': out_ += fs_.DateSeparator; break;
        case ':': out_ += fs_.TimeSeparator; break;
        case '\'':
        case '"': {
          while (i < f.size() && f[i] != c) out_ += f[i++];
          // An unclosed quote runs to the end of the picture, where there is no closing mark to
          // skip.
          if (i < f.size()) ++i;
          break;
        }
        default: out_ += c; break;
      }
    }
  }

  std::string& Text() { return out_; }

 private:
  // Quoted text is skipped, so a literal containing "a/p" does not switch the hours to the 12-hour
  // clock.
  static bool HasAmPm(std::string_view f) {
    char quote = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
      char c = f[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (Upper(c) == 'A' && (StartsWithNoCase(f, i, "AM/PM") || StartsWithNoCase(f, i, "A/P") ||
                                     StartsWithNoCase(f, i, "AMPM"))) {
        return true;
      }
    }
    return false;
  }

  const TFormatSettings& fs_;
  TSystemTime st_;
  std::string out_;
};

// The runtime's date and time scanners over a text position.
class Scanner {
 public:
  Scanner(std::string_view s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

  void Blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() const { return pos_ >= s_.size(); }

  // Leading blanks stay consumed even when the character does not match.
  bool Char(char c) {
    Blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Stops once n reaches 1000, so n never exceeds 9999 and cannot overflow; further digits stay in
  // the text. digits counts leading zeros too, which lets Date tell "05" from "0005".
  bool Number(int& n, int& digits) {
    Blanks();
    n = 0;
    digits = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && n < 1000) {
      n = n * 10 + (s_[pos_++] - '0');
      ++digits;
    }
    return digits > 0;
  }

  bool Date(TDateTime& out) {
    // The order of day, month and year follows ShortDateFormat.
    char order = 'D';
    // Only the first D, M or Y letter counts; a format with none of them reads day first.
    for (char c : fs_.ShortDateFormat) {
      char u = Upper(c);
      if (u == 'D' || u == 'M' || u == 'Y') {
        order = u;
        break;
      }
    }
    int n1, n2, n3, l1, l2, l3;
    if (!Number(n1, l1) || !Char(fs_.DateSeparator) || !Number(n2, l2)) return false;
    int y, m, d, yLen;
    if (Char(fs_.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      switch (order) {
        case 'M': m = n1; d = n2; y = n3; yLen = l3; break;
        case 'Y': y = n1; m = n2; d = n3; yLen = l1; break;
        default: d = n1; m = n2; y = n3; yLen = l3; break;
      }
    } else {
      int year, month, day;
      // Without a third number the year is the current one. The qualified name is needed because
      // the member Date hides the function.
      DecodeDate(koru::Date(), year, month, day);
      y = year;
      yLen = 4;
      // A year-first order also reads the two numbers as month, then day.
      if (order == 'D') { d = n1; m = n2; }
      else { m = n1; d = n2; }
    }
    if (yLen <= 2) {
      int year, month, day;
      DecodeDate(koru::Date(), year, month, day);
      // With a window of 50 in 2024 the base is 1974: "80" becomes 1980, while "30" first becomes
      // 1930, falls below the base and moves to 2030. A window of 0 keeps the current century.
      int centuryBase = year - fs_.TwoDigitYearCenturyWindow;
      y += centuryBase / 100 * 100;
      if (fs_.TwoDigitYearCenturyWindow > 0 && y < centuryBase) y += 100;
    }
    return TryEncodeDate(y, m, d, out);
  }

  bool Time(TDateTime& out) {
    int h, m = 0, sec = 0, ms = 0, len;
    if (!Number(h, len)) return false;
    bool hasMinutes = false;
    if (Char(fs_.TimeSeparator)) {
      if (!Number(m, len)) return false;
      hasMinutes = true;
      if (Char(fs_.TimeSeparator)) {
        if (!Number(sec, len)) return false;
        if (Char(fs_.DecimalSeparator) && !Number(ms, len)) return false;
      }
    }
    Blanks();
    int half = -1;  // 0 am, 1 pm
    auto word = [&](std::string_view w) {
      // An empty marker in the settings would match anywhere and turn every time into a morning
      // one, so it is ignored.
      if (!w.empty() && StartsWithNoCase(s_, pos_, w)) {
        pos_ += w.size();
        return true;
      }
      return false;
    };
    if (word("AM") || word(fs_.TimeAMString)) half = 0;
    else if (word("PM") || word(fs_.TimePMString)) half = 1;
    // A bare number is a time only with a marker: "7" fails, "7 pm" is 19:00.
    if (!hasMinutes && half < 0) return false;
    if (half >= 0) {
      // With a marker the hour must be 1 to 12; 12 am becomes 0, 12 pm stays 12 and 1 pm becomes
      // 13.
      if (h == 0 || h > 12) return false;
      if (h == 12) h = 0;
      if (half == 1) h += 12;
    }
    return TryEncodeTime(h, m, sec, ms, out);
  }

 private:
  std::string_view s_;
  const TFormatSettings& fs_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string FormatDateTime(std::string_view picture, TDateTime dt) {
  return FormatDateTime(picture, dt, DefaultFormatSettings());
}

std::string FormatDateTime(std::string_view picture, TDateTime dt, const TFormatSettings& fs) {
  DateTimeWriter w(dt, fs);
  // An empty picture means "c": the short date, plus the long time unless it is midnight.
  w.Append(picture.empty() ? std::string_view("c") : picture, 0);
  // Text returns a reference, so without the move the string would be copied.
  return std::move(w.Text());
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("ddddd", dt, fs); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("tt", dt, fs); }
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("c", dt, fs); }

// The whole text must be used up apart from trailing spaces, and out is written only on success.
bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime d;
  if (!sc.Date(d)) return false;
  sc.Blanks();
  if (!sc.AtEnd()) return false;
  out = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime t;
  if (!sc.Time(t)) return false;
  sc.Blanks();
  if (!sc.AtEnd()) return false;
  out = t;
  return true;
}

// Accepts a date, a date followed by a time, or a time alone. Once a date has been read, a bad
// remainder fails the call instead of trying the text as a time.
bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime d, t = 0;
  if (sc.Date(d)) {
    sc.Blanks();
    if (!sc.AtEnd()) {
      if (!sc.Time(t)) return false;
      sc.Blanks();
      if (!sc.AtEnd()) return false;
    }
    // Before day 0 the time moves the value away from zero: day -2 at 18:00 is -2.75.
    out = d >= 0 ? d + t : d - t;
    return true;
  }
  // Starts again from the beginning of the text, since the failed date attempt has already moved
  // sc.
  return TryStrToTime(s, out, fs);
}

// The throwing readers wrap the Try versions and quote the rejected text in the message.
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDate(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return v;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid time");
  return v;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return v;
}

}  // namespace koru
