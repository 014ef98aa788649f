// Writer and reader of the waybill exchange's XML data packet.
#include "ReportsSRC/Sheetmill/dataserver/WaybillXml.h"

#include <strings.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <pugixml.hpp>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/DateTime.h"

namespace koru {

namespace {

// Carries waybill rows between a dataset and the XML text of the query file. On the way out the
// open dataset becomes an in-memory packet of field descriptions and rows, which is then printed
// with one XML attribute per non-null value. On the way in the field descriptions are read first,
// because the declared type of a field decides how its attribute text is parsed. A row's values
// are matched to fields by position. Text is Windows-1251 in memory and becomes UTF-8 only for the
// parser; malformed input is raised as EWaybillPacketError.
const char* kPlainHeader = "<?xml version=\"1.0\" standalone=\"yes\"?>";
const char* kEncodedHeader = "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>";

// Line breaks and tabs become character references because an XML parser turns raw ones inside an
// attribute value into spaces, which would flatten multi-line text on import.
void Escape(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\r': out += "&#13;"; break;
      case '\n': out += "&#10;"; break;
      case '\t': out += "&#9;"; break;
      default:
        // The cast matters: where char is signed, Cyrillic bytes from 0x80 up are negative and
        // would be dropped as control characters.
        if (static_cast<unsigned char>(c) < 0x20) continue;  // not representable in XML 1.0
        out += c;
    }
  }
}

// Pads with zeros but does not cut: 7 at width 2 gives "07", 123 at width 2 stays "123".
std::string Digits(long long v, int width) {
  char b[32];
  std::snprintf(b, sizeof b, "%0*lld", width, v);
  return b;
}

// Date and time parts of a date-time value; an invalid date is refused.
double Join(const std::string& field, const std::string& text, int y, int m, int d, int h, int n, int s, int z) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, n, s, z, time))
    throw EWaybillPacketError("Пакет ttn.ttnxml: неверная дата поля "_cp + field + ": " + text);
  return date + time;
}

// 5 March 2024 becomes "20240305", without separators; ParseValue reads the parts back by
// position.
std::string DateText(double dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  return Digits(y, 4) + Digits(m, 2) + Digits(d, 2);
}
// Milliseconds follow the seconds with no separator: 08:05:09 and 7 ms give "08:05:09007". The
// reader relies on them starting at offset 8.
std::string TimeText(double dt) {
  int h, n, s, z;
  DecodeTime(dt, h, n, s, z);
  return Digits(h, 2) + ":" + Digits(n, 2) + ":" + Digits(s, 2) + Digits(z, 3);
}

// Prints a value scaled by 10,000 and cuts surplus decimals without rounding: 123456 gives "12.34"
// with two decimals and "12" with none. More than four decimals still print four.
std::string FixedText(std::int64_t scaled, int decimals) {
  const bool neg = scaled < 0;
  // Negating in unsigned arithmetic also covers the lowest 64-bit value, whose positive
  // counterpart does not fit a signed one.
  unsigned long long a = neg ? 0ull - static_cast<unsigned long long>(scaled) : static_cast<unsigned long long>(scaled);
  std::string s = std::to_string(a / 10000);
  std::string frac = Digits(static_cast<long long>(a % 10000), 4);
  if (decimals < 4) frac.resize(static_cast<std::size_t>(decimals < 0 ? 0 : decimals));
  if (!frac.empty()) s += "." + frac;
  return neg ? "-" + s : s;
}

// Being noreturn, it may end a branch of a function that returns a value, as in ParseValue.
[[noreturn]] void Bad(const std::string& what) { throw EWaybillPacketError("Пакет ttn.ttnxml: "_cp + what); }

bool SameText(const char* a, const char* b) { return ::strcasecmp(a, b) == 0; }

// The text must be consumed to its end, so blanks, a leading plus, trailing characters and values
// beyond 64 bits are refused.
long long ParseInt(const std::string& field, std::string_view v) {
  long long n = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || p != v.data() + v.size() || v.empty())
    Bad("неверное целое значение поля "_cp + field + ": " + std::string(v));
  return n;
}

// The length is checked first, so a short value is reported as a wrong date with its field name
// and not as a substr range error.
int ParseDigits(const std::string& field, std::string_view v, std::size_t at, std::size_t n) {
  if (v.size() < at + n) Bad("неверная дата поля "_cp + field + ": " + std::string(v));
  return static_cast<int>(ParseInt(field, v.substr(at, n)));
}

std::int64_t ParseFixed(const std::string& field, std::string_view v) {
  // Scaled by 10,000; more than four decimals are cut after rounding half up.
  std::string_view s = v;
  bool neg = !s.empty() && s[0] == '-';
  // The sign is set aside and applied at the end; in "-0.5" the whole part is 0 and would lose it.
  // The result there is -5000.
  if (neg) s.remove_prefix(1);
  const std::size_t dot = s.find('.');
  std::string_view ip = s.substr(0, dot), fp = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  if (ip.empty() && fp.empty()) Bad("неверное число поля "_cp + field + ": " + std::string(v));
  long long whole = ip.empty() ? 0 : ParseInt(field, ip);
  std::string f(fp);
  if (!f.empty()) ParseInt(field, f);
  // The fifth decimal decides, and rounding acts on the magnitude. "12.34567" gives 120000 + 3456
  // + 1 = 123457, and "-0.00005" gives -1.
  const bool roundUp = f.size() > 4 && f[4] >= '5';
  // Pads as well as cuts: "5" becomes "5000", so that 0.5 counts as 5000 ten-thousandths.
  f.resize(4, '0');
  long long frac = ParseInt(field, f);
  if (whole > 922337203685477LL) Bad("слишком большое число поля "_cp + field + ": " + std::string(v));
  long long r = whole * 10000 + frac + (roundUp ? 1 : 0);
  return neg ? -r : r;
}

// Picks the parser by the field's declared type. The type names are compared exactly, with case,
// and must match the list in KnownType.
TDbValue ParseValue(const TXmlField& f, const std::string& v) {
  const std::string& t = f.FieldType;
  if (t == "i1" || t == "i2" || t == "i4" || t == "i8" || t == "ui1" || t == "ui2" || t == "ui4")
    return TDbValue(ParseInt(f.Name, v));
  if (t == "r8") {
    // Money is kept as a scaled integer and does not pass through a double, so its decimals stay
    // exact.
    if (SameText(f.SubType.c_str(), "Money")) return TDbValue(TCurrency{ParseFixed(f.Name, v)});
    double d = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    if (ec != std::errc() || p != v.data() + v.size() || v.empty()) Bad("неверное число поля "_cp + f.Name + ": " + v);
    return TDbValue(d);
  }
  if (t == "fixed" || t == "fixedFMT") return TDbValue(TCurrency{ParseFixed(f.Name, v)});
  // No hex decoding takes place for bin.hex: ReadXmlPacket admits that type only with the subtype
  // Text, and WriteXmlPacket writes it as escaped plain text.
  if (t == "string" || t == "string.uni" || t == "bin.hex") return TDbValue(v);
  if (t == "boolean") {
    if (SameText(v.c_str(), "TRUE")) return TDbValue(true);
    if (SameText(v.c_str(), "FALSE")) return TDbValue(false);
    Bad("неверное логическое значение поля "_cp + f.Name + ": " + v);
  }
  std::string_view s = v;
  if (t == "date" || t == "dateTime") {
    int y = ParseDigits(f.Name, s, 0, 4), m = ParseDigits(f.Name, s, 4, 2), d = ParseDigits(f.Name, s, 6, 2);
    if (t == "date") {
      if (s.size() != 8) Bad("неверная дата поля "_cp + f.Name + ": " + v);
      return TDbValue::DateTime(Join(f.Name, v, y, m, d, 0, 0, 0, 0));
    }
    // 17 is eight date digits, the T and "hh:mm:ss". The check also makes the fixed offsets below
    // valid once the first nine characters are removed.
    if (s.size() < 17 || s[8] != 'T') Bad("неверная дата поля "_cp + f.Name + ": " + v);
    s.remove_prefix(9);
    double time = 0;
    {
      if (s[2] != ':' || s[5] != ':') Bad("неверное время поля "_cp + f.Name + ": " + v);
      int h = ParseDigits(f.Name, s, 0, 2), n = ParseDigits(f.Name, s, 3, 2), sec = ParseDigits(f.Name, s, 6, 2);
      // Milliseconds are optional: "08:05:09" gives 0 and "08:05:09007" gives 7. The digits count
      // as a plain number, so a single "5" means 5 ms and not half a second.
      int z = s.size() > 8 ? static_cast<int>(ParseInt(f.Name, s.substr(8, 3))) : 0;
      if (s.size() > 11) Bad("неверное время поля "_cp + f.Name + ": " + v);
      // Despite its name, the variable receives the date and the time together.
      time = Join(f.Name, v, y, m, d, h, n, sec, z);
    }
    return TDbValue::DateTime(time);
  }
  if (t == "time") {
    if (s.size() < 8 || s.size() > 11 || s[2] != ':' || s[5] != ':') Bad("неверное время поля "_cp + f.Name + ": " + v);
    int h = ParseDigits(f.Name, s, 0, 2), n = ParseDigits(f.Name, s, 3, 2), sec = ParseDigits(f.Name, s, 6, 2);
    int z = s.size() > 8 ? static_cast<int>(ParseInt(f.Name, s.substr(8))) : 0;
    // 30 December 1899 is day zero of TDateTime, so the date adds nothing and only the fraction of
    // the day remains: 06:00:00 gives 0.25.
    return TDbValue::DateTime(Join(f.Name, v, 1899, 12, 30, h, n, sec, z));
  }
  Bad("неизвестный тип поля "_cp + f.Name + ": " + t);
}

// Lets the reader refuse a type while reading the field list, even when no row has a value for it.
// A type added here needs a branch in ParseValue, and the other way round.
bool KnownType(const std::string& t) {
  for (const char* k : {"i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "r8", "fixed", "fixedFMT", "string",
                        "string.uni", "bin.hex", "boolean", "date", "dateTime", "time"})
    if (t == k) return true;
  return false;
}

}  // namespace

// Ignores case, so the upper-case column names of the import find packet fields in other
// spellings. Returns -1 when there is no such field, which callers must test before indexing a
// row.
int TXmlPacket::FieldIndex(const std::string& name) const {
  for (std::size_t i = 0; i < Fields.size(); ++i)
    if (::strcasecmp(Fields[i].Name.c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

// Needs an open dataset and leaves it at its end. Field descriptions are built first; the row
// values then follow in the same order, which the writer relies on.
TXmlPacket DataSetToXmlPacket(TIBDataSet& ds) {
  TXmlPacket p;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = ds.Fields(i);
    TXmlField x;
    x.Name = f.FieldName();
    switch (f.DataType()) {
      case TFieldType::ftSmallint: x.FieldType = "i2"; break;
      case TFieldType::ftInteger: x.FieldType = "i4"; break;
      case TFieldType::ftLargeint: x.FieldType = "i8"; break;
      case TFieldType::ftFloat: x.FieldType = "r8"; break;
      case TFieldType::ftBCD:
        x.FieldType = "fixed";
        x.Width = 18;
        // The scale ends up as DECIMALS and decides how many decimals WriteXmlPacket prints for
        // the column.
        x.Decimals = f.Scale();
        break;
      case TFieldType::ftString:
        x.FieldType = "string";
        x.Width = f.Size();
        break;
      case TFieldType::ftMemo:
        x.FieldType = "bin.hex";
        x.SubType = "Text";
        x.Width = 8;
        break;
      case TFieldType::ftDate: x.FieldType = "date"; break;
      case TFieldType::ftTime: x.FieldType = "time"; break;
      case TFieldType::ftDateTime: x.FieldType = "dateTime"; break;
      case TFieldType::ftBoolean: x.FieldType = "boolean"; break;
      // A column of another type stops the whole export with an error, so that no column goes
      // missing from the file unnoticed.
      default: Bad("поле "_cp + x.Name + " не может быть передано в пакете"_cp);
    }
    p.Fields.push_back(std::move(x));
  }
  for (ds.First(); !ds.Eof(); ds.Next()) {
    std::vector<TDbValue> row;
    row.reserve(p.Fields.size());
    for (int i = 0; i < ds.FieldCount(); ++i) row.push_back(ds.Fields(i).AsValue());
    p.Rows.push_back(std::move(row));
  }
  return p;
}

std::string WriteXmlPacket(const TXmlPacket& packet) {
  std::string out = kPlainHeader;
  out += "\r\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\r\n";
  for (const TXmlField& f : packet.Fields) {
    out += "<FIELD attrname=\"";
    Escape(out, f.Name);
    out += "\" fieldtype=\"" + f.FieldType + "\"";
    // Zero is left out; the reader takes a missing DECIMALS or WIDTH as 0, so nothing is lost.
    if (f.Decimals) out += " DECIMALS=\"" + std::to_string(f.Decimals) + "\"";
    if (f.Width) out += " WIDTH=\"" + std::to_string(f.Width) + "\"";
    if (!f.SubType.empty()) out += " SUBTYPE=\"" + f.SubType + "\"";
    if (f.Required) out += " required=\"true\"";
    out += "/>\r\n";
  }
  out += "</FIELDS><PARAMS/></METADATA><ROWDATA>\r\n";
  for (const auto& row : packet.Rows) {
    out += "<ROW";
    for (std::size_t i = 0; i < packet.Fields.size() && i < row.size(); ++i) {
      const TDbValue& v = row[i];
      // A null has no attribute at all, while an empty string is written as an empty one; this is
      // how the reader tells them apart.
      if (v.IsNull()) continue;
      const TXmlField& f = packet.Fields[i];
      out += " ";
      out += f.Name;
      out += "=\"";
      const auto& s = v.Get();
      if (auto* n = std::get_if<std::int64_t>(&s)) {
        out += std::to_string(*n);
      } else if (auto* d = std::get_if<double>(&s)) {
        char b[40];
        // Gives the shortest text that reads back to the same double, with a point whatever the
        // locale: 0.1 is written as "0.1".
        auto r = std::to_chars(b, b + sizeof b, *d);
        out.append(b, r.ptr);
      } else if (auto* c = std::get_if<TCurrency>(&s)) {
        out += FixedText(c->Scaled, f.FieldType == "fixed" ? f.Decimals : 4);
      } else if (auto* t = std::get_if<std::string>(&s)) {
        Escape(out, *t);
      } else if (auto* dt = std::get_if<TDbDateTime>(&s)) {
        // The stored value is the same kind for dates, times and both together, so the field type
        // chooses the form; a dateTime reads like "20240305T08:05:09007".
        if (f.FieldType == "date") out += DateText(dt->Value);
        else if (f.FieldType == "time") out += TimeText(dt->Value);
        else out += DateText(dt->Value) + "T" + TimeText(dt->Value);
      } else if (auto* b = std::get_if<bool>(&s)) {
        out += *b ? "TRUE" : "FALSE";
      }
      out += "\"";
    }
    out += "/>\r\n";
  }
  out += "</ROWDATA></DATAPACKET>\r\n";
  // The platform's packet names no encoding; the exchange's file does.
  out.replace(out.find(kPlainHeader), std::string_view(kPlainHeader).size(), kEncodedHeader);
  return out;
}

// Settles the encoding, parses the XML, reads the field list and then the rows. The first error
// ends the reading, so a caller never gets a partly filled packet.
TXmlPacket ReadXmlPacket(std::string_view bytes) {
  // The text is Windows-1251 unless the declaration says UTF-8; the parser
  // reads UTF-8, and values are turned back into Windows-1251.
  bool utf8 = false;
  {
    const std::size_t end = bytes.find("?>");
    // A declaration counts only at the very first byte; without one, or without an encoding in it,
    // the text is taken as Windows-1251.
    if (bytes.substr(0, 5) == "<?xml" && end != std::string_view::npos) {
      std::string decl(bytes.substr(0, end));
      for (char& c : decl) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t e = decl.find("encoding=");
      if (e != std::string::npos) {
        std::string enc = decl.substr(e + 9);
        // Strips the quotes: from "utf-8" in double or single quotes the part up to the matching
        // one remains.
        if (!enc.empty() && (enc[0] == '"' || enc[0] == '\'')) enc = enc.substr(1, enc.find(enc[0], 1) - 1);
        if (enc == "utf-8") utf8 = true;
        else if (enc != "windows-1251" && enc != "cp1251") Bad("неподдерживаемая кодировка "_cp + enc);
      }
    }
  }
  const std::string text = utf8 ? std::string(bytes) : Cp1251ToUtf8(bytes);
  pugi::xml_document doc;
  // The encoding is forced because the text may still declare windows-1251 although it has just
  // been converted.
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  // The position counts bytes of the converted text; after Cyrillic letters, which take two bytes
  // in UTF-8, it lies beyond the position in the file.
  if (!r) Bad("неверный XML ("_cp + r.description() + ", позиция "_cp + std::to_string(r.offset) + ")");
  pugi::xml_node root = doc.child("DATAPACKET");
  if (!root) Bad("нет элемента DATAPACKET"_cp);
  pugi::xml_node fields = root.child("METADATA").child("FIELDS");
  if (!fields) Bad("нет описания полей METADATA/FIELDS"_cp);
  TXmlPacket p;
  for (pugi::xml_node f : fields.children("FIELD")) {
    TXmlField x;
    x.Name = Utf8ToCp1251(f.attribute("attrname").value());
    x.FieldType = f.attribute("fieldtype").value();
    x.SubType = f.attribute("SUBTYPE").value();
    x.Width = f.attribute("WIDTH").as_int();
    x.Decimals = f.attribute("DECIMALS").as_int();
    x.Required = SameText(f.attribute("required").value(), "true");
    if (x.Name.empty()) Bad("поле без имени"_cp);
    if (!KnownType(x.FieldType)) Bad("неизвестный тип поля "_cp + x.Name + ": " + Utf8ToCp1251(x.FieldType));
    if (x.FieldType == "bin.hex" && !SameText(x.SubType.c_str(), "Text"))
      Bad("двоичное поле "_cp + x.Name + " не поддерживается"_cp);
    // FieldIndex returns the first match, so a second field of the same name, in whatever case,
    // could never receive a value.
    if (p.FieldIndex(x.Name) >= 0) Bad("поле "_cp + x.Name + " описано дважды"_cp);
    p.Fields.push_back(std::move(x));
  }
  if (p.Fields.empty()) Bad("нет полей"_cp);
  // A packet without ROWDATA or without rows is accepted and gives an empty row list.
  for (pugi::xml_node row : root.child("ROWDATA").children("ROW")) {
    // One slot per field is made in advance, so a row has the full length and an absent attribute
    // leaves its slot empty.
    std::vector<TDbValue> values(p.Fields.size());
    for (pugi::xml_attribute a : row.attributes()) {
      const std::string name = Utf8ToCp1251(a.name());
      const int i = p.FieldIndex(name);
      if (i < 0) continue;  // RowState and names without a field
      values[static_cast<std::size_t>(i)] = ParseValue(p.Fields[static_cast<std::size_t>(i)], Utf8ToCp1251(a.value()));
    }
    p.Rows.push_back(std::move(values));
  }
  return p;
}

}  // namespace koru
