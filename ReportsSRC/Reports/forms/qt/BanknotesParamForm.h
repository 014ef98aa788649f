// The banknote report's parameter window and the encashment chooser it
// opens. The period comes from the pickers, from a shift or shift range of
// the shift chooser, or from an encashment period; the decisions are in
// BanknotesParam.h, the settings in the file "Reports".
#pragma once

#include <functional>
#include <memory>

#include "ReportsSRC/Common/qt/BaseDialogForm.h"
#include "ReportsSRC/Reports/forms/BanknotesParam.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;
class QTimeEdit;

namespace koru {

class TClientDataSet;
class TDataSetModel;
class TSmenaListFrm;

class TEncashmentListForm : public TBaseDialogForm {
 public:
  // list: the encashments (PREVDATA, DATA); positioned on the row of the
  // two dates when both are above 0.
  TEncashmentListForm(std::unique_ptr<TClientDataSet> list, TDateTime prevDate, TDateTime date);
  ~TEncashmentListForm() override;
  QTableView* EncashmentDBGrid = nullptr;
  int ItemCount() const;
  TDateTime GetPrevDate() const;
  TDateTime GetDate() const;
  // Closes the list, keeping its placement.
  void done(int result) override;

 private:
  std::unique_ptr<TClientDataSet> list_;
  std::unique_ptr<TDataSetModel> model_;
};

class TBanknotesParamForm : public TBaseDialogForm {
 public:
  TBanknotesParamForm();
  ~TBanknotesParamForm() override;

  QDateEdit *BeginDatePicker = nullptr, *EndDatePicker = nullptr;
  QTimeEdit *BeginTimePicker = nullptr, *EndTimePicker = nullptr;
  QLabel* InfoLabel = nullptr;
  QPushButton *SmenaButton = nullptr, *EncashmentButton = nullptr;
  QCheckBox *ShowGroup1CheckBox = nullptr, *ShowGroup2CheckBox = nullptr, *ShowPagesCheckBox = nullptr;

  // Where the shift chooser and the encashment list get their rows (the
  // client data module's shift log and GetProviderData unless replaced).
  std::function<TClientDataSet&()> OpenShiftLog;
  std::function<void()> CloseShiftLog;
  std::function<std::unique_ptr<TClientDataSet>()> LoadEncashments;
  // Called with the shift chooser of "Смены" as soon as it is made.
  std::function<void(TSmenaListFrm&)> OnChooserMade;

  const TBanknotesParam& Param() const { return param_; }
  void SmenaButtonClick();
  void EncashmentButtonClick();
  // OK: the settings are written, then the dialog closes.
  void btnOKClick();
  // Closes the dialog, keeping its placement.
  void done(int result) override;

 private:
  void ShowParam();
  TBanknotesParam param_;
};

// The report menu's handler: the dialog, then report 35/32 in the viewer.
void ShowBanknotesReport(const std::string& caption);

}  // namespace koru
