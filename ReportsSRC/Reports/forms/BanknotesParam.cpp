// The banknote dialog's decisions (see BanknotesParam.h).
#include "ReportsSRC/Reports/forms/BanknotesParam.h"

#include <algorithm>
#include <cmath>

#include "Library/ConfUtils.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

// Splits off the whole-day part of a date-time: 45000.75 gives 45000, and subtracting that leaves
// 0.75, which is 18:00.
double Days(TDateTime dt) { return std::trunc(dt); }
// Time of day to the millisecond, so that values read back from pickers compare equal.

const char* kReportsFile = "Reports";

TDateTime ReadDateTime(const std::string& key, TDateTime def) {
  const std::string text = ConfReadString(kReportsFile, kBanknotesSection, key, std::string());
  // The empty test comes first, so an absent key takes the default without being parsed.
  TDateTime v = 0;
  // A damaged value falls back to the default rather than a zero date.
  return !text.empty() && TryStrToDateTime(text, v) ? v : def;
}

}  // namespace

TDateTime IncMonthBack(TDateTime dt) {
  int y = 0, m = 0, d = 0;
  DecodeDate(dt, y, m, d);
  // January wraps to December of the year before: 15 January 2024 becomes 15 December 2023.
  if (--m == 0) {
    m = 12;
    --y;
  }
  // Without the clamp, 31 March would ask EncodeDate for 31 February; it becomes 28 or 29 February
  // instead.
  d = std::min(d, DaysInMonth(y, m));
  return EncodeDate(y, m, d) + (dt - std::trunc(dt));
}

TDateTime TBanknotesParam::GetBeginDateTime() const { return JoinDateTime(BeginDate, BeginTime); }

TDateTime TBanknotesParam::GetEndDateTime() const {
  // Both numbers are 0 only after the current shift was chosen. With no choice they are -1, and
  // the pickers' end is returned.
  if (begSmena_ == 0 && endSmena_ == 0) return 0;
  return JoinDateTime(EndDate, EndTime);
}

std::string TBanknotesParam::InfoLabel() const {
  // Differing numbers are tested first, so the cases below can judge by begSmena_ alone.
  if (begSmena_ != endSmena_)
    return "Смены: "_cp + std::to_string(begSmena_) + " - " + std::to_string(endSmena_);
  if (begSmena_ == -1) return HasEncashmentPeriod() ? "Инкассация"_cp : std::string();
  if (begSmena_ == 0) return "Текущая смена"_cp;
  return "Смена: "_cp + std::to_string(begSmena_);
}

void TBanknotesParam::ResetChoice() {
  begSmena_ = endSmena_ = -1;
  smenaBegTime_ = smenaEndTime_ = encPrevDate_ = encDate_ = 0;
}

// Writes the picker fields directly, without the edit handlers, so filling in a chosen period does
// not itself forget the choice.
void TBanknotesParam::SetPeriod(TDateTime begin, TDateTime end) {
  BeginDate = Days(begin);
  BeginTime = begin - Days(begin);
  EndDate = Days(end);
  EndTime = end - Days(end);
}

void TBanknotesParam::BeginDateEdited(TDateTime date) {
  BeginDate = date;
  if (Days(date) != Days(smenaBegTime_)) ResetChoice();
}

void TBanknotesParam::BeginTimeEdited(TDateTime time) {
  BeginTime = time;
  if (TimeOfDayMsecs(time) != TimeOfDayMsecs(smenaBegTime_)) ResetChoice();
}

void TBanknotesParam::EndDateEdited(TDateTime date) {
  EndDate = date;
  // The end may come from a shift or from an encashment, so a date matching either one keeps the
  // choice.
  if (Days(date) != Days(smenaEndTime_) && Days(date) != Days(encDate_)) ResetChoice();
}

void TBanknotesParam::EndTimeEdited(TDateTime time) {
  EndTime = time;
  if (TimeOfDayMsecs(time) != TimeOfDayMsecs(smenaEndTime_) && TimeOfDayMsecs(time) != TimeOfDayMsecs(encDate_)) ResetChoice();
}

// Results other than kCurrentShiftResult are taken as an accepted range, so the caller must not
// pass a cancelled chooser on. The remembered times are what later hand edits are compared with.
void TBanknotesParam::ApplyShiftChoice(int modalResult, bool listEmpty, const TShiftRange& range,
                                       TDateTime currentBegin, TDateTime now) {
  const bool current = modalResult == kCurrentShiftResult;
  if (!current && listEmpty) return;
  begSmena_ = current ? 0 : range.BegSmNum;
  endSmena_ = current ? 0 : range.EndSmNum;
  smenaBegTime_ = current ? currentBegin : range.BegTime;
  smenaEndTime_ = current ? now : range.EndTime;
  SetPeriod(smenaBegTime_, smenaEndTime_);
}

void TBanknotesParam::ApplyEncashment(TDateTime prevDate, TDateTime date) {
  SetPeriod(prevDate, date);
  // Must precede the two assignments below, since ResetChoice also clears the encashment dates.
  ResetChoice();
  encPrevDate_ = prevDate;
  encDate_ = date;
}

Variant TBanknotesParam::RequestParams() const {
  // The values are told apart by position, so their order must stay. For the current shift the
  // third value is 0, not the end shown in the pickers.
  return VarArrayOf({Variant(static_cast<unsigned char>(32)), Variant::Date(GetBeginDateTime()), Variant::Date(GetEndDateTime()),
                     Variant(begSmena_), Variant(endSmena_), Variant(HasEncashmentPeriod()), Variant(ShowGroup1),
                     Variant(ShowGroup2), Variant(ShowPages)});
}

void TBanknotesParam::Load(TDateTime now) {
  // Each end falls back separately, so a damaged begin does not discard a good end.
  SetPeriod(ReadDateTime("BeginDateTime", IncMonthBack(now)), ReadDateTime("EndDateTime", now));
  ShowGroup1 = ConfReadBool(kReportsFile, kBanknotesSection, "ShowGroup1", true);
  ShowGroup2 = ConfReadBool(kReportsFile, kBanknotesSection, "ShowGroup2", true);
  ShowPages = ConfReadBool(kReportsFile, kBanknotesSection, "ShowPages", true);
}

void TBanknotesParam::Save() const {
  ConfWriteString(kReportsFile, kBanknotesSection, "BeginDateTime", DateTimeToStr(GetBeginDateTime()));
  // Joined from the pickers because GetEndDateTime would give 0 for the current shift. The shift
  // numbers themselves are not stored.
  ConfWriteString(kReportsFile, kBanknotesSection, "EndDateTime", DateTimeToStr(JoinDateTime(EndDate, EndTime)));
  ConfWriteBool(kReportsFile, kBanknotesSection, "ShowGroup1", ShowGroup1);
  ConfWriteBool(kReportsFile, kBanknotesSection, "ShowGroup2", ShowGroup2);
  ConfWriteBool(kReportsFile, kBanknotesSection, "ShowPages", ShowPages);
}

}  // namespace koru
