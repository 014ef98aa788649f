// The printing dialogs of the report window.
#include "ReportsSRC/Reports/client/qt/PrintDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/FormPlacement.h"
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

namespace koru {
namespace {

// Builds the text print, printer setup and PDF page setup dialogs from shared parts, and a font
// chooser. A dialog takes its start values in the constructor, and its accept override reads the
// fields back. The printer lives in ProcessPrinterChoice: the two printer dialogs start from it
// and write it on OK, so a printer picked in one is preselected in the other. In the print and PDF
// dialogs Checked runs the parsing first, and a failure leaves the dialog open before anything is
// stored.
QDialogButtonBox* OkCancel(QDialog* d) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, d);
  box->button(QDialogButtonBox::Ok)->setText(Q("ОК"_cp));
  box->button(QDialogButtonBox::Cancel)->setText(Q("Отмена"_cp));
  // Calls through the virtual accept, so OK runs the override of the dialog at hand, which may
  // refuse to close it.
  QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return box;
}

QComboBox* PrinterCombo(const TPrinterList& printers, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName("Printer");
  combo->addItems(printers.Captions);
  // Tries the printer chosen earlier in the process, then the system default, then entry 0: with
  // neither name in the list, indexOf gives -1 both times and max turns it into 0.
  int at = printers.Names.indexOf(Q(ProcessPrinterChoice().Printer));
  if (at < 0) at = std::max<int>(0, printers.Names.indexOf(QPrinterInfo::defaultPrinterName()));
  combo->setCurrentIndex(at);
  return combo;
}

// Hands the two buttons back through p and l so that the dialog can read the choice later. The
// group box as their parent makes them exclude only each other, not the radio buttons of another
// group.
QGroupBox* OrientationBox(bool portrait, QRadioButton*& p, QRadioButton*& l, QWidget* parent) {
  auto* box = new QGroupBox(Q("Ориентация"_cp), parent);
  box->setObjectName("Orientation");
  auto* layout = new QVBoxLayout(box);
  p = new QRadioButton(Q("Книжная"_cp), box);
  p->setObjectName("Portrait");
  l = new QRadioButton(Q("Альбомная"_cp), box);
  l->setObjectName("Landscape");
  (portrait ? p : l)->setChecked(true);
  layout->addWidget(p);
  layout->addWidget(l);
  return box;
}

QComboBox* PaperCombo(std::string current, QWidget* parent) {
  // With no paper stored, starts from the page size of a default QPrinter. A name not among
  // PaperNames() ends at the first entry, as findText gives -1 for it.
  if (current.empty()) current = S(QPrinter().pageLayout().pageSize().key());
  auto* combo = new QComboBox(parent);
  combo->setObjectName("Paper");
  for (const std::string& name : PaperNames()) combo->addItem(Q(name));
  combo->setCurrentIndex(std::max<int>(0, combo->findText(Q(current))));
  return combo;
}

// Runs check; a failure shows its message and answers false.
template <typename F>
bool Checked(F check) {
  // Only std::exception and its descendants become a message; anything else passes through to the
  // caller.
  try {
    check();
    return true;
  } catch (const std::exception& e) {
    ShowMessageBox(ExceptionMessage(e), "Печать"_cp, MB_ICONWARNING, MB_OK);
    return false;
  }
}

}  // namespace

QPageSize PaperSize(const std::string& name) {
  if (name == "A3") return QPageSize(QPageSize::A3);
  if (name == "A5") return QPageSize(QPageSize::A5);
  if (name == "Letter") return QPageSize(QPageSize::Letter);
  if (name == "Legal") return QPageSize(QPageSize::Legal);
  return QPageSize(QPageSize::A4);
}

// Captions and Names must grow in pairs, because the index of a combo filled from the captions is
// used to look up the name.
TPrinterList SystemPrinters() {
  TPrinterList list;
  for (const QString& name : QPrinterInfo::availablePrinterNames()) {
    list.Captions << name;
    list.Names << name;
  }
  if (list.Names.isEmpty()) {
    list.Captions << Q("PDF-файл"_cp);
    list.Names << QString();
  }
  return list;
}

// The printer list is taken once and kept with the dialog, so the combo index still finds the same
// name in accept() if the system's printers change meanwhile.
TTextPrintDialog::TTextPrintDialog(const TPrintDialogFields& f, QWidget* parent)
    : QDialog(parent), printers_(SystemPrinters()) {
  setObjectName("PrintDialog");
  setWindowTitle(Q("Печать"_cp));
  KeepTitleWhole(*this);
  auto* layout = new QVBoxLayout(this);
  auto* printerRow = new QHBoxLayout;
  printerRow->addWidget(new QLabel(Q("Принтер:"_cp), this));
  printer_ = PrinterCombo(printers_, this);
  printerRow->addWidget(printer_, 1);
  layout->addLayout(printerRow);

  auto* middle = new QHBoxLayout;
  auto* range = new QGroupBox(Q("Диапазон печати"_cp), this);
  auto* grid = new QGridLayout(range);
  all_ = new QRadioButton(Q("Все"_cp), range);
  all_->setObjectName("AllPages");
  range_ = new QRadioButton(Q("Страницы"_cp), range);
  range_->setObjectName("PageRange");
  from_ = new QLineEdit(Q(f.FromPage), range);
  from_->setObjectName("FromPage");
  to_ = new QLineEdit(Q(f.ToPage), range);
  to_->setObjectName("ToPage");
  to_->setPlaceholderText(Q("до конца"_cp));
  for (QLineEdit* e : {from_, to_}) {
    e->setMaxLength(7);
    e->setMinimumWidth(70);
  }
  grid->addWidget(all_, 0, 0, 1, 4);
  grid->addWidget(range_, 1, 0);
  grid->addWidget(new QLabel(Q("с"_cp), range), 1, 1);
  grid->addWidget(from_, 1, 2);
  grid->addWidget(new QLabel(Q("по"_cp), range), 1, 3);
  grid->addWidget(to_, 1, 4);
  (f.AllPages ? all_ : range_)->setChecked(true);
  auto enableRange = [this] {
    from_->setEnabled(range_->isChecked());
    to_->setEnabled(range_->isChecked());
  };
  connect(range_, &QRadioButton::toggled, this, enableRange);
  // toggled fires only on a change, so with all pages preset the slot would not have run yet; this
  // call disables the page fields from the start.
  enableRange();
  middle->addWidget(range);

  auto* copies = new QGroupBox(Q("Копии"_cp), this);
  auto* cl = new QFormLayout(copies);
  copies_ = new QLineEdit(Q(f.Copies), copies);
  copies_->setObjectName("Copies");
  copies_->setMaxLength(4);
  cl->addRow(Q("Число копий:"_cp), copies_);
  middle->addWidget(copies);
  middle->addWidget(OrientationBox(f.Portrait, portrait_, landscape_, this));
  layout->addLayout(middle);

  toFile_ = new QCheckBox(Q("Печать в файл"_cp), this);
  toFile_->setObjectName("PrintToFile");
  toFile_->setChecked(f.ToFile);
  layout->addWidget(toFile_);
  layout->addWidget(OkCancel(this));
}

TPrintDialogFields TTextPrintDialog::Fields() const {
  TPrintDialogFields f;
  f.AllPages = all_->isChecked();
  f.FromPage = S(from_->text());
  f.ToPage = S(to_->text());
  f.Copies = S(copies_->text());
  f.ToFile = toFile_->isChecked();
  f.Portrait = portrait_->isChecked();
  return f;
}

void TTextPrintDialog::accept() {
  // request_ is set only when ReadPrintDialog does not throw; a bad field ends here with the
  // dialog open and the process's printer unchanged.
  if (!Checked([this] { request_ = ReadPrintDialog(Fields()); })) return;
  ProcessPrinterChoice().Printer = S(printers_.Names.value(printer_->currentIndex()));
  QDialog::accept();
}

TPrinterSetupDialog::TPrinterSetupDialog(bool portrait, QWidget* parent)
    : QDialog(parent), printers_(SystemPrinters()) {
  setObjectName("PrinterSetupDialog");
  setWindowTitle(Q("Настройка печати"_cp));
  KeepTitleWhole(*this);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  printer_ = PrinterCombo(printers_, this);
  form->addRow(Q("Принтер:"_cp), printer_);
  paper_ = PaperCombo(ProcessPrinterChoice().Paper, this);
  form->addRow(Q("Размер бумаги:"_cp), paper_);
  layout->addLayout(form);
  layout->addWidget(OrientationBox(portrait, portrait_, landscape_, this));
  layout->addWidget(OkCancel(this));
}

bool TPrinterSetupDialog::Portrait() const { return portrait_->isChecked(); }

// Orientation is not stored here; the caller has to take it from Portrait() after the dialog
// closes.
void TPrinterSetupDialog::accept() {
  TPrinterChoice& choice = ProcessPrinterChoice();
  choice.Printer = S(printers_.Names.value(printer_->currentIndex()));
  choice.Paper = S(paper_->currentText());
  QDialog::accept();
}

TPdfSetupDialog::TPdfSetupDialog(QWidget* parent) : QDialog(parent), setup_(LoadPdfPageSetup()) {
  setObjectName("PdfSetupDialog");
  setWindowTitle(Q("Настройка параметров для PDF"_cp));
  KeepTitleWhole(*this);
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  paper_ = PaperCombo(setup_.Paper, this);
  form->addRow(Q("Размер бумаги:"_cp), paper_);
  margin_ = new QLineEdit(QString::number(setup_.MarginMm), this);
  margin_->setObjectName("Margin");
  margin_->setMaxLength(3);
  form->addRow(Q("Поля, мм:"_cp), margin_);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
}

void TPdfSetupDialog::accept() {
  // Built apart from setup_, which changes only after the margin is read and the save succeeds, so
  // a failure in either leaves Setup() at its old values. A field other than Paper and MarginMm
  // would be saved with its default, not with the value loaded before.
  TPdfPageSetup s;
  s.Paper = S(paper_->currentText());
  if (!Checked([&] { s.MarginMm = ReadMarginField(S(margin_->text())); })) return;
  if (!Checked([&] { SavePdfPageSetup(s); })) return;
  setup_ = s;
  QDialog::accept();
}

bool ChoosePrinterFont(QWidget* parent, TTextPrintSettings& settings) {
  QFontDialog dialog(PrinterFont(settings), parent);
  dialog.setObjectName("FontDialog");
  dialog.setOption(QFontDialog::DontUseNativeDialog);
  dialog.setWindowTitle(Q("Шрифт"_cp));
  if (dialog.exec() != QDialog::Accepted) return false;
  QFont f = dialog.selectedFont();
  settings.FontName = S(f.family());
  // pointSize() is -1 for a font sized in pixels; the former size then stays.
  if (f.pointSize() > 0) settings.FontSize = f.pointSize();
  return true;
}

}  // namespace koru
