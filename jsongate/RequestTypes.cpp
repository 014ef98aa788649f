// The request-type table: every JType the service answers, with everything
// the request object, the walk and the lookups ask of it, and the handler
// that reads its rows. docs/architecture.md ("Adding a request type") walks
// through adding one: this row, its reader's file, its declaration in
// ApiRequests.h, its test and its lines in docs/api.md.
#include "jsongate/ApiRequests.h"

#include <algorithm>

#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

// Keeps one row per request type in a static table and answers lookups on it: by number, by
// parameter name, and as a text listing. RequestTypeOf scans the rows in order and throws 422 for
// a number with no row. CheckListOfRow and CheckType guard the readers' side, raising 500 when a
// list is not declared in the row or a reader is called for another type. UseRequestReaders gives
// a request context the address of this same table, so the rows have to stay in place for as long
// as a context uses them.
const std::vector<TRequestType>& RequestTypes() {
  using S = TShopRule;
  using P = TPeriodRule;
  using Sh = TShiftRule;
  // Built once, on the first call. Designated initializers must follow the field order of
  // TRequestType, and a field left out of a row takes its default there, so a row states just what
  // differs.
  static const std::vector<TRequestType> types = {
      {.JType = 1, .Name = "Список МОВРА"_cp, .Shop = S::RefusedAtOnce, .Lists = {"NUM", "CODE"},
       .Handler = GetMOVRAList},
      {.JType = 2, .Name = "Список видов оплаты"_cp, .Shop = S::RefusedAtOnce, .Lists = {"NUM", "MOVRA"},
       .Handler = GetVOList},
      {.JType = 3, .Name = "Список видов топлива"_cp, .Shop = S::RefusedAtOnce, .FuelTable = true,
       .Lists = {"MOVRA"}, .Params = {"NAME"}, .Handler = GetGSMList},
      {.JType = 4, .Name = "Список смен"_cp, .Shop = S::RefusedByWalk, .Period = P::Shifts, .DebugPeriod = true,
       .Lists = {"NUM", "MOVRA"}, .Params = {"FilterType", "BDateTime", "EDateTime"}, .Handler = GetSmList},
      {.JType = 5, .Name = "Список отделов магазина"_cp, .Shop = S::Serves, .Lists = {"DEP", "MOVRA"},
       .Handler = GetDepList},
      {.JType = 6, .Name = "Список товаров магазина"_cp, .Shop = S::Serves, .Lists = {"ID", "DEP", "MOVRA"},
       .Handler = GetGoodsList},
      {.JType = 7, .Name = "Список видов оплаты магазина"_cp, .Shop = S::Serves, .Lists = {"NUM", "DEP", "MOVRA"},
       .Handler = GetShopVOList},
      {.JType = 8, .Name = "Список контрагентов магазина"_cp, .Shop = S::Serves, .Lists = {"ID", "DEP", "MOVRA"},
       .Handler = GetSupplierList},
      {.JType = 9, .Name = "Список складов магазина"_cp, .Shop = S::Serves, .Lists = {"ID", "DEP", "MOVRA"},
       .Handler = GetStoreHouseList},
      {.JType = 10, .Name = "Список контагентов"_cp, .Shop = S::RefusedByWalk, .Lists = {"ID", "MOVRA"},
       .Handler = GetContragentList},
      {.JType = 101, .Name = "Список отливов"_cp, .Shop = S::RefusedAtOnce, .FuelTable = true,
       .Period = P::Required, .DateColumn = "lt.DATA", .DebugPeriod = true, .Shifts = Sh::SmNumAndPeriod,
       .Logins = true, .Lists = {"SmNum", "MOVRA"}, .Params = {"FilterType", "BDateTime", "EDateTime"},
       .Handler = GetTransactions},
      {.JType = 102, .Name = "Список приходов/откачек"_cp, .Shop = S::RefusedAtOnce, .FuelTable = true,
       .Period = P::Required, .DebugPeriod = true, .Lists = {"SmNum", "MOVRA"},
       .Params = {"FilterType", "BDateTime", "EDateTime"}, .Handler = GetReceptions},
      {.JType = 103, .Name = "Список операций магазина"_cp, .Shop = S::Serves, .Period = P::UnlessIdList,
       .DateColumn = "d.DATA", .ModifiedColumn = "d.MODIFYDATE", .DebugPeriod = true, .Shifts = Sh::SmNumAndPeriod,
       .Logins = true, .Lists = {"DocID", "Type", "SmNum", "DEP", "MOVRA"},
       .Params = {"FilterType", "BDateTime", "EDateTime", "Doc", "FoldSrv", "ModifyDiff"}, .Handler = GetShopOperations},
      {.JType = 104, .Name = "Партии товаров"_cp, .Shop = S::Serves, .Period = P::UnlessIdList,
       .DateColumn = "d.DATA", .Shifts = Sh::SmNum, .Logins = true, .Lists = {"ID", "Type", "SmNum", "DEP", "MOVRA"},
       .Params = {"FilterType", "BDateTime", "EDateTime", "Doc"}, .Handler = GetBatchList},
  };
  return types;
}

// Collects the names in the order first met, each row's Lists before its Params. Rows 1 and 2 give
// NUM, CODE, MOVRA: the second NUM is already there and is skipped.
std::vector<std::string> RequestParameterNames(const std::vector<TRequestType>& table) {
  std::vector<std::string> names;
  for (const auto& t : table)
    for (const auto* list : {&t.Lists, &t.Params})
      for (const auto& n : *list)
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  return names;
}

// The comparison is exact, case included. For type 1, "NUM" passes and "DEP" throws, so a new list
// has to be added to its row before a reader may ask for it. Needs type_ to be set.
void TAPI::CheckListOfRow(std::string_view paramName) const {
  for (const auto& n : type_->Lists)
    if (n == paramName) return;
  throw EJsonAPIError(
      Format("Параметр %s не указан в списках типа запроса %d"_cp, {std::string(paramName), jtype_}), 500);
}

// The reader passes its own number and name; the name goes in front of the message, so the log
// shows which reader was called for the wrong type.
void CheckType(const TAPI& api, int jtype, const char* name) {
  if (api.JType() != jtype) throw EJsonAPIError(std::string(name) + ": Неправильный вызов функции"_cp, 500);
}

// AsCurrency counts in ten-thousandths: 123456 becomes 12.3456.
double Money(TField& f) { return static_cast<double>(f.AsCurrency()) / 10000.0; }

// Returns a reference into the given table, so the table must outlive the result. If two rows had
// the same JType, the first would win.
const TRequestType& RequestTypeOf(const std::vector<TRequestType>& table, int jtype) {
  for (const auto& t : table)
    if (t.JType == jtype) return t;
  throw EJsonAPIError("GetRequestName: Неизвестный тип запроса"_cp, 422);
}

const TRequestType& RequestTypeOf(int jtype) { return RequestTypeOf(RequestTypes(), jtype); }

std::string GetRequestName(int jtype) { return RequestTypeOf(jtype).Name; }

// One line per type with five tab-separated fields: number, period, shop rule, name in UTF-8,
// lists. Row 2 starts "2", "-", "403" and ends with "NUM,MOVRA".
std::string RequestTypesText() {
  std::string out;
  for (const auto& t : RequestTypes()) {
    const char* shop = t.Shop == TShopRule::Serves ? "all" : t.Shop == TShopRule::RefusedAtOnce ? "403" : "406";
    std::string lists;
    for (const auto& n : t.Lists) lists += (lists.empty() ? "" : ",") + n;
    // Every period rule other than None prints as "period"; the listing does not tell Required
    // from Shifts or UnlessIdList.
    out += std::to_string(t.JType) + "\t" + (t.Period == TPeriodRule::None ? "-" : "period") + "\t" + shop + "\t" +
           Cp1251ToUtf8(t.Name) + "\t" + (lists.empty() ? "-" : lists) + "\n";
  }
  return out;
}

void UseRequestReaders(TRequestContext& ctx) {
  // A pointer, not a copy: the context reads the shared static rows.
  ctx.Types = &RequestTypes();
  ctx.PrepareStation = PrepareStation;
  ctx.PrepareDepartments = GetAuthenticationInfo;
  ctx.LoadGSMTable = LoadGSMTable;
  ctx.LoadStationGSMTable = LoadStationGSMTable;
}

}  // namespace koru
