// The decisions of the banknote report's parameter dialog: the period as
// the four pickers show it, the shift or encashment it was chosen by (and
// when a hand edit forgets that choice), the label that says so, the
// request of report 35/32, and the values kept in the settings file
// "Reports", section "BanknotesParamForm". The window is
// qt/BanknotesParamForm.
#pragma once

#include <string>

#include "ReportsSRC/Reports/forms/ShiftChooser.h"
#include "platform/com/Variant.h"
#include "platform/rtl/DateTime.h"

namespace koru {

inline constexpr const char* kBanknotesSection = "BanknotesParamForm";

class TBanknotesParam {
 public:
  // What the pickers show (a date part and a time-of-day part each).
  TDateTime BeginDate = 0, BeginTime = 0, EndDate = 0, EndTime = 0;
  bool ShowGroup1 = true, ShowGroup2 = true, ShowPages = true;

  // Shift numbers: -1 none chosen, 0 the current shift.
  int BeginSmena() const { return begSmena_; }
  int EndSmena() const { return endSmena_; }
  bool HasEncashmentPeriod() const { return encPrevDate_ > 0 || encDate_ > 0; }
  TDateTime EncPrevDate() const { return encPrevDate_; }
  TDateTime EncDate() const { return encDate_; }

  TDateTime GetBeginDateTime() const;
  // 0 for the current shift, whose end is taken when the report is built.
  TDateTime GetEndDateTime() const;
  // "", "Инкассация", "Текущая смена", "Смена: N" or "Смены: A - B".
  std::string InfoLabel() const;

  void ResetChoice();
  void SetPeriod(TDateTime begin, TDateTime end);

  // Hand edits of a picker; a change away from the chosen period forgets the choice.
  void BeginDateEdited(TDateTime date);
  void BeginTimeEdited(TDateTime time);
  void EndDateEdited(TDateTime date);
  void EndTimeEdited(TDateTime time);

  // The shift chooser's answer: result 5 is the current shift (beginning at
  // currentBegin, host value 1, up to now); an OK over an empty list changes nothing.
  void ApplyShiftChoice(int modalResult, bool listEmpty, const TShiftRange& range, TDateTime currentBegin,
                        TDateTime now);
  // An encashment period chosen in the encashment list.
  void ApplyEncashment(TDateTime prevDate, TDateTime date);

  // Report 35/32.
  Variant RequestParams() const;

  // The settings file "Reports": BeginDateTime (default now less one month),
  // EndDateTime (default now), ShowGroup1, ShowGroup2, ShowPages (default on).
  void Load(TDateTime now);
  // The period as shown is stored, the current shift's too, so the next
  // opening shows that period rather than a zero date.
  void Save() const;

 private:
  int begSmena_ = -1, endSmena_ = -1;
  TDateTime smenaBegTime_ = 0, smenaEndTime_ = 0, encPrevDate_ = 0, encDate_ = 0;
};

// One calendar month earlier, the day clamped to that month's length.
TDateTime IncMonthBack(TDateTime dt);

}  // namespace koru
