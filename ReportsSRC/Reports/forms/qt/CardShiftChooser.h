// The shift chooser of the period fuelling report by cards. Unlike the
// report menu's choosers it reads the station database itself, over a
// connection borrowed from the pool, and turns a choice of the open shift
// into a time window that starts just before that shift's first card
// operation. TPoolRows is the borrowed connection both this chooser and the
// office lists of the fuelling dialog read through.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ReportsSRC/Reports/forms/ShiftChooser.h"
#include "platform/rtl/DateTime.h"

namespace koru {

class TClientDataSet;
class TIBDatabase;

// The rows of a statement as a client dataset.
using TStationRows = std::function<std::unique_ptr<TClientDataSet>(const std::string& sql)>;

// One connection of a pool profile, borrowed for the object's life and
// given back at its end, also after an error.
class TPoolRows {
 public:
  explicit TPoolRows(const std::string& profile);
  ~TPoolRows();
  TPoolRows(const TPoolRows&) = delete;
  TPoolRows& operator=(const TPoolRows&) = delete;
  std::unique_ptr<TClientDataSet> Rows(const std::string& sql);

 private:
  TIBDatabase* db_ = nullptr;
};

// The statements: the shift list, newest first; the card operations of the
// open shift (number 0); the time of its first one.
std::string CardShiftListStatement();
std::string OpenShiftCardOpsStatement();
std::string FirstOpenShiftCardOpStatement();

// The window of the open shift: from 5 seconds before its first card
// operation to now. A first operation below 1 (none; a null reads as 0) is
// refused with "Нет ни одной транзакции по картам Тамриса в текущей смене".
void OpenShiftCardWindow(TDateTime firstOperation, TDateTime now, TDateTime& begin, TDateTime& end);

// Shows the chooser over the station's shift list: "Выбор" is off for an
// empty list, "Текущая (F4)" is offered only when the open shift has card
// operations. True for a choice (range then holds it); false on cancel,
// range untouched. rows reads the station database.
bool ChooseCardSmena(TShiftRange& range, const TStationRows& rows);
// The same over the pool profile "GSMDBProfile".
bool ChooseCardSmena(int& begSmNum, int& endSmNum, TDateTime& begTime, TDateTime& endTime);

}  // namespace koru
