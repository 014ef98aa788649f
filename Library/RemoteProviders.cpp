// Encoding of the provider calls and the client that makes them.
#include "Library/RemoteProviders.h"

#include <cstring>

#include "Library/DCOMUtils.h"
#include "Library/VariantStream.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

namespace {

// Turns provider calls and their answers into variant streams and back, and sends them over the
// server connection. TRemoteProviders encodes a request, passes it to CallMethod and decodes the
// answer, while the matching Decode and Encode functions serve the other end. Provider requests
// and apply results are zero-based arrays read by position, so an Encode function and its Decode
// partner must change together. Count checks the shape of such an array before its elements are
// read, and a wrong shape raises EProviderError through BadBody.
[[noreturn]] void BadBody(const std::string& what) {
  throw EProviderError("Неверный формат вызова провайдера: "_cp + what);
}

// Accepts only a one-dimensional array that starts at 0, so the result is both the length and the
// limit for indexes. Bounds 0..-1 give -1 + 1 = 0, an empty list.
int Count(const Variant& a) {
  if (!a.IsArray() || VarArrayDimCount(a) != 1 || VarArrayLowBound(a, 1) != 0) BadBody("ожидается массив"_cp);
  return VarArrayHighBound(a, 1) + 1;
}

// Element i of a checked one-dimensional array, without copying the array
// (indexing a variant copies it; a delta of thousands of records would be
// copied once per record).
const Variant& Item(const Variant& a, int i) {
  // The result points into the array held by a, so a must outlive it. An array of bytes is turned
  // away below, since its elements are not variants.
  const TVarArray& arr = a.Deref().Array();
  if (arr.ElementType() != varVariant) BadBody("ожидается массив значений"_cp);
  return arr.Items().at(static_cast<std::size_t>(i));
}

// The empty case is built with bounds 0..-1, which Count reads as length 0 on the other end.
Variant ListOf(std::vector<Variant> items) {
  if (items.empty()) return VarArrayCreate({0, -1}, varVariant);
  return VarArrayOf(std::move(items));
}

}  // namespace

// std::visit picks the overload for the type held, so a new kind of value needs an overload here
// and a case in VariantToDbValue. A null value must not become Empty, because EncodeApplyUpdates
// keeps that for unassigned fields.
Variant DbValueToVariant(const TDbValue& v) {
  struct {
    Variant operator()(std::monostate) const { return Variant::Null(); }
    Variant operator()(std::int64_t i) const { return Variant(static_cast<long long>(i)); }
    Variant operator()(double d) const { return Variant(d); }
    Variant operator()(TCurrency c) const { return Variant::Currency(c.Scaled); }
    Variant operator()(const std::string& s) const { return Variant(s); }
    Variant operator()(TDbDateTime d) const { return Variant::Date(d.Value); }
    Variant operator()(bool b) const { return Variant(b); }
  } visit;
  return std::visit(visit, v.Get());
}

// Integers widen to 64 bits and single to double, so a value may come back wider than it was sent.
// Empty and Null both become a null value; a caller that must tell them apart has to test IsEmpty
// first.
TDbValue VariantToDbValue(const Variant& v) {
  const Variant& d = v.Deref();
  switch (d.BaseType()) {
    case varEmpty: case varNull: return TDbValue();
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
      return TDbValue(static_cast<long long>(d.AsInt64()));
    case varSingle: case varDouble: return TDbValue(d.AsDouble());
    case varCurrency: return TDbValue(TCurrency{d.AsCurrency()});
    case varDate: return TDbValue::DateTime(d.AsDateTime());
    case varBoolean: return TDbValue(d.AsBoolean());
    case varOleStr: return TDbValue(d.AsString());
    default: BadBody("недопустимый тип значения"_cp);
  }
}

std::string EncodeGetRecords(const TGetRecordsRequest& r) {
  return VariantToStream(VarArrayOf({Variant(r.Provider), Variant(r.HasCommandText ? r.CommandText : std::string()),
                                     ListOf({}), Variant(r.PacketRecords)}));
}

TGetRecordsRequest DecodeGetRecords(const std::string& body) {
  const Variant v = VariantFromStream(body);
  if (Count(v) != 4) BadBody("AS_GetRecords");
  // The parameter slot must still hold an array: Count raises for anything else, and a list with
  // entries is refused.
  if (Count(v[2]) != 0) throw EProviderError("Параметры провайдера не поддерживаются"_cp);
  TGetRecordsRequest r;
  r.Provider = VarToStr(v[0]);
  r.CommandText = VarToStr(v[1]);
  // The flag does not travel. It is worked out from the text, so a request sent with the flag set
  // and an empty text arrives as one without command text.
  r.HasCommandText = !r.CommandText.empty();
  r.PacketRecords = v[3].AsInteger();
  return r;
}

std::string EncodePacketAnswer(const TDataPacket& packet) {
  const std::string bytes = WriteDataPacket(packet);
  // The upper bound is the size less one: 10 bytes give 0..9, no bytes give 0..-1.
  Variant v = VarArrayCreate({0, static_cast<int>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) std::memcpy(v.Array().Data(), bytes.data(), bytes.size());
  return VariantToStream(v);
}

TDataPacket DecodePacketAnswer(const std::string& body) {
  const Variant v = VariantFromStream(body);
  // The element type is tested because the storage is read below as raw bytes. The view points
  // into v, which lives until ReadDataPacket returns.
  if (!v.IsArray() || v.Array().ElementType() != varByte) BadBody("пакет данных не массив байтов"_cp);
  return ReadDataPacket(std::string_view(reinterpret_cast<const char*>(v.Array().Data()), v.Array().DataSize()));
}

// Builds one [kind, names, old values, new values] entry per record; position j in the three lists
// belongs to the same field.
std::string EncodeApplyUpdates(const TApplyUpdatesRequest& r) {
  std::vector<Variant> records;
  for (const TDeltaRecord& rec : r.Delta) {
    std::vector<Variant> names, olds, news;
    for (const TDeltaField& f : rec.Fields) {
      names.emplace_back(f.Name);
      // An inserted row has no old values, so Empty fills the slot and keeps the lists equal in
      // length.
      olds.push_back(rec.Kind == TUpdateKind::ukInsert ? Variant() : DbValueToVariant(f.OldValue));
      // A field changed from 5 to null is sent as old 5 and new Null; one left alone is sent as
      // new Empty.
      news.push_back(f.Assigned ? DbValueToVariant(f.NewValue) : Variant());
    }
    records.push_back(VarArrayOf({Variant(static_cast<int>(rec.Kind)), ListOf(names), ListOf(olds), ListOf(news)}));
  }
  return VariantToStream(VarArrayOf({Variant(r.Provider), ListOf(records)}));
}

TApplyUpdatesRequest DecodeApplyUpdates(const std::string& body) {
  const Variant v = VariantFromStream(body);
  if (Count(v) != 2) BadBody("AS_ApplyUpdates");
  TApplyUpdatesRequest r;
  r.Provider = VarToStr(v[0]);
  // records, rec and the three lists below are references into v, so v must stay alive and
  // unchanged through the loop.
  const Variant& records = Item(v, 1);
  const int n = Count(records);
  for (int i = 0; i < n; ++i) {
    const Variant& rec = Item(records, i);
    if (Count(rec) != 4) BadBody("запись изменений"_cp);
    const int kind = Item(rec, 0).AsInteger();
    // Tested before the cast to TUpdateKind, so only 0, 1 and 2 get through.
    if (kind < 0 || kind > 2) BadBody("вид изменения"_cp);
    const Variant &names = Item(rec, 1), &olds = Item(rec, 2), &news = Item(rec, 3);
    const int fields = Count(names);
    // Equal lengths let one index j serve all three lists.
    if (Count(olds) != fields || Count(news) != fields) BadBody("поля записи изменений"_cp);
    TDeltaRecord d;
    d.Kind = static_cast<TUpdateKind>(kind);
    for (int j = 0; j < fields; ++j) {
      TDeltaField f;
      f.Name = VarToStr(Item(names, j));
      f.OldValue = VariantToDbValue(Item(olds, j));
      // Taken from the variant itself, because after VariantToDbValue an assigned null and an
      // unassigned field look the same.
      f.Assigned = !Item(news, j).IsEmpty();
      f.NewValue = VariantToDbValue(Item(news, j));
      d.Fields.push_back(std::move(f));
    }
    r.Delta.push_back(std::move(d));
  }
  return r;
}

std::string EncodeApplyResult(const TApplyResult& r) {
  std::vector<Variant> errors;
  for (const TRecordError& e : r.Errors) errors.push_back(VarArrayOf({Variant(e.Record), Variant(e.Message)}));
  return VariantToStream(VarArrayOf({Variant(r.Applied), ListOf(errors)}));
}

TApplyResult DecodeApplyResult(const std::string& body) {
  const Variant v = VariantFromStream(body);
  if (Count(v) != 2) BadBody("результат записи"_cp);
  TApplyResult r;
  r.Applied = v[0].AsInteger();
  const Variant& errors = Item(v, 1);
  // An empty error list gives n = 0 and leaves Errors empty.
  for (int i = 0, n = Count(errors); i < n; ++i) {
    const Variant& e = Item(errors, i);
    if (Count(e) != 2) BadBody("ошибка записи"_cp);
    r.Errors.push_back({Item(e, 0).AsInteger(), VarToStr(Item(e, 1))});
  }
  return r;
}

TDataPacket TRemoteProviders::GetRecords(const std::string& provider) {
  // PacketRecords keeps its default of -1 here and in the overload below.
  return DecodePacketAnswer(conn_.CallMethod(kGetRecordsMethod, EncodeGetRecords({provider, false, {}})));
}

TDataPacket TRemoteProviders::GetRecords(const std::string& provider, const std::string& commandText) {
  return DecodePacketAnswer(conn_.CallMethod(kGetRecordsMethod, EncodeGetRecords({provider, true, commandText})));
}

TApplyResult TRemoteProviders::ApplyUpdates(const std::string& provider, const std::vector<TDeltaRecord>& delta) {
  // Records the server refused come back in Errors of the result; the caller has to look there.
  return DecodeApplyResult(conn_.CallMethod(kApplyUpdatesMethod, EncodeApplyUpdates({provider, delta})));
}

// Unlike Count, this takes any lower bound and reads only the first element, so further arguments
// are ignored. An array without elements is refused.
std::int32_t ContragentNumberCount(const Variant& args) {
  if (!args.IsArray() || VarArrayHighBound(args, 1) < VarArrayLowBound(args, 1))
    throw EProviderError("GetNewContragentNumber: ожидается 1 аргумент"_cp);
  std::int32_t n = 0;
  // A failed conversion is raised again as EProviderError, so callers meet one class for a
  // malformed call.
  try {
    n = args[VarArrayLowBound(args, 1)].AsInteger();
  } catch (const std::exception&) {
    throw EProviderError("GetNewContragentNumber: аргумент не число"_cp);
  }
  if (n < 0 || n > kMaxContragentNumbers)
    throw EProviderError(Format("GetNewContragentNumber: число номеров вне 0..%d"_cp, {kMaxContragentNumbers}));
  return n;
}

std::vector<std::int32_t> TRemoteProviders::GetNewContragentNumbers(std::int32_t count) {
  std::vector<std::int32_t> out;
  // Returns before any call, because an argument of 0 on the link asks for one number, not for
  // none.
  if (count <= 0) return out;
  const Variant answer = VariantFromStream(conn_.CallMethod(kNewContragentMethod, VariantToStream(VarArrayOf({count}))));
  if (answer.IsArray()) {
    for (int i = VarArrayLowBound(answer, 1); i <= VarArrayHighBound(answer, 1); ++i) out.push_back(answer[i].AsInteger());
    // The caller gets exactly count numbers or an exception.
    if (static_cast<std::int32_t>(out.size()) != count)
      throw EProviderError("GetNewContragentNumber: сервер выдал не столько номеров, сколько просили"_cp);
    return out;
  }
  // A single value is the first number, and the loop asks for the rest: a count of 3 takes this
  // answer and two more calls.
  out.push_back(answer.AsInteger());
  while (static_cast<std::int32_t>(out.size()) < count) out.push_back(GetNewContragentNumber());
  return out;
}

std::int32_t TRemoteProviders::GetNewContragentNumber() {
  return VariantFromStream(conn_.CallMethod(kNewContragentMethod, VariantToStream(VarArrayOf({0})))).AsInteger();
}

}  // namespace koru
