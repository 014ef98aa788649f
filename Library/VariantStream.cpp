// Writer and reader of the variant stream and its hex text. The reader takes
// its input from outside (report answers, link bodies): every count is checked
// against the bytes that remain before anything is allocated, and nesting is
// bounded, so a broken or hostile stream ends in an exception, never in a read
// past the buffer or a huge allocation.
#include "Library/VariantStream.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Turns a variant into bytes and back, with upper-case hex as a text form of the same bytes.
// WriteItem and ReadItem are the recursive centre: a value starts with a four-byte type code, and
// arrays go to WriteArray or ReadArray, which return to the item routines for elements that are
// not plain. Reader and writer must agree on the order of the fields, since nothing but type codes
// and counts marks them. The public entry points start the depth at 0, and it grows with each
// nested item.
const std::string& DispatchText() {
  static const std::string text = "Вариантный тип varDispatch не поддерживается для записи\\чтения в файл "_cp;
  return text;
}

[[noreturn]] void RaiseDispatch() { throw Exception(DispatchText()); }

[[noreturn]] void RaiseBadType(std::uint32_t code) {
  char hex[16];
  // Four digits is a minimum; a wider code is printed whole, and its eight digits still fit the
  // buffer.
  std::snprintf(hex, sizeof hex, "%04X", code);
  throw EInterpreterError(std::string("Unsupported variant type: ") + hex);
}

[[noreturn]] void RaiseTooDeep() {
  throw EInterpreterError(Format("Variant nesting deeper than %d levels", {kVariantStreamMaxDepth}));
}

[[noreturn]] void RaiseReadError() { throw EStreamError("Stream read error"); }

void WriteInt(TMemoryStream& s, std::int32_t v) {
  // Splitting by shifts fixes the order as low byte first on any host: 258 is written as 02 01 00
  // 00.
  std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                       static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  s.Write(b, 4);
}

std::int32_t ReadInt(TMemoryStream& s) {
  std::uint8_t b[4];
  s.ReadBuffer(b, 4);
  // The bytes are joined as unsigned values so that the top one can be shifted into the sign
  // position.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

std::int64_t Remaining(const TMemoryStream& s) {
  std::int64_t r = s.Size() - s.Position();
  return r < 0 ? 0 : r;
}

// Element types whose arrays travel as their raw storage.
bool IsPlainElement(TVarType e) { return VarTypeIsFixedElement(e); }

void WriteItem(TMemoryStream& s, const Variant& v, int depth);

void WriteArray(TMemoryStream& s, const Variant& v, int depth) {
  const Variant& d = v.Deref();
  const TVarArray& a = d.Array();
  // The by-reference flag is dropped, so an array held by reference is stored as an ordinary one.
  const TVarType t = d.VType() & ~varByRef;
  const TVarType e = a.ElementType();
  const int dims = a.DimCount();
  WriteInt(s, t);
  WriteInt(s, dims);
  // All low bounds come first and then all high bounds, not pairs; ReadArray depends on this
  // order.
  for (const auto& b : a.Bounds()) WriteInt(s, b.Low);
  for (const auto& b : a.Bounds()) WriteInt(s, b.High);
  if (IsPlainElement(e)) {
    // The byte count goes before the raw storage, and the reader compares it with the size that
    // the bounds imply.
    WriteInt(s, static_cast<std::int32_t>(a.DataSize()));
    s.Write(a.Data(), static_cast<std::int64_t>(a.DataSize()));
    return;
  }
  // An empty one-dimensional array still carries one item, which ReadArray reads and throws away.
  // Leaving it out would make the reader take the next value in the stream for it.
  if (dims == 1 && a.Bound(1).Low > a.Bound(1).High) {
    WriteItem(s, Variant(0), depth + 1);  // the filler of an empty array
    return;
  }
  if (a.ElementCount() == 0) return;  // a dimension without elements: nothing to write
  // One item per element, the last index turning first.
  std::vector<int> index(dims);
  for (int k = 0; k < dims; ++k) index[k] = a.Bounds()[k].Low;
  for (;;) {
    WriteItem(s, a.Items()[static_cast<std::size_t>(a.Offset(index))], depth + 1);
    // Counts like an odometer: the last index that can still grow is raised, and those after it
    // return to their low bounds. Bounds 0..1 by 0..1 give (0,0), (0,1), (1,0), (1,1). When no
    // index can grow, k reaches -1 and the loop ends.
    int k = dims - 1;
    while (k >= 0) {
      if (index[k] < a.Bounds()[k].High) {
        ++index[k];
        break;
      }
      index[k] = a.Bounds()[k].Low;
      --k;
    }
    if (k < 0) break;
  }
}

void WriteItem(TMemoryStream& s, const Variant& v, int depth) {
  // Also ends a chain of references that leads back to itself, which would otherwise recurse
  // without limit.
  if (depth > kVariantStreamMaxDepth) RaiseTooDeep();
  const TVarType t = v.VType();
  if (t & varArray) {
    WriteArray(s, v, depth);
    return;
  }
  const TVarType base = t & varTypeMask;
  switch (base) {
    case varEmpty:
    case varNull:
      WriteInt(s, t);
      return;
    case varOleStr: {
      const std::u16string& w = v.OleStr();
      WriteInt(s, t);
      // The length counts UTF-16 units, not bytes; twice as many bytes follow, low byte first.
      WriteInt(s, static_cast<std::int32_t>(w.size()));
      std::string bytes(w.size() * 2, '\0');
      for (std::size_t i = 0; i < w.size(); ++i) {
        bytes[2 * i] = static_cast<char>(w[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(w[i] >> 8);
      }
      s.WriteString(bytes);
      return;
    }
    case varDispatch:
      RaiseDispatch();
    case varVariant:
      // A reference to a variant is written as the bare varByRef code followed by the target's own
      // item. The reader returns the target's value, so the link itself does not survive the trip.
      if (Variant* target = v.RefTarget()) {
        WriteInt(s, varByRef);
        WriteItem(s, *target, depth + 1);
        return;
      }
      RaiseBadType(t);
    default: {
      std::size_t n = VarTypeSize(base);
      const void* raw = v.RawData();
      // Types without a fixed size or raw bytes are refused before their code is written, so no
      // half item is added for them.
      if (n == 0 || raw == nullptr) RaiseBadType(t);
      WriteInt(s, t);
      s.Write(raw, static_cast<std::int64_t>(n));
      return;
    }
  }
}

void ReadItem(TMemoryStream& s, Variant& v, int depth);

// Code: the type code as read, named as it came in a refusal.
void ReadArray(TMemoryStream& s, std::int32_t code, Variant& v, int depth) {
  const TVarType t = static_cast<TVarType>(code) & ~varByRef;
  const TVarType e = t & varTypeMask;
  // Flag bits other than array and by-reference are refused, with the code shown as it was read.
  if ((t & ~(varArray | varTypeMask)) != 0) RaiseBadType(static_cast<std::uint32_t>(code));
  if (e == varDispatch) RaiseDispatch();
  if (!IsPlainElement(e) && e != varOleStr && e != varError && e != varVariant)
    RaiseBadType(static_cast<std::uint32_t>(code));

  const std::int32_t dims = ReadInt(s);
  // Checked before the count is used to size the bounds vector.
  if (dims < 1 || dims > TVarArray::kMaxDims)
    throw EInterpreterError(Format("Variant array with %d dimensions in the stream", {dims}));
  // Each dimension needs two four-byte bounds.
  if (Remaining(s) < 8LL * dims) RaiseReadError();
  // Low and high bounds arrive as two runs and are stored in pairs: lows 0, 1 and highs 4, 3
  // become 0, 4, 1, 3.
  std::vector<int> bounds(2 * static_cast<std::size_t>(dims));
  for (int k = 0; k < dims; ++k) bounds[2 * k] = ReadInt(s);
  for (int k = 0; k < dims; ++k) bounds[2 * k + 1] = ReadInt(s);
  bool none = false;
  for (int k = 0; k < dims; ++k) {
    // Computed in 64 bits, since the distance between two 32-bit bounds can exceed 32 bits. A high
    // bound one below the low one gives 0, a valid empty dimension; anything lower is refused.
    std::int64_t n = static_cast<std::int64_t>(bounds[2 * k + 1]) - bounds[2 * k] + 1;
    if (n < 0)
      throw EInterpreterError(Format("Variant array bounds %d..%d in the stream", {bounds[2 * k], bounds[2 * k + 1]}));
    if (n == 0) none = true;
  }
  // One empty dimension makes the whole array empty, so the product below is skipped and the other
  // dimensions' sizes do not matter.
  std::int64_t count = none ? 0 : 1;
  for (int k = 0; k < dims && count != 0; ++k) {
    std::int64_t n = static_cast<std::int64_t>(bounds[2 * k + 1]) - bounds[2 * k] + 1;
    // Every element takes at least one byte of the stream; stop before the
    // product can overflow.
    if (n > Remaining(s) || count * n > Remaining(s)) RaiseReadError();
    count *= n;
  }

  if (IsPlainElement(e)) {
    const std::int64_t expected = count * static_cast<std::int64_t>(VarTypeSize(e));
    const std::int32_t byteCount = ReadInt(s);
    // Three four-byte elements must announce exactly 12 bytes. The copy below fills the new
    // array's storage by this count, so any difference is refused first.
    if (byteCount != expected)
      throw EInterpreterError(Format("Variant array of %d bytes in the stream where its bounds give %d",
                                     {byteCount, static_cast<long long>(expected)}));
    if (Remaining(s) < byteCount) RaiseReadError();
    Variant a = VarArrayCreate(bounds, e);
    s.ReadBuffer(a.Array().Data(), byteCount);
    v = std::move(a);
    return;
  }
  // Consumes the filler item of the writer to leave the position at the next value. The result is
  // an empty variant array with bounds 0..-1, whatever element type and low bound were stored.
  if (dims == 1 && bounds[0] > bounds[1]) {
    Variant filler;
    ReadItem(s, filler, depth + 1);
    v = VarArrayCreate({0, -1}, varVariant);
    return;
  }
  // Each element is an item of at least four bytes.
  if (count > Remaining(s) / 4) RaiseReadError();
  Variant a = VarArrayCreate(bounds, e);
  if (count > 0) {
    std::vector<int> index(dims);
    for (int k = 0; k < dims; ++k) index[k] = bounds[2 * k];
    for (;;) {
      Variant item;
      ReadItem(s, item, depth + 1);
      // An element variant takes a nested array over rather than a copy of it.
      if (e == varVariant && !item.IsByRef())
        a.Array().Items()[static_cast<std::size_t>(a.Array().Offset(index))] = std::move(item);
      else
        a.Put(index, item);
      // Must step in the same order as the loop in WriteArray, or elements would land in the wrong
      // places.
      int k = dims - 1;
      while (k >= 0) {
        if (index[k] < bounds[2 * k + 1]) {
          ++index[k];
          break;
        }
        index[k] = bounds[2 * k];
        --k;
      }
      if (k < 0) break;
    }
  }
  // The result is handed over only when complete; after an exception part way, v is still the
  // empty variant set by ReadItem.
  v = std::move(a);
}

void ReadItem(TMemoryStream& s, Variant& v, int depth) {
  if (depth > kVariantStreamMaxDepth) RaiseTooDeep();
  v = Variant();
  const std::int32_t code = ReadInt(s);
  // Only the bare code means that another item follows. The flag combined with a type is removed
  // below, and the value is read in place.
  if (code == varByRef) {
    ReadItem(s, v, depth + 1);
    return;
  }
  // The variant type is the low word; a by-reference value reads as plain.
  const TVarType t = static_cast<TVarType>(code) & ~varByRef;
  if (t & varArray) {
    ReadArray(s, code, v, depth);
    return;
  }
  if ((t & ~varTypeMask) != 0) RaiseBadType(static_cast<std::uint32_t>(code));
  switch (t) {
    case varEmpty:
      return;
    case varNull:
      v = Variant::Null();
      return;
    case varOleStr: {
      const std::int32_t n = ReadInt(s);
      if (n < 0) throw EInterpreterError(Format("String of %d characters in the variant stream", {n}));
      // Dividing the remaining bytes, instead of doubling n, keeps the test free of 32-bit
      // overflow.
      if (Remaining(s) / 2 < n) RaiseReadError();
      std::string bytes(static_cast<std::size_t>(n) * 2, '\0');
      s.ReadBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
      std::u16string w(static_cast<std::size_t>(n), u'\0');
      // Each byte passes through an unsigned type, so a value above 0x7F does not spread its sign
      // into the other half: 41 04 gives 0x0441.
      for (std::int32_t i = 0; i < n; ++i)
        w[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                     static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
      v = Variant(std::move(w));
      return;
    }
    case varDispatch:
      RaiseDispatch();
    default: {
      const std::size_t n = VarTypeSize(t);
      if (n == 0) RaiseBadType(static_cast<std::uint32_t>(code));  // interfaces, a bare variant, decimal, unknown codes
      // Relies on VarTypeSize giving at most 8 for every type that gets this far.
      std::uint8_t raw[8];
      s.ReadBuffer(raw, static_cast<std::int64_t>(n));
      v = Variant::FromBytes(t, raw);
      return;
    }
  }
}

// Accepts upper case only, the form that VariantToHex produces; a lower-case digit is refused like
// any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void WriteVariantToStream(TMemoryStream& stream, const Variant& v) { WriteItem(stream, v, 0); }

void VariantToHex(const Variant& v, std::string& text) {
  TMemoryStream s;
  WriteVariantToStream(s, v);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<std::size_t>(s.Size()) * 2, '0');
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.Memory());
  for (std::int64_t i = 0; i < s.Size(); ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  // Assigned last, so text keeps its old content when the variant cannot be written.
  text = std::move(out);
}

std::string VariantToHex(const Variant& v) {
  std::string text;
  VariantToHex(v, text);
  return text;
}

void ReadVariantFromStream(TMemoryStream& stream, Variant& v) { ReadItem(stream, v, 0); }

void HexToVariant(std::string_view hex, Variant& v) {
  if (hex.size() % 2 != 0)
    throw EInterpreterError(Format("Variant hex text of odd length %d", {static_cast<long long>(hex.size())}));
  std::string bytes(hex.size() / 2, '\0');
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    int hi = HexDigit(hex[2 * k]), lo = HexDigit(hex[2 * k + 1]);
    // The reported position is 1-based. A bad second digit of the third pair has k = 2 and is
    // named as character 6.
    if (hi < 0 || lo < 0)
      throw EInterpreterError(
          Format("Variant hex text holds a character other than 0-9, A-F at %d", {static_cast<long long>(2 * k + (hi < 0 ? 1 : 2))}));
    bytes[k] = static_cast<char>(hi * 16 + lo);
  }
  TMemoryStream s;
  s.WriteString(bytes);
  // Writing leaves the position at the end, so the stream has to be rewound before it is read.
  s.SetPosition(0);
  ReadVariantFromStream(s, v);
}

Variant HexToVariant(std::string_view hex) {
  Variant v;
  HexToVariant(hex, v);
  return v;
}

std::string VariantToStream(const Variant& v) {
  TMemoryStream s;
  WriteVariantToStream(s, v);
  return s.DataString();
}

Variant VariantFromStream(std::string_view bytes) {
  TMemoryStream s;
  s.WriteString(bytes);
  s.SetPosition(0);
  Variant v;
  ReadVariantFromStream(s, v);
  // The input must hold exactly one variant. Bytes left over mean that it was not produced by
  // VariantToStream as a whole, so the value is not returned.
  if (s.Position() != s.Size())
    throw EInterpreterError(Format("%d bytes after the variant in the stream", {static_cast<long long>(s.Size() - s.Position())}));
  return v;
}

}  // namespace koru
