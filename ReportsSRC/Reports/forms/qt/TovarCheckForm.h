// "Реализация ГСМ: Товарный чек": the station's recent fuel sales, one of
// which is printed as a goods receipt on a printer (the report server's
// receipt in the report viewer) or on the cash register's tape; and the
// preview of a tape receipt ("Просмотр товарного чека перед печатью на
// кассе"), which shows bold lines without their "@" and never changes what
// is printed. The decisions are in TovarCheck.h.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

#include "ReportsSRC/Reports/forms/TovarCheck.h"

class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTextEdit;
class QTimeEdit;

namespace koru {

class TDataSetModel;

class TCheckPreviewForm : public QDialog {
 public:
  explicit TCheckPreviewForm(const std::string& text);
  QTextEdit* reCheck = nullptr;
  QPushButton *BitBtn3 = nullptr, *btnCancel = nullptr;
};
// True when closed with "Печатать".
bool ShowCheckPreview(const std::string& text);

class TTovarCheckForm : public QDialog {
 public:
  explicit TTovarCheckForm(int param);
  ~TTovarCheckForm() override;

  QTableView* DocGrid = nullptr;
  QLineEdit *edOperator = nullptr, *edPost = nullptr;
  QPlainTextEdit* memComment = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *btnUpdateList = nullptr,
              *BitBtn3 = nullptr, *btnEditTovarCheck = nullptr, *btnPrint = nullptr, *BitBtn2 = nullptr;
  QRadioButton *rbForDayCount = nullptr, *rbForPeriod = nullptr, *rbPrintOnPrinter = nullptr,
               *rbPrintOnKassa = nullptr;
  QSpinBox *seDayCount = nullptr, *seCopyCount = nullptr;
  QDateEdit *dtpBegDate = nullptr, *dtpEndDate = nullptr;
  QTimeEdit *dtpBegTime = nullptr, *dtpEndTime = nullptr;
  QCheckBox *cbEndPeriod = nullptr, *cbPreview = nullptr;

  int Param;
  bool UseContragent = false;
  // The cash register's print functions (the host's unless a test gives others).
  TReceiptPrinters Printers;
  // The preview (ShowCheckPreview unless a test gives another).
  std::function<bool(const std::string&)> Preview;
  // The comment file dialogs (a test gives its own; empty answer: none).
  std::function<std::string(bool save)> ChooseCommentFile;

  void RefreshSaleList();
  TDateTime GetPeriodBegin() const;
  TDateTime GetPeriodEnd() const;
  std::string GetCommentHtml() const;
  // Print by the chosen way; errors are shown and the form stays open.
  void Print();
  void PrintEmptyForm();
  void done(int result) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PrintOnPrinter(std::int32_t indexSale);
  void PrintOnKassa();
  void Guard(const std::function<void()>& step);
  std::unique_ptr<TDataSetModel> model_;
  TTovarCheckSettings settings_;
};

// Opens the form on the client data module, connected for the form's life;
// the sales list and the connection are closed also after an error.
void ShowTovarCheckForm(int param);

}  // namespace koru
