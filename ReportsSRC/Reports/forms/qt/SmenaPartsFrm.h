// The shift report's settings window ("Свойства отчета" for the shift
// report): one row per copy of a part with its check box, template field and
// "..." button, reordered by dragging a box with the right mouse button,
// copies added with Ctrl+C and removed with Ctrl+X where the host allows it,
// the format chosen where old forms are allowed. The decisions are in
// ShiftPartsEditor.h.
#pragma once

#include <QDialog>

#include <functional>
#include <map>
#include <string>

#include "ReportsSRC/Reports/client/HostApi.h"
#include "ReportsSRC/Reports/forms/ShiftPartsEditor.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

namespace koru {

class TSmenaPartsFrm : public QDialog {
 public:
  // conn: where the settings live when they are on the station server.
  explicit TSmenaPartsFrm(TServerConnection* conn = nullptr);
  QGroupBox* GroupBox = nullptr;
  QLabel* lbHelp = nullptr;
  QRadioButton *rbtOld = nullptr, *rbtNew = nullptr;
  QAction *acAdd = nullptr, *acDel = nullptr;
  QPushButton *BitBtn1 = nullptr, *BitBtn2 = nullptr;

  // Builds the rows (errors are shown; the rows made so far stay). The
  // host's second getter answers code 1 (edits allowed); null: not allowed.
  void InitForReport(TGetValue2Proc getValue2);
  void InitForReport();  // with the getter the host gave the report client
  TShiftPartsModel& Model() { return model_; }
  int RowHeight() const { return rowHeight_; }
  // The controls of the copy in a row (null when none).
  QCheckBox* CheckBoxAt(int row) const;
  QLineEdit* EditAt(int row) const;
  QToolButton* ButtonAt(int row) const;

  // The template dialog: given the start file (Windows form) and the filter,
  // the chosen file in Windows form or empty. Replaceable by tests.
  std::function<std::string(const std::string&, const QString&)> ChooseFile;
  // Whether a template exists where the reports are made (full Windows-form path).
  std::function<bool(const std::string&)> TemplateExists;

  void ButtonClick(int row);
  void AddCopy();
  void DeleteCopy();
  // OK saves first: a failure is shown and ends the window as cancelled.
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TRowControls {
    QCheckBox* Box = nullptr;
    QLineEdit* Edit = nullptr;
    QToolButton* Button = nullptr;
  };
  void MakeRow(const TSmenaPartItem& item);
  void PlaceRows();
  void TakeFields();
  void BoxClicked(QCheckBox* box);
  int RowOf(QObject* control) const;
  TServerConnection* conn_;
  TShiftPartsModel model_;
  std::map<int, TRowControls> rows_;  // by the copy's name counter
  QWidget* area_ = nullptr;
  int rowHeight_ = 24;
  int dragStartY_ = 0;
  bool loaded_ = false;
};

// What the shift chooser's "Свойства" does for the shift report.
void ShowSmenaPartsSettings();

}  // namespace koru
