// The decisions of the statement reports' parameter form: the statement pay
// types it offers with their stored ticks (report settings section
// "VedomProp"), the counterparty list those ticks allow, and the grouping
// order the user sets by dragging with the right mouse button. The window
// is qt/ParamVedomFrm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Library/AbstractPayment.h"

namespace koru {

class TServerConnection;

inline constexpr const char* kVedomPropSection = "VedomProp";
// How far (pixels) the pointer must move with the right button held before
// the two grouping boxes change places.
inline constexpr int kGroupDragDistance = 20;

struct TStatementPayType {
  std::string Name;
  std::int32_t Code = 0;
  bool Ticked = false;
};
// The pay types whose code modulo 100 is 4, ticked as stored (default: ticked).
std::vector<TStatementPayType> StatementPayTypes(const TPayTypes& payTypes, TServerConnection* conn);
// Stores every tick (however the form closed).
void SaveStatementPayTypes(const std::vector<TStatementPayType>& items, TServerConnection* conn);

// The condition of the ticked codes: " ct.PARAM1 = c1 OR ct.PARAM1 = c2"
// (counterparty tables) or " VIDOPL = c1 OR ..." (the older table); nothing
// ticked gives a condition no row meets. The codes are integers of the
// pay-type list, written back by the code.
std::string PayTypeCondition(const std::vector<std::int32_t>& tickedCodes, bool useContragent);
// The counterparty list of the condition, by name.
std::string OrgListStatement(const std::string& condition, bool useContragent);

}  // namespace koru
