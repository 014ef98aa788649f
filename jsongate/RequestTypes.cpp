// The request-type table: every JType the service answers, with what the
// request object asks of it and the handler that reads its rows.
//
// A new request type is one row here and its reader: write the handler (it
// reads its list parameters, sets its filters and hands its station or
// department reader to TAPI::ProcessAll; a list whose rows are its query's
// columns writes them with WriteColumnRows) in a file of its own beside the
// others, declare it in ApiRequests.h, add the row below (in JType order),
// and give it its line in the request-type list and the RepName line of
// docs/api.md (RequestTypes_test holds them to the table). Nothing else asks
// for the number: the shop-mode refusal, the fuel table, FilterType and the
// period come from the row. For its fields to be offered in a field profile,
// its group goes into ProfileStructure.cpp; without one a user gets every field.
#include "jsongate/ApiRequests.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

const std::vector<TRequestType>& RequestTypes() {
  using S = TShopRule;
  using P = TPeriodRule;
  // JType, name, shop mode, fuel table, period, FilterType 3, Debug period, handler
  static const std::vector<TRequestType> types = {
      {1, "Список МОВРА"_cp, S::RefusedAtOnce, false, P::None, false, false, GetMOVRAList},
      {2, "Список видов оплаты"_cp, S::RefusedAtOnce, false, P::None, false, false, GetVOList},
      {3, "Список видов топлива"_cp, S::RefusedAtOnce, true, P::None, false, false, GetGSMList},
      {4, "Список смен"_cp, S::RefusedByWalk, false, P::Shifts, false, true, GetSmList},
      {5, "Список отделов магазина"_cp, S::Serves, false, P::None, false, false, GetDepList},
      {6, "Список товаров магазина"_cp, S::Serves, false, P::None, false, false, GetGoodsList},
      {7, "Список видов оплаты магазина"_cp, S::Serves, false, P::None, false, false, GetShopVOList},
      {8, "Список контрагентов магазина"_cp, S::Serves, false, P::None, false, false, GetSupplierList},
      {9, "Список складов магазина"_cp, S::Serves, false, P::None, false, false, GetStoreHouseList},
      {10, "Список контагентов"_cp, S::RefusedByWalk, false, P::None, false, false, GetContragentList},
      {101, "Список отливов"_cp, S::RefusedAtOnce, true, P::Required, false, true, GetTransactions},
      {102, "Список приходов/откачек"_cp, S::RefusedAtOnce, true, P::Required, false, true, GetReceptions},
      {103, "Список операций магазина"_cp, S::Serves, false, P::UnlessIdList, true, true, GetShopOperations},
      {104, "Партии товаров"_cp, S::Serves, false, P::UnlessIdList, false, false, GetBatchList},
  };
  return types;
}

const TRequestType& RequestTypeOf(int jtype) {
  for (const auto& t : RequestTypes())
    if (t.JType == jtype) return t;
  throw EJsonAPIError("GetRequestName: Неизвестный тип запроса"_cp, 422);
}

std::string GetRequestName(int jtype) { return RequestTypeOf(jtype).Name; }

void RegisterRequestReaders() {
  for (const auto& t : RequestTypes()) RegisterRequestHandler(t.JType, t.Handler);
  SetStationPreparer(PrepareStation);
  SetDepartmentsPreparer(GetAuthenticationInfo);
  SetGSMTableLoaders(LoadGSMTable, LoadStationGSMTable);
}

void UnregisterRequestReaders() {
  for (const auto& t : RequestTypes()) UnregisterRequestHandler(t.JType);
  SetStationPreparer({});
  SetDepartmentsPreparer({});
  SetGSMTableLoaders({}, {});
}

}  // namespace koru
