// "Учет отсканированных копий документов": the scanned-documents register
// window with its three pages (list, document card, document types), whose
// tabs are hidden; OK and Cancel act by the mode. The decisions are in
// ScanDocList.h; ShowScanDocListForm is what the report menu opens.
#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "ReportsSRC/Reports/forms/ScanDocList.h"

class QAbstractTableModel;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QStackedWidget;
class QTableView;

namespace koru {

class TScanDocListForm : public QDialog {
 public:
  // The picture choice of the card (a test gives its own; empty: none).
  using TChooseFile = std::function<std::string()>;
  // Starts a program on a page file (a test records it).
  using TStart = std::function<bool(const TPageProgram&)>;
  explicit TScanDocListForm(TScanDocRegister& reg);
  ~TScanDocListForm() override;

  TScanDocRegister& Register() { return reg_; }
  QStackedWidget* PageControl1 = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;
  // list page
  QTableView* DBGrid1 = nullptr;
  QPushButton *btnAdd = nullptr, *btnEdit = nullptr, *btnDelete = nullptr, *btnDoSearch = nullptr,
              *btnEditScanDocTypes = nullptr;
  QComboBox *cbFieldName = nullptr, *cbDocTypes = nullptr;
  QLineEdit* edSearchText = nullptr;
  QRadioButton *RadioButton1 = nullptr, *rbSearch = nullptr;
  // card page
  QLineEdit *edDocNumber = nullptr, *edCntSender = nullptr, *edCntTarget = nullptr, *edCntPer = nullptr,
            *edOperator = nullptr, *edDriver = nullptr;
  QPlainTextEdit* edOther = nullptr;
  QDateEdit* dtpDocData = nullptr;
  QComboBox *cbDocType = nullptr, *cbImgSize = nullptr;
  QPushButton *btnCntSender = nullptr, *btnCntTarget = nullptr, *btnCntPer = nullptr,
              *btnInputCurrentOperator = nullptr, *btnAddImgPage = nullptr, *btnDelImgPage = nullptr,
              *btnOpenImage = nullptr, *btnImgEdit = nullptr, *btnImgOpen = nullptr;
  QButtonGroup* ButtonGroup1 = nullptr;
  QHBoxLayout* pageButtons = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  QLabel* imgScanDoc = nullptr;
  // types page
  QTableView* DBGrid2 = nullptr;
  QLineEdit *edDocType = nullptr, *edDocPrefix = nullptr;
  QPushButton *btnInsertType = nullptr, *btnPostType = nullptr, *btnCancelType = nullptr, *btnEditDocTypeRec = nullptr;

  TChooseFile ChooseFile;
  TStart Start;

  // What the buttons do; errors are shown and the form stays in its mode.
  void DoOk();
  void DoCancel();
  void ShowMode();
  void FillDocTypeCombos();
  void ShowCard();
  void ReadCard();
  void ShowPage();
  void FitImage();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Guard(const std::function<void()>& step);
  void RefreshList();
  void FitListColumns();
  void ShowTypes();
  TScanDocRegister& reg_;
  std::unique_ptr<QAbstractTableModel> docs_, types_;
  QPixmap* picture_ = nullptr;
};

// Opens the register on the report client's data module, connected for the
// form's life; errors pass to the caller.
void ShowScanDocListForm();

}  // namespace koru
