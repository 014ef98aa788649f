// The printing dialogs of the report window: the text print dialog (printer,
// page range, copies, print to file, orientation), the printer setup
// (printer, paper, orientation), the printer font and the page setup of the
// PDF export. Their fields are read and checked by the plain PrintSetup
// routines; a bad field shows its message and keeps the dialog open.
#pragma once

#include <QDialog>
#include <QPageSize>

#include <string>

#include "ReportsSRC/Reports/client/PrintSetup.h"
#include "ReportsSRC/Reports/client/ViewerModel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace koru {

// The paper of a name from PaperNames() (A4 for any other).
QPageSize PaperSize(const std::string& name);

// The printers of the system for a printer list; with none installed, the
// one entry "PDF-файл" (an empty name: printing goes to a PDF file).
struct TPrinterList {
  QStringList Captions, Names;
};
TPrinterList SystemPrinters();

class TTextPrintDialog : public QDialog {
 public:
  TTextPrintDialog(const TPrintDialogFields& fields, QWidget* parent = nullptr);
  TPrintDialogFields Fields() const;
  // What the accepted dialog asks; the chosen printer becomes the process's.
  const TPrintRequest& Request() const { return request_; }
  void accept() override;

 private:
  QComboBox* printer_ = nullptr;
  QRadioButton *all_ = nullptr, *range_ = nullptr, *portrait_ = nullptr, *landscape_ = nullptr;
  QLineEdit *from_ = nullptr, *to_ = nullptr, *copies_ = nullptr;
  QCheckBox* toFile_ = nullptr;
  TPrinterList printers_;
  TPrintRequest request_;
};

// Printer, paper and orientation; on accept the printer and paper become the
// process's choice and Portrait() the chosen orientation.
class TPrinterSetupDialog : public QDialog {
 public:
  TPrinterSetupDialog(bool portrait, QWidget* parent = nullptr);
  bool Portrait() const;
  void accept() override;

 private:
  QComboBox *printer_ = nullptr, *paper_ = nullptr;
  QRadioButton *portrait_ = nullptr, *landscape_ = nullptr;
  TPrinterList printers_;
};

// Paper and margins of the PDF export, kept in Reports.set on accept.
class TPdfSetupDialog : public QDialog {
 public:
  explicit TPdfSetupDialog(QWidget* parent = nullptr);
  const TPdfPageSetup& Setup() const { return setup_; }
  void accept() override;

 private:
  QComboBox* paper_ = nullptr;
  QLineEdit* margin_ = nullptr;
  TPdfPageSetup setup_;
};

// The printer font: the font dialog preset with the settings' name and size;
// on OK the name and size are taken into settings (the character set stays).
// False when cancelled.
bool ChoosePrinterFont(QWidget* parent, TTextPrintSettings& settings);

}  // namespace koru
