// The statement parameters' decisions (see StatementParams.h).
#include "ReportsSRC/Reports/forms/StatementParams.h"

#include "platform/com/Variant.h"

namespace koru {

// Turns the pay-type list into the form's ticks, stores the ticks back, and builds the SQL that
// narrows the counterparty list to the ticked codes. Ticks are saved one by one under "PayType"
// plus the code. The text from PayTypeCondition goes into OrgListStatement, and both must get the
// same useContragent, because the two tables name the pay-type column differently.
std::vector<TStatementPayType> StatementPayTypes(const TPayTypes& payTypes, TServerConnection* conn) {
  Variant flags;
  LoadPayTypeFlags(conn, kVedomPropSection, kStatementPayKind, flags);
  std::vector<TStatementPayType> out;
  for (int i = 0; i < payTypes.Count; ++i) {
    const std::int32_t code = payTypes.Code(i);
    if (code % 100 != kStatementPayKind) continue;
    // The flags are matched by row in the pay-type list, not by code; a row beyond their upper
    // bound counts as unticked.
    const bool ticked = VarArrayHighBound(flags, 1) >= i && flags[i].AsInteger() == 1;
    out.push_back({VarToStr(payTypes.Table.Get({i, kPayTypeName})), code, ticked});
  }
  return out;
}

void SaveStatementPayTypes(const std::vector<TStatementPayType>& items, TServerConnection* conn) {
  for (const auto& item : items)
    WriteRepPropBool(conn, kVedomPropSection, "PayType" + std::to_string(item.Code), item.Ticked);
}

std::string PayTypeCondition(const std::vector<std::int32_t>& codes, bool useContragent) {
  std::string cond;
  for (std::int32_t code : codes)
    cond += (useContragent ? " ct.PARAM1 = " : " VIDOPL = ") + std::to_string(code) + " OR";
  // Cutting two characters drops the last "OR": codes 4 and 104 give " VIDOPL = 4 OR VIDOPL = 104
  // ".
  if (!cond.empty()) return cond.substr(0, cond.size() - 2);
  return useContragent ? " ct.PARAM1 < 0 " : " VIDOPL = 999 ";
}

std::string OrgListStatement(const std::string& condition, bool useContragent) {
  if (useContragent)
    return "SELECT DISTINCT c.CONTR_ID AS ID, c.NAME FROM CONTRAGENT c LEFT JOIN CONTRAGENTTYPE ct ON ct.CONTR_ID = "
           "c.CONTR_ID WHERE COALESCE(c.ISDELETE, 0) = 0 AND (ct.CTYPE=1) AND (" +
           condition + ") " + "ORDER BY c.NAME";
  return "SELECT * FROM VDCONTRACTOR WHERE ISDELETE=0 AND (" + condition + ") ORDER BY NAME";
}

}  // namespace koru
