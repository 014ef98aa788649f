// Reading the host stand-in's settings file of host values.
#include "standins/host/HostValues.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/InputFiles.h"

namespace koru {
namespace {

// Turns the ini text of host values into two maps, one of typed values by (id, sub) and one of
// report answers by number. Load reads the file and hands its text to FromText, which goes line by
// line and passes each value to ParseScalar. Arrays recurse: SplitArray cuts a body into elements,
// and ParseElement either opens a nested array or unescapes the text and returns to ParseScalar.
// Parse errors name only the value, and FromText adds source and line.
std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

EHostValuesError Bad(const std::string& text, const char* why) {
  return EHostValuesError("Неверное значение хоста \""_cp + text + "\": "_cp + why);
}

bool ParseNumber(const std::string& s, double& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtod(s.c_str(), &end);
  // The whole text must be consumed, so "2.5x" fails. An overflow such as "1e999" fails by errno,
  // while "inf" and "nan" parse without error and are stopped by isfinite. The output may be
  // changed even when the result is false.
  return *end == 0 && errno == 0 && std::isfinite(out);
}

THostValue ParseScalar(const std::string& text, const std::string& whole);

// Splits the body of an array at top-level "|", honouring "[...]" and "\".
std::vector<std::string> SplitArray(const std::string& body, const std::string& whole) {
  std::vector<std::string> items;
  std::string cur;
  int depth = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\') {
      if (i + 1 >= body.size()) throw Bad(whole, "\"\\\" at the end");
      // The backslash is kept, because a nested body is split again and must still see its
      // escapes; Unescape drops them once the element is a scalar. The escaped character skips the
      // bracket and separator tests below.
      cur += c;
      cur += body[++i];
      continue;
    }
    if (c == '[') ++depth;
    if (c == ']' && --depth < 0) throw Bad(whole, "unbalanced ]");
    // Only a separator outside brackets cuts: "[i:0|i:2]|s:x" gives "[i:0|i:2]" and "s:x".
    if (c == '|' && depth == 0) {
      items.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (depth != 0) throw Bad(whole, "unbalanced [");
  // The last element is added even when empty, so "i:1|" gives two elements, the second an empty
  // String. Callers skip an empty body, which would otherwise become an array of one.
  items.push_back(cur);
  return items;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

THostValue ParseElement(const std::string& text, const std::string& whole) {
  if (!text.empty() && text.front() == '[') {
    if (text.back() != ']') throw Bad(whole, "text after ]");
    THostValue v;
    v.kind = THostValue::Kind::Array;
    const std::string body = text.substr(1, text.size() - 2);
    if (!body.empty())
      for (const auto& item : SplitArray(body, whole)) v.Items.push_back(ParseElement(item, whole));
    return v;
  }
  // Escapes are resolved only for array elements: "s:a\|b" becomes the text "a|b" here, while a
  // value outside an array keeps its backslashes, as paths need.
  return ParseScalar(Unescape(text), whole);
}

THostValue ParseScalar(const std::string& text, const std::string& whole) {
  THostValue v;
  std::size_t colon = text.find(':');
  // Without a colon the prefix is empty and the last branch takes the text as a String. An unknown
  // prefix ends there too, with the text kept whole: "C:\DB" stays "C:\DB", not "\DB".
  std::string prefix = colon == std::string::npos ? "" : text.substr(0, colon);
  std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
  using K = THostValue::Kind;
  if (prefix == "s") {
    v.kind = K::String;
    v.Str = rest;
  } else if (prefix == "i") {
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(rest.c_str(), &end, 10);
    // Parsing in 64 bits lets the range test see values just outside 32 bits, such as 2147483648,
    // before the cast.
    if (rest.empty() || *end || errno || n < INT32_MIN || n > INT32_MAX) throw Bad(whole, "not a 32-bit integer");
    v.kind = K::Integer;
    v.Int = static_cast<std::int32_t>(n);
  } else if (prefix == "f") {
    v.kind = K::Double;
    if (!ParseNumber(rest, v.Dbl)) throw Bad(whole, "not a number");
  } else if (prefix == "b") {
    v.kind = K::Boolean;
    if (rest == "1" || rest == "true") v.Bool = true;
    else if (rest == "0" || rest == "false") v.Bool = false;
    else throw Bad(whole, "not a Boolean (1/0, true/false)");
  } else if (prefix == "t") {
    v.kind = K::DateTime;
    int y, mo, d, h = 0, mi = 0, s = 0;
    // Receives one character after a complete date. That raises the sscanf count to 7 or 4, so
    // trailing text is refused, and so is "2024-05-07 09:03" without seconds.
    char tail;
    // A plain day number is tried first: "45419.375" is taken as it stands. "2024-05-07" fails
    // that test at its first hyphen and goes on to the date patterns, where a missing time stays
    // 00:00:00.
    if (ParseNumber(rest, v.Dbl)) {
    } else if ((std::sscanf(rest.c_str(), "%d-%d-%d %d:%d:%d%c", &y, &mo, &d, &h, &mi, &s, &tail) == 6 ||
                std::sscanf(rest.c_str(), "%d-%d-%d%c", &y, &mo, &d, &tail) == 3)) {
      TDateTime date, time;
      if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time)) throw Bad(whole, "no such date");
      v.Dbl = date + time;
    } else {
      throw Bad(whole, "not a date-time (yyyy-mm-dd hh:nn:ss)");
    }
  } else if (prefix == "e") {
    v.kind = K::Empty;
  } else if (prefix == "n") {
    v.kind = K::Null;
  } else if (prefix == "throw") {
    v.kind = K::Throw;
    v.Str = rest;
  } else if (prefix == "a") {
    v.kind = K::Array;
    if (!rest.empty())
      for (const auto& item : SplitArray(rest, whole)) v.Items.push_back(ParseElement(item, whole));
  } else {
    v.kind = K::String;
    v.Str = text;
  }
  return v;
}

bool ParseInt(const std::string& s, std::int32_t& out) {
  char* end = nullptr;
  errno = 0;
  long long n = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end || errno || n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace

THostValue ParseHostValue(const std::string& text) { return ParseScalar(text, text); }

THostValues THostValues::Load(const std::string& path) {
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(path, kSettingsFileMaxBytes, text, error)) {
    // A missing file gets a message of its own; other read failures carry the reason given by the
    // reader.
    if (error.Errno == ENOENT) throw EHostValuesError("Не найден файл значений хоста "_cp + Utf8ToCp1251(path));
    throw EHostValuesError("Не прочитан файл значений хоста "_cp + Utf8ToCp1251(path) + ": " + Utf8ToCp1251(error.Why));
  }
  return FromText(text, Utf8ToCp1251(path));
}

THostValues THostValues::FromText(const std::string& text, const std::string& source) {
  THostValues hv;
  std::istringstream in(text);
  std::string line, section;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string t = Trim(line);
    // A semicolon starts a comment only at the beginning of a line; later in the line it belongs
    // to the value.
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      if (t.back() != ']') throw EHostValuesError(source + ":" + std::to_string(lineNo) + ": [section]");
      section = AnsiUpperCase(Trim(t.substr(1, t.size() - 2)));
      continue;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos)
      throw EHostValuesError(source + ":" + std::to_string(lineNo) + ": нет знака ="_cp);
    std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    try {
      // Entries of other sections, or before the first one, are ignored, though they still need an
      // equals sign.
      if (section == "VALUES") {
        std::int32_t id = 0, sub = -1;
        std::size_t dot = key.find('.');
        // Without a dot substr takes the whole key and sub stays -1: "18" is stored as (18, -1),
        // "18.1" as (18, 1). A repeated key replaces the earlier value.
        if (!ParseInt(key.substr(0, dot), id) || (dot != std::string::npos && !ParseInt(key.substr(dot + 1), sub)))
          throw EHostValuesError("ключ не число: "_cp + key);
        hv.values_[{id, sub}] = ParseHostValue(value);
      } else if (section == "REPORTS") {
        std::int32_t no = 0;
        if (!ParseInt(key, no)) throw EHostValuesError("ключ не число: "_cp + key);
        // Report answers are stored as plain text, so a prefix such as "s:" would remain part of
        // the answer.
        hv.reports_[no] = value;
      }
    } catch (const EHostValuesError& e) {
      throw EHostValuesError(source + ":" + std::to_string(lineNo) + ": " + e.Message());
    }
  }
  return hv;
}

const THostValue* THostValues::Find(std::int32_t id, std::int32_t sub) const {
  auto it = values_.find({id, sub});
  // With keys 18 and 18.1, sub 1 gets its own value and sub 2 that of 18. The pointer leads into
  // the map, and a later Set of the same key changes what it shows.
  if (it == values_.end()) it = values_.find({id, -1});
  return it == values_.end() ? nullptr : &it->second;
}

void THostValues::Set(std::int32_t id, std::int32_t sub, THostValue v) { values_[{id, sub}] = std::move(v); }

std::string THostValues::Report(std::int32_t funcNo) const {
  auto it = reports_.find(funcNo);
  return it == reports_.end() ? std::string() : it->second;
}

std::vector<std::pair<std::int32_t, std::int32_t>> THostValues::Keys() const {
  std::vector<std::pair<std::int32_t, std::int32_t>> keys;
  // Map order gives ascending ids, each id key (-1) ahead of its non-negative subs.
  for (const auto& [k, v] : values_) keys.push_back(k);
  return keys;
}

}  // namespace koru
