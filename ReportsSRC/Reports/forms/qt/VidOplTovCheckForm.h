// "Настройка печати товарного чека на ККМ": the pay types of the host's list
// with the template each uses (the common one or its own), the editors of
// both templates, and "Применить", which stores the choice in the station
// server's PredChecks file. A template edited here is stored at once.
#pragma once

#include <QDialog>

#include <vector>

#include "ReportsSRC/Reports/forms/CheckTemplates.h"

class QGroupBox;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace koru {

class TServerConnection;

class TTovCheckOnVidOplForm : public QDialog {
 public:
  // The editor the template buttons open (EditDocTemplate unless a test
  // gives another).
  using TEditTemplate = bool (*)(std::int32_t vidOpl, std::string& text);
  TTovCheckOnVidOplForm(TServerConnection& conn, std::vector<TPayTypeItem> payTypes,
                        TEditTemplate edit = nullptr);

  QTreeWidget* lv = nullptr;
  QGroupBox* gbZagot = nullptr;
  QRadioButton *rb1 = nullptr, *rb2 = nullptr;
  QPushButton *bbAll = nullptr, *bbCustom = nullptr, *BitBtn1 = nullptr, *BitBtn2 = nullptr;

  const std::vector<TCheckAssignRow>& Rows() const { return rows_; }
  // Edits and stores the common template (-1) or the selected row's own.
  void EditTemplate(bool common);
  // Stores the flags and closes with OK; a failure is shown and the form stays.
  void Apply();

 private:
  void Fill();
  void RowSelected();
  void ChoiceClicked();
  void ShowRow(int i);
  TServerConnection& conn_;
  std::vector<TPayTypeItem> payTypes_;
  std::vector<TCheckAssignRow> rows_;
  TEditTemplate edit_;
};

// Asks the host's pay-type list (its refusals raise) and shows the form.
void ShowTovCheckOnVidOplForm();

}  // namespace koru
