// The period fuelling report dialog: the report form, the cards, the
// stations and emitters (office) or a shift range (station, through the card
// shift chooser), the period and the card kind; each press of "Сформировать
// отчет" shows one report in the viewer and the dialog stays open. The
// report is built in this process when the workplace allows it (the HTML
// form only), otherwise asked as report 35/24. The decisions are in
// TidePeriod.h.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ReportsSRC/Common/qt/BaseDialogForm.h"
#include "ReportsSRC/Reports/forms/qt/CardShiftChooser.h"

class QButtonGroup;
class QDateEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QTimeEdit;
class QToolButton;

namespace koru {

class TClientDataSet;

// Where the dialog keeps its values between runs (current user's registry).
inline constexpr const char* kTideRegKey = "Software\\Groven\\Tallyon\\Reports";

class TTidePeriodForm : public TBaseDialogForm {
 public:
  // office: the office workplace (host value 46 is 3); officeRows reads the
  // office database (the pool profile "OfficeDB" unless replaced).
  using TOfficeRows = std::function<std::unique_ptr<TClientDataSet>(const std::string& sql)>;
  TTidePeriodForm(bool office, TOfficeRows officeRows);

  QPushButton* btnChooseSmena = nullptr;
  QButtonGroup *rgRepFormat = nullptr, *rgCardType = nullptr;
  QRadioButton *rbAllCards = nullptr, *rbChooseCards = nullptr, *rbAllMOVRA = nullptr, *rbChooseMOVRA = nullptr,
               *rbAllEmit = nullptr, *rbChooseEmit = nullptr;
  QPlainTextEdit* reCardNumbers = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QListWidget *clbMOVRAList = nullptr, *clbEmitList = nullptr;
  QWidget *panMOVRA = nullptr, *panEmit = nullptr;
  QDateEdit *dtpBegDate = nullptr, *dtpEndDate = nullptr;
  QTimeEdit *dtpBegTime = nullptr, *dtpEndTime = nullptr;

  // "Смены...": the station database the card shift chooser reads (the
  // pool profile "GSMDBProfile" unless replaced).
  TStationRows CardShifts;
  void btnChooseSmenaClick();
  // Whether the report is built here (host value 116 as the menu read it).
  bool InProcess = false;
  // "Сформировать отчет"; errors reach the error box.
  void BitBtn1Click();
  // Closes the dialog, keeping its period, forms, card list and choices.
  void done(int result) override;

 private:
  void CardsChanged();
  void UpdateEnabled();
  void RestoreValues();
  void SaveValues() const;
};

// The office database's rows of a statement through the pool profile "OfficeDB".
std::unique_ptr<TClientDataSet> OfficePoolRows(const std::string& sql);
// The report menu's handler.
void ShowTidePeriodForm();

}  // namespace koru
