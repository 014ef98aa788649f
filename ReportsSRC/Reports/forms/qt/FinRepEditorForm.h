// The financial report table editor "Редактирование табличной части
// финансового отчета": a grid of the template's column groups (position,
// on, caption, pay type, base pay type, four measures) and the totals
// column's check boxes. The decisions are in FinRepEditor.h; EditFinRepTable
// is the whole edit, as the general report settings start it.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

#include "ReportsSRC/Reports/forms/FinRepEditor.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace koru {

class TFinRepEditorForm : public QDialog {
 public:
  explicit TFinRepEditorForm(TFinRepEditorModel& model);
  QLabel* Label1 = nullptr;
  QTableWidget* DBGrid1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox *cbShowItog = nullptr, *cbShowItogNal = nullptr, *cbShowItogBN = nullptr, *cbShowItogAll = nullptr,
            *cbShowItogVolume = nullptr, *cbShowItogMassa = nullptr, *cbShowItogSumma = nullptr,
            *cbShowItogKolvo = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

  // Grid columns.
  enum { colOrderNum, colEnabled, colColumnName, colVidOpl, colBaseVoName, colKolvo, colVolume, colMassa, colSumma };
  // A double click on a cell (what the grid's double click does).
  void CellDoubleClick(int row, int column);
  // OK: the checks; the window stays open when they refuse.
  void BitBtn1Click();
  void done(int result) override;

 private:
  void FillGrid();
  void FillRow(int row);
  void CellChanged(int row, int column);
  void ShowItogClick();
  TFinRepEditorModel& model_;
  bool filling_ = false;
};

// The file dialog's choice (native path; empty when cancelled).
std::string ChooseFinRepFile();
// The whole edit: the file dialog (or choose), then EditFinRepFile with the
// form; errors are shown as message boxes.
void EditFinRepTable(const std::function<std::string()>& choose = ChooseFinRepFile);

}  // namespace koru
