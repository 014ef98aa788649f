// The two period dialogs: the period chooser (ChoosePeriod), which can also
// take its period from shifts through the shift chooser and remembers the
// begin shift per station, and the date-period dialog
// (TfSelectDatePeriodDlg::Execute) with its today box, which remembers its
// values. Both join a date picker and a time picker per end of the period;
// a date picked from a calendar resets the matching time. The decisions are
// in PeriodChoosers.h.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"
#include "platform/rtl/DateTime.h"

class QCheckBox;
class QDateEdit;
class QGridLayout;
class QShowEvent;
class QPushButton;
class QTimeEdit;
class QToolButton;

namespace koru {

class TClientDataSet;
class TSmenaListFrm;

// The registry key of the date-period dialog (current user); the period
// chooser keeps its begin shift under kCommonRegKey.
inline constexpr const char* kTabrixRegKey = "Software\\Groven\\VELK MOVRA\\tabrix";

// The pickers both dialogs share.
class TPeriodPickerForm : public QDialog {
 public:
  QDateEdit *dtpBegDate = nullptr, *dtpEndDate = nullptr;
  QTimeEdit *dtpBegTime = nullptr, *dtpEndTime = nullptr;
  QToolButton *ClearBegTime = nullptr, *ClearEndTime = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;
  TDateTime BeginValue() const;
  TDateTime EndValue() const;
  void SetPeriod(TDateTime begin, TDateTime end);
  // What a calendar pick does (the calendar's own click calls it).
  void BegDatePicked();
  void EndDatePicked();

 protected:
  // endWithMilliseconds: the end time after a pick, 23:59:59.999 or 23:59:59.
  explicit TPeriodPickerForm(bool endWithMilliseconds);
  virtual void PickersChanged() {}
  QGridLayout* grid_ = nullptr;

 private:
  bool endMs_;
};

class TChoosePeriodForm : public TPeriodPickerForm {
 public:
  TChoosePeriodForm();
  ~TChoosePeriodForm() override;
  QPushButton* btnChooseSmena = nullptr;
  const std::string& SmNumKey() const { return smNumKey_; }
  int BegSmNum() const { return begSmNum_; }
  // "Смены...": the shift log comes from the client data module unless replaced.
  std::function<TClientDataSet&()> OpenShiftLog;
  std::function<void()> CloseShiftLog;
  // Called with the shift chooser of "Смены" as soon as it is made.
  std::function<void(TSmenaListFrm&)> OnChooserMade;
  void btnChooseSmenaClick();
  void done(int result) override;

 private:
  std::string smNumKey_;
  int begSmNum_ = 0, endSmNum_ = 0;
};
// True on OK with the period in the arguments; cancel leaves them.
bool ChoosePeriod(TDateTime& begDate, TDateTime& endDate);

class TfSelectDatePeriodDlg : public TPeriodPickerForm {
 public:
  TfSelectDatePeriodDlg();
  QCheckBox* chbToday = nullptr;
  void done(int result) override;
  static bool Execute(TDateTime& begDT, TDateTime& endDT, const std::string& caption = std::string());
  // Ticking the box puts in today; each change of a picker re-checks it.
  void ApplyToday();
  void UpdateToday();

 protected:
  void PickersChanged() override { UpdateToday(); }
  void showEvent(QShowEvent* e) override;

 private:
  bool updating_ = false;
};

}  // namespace koru
