// Writer and reader of the data packet (layout in DataPacket.h).
#include "platform/db/DataPacket.h"

#include <cmath>
#include <cstring>

#include "platform/db/IBDataSet.h"

namespace koru {

namespace {

constexpr unsigned char kSignature[4] = {0x96, 0x19, 0xE0, 0xBD};
constexpr std::int16_t kInt = 1, kBool = 3, kFloat = 4, kDecimal = 5, kDate = 6, kTime = 7, kDateTime = 8,
                       kText = 9, kBytes = 11;
// These bits are combined with a base code, so text goes out as 9 | 0x40 = 0x49 and a blob as 11 |
// 0x80 = 0x8B. The reader matches the combined value: a bare 9 or 11 is an unknown type to it.
constexpr std::int16_t kVarying = 0x40, kBlob = 0x80;
// Days from 0001-01-01 to 1899-12-30.
constexpr double kDayOffset = 693594;
constexpr double kMsPerDay = 86400000.0;

// Memo and blob share one code, so a memo column comes back from ReadDataPacket as ftBlob.
// DataSetToPacket also calls this just for its exception, to refuse a column type before fetching
// rows.
std::int16_t TypeCode(TFieldType t) {
  switch (t) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint: return kInt;
    case TFieldType::ftBoolean: return kBool;
    case TFieldType::ftFloat: return kFloat;
    case TFieldType::ftBCD: return kDecimal;
    case TFieldType::ftDate: return kDate;
    case TFieldType::ftTime: return kTime;
    case TFieldType::ftDateTime: return kDateTime;
    case TFieldType::ftString: return kText | kVarying;
    case TFieldType::ftMemo:
    case TFieldType::ftBlob: return kBytes | kBlob;
    default: throw EDataPacketError("DataPacket: column type not supported");
  }
}

// The size matters for integers alone, whose three widths share code 1: 2 gives ftSmallint, 8
// gives ftLargeint, and any other size is taken as ftInteger, whose values occupy 4 bytes.
TFieldType FieldTypeOf(std::int16_t code, int size) {
  switch (code) {
    case kInt: return size == 2 ? TFieldType::ftSmallint : size == 8 ? TFieldType::ftLargeint : TFieldType::ftInteger;
    case kBool: return TFieldType::ftBoolean;
    case kFloat: return TFieldType::ftFloat;
    case kDecimal: return TFieldType::ftBCD;
    case kDate: return TFieldType::ftDate;
    case kTime: return TFieldType::ftTime;
    case kDateTime: return TFieldType::ftDateTime;
    case kText | kVarying: return TFieldType::ftString;
    case kBytes | kBlob: return TFieldType::ftBlob;
    default: throw EDataPacketError("DataPacket: unknown column type " + std::to_string(code));
  }
}

// Gives the size field of the column description. For integers it must equal the width PutValue
// writes, because FieldTypeOf picks the integer type from it. Text and blob columns pass their own
// Size through.
int FixedSize(const TPacketColumn& c) {
  switch (c.Type) {
    case TFieldType::ftSmallint: return 2;
    case TFieldType::ftInteger: return 4;
    case TFieldType::ftLargeint: return 8;
    case TFieldType::ftBoolean: return 2;
    case TFieldType::ftFloat:
    case TFieldType::ftBCD:
    case TFieldType::ftDateTime: return 8;
    case TFieldType::ftDate:
    case TFieldType::ftTime: return 4;
    default: return c.Size;
  }
}

class TWriter {
 public:
  std::string Out;
  // Appends the value's bytes in memory order, so the little-endian layout holds on a
  // little-endian machine. The type of the argument sets the width written, which is why callers
  // cast to the exact field type first.
  template <class T>
  void Put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    Out.append(b, sizeof(T));
  }
};

// Reads forward over bytes it does not own: the buffer behind the view must outlive the reader.
// Get and Bytes check the remaining length before they copy or advance.
class TReader {
 public:
  explicit TReader(std::string_view b) : b_(b) {}
  template <class T>
  T Get() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, b_.data() + pos_, sizeof(T));
    pos_ += sizeof(T);
    return v;
  }
  std::string Bytes(std::size_t n) {
    Need(n);
    std::string s(b_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  std::size_t Pos() const { return pos_; }
  bool AtEnd() const { return pos_ == b_.size(); }

 private:
  void Need(std::size_t n) const {
    // Compares with what is left instead of adding n to pos_, so a huge count cannot overflow.
    // pos_ never passes the end, so the subtraction cannot wrap.
    if (b_.size() - pos_ < n) throw EDataPacketError("DataPacket: packet ends early");
  }
  std::string_view b_;
  std::size_t pos_ = 0;
};

double AsDateTimeValue(const TDbValue& v) {
  if (auto* d = std::get_if<TDbDateTime>(&v.Get())) return d->Value;
  throw EDataPacketError("DataPacket: value is not a date-time");
}

// Accepts exactly the stored alternative and converts nothing: an integer value in a float column
// raises instead of being widened.
template <class T>
T Need(const TDbValue& v, const char* what) {
  if (auto* x = std::get_if<T>(&v.Get())) return *x;
  throw EDataPacketError(std::string("DataPacket: value is not ") + what);
}

// Takes non-null values; the caller leaves nulls out and records them in the row's marks. GetValue
// must consume exactly the bytes written here for the same column type, or the values after it are
// read out of step.
void PutValue(TWriter& w, const TPacketColumn& c, const TDbValue& v) {
  switch (c.Type) {
    case TFieldType::ftSmallint: w.Put(static_cast<std::int16_t>(Need<std::int64_t>(v, "an integer"))); break;
    case TFieldType::ftInteger: w.Put(static_cast<std::int32_t>(Need<std::int64_t>(v, "an integer"))); break;
    case TFieldType::ftLargeint: w.Put(Need<std::int64_t>(v, "an integer")); break;
    case TFieldType::ftBoolean: w.Put(static_cast<std::int16_t>(Need<bool>(v, "a Boolean") ? -1 : 0)); break;
    case TFieldType::ftFloat: w.Put(Need<double>(v, "a float")); break;
    case TFieldType::ftBCD: w.Put(Need<TCurrency>(v, "a decimal").Scaled); break;
    // floor drops the time of day: 2.75 becomes 2 and is written as 693596. Rounding down rather
    // than toward zero keeps values before 1899-12-30 on their own day, so -0.25 gives -1 and
    // 693593.
    case TFieldType::ftDate: w.Put(static_cast<std::int32_t>(std::floor(AsDateTimeValue(v)) + kDayOffset)); break;
    case TFieldType::ftTime: {
      double d = AsDateTimeValue(v);
      // Keeps the fraction of the day and drops the date: 2.75 leaves 0.75, written as 64800000.
      w.Put(static_cast<std::int32_t>(std::llround((d - std::floor(d)) * kMsPerDay)));
      break;
    }
    // Day and time travel in one double: 2.75 becomes 693596.75 days, or 59926759200000
    // milliseconds. GetValue divides first and then subtracts the offset.
    case TFieldType::ftDateTime: w.Put((AsDateTimeValue(v) + kDayOffset) * kMsPerDay); break;
    case TFieldType::ftString: {
      const std::string& s = Need<std::string>(v, "a text");
      // The length goes out as a uint16, so a longer text would have its count cut and the reader
      // would lose its place.
      if (s.size() > 0xFFFF) throw EDataPacketError("DataPacket: text value too long");
      w.Put(static_cast<std::uint16_t>(s.size()));
      w.Out += s;
      break;
    }
    default: {
      const std::string& s = Need<std::string>(v, "a text");
      if (s.size() > 0x7FFFFFFF) throw EDataPacketError("DataPacket: blob value too long");
      w.Put(static_cast<std::uint32_t>(s.size()));
      w.Out += s;
    }
  }
}

TDbValue GetValue(TReader& r, const TPacketColumn& c) {
  switch (c.Type) {
    case TFieldType::ftSmallint: return TDbValue(static_cast<long long>(r.Get<std::int16_t>()));
    case TFieldType::ftInteger: return TDbValue(static_cast<long long>(r.Get<std::int32_t>()));
    case TFieldType::ftLargeint: return TDbValue(static_cast<long long>(r.Get<std::int64_t>()));
    case TFieldType::ftBoolean: return TDbValue(r.Get<std::int16_t>() != 0);
    case TFieldType::ftFloat: return TDbValue(r.Get<double>());
    case TFieldType::ftBCD: return TDbValue(TCurrency{r.Get<std::int64_t>()});
    case TFieldType::ftDate: return TDbValue::DateTime(r.Get<std::int32_t>() - kDayOffset);
    case TFieldType::ftTime: return TDbValue::DateTime(r.Get<std::int32_t>() / kMsPerDay);
    case TFieldType::ftDateTime: return TDbValue::DateTime(r.Get<double>() / kMsPerDay - kDayOffset);
    // The inner Get runs before Bytes is entered, so the length is consumed first and the text
    // starts right after it.
    case TFieldType::ftString: return TDbValue(r.Bytes(r.Get<std::uint16_t>()));
    default: return TDbValue(r.Bytes(r.Get<std::uint32_t>()));
  }
}

}  // namespace

std::string WriteDataPacket(const TDataPacket& p) {
  if (p.Columns.size() > 0xFFFF) throw EDataPacketError("DataPacket: too many columns");
  if (p.Rows.size() > 0x7FFFFFFF) throw EDataPacketError("DataPacket: too many rows");
  TWriter w;
  w.Out.append(reinterpret_cast<const char*>(kSignature), 4);
  w.Put<std::int32_t>(1);
  w.Put<std::int32_t>(18);
  w.Put(static_cast<std::uint16_t>(p.Columns.size()));
  w.Put(static_cast<std::int32_t>(p.Rows.size()));
  w.Put<std::int32_t>(3);
  // The header's length is unknown until the columns are written, so a zero holds its place and is
  // overwritten below. With one column named ID the header takes 24 + 11 + 2 = 37 bytes.
  const std::size_t headerSizeAt = w.Out.size();
  w.Put<std::uint16_t>(0);
  for (const TPacketColumn& c : p.Columns) {
    if (c.Name.size() > 0xFF) throw EDataPacketError("DataPacket: column name too long: " + c.Name);
    w.Put(static_cast<std::uint8_t>(c.Name.size()));
    w.Out += c.Name;
    w.Put(static_cast<std::int16_t>(FixedSize(c)));
    w.Put(TypeCode(c.Type));
    w.Put<std::int16_t>(0);
    w.Put<std::uint16_t>(0);
  }
  w.Put<std::uint16_t>(0);
  // The size field is a uint16, so many long column names can reach this limit well before the
  // column count does.
  if (w.Out.size() > 0xFFFF) throw EDataPacketError("DataPacket: header too large");
  const auto headerSize = static_cast<std::uint16_t>(w.Out.size());
  std::memcpy(&w.Out[headerSizeAt], &headerSize, 2);

  const std::size_t n = p.Columns.size();
  for (const auto& row : p.Rows) {
    if (row.size() != n) throw EDataPacketError("DataPacket: row does not match the columns");
    w.Put<std::uint8_t>(0);
    // Rounds up to whole bytes: 4 columns need one byte, 5 need two.
    std::string marks((n + 3) / 4, '\0');
    // Column i uses the low bit of its pair. With five columns where the second and fifth are
    // null, the bytes are 0x04 and 0x01.
    for (std::size_t i = 0; i < n; ++i)
      if (row[i].IsNull()) marks[i / 4] = static_cast<char>(marks[i / 4] | (1 << (2 * (i % 4))));
    w.Out += marks;
    for (std::size_t i = 0; i < n; ++i)
      if (!row[i].IsNull()) PutValue(w, p.Columns[i], row[i]);
  }
  return w.Out;
}

TDataPacket ReadDataPacket(std::string_view bytes) {
  TReader r(bytes);
  if (r.Bytes(4) != std::string(reinterpret_cast<const char*>(kSignature), 4))
    throw EDataPacketError("DataPacket: not a data packet");
  (void)r.Get<std::int32_t>();
  (void)r.Get<std::int32_t>();
  const std::uint16_t n = r.Get<std::uint16_t>();
  const std::int32_t rows = r.Get<std::int32_t>();
  (void)r.Get<std::int32_t>();
  const std::uint16_t headerSize = r.Get<std::uint16_t>();
  if (rows < 0) throw EDataPacketError("DataPacket: negative row count");
  TDataPacket p;
  for (std::uint16_t i = 0; i < n; ++i) {
    TPacketColumn c;
    c.Name = r.Bytes(r.Get<std::uint8_t>());
    const std::int16_t size = r.Get<std::int16_t>();
    c.Type = FieldTypeOf(r.Get<std::int16_t>(), size);
    // Other types get 0, since their width already follows from Type; DataSetToPacket fills Size
    // by the same rule.
    c.Size = c.Type == TFieldType::ftString ? size : 0;
    if (c.Type == TFieldType::ftString && size < 0) throw EDataPacketError("DataPacket: bad column size");
    (void)r.Get<std::int16_t>();
    // A nonzero count would mean property data follows, which this loop has no way to step over.
    if (r.Get<std::uint16_t>() != 0) throw EDataPacketError("DataPacket: column properties not supported");
    p.Columns.push_back(std::move(c));
  }
  if (r.Get<std::uint16_t>() != 0) throw EDataPacketError("DataPacket: packet properties not supported");
  // Confirms that the columns ended where the header says the rows begin, before any row is
  // decoded.
  if (r.Pos() != headerSize) throw EDataPacketError("DataPacket: header size does not match");
  // The row count is not used to reserve memory. Each row consumes at least its state byte, so a
  // count too large for the data ends in the reader's exception.
  for (std::int32_t k = 0; k < rows; ++k) {
    (void)r.Get<std::uint8_t>();
    const std::string marks = r.Bytes((n + 3u) / 4u);
    std::vector<TDbValue> row(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Any nonzero mark means no bytes are stored for the column, and its element stays as the
      // vector made it. The writer itself produces just 0 and 1.
      const int mark = (static_cast<unsigned char>(marks[i / 4]) >> (2 * (i % 4))) & 3;
      if (mark == 0) row[i] = GetValue(r, p.Columns[i]);
    }
    p.Rows.push_back(std::move(row));
  }
  if (!r.AtEnd()) throw EDataPacketError("DataPacket: bytes after the last row");
  return p;
}

// The largest size_t stands for no byte limit.
TDataPacket DataSetToPacket(TIBDataSet& ds, int maxRows) {
  return DataSetToPacket(ds, maxRows, static_cast<std::size_t>(-1));
}

TDataPacket DataSetToPacket(TIBDataSet& ds, int maxRows, std::size_t maxBytes) {
  TDataPacket p;
  for (int i = 0; i < ds.FieldCount(); ++i) {
    TField& f = ds.Fields(i);
    TPacketColumn c;
    c.Name = f.FieldName();
    c.Type = f.DataType();
    // Memo becomes blob here, as it would after a write and read. The TypeCode call that follows
    // makes an unsupported column fail before the dataset is moved.
    if (c.Type == TFieldType::ftMemo) c.Type = TFieldType::ftBlob;
    (void)TypeCode(c.Type);
    c.Size = c.Type == TFieldType::ftString ? f.Size() : 0;
    p.Columns.push_back(std::move(c));
  }
  ds.First();
  std::size_t bytes = 0;
  for (; !ds.Eof(); ds.Next()) {
    // Tested before a row is read: with maxRows 2, two rows pass and the third raises. A dataset
    // of exactly maxRows rows is accepted.
    if (static_cast<int>(p.Rows.size()) >= maxRows)
      throw EDataPacketError("DataPacket: the query returns more than " + std::to_string(maxRows) + " rows");
    std::vector<TDbValue> row;
    row.reserve(p.Columns.size());
    for (int i = 0; i < ds.FieldCount(); ++i) {
      row.push_back(ds.Fields(i).AsValue());
      const auto* text = std::get_if<std::string>(&row.back().Get());
      // A running total over all rows: the size of the value object, plus the length of its string
      // for texts and blobs.
      bytes += sizeof(TDbValue) + (text ? text->size() : 0);
    }
    // Tested once the row is complete, so the row that crosses the limit has already been fetched.
    // The message rounds down to whole megabytes.
    if (bytes > maxBytes)
      throw EDataPacketError("DataPacket: the query's rows take more than " + std::to_string(maxBytes >> 20) + " MB");
    p.Rows.push_back(std::move(row));
  }
  return p;
}

}  // namespace koru
