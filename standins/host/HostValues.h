// The host stand-in's settings file of host values: what the workplace
// program would answer for each value id, written as typed text.
//
// File (Windows-1251 ini), section [Values], one key per id or id.sub:
//   5=s:C:\KORU\DB\            text (a value without a known prefix is text too)
//   46=i:3                     32-bit integer
//   8=b:1                      Boolean (1/0, true/false)
//   9=f:2.5                    double
//   1=t:2024-05-07 09:03:04    date-time (or t:45419.375, days since 1899-12-30)
//   56=e:                      empty;  n: null
//   23=a:s:&Наличные|s:Ведомость|s:    array; "|" separates elements,
//   57=a:[i:0|i:0|b:1]|[i:104|i:2|b:1] "[...]" nests an array; inside arrays
//                              "\" makes the next character plain
//   18.1=s:0012345             a value for one sub-id (falls back to the id)
//   57=throw:host failure      asking raises an exception with this message
// Section [Reports]: FuncNo=answer text of the report callback.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EHostValuesError, Exception);

struct THostValue {
  enum class Kind { Empty, Null, Integer, Double, Boolean, String, DateTime, Array, Throw };
  Kind kind = Kind::Empty;
  std::int32_t Int = 0;
  double Dbl = 0;  // Double and DateTime
  bool Bool = false;
  std::string Str;  // String, and the message of Throw
  std::vector<THostValue> Items;
};

// Parses one typed value; raises EHostValuesError naming the text.
THostValue ParseHostValue(const std::string& text);

class THostValues {
 public:
  THostValues() = default;
  // Reads the file (native path); raises EHostValuesError for a missing file
  // or a line it cannot read, naming the file and the line.
  static THostValues Load(const std::string& nativePath);
  static THostValues FromText(const std::string& text, const std::string& source = "text");

  // The value of id/sub: the id.sub key, else the id key; nullptr when the
  // file names neither.
  const THostValue* Find(std::int32_t id, std::int32_t sub) const;
  void Set(std::int32_t id, std::int32_t sub, THostValue v);  // sub -1: the id key
  // The report callback's answer for FuncNo; empty when not given.
  std::string Report(std::int32_t funcNo) const;
  // The ids the file answers (id, sub; sub -1 for the id key).
  std::vector<std::pair<std::int32_t, std::int32_t>> Keys() const;

 private:
  std::map<std::pair<std::int32_t, std::int32_t>, THostValue> values_;
  std::map<std::int32_t, std::string> reports_;
};

}  // namespace koru
