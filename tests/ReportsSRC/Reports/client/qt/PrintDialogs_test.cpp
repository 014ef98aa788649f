// The printing dialogs offscreen and the report window's use of them: the
// print dialog's page range printed into a PDF file (pages counted by
// pdfinfo) and its print to a .txt file, the printer setup and the printer
// font kept in Reports.set, a font taller than the page refused with its
// message, text reports handed to the host's receipt printer, the PDF page
// setup with the export it shapes, the export menus, and screenshots.
#include "ReportsSRC/Reports/client/qt/PrintDialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <functional>

#include "Library/ConfUtils.h"
#include "ReportViewerEnv.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/qt/OfficeExport.h"
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

std::string Lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Строка "_cp + std::to_string(i) + " |--+\r\n";
  return text;
}

const std::string kHtml = "<html><body><h1>Сменный отчет</h1><p>12345</p></body></html>"_cp;

// Runs act on the modal dialog the next call opens, then closes it if act left it open.
void OnNextDialog(std::function<void(QDialog*)> act, bool* seen = nullptr) {
  QTimer::singleShot(0, [act, seen] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (seen) *seen = d != nullptr;
    if (!d) return;
    act(d);
    if (d->isVisible()) d->reject();
  });
}

template <typename W>
W* Child(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

void Type(QWidget* d, const char* name, const char* text) { Child<QLineEdit>(d, name)->setText(text); }

std::string PdfPageSize(const std::string& pdf) {
  std::string info = PdfInfo(pdf);
  std::size_t at = info.find("Page size:");
  return at == std::string::npos ? std::string() : info.substr(at, info.find('\n', at) - at);
}

std::vector<std::string> g_hostLines;
bool g_hostThrows = false;
void HostAnswers(Variant& result, std::int32_t code) { result = Variant(code == 3 || code == 4); }
void HostPrint(std::int32_t, const std::vector<std::string>& lines, bool) {
  if (g_hostThrows) throw Exception("Принтер чеков не отвечает"_cp);
  g_hostLines = lines;
}

class PrintDialogsTest : public ViewerEnvTest {
 protected:
  void TearDown() override {
    ProcessTextPrintSettings() = TTextPrintSettings();
    ProcessPrinterChoice() = TPrinterChoice();
    SetOfficeConverter("soffice");
    ViewerEnvTest::TearDown();
  }
  std::unique_ptr<TRptFrm> Window(const std::string& text, const std::string& pdf, const std::string& html = "") {
    auto w = std::make_unique<TRptFrm>(text, html, "Печать"_cp, nullptr);
    w->SetPrintFile(QString::fromStdString(pdf));
    w->SetHostPrinting(nullptr, nullptr);
    w->show();
    return w;
  }
  std::string LastBox() const { return boxes.texts.empty() ? std::string() : boxes.texts.back(); }
};

}  // namespace

TEST_F(PrintDialogsTest, PrintDialogOpensOnAllPagesAndKeepsBadFieldsOpen) {
  TTextPrintDialog d(PrintDialogDefaults(false));
  d.show();
  EXPECT_TRUE(Child<QRadioButton>(&d, "AllPages")->isChecked());
  EXPECT_FALSE(Child<QLineEdit>(&d, "FromPage")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(&d, "FromPage")->text(), "1");
  EXPECT_EQ(Child<QLineEdit>(&d, "ToPage")->text(), "");
  EXPECT_TRUE(Child<QRadioButton>(&d, "Landscape")->isChecked());
  // No printer on this machine: the list offers the PDF file.
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    EXPECT_EQ(Child<QComboBox>(&d, "Printer")->currentText(), Q("PDF-файл"_cp));
  }
  Child<QRadioButton>(&d, "PageRange")->setChecked(true);
  EXPECT_TRUE(Child<QLineEdit>(&d, "ToPage")->isEnabled());
  Type(&d, "FromPage", "0");
  SaveShot(d, "print-dialog.png");
  d.accept();
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(LastBox(), "Страницы с: \"0\" - введите целое число от 1 до 1000000"_cp);
  Type(&d, "FromPage", "2");
  Type(&d, "ToPage", "4");
  Type(&d, "Copies", "2");
  d.accept();
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Request().FirstPage, 2);
  EXPECT_EQ(d.Request().LastPage, 4);
  EXPECT_EQ(d.Request().Copies, 2);
}

TEST_F(PrintDialogsTest, PageRangeAndOrientationOfTheDialogReachThePrint) {
  QPrinter probe(QPrinter::HighResolution);
  probe.setOutputFormat(QPrinter::PdfFormat);
  TTextPrintSettings landscape;
  landscape.Portrait = false;
  int perPage = TextLinesPerPage(probe, landscape);
  std::string pdf = tmp / "range.pdf";
  auto w = Window(Lines(5 * perPage), pdf);
  OnNextDialog([](QDialog* d) {
    Child<QRadioButton>(d, "PageRange")->setChecked(true);
    Type(d, "FromPage", "2");
    Type(d, "ToPage", "3");
    Child<QRadioButton>(d, "Landscape")->setChecked(true);
    d->accept();
  });
  w->findChild<QPushButton*>("PrintBtn")->click();
  EXPECT_EQ(PdfPages(pdf), 2);
  EXPECT_TRUE(PdfIsLandscape(pdf));
  EXPECT_FALSE(ConfReadBool("Reports", "Reports", "OSP", true));
  EXPECT_FALSE(ProcessTextPrintSettings().Portrait);
  // A to-page beyond the last page stops at the last page; F6 opens the same dialog.
  OnNextDialog([](QDialog* d) {
    Child<QRadioButton>(d, "PageRange")->setChecked(true);
    Type(d, "FromPage", "4");
    Type(d, "ToPage", "99");
    d->accept();
  });
  QKeyEvent f6(QEvent::KeyPress, Qt::Key_F6, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &f6);
  EXPECT_EQ(PdfPages(pdf), 2);
  // Cancelled: nothing printed, nothing changed.
  std::remove(pdf.c_str());
  OnNextDialog([](QDialog* d) {
    Child<QRadioButton>(d, "Portrait")->setChecked(true);
    d->reject();
  });
  w->PrintDialog();
  EXPECT_EQ(PdfPages(pdf), -1);
  EXPECT_FALSE(ProcessTextPrintSettings().Portrait);
  // The window closes with the orientation the dialog chose.
  w->reject();
  EXPECT_FALSE(ConfReadBool("Reports", "Reports", "OSP", true));
}

TEST_F(PrintDialogsTest, PrintToFileSavesEveryLineWithCrLf) {
  std::string pdf = tmp / "none.pdf";
  auto w = Window("Сменный отчет\r\n+--+\r\n\r\nконец"_cp, pdf);
  QString filter;
  w->SetFileNameAsker([&](const QString&, const QString& f) {
    filter = f;
    return QString::fromStdString(tmp / Cp1251ToUtf8("отчет"_cp));
  });
  OnNextDialog([](QDialog* d) {
    Child<QRadioButton>(d, "PageRange")->setChecked(true);
    Type(d, "FromPage", "2");  // a print to file saves the whole report
    Child<QCheckBox>(d, "PrintToFile")->setChecked(true);
    d->accept();
  });
  w->PrintDialog();
  EXPECT_EQ(filter, "Text files (*.txt)|*.TXT");
  EXPECT_EQ(ReadAll(tmp / Cp1251ToUtf8("отчет.txt"_cp)), "Сменный отчет\r\n+--+\r\n\r\nконец\r\n"_cp);
  EXPECT_EQ(PdfPages(pdf), -1);
  // A folder that cannot be written: the error box, the window stays.
  w->SetFileNameAsker([&](const QString&, const QString&) { return QString::fromStdString(tmp / "no/such/r.txt"); });
  OnNextDialog([](QDialog* d) {
    Child<QCheckBox>(d, "PrintToFile")->setChecked(true);
    d->accept();
  });
  w->PrintDialog();
  EXPECT_EQ(LastBox().rfind("Не удалось создать файл "_cp, 0), 0u) << Cp1251ToUtf8(LastBox());
  EXPECT_TRUE(w->isVisible());
}

TEST_F(PrintDialogsTest, PrinterSetupKeepsTheOrientationAndRedrawsThePreview) {
  auto w = Window(Lines(200), tmp / "setup.pdf");
  w->TogglePreview();
  w->findChild<QPushButton*>("LastBtn")->click();
  ASSERT_GT(w->PreviewPage(), 1);
  int portraitPages = w->PreviewPages();
  OnNextDialog([this](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), Q("Настройка печати"_cp));
    Child<QRadioButton>(d, "Landscape")->setChecked(true);
    Child<QComboBox>(d, "Paper")->setCurrentText("A5");
    SaveShot(*d, "printer-setup-dialog.png");
    d->accept();
  });
  w->findChild<QPushButton*>("BitBtn2")->click();
  EXPECT_FALSE(ConfReadBool("Reports", "Reports", "OSP", true));
  EXPECT_EQ(ProcessPrinterChoice().Paper, "A5");
  EXPECT_EQ(w->PreviewPage(), 1);
  EXPECT_GT(w->PreviewPages(), portraitPages);  // a landscape A5 holds fewer lines
  // The paper goes with the print.
  w->Print();
  EXPECT_NE(PdfPageSize(tmp / "setup.pdf").find("(A5)"), std::string::npos) << PdfPageSize(tmp / "setup.pdf");
}

TEST_F(PrintDialogsTest, PrinterFontIsKeptAndATallerThanPageOneRefused) {
  std::string pdf = tmp / "font.pdf";
  auto w = Window(Lines(3), pdf);
  OnNextDialog([this](QDialog* d) {
    auto* f = qobject_cast<QFontDialog*>(d);
    ASSERT_NE(f, nullptr);
    SaveShot(*d, "font-dialog.png");
    f->setCurrentFont(QFont("DejaVu Sans Mono", 14));
    f->accept();
  });
  w->findChild<QPushButton*>("bbtSetupFont")->click();
  EXPECT_EQ(ConfReadString("Reports", "Reports", "FNP", ""), "DejaVu Sans Mono");
  EXPECT_EQ(ConfReadInteger("Reports", "Reports", "SFP", 0), 14);
  EXPECT_EQ(ConfReadInteger("Reports", "Reports", "FCP", 0), 204);
  // A font no page holds: the message, and the font stays as it was.
  std::size_t before = boxes.texts.size();
  OnNextDialog([](QDialog* d) {
    qobject_cast<QFontDialog*>(d)->setCurrentFont(QFont("DejaVu Sans Mono", 1500));
    d->accept();
  });
  w->SetupFont();
  ASSERT_EQ(boxes.texts.size(), before + 1);
  EXPECT_EQ(LastBox(), FontTallerThanPageMessage("DejaVu Sans Mono", 1500));
  EXPECT_EQ(ProcessTextPrintSettings().FontSize, 14);
  // Such a font reached otherwise: printing gives the message and no pages.
  ProcessTextPrintSettings().FontSize = 1500;
  w->Print();
  EXPECT_EQ(LastBox(), FontTallerThanPageMessage("DejaVu Sans Mono", 1500));
  EXPECT_EQ(PdfPages(pdf), -1);
  // The preview still has pages of one line at least.
  w->TogglePreview();
  EXPECT_EQ(w->PreviewPages(), 3);
}

TEST_F(PrintDialogsTest, HostReceiptPrinterTakesTextReports) {
  std::string pdf = tmp / "host.pdf";
  auto w = Window("Чек\r\n+--+"_cp, pdf);
  w->SetHostPrinting(&HostAnswers, &HostPrint);
  g_hostLines.clear();
  g_hostThrows = false;
  QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier);
  QApplication::sendEvent(w.get(), &f5);
  EXPECT_EQ(g_hostLines, (std::vector<std::string>{"Чек"_cp, "+--+"}));
  EXPECT_EQ(PdfPages(pdf), -1);
  // The print dialog does nothing then.
  bool seen = true;
  OnNextDialog([](QDialog*) {}, &seen);
  w->PrintDialog();
  QApplication::processEvents();
  EXPECT_FALSE(seen);
  // A failing host printer: its message and one blank in a plain box; the window stays.
  g_hostThrows = true;
  w->Print();
  EXPECT_EQ(LastBox(), "Принтер чеков не отвечает "_cp);
  EXPECT_TRUE(w->isVisible());
  // A host that asks for its printer but gave no procedure.
  w->SetHostPrinting(&HostAnswers, nullptr);
  w->Print();
  EXPECT_NE(LastBox().find("процедуру печати"_cp), std::string::npos);
  // HTML reports are printed by the window whatever the host says.
  auto html = Window("x", pdf, kHtml);
  html->SetHostPrinting(&HostAnswers, &HostPrint);
  html->ToggleFormat();
  html->Print();
  EXPECT_GE(PdfPages(pdf), 1);
}

TEST_F(PrintDialogsTest, PdfSetupShapesThePdfExportAndReopensThePanel) {
  std::string exportDir = tmp / "export/";
  auto w = Window("x", tmp / "p.pdf", kHtml);
  w->SetExportFolder(exportDir);
  w->ToggleFormat();
  auto* choice = w->findChild<QComboBox*>("rgChooseExport");
  auto* pdfSet = w->findChild<QPushButton*>("PDFSet");
  choice->setCurrentIndex(6);
  w->findChild<QPushButton*>("sbtnAdditional")->setChecked(true);
  EXPECT_TRUE(pdfSet->isVisible());
  OnNextDialog([this](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), Q("Настройка параметров для PDF"_cp));
    Type(d, "Margin", "80");
    d->accept();
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(LastBox().find("от 0 до 50"_cp), std::string::npos) << Cp1251ToUtf8(LastBox());
    Type(d, "Margin", "20");
    Child<QComboBox>(d, "Paper")->setCurrentText("A5");
    SaveShot(*d, "pdf-setup-dialog.png");
    d->accept();
  });
  pdfSet->click();
  EXPECT_TRUE(w->findChild<QWidget*>("panWBParams")->isVisible());
  EXPECT_EQ(ConfReadString("Reports", "PDF", "Paper", ""), "A5");
  EXPECT_EQ(ConfReadInteger("Reports", "PDF", "MarginMm", 0), 20);
  w->findChild<QPushButton*>("btnExport")->click();
  std::string file = exportDir + "Печать.pdf"_cp;
  EXPECT_EQ(LastBox(), "Отчет сохранен в файл \""_cp + file + "\"") << Cp1251ToUtf8(LastBox());
  EXPECT_NE(PdfPageSize(Cp1251ToUtf8(file)).find("(A5)"), std::string::npos) << PdfPageSize(Cp1251ToUtf8(file));
  // Cancelled: the panel is not brought back.
  w->findChild<QPushButton*>("sbtnAdditional")->setChecked(false);
  OnNextDialog([](QDialog* d) { d->reject(); });
  pdfSet->click();
  EXPECT_FALSE(w->findChild<QWidget*>("panWBParams")->isVisible());
}

TEST_F(PrintDialogsTest, ExportButtonPopsUpTheModesOfTheTarget) {
  auto w = Window("x", tmp / "e.pdf", kHtml);
  w->ToggleFormat();
  auto* choice = w->findChild<QComboBox*>("rgChooseExport");
  auto* button = w->findChild<QPushButton*>("btnExport");
  struct Case {
    int target;
    const char* menu;
    std::vector<std::string> items;
  } cases[] = {
      {1, "pmExportToExcelMenu",
       {"Экспорт в Excel с сохранением форматирования"_cp, "Экспорт в Excel через буфер обмена"_cp,
        "Экспорт в XLS / XLSX-файл программы MS Excel"_cp}},
      {0, "ExportPopupMenu", {"Экспорт с сохранением форматирования"_cp, "Экспорт через буфер обмена"_cp}},
      {3, "ExportPopupMenu", {"Экспорт с сохранением форматирования"_cp, "Экспорт через буфер обмена"_cp}},
  };
  for (const Case& c : cases) {
    choice->setCurrentIndex(c.target);
    button->click();
    auto* menu = w->findChild<QMenu*>(c.menu);
    ASSERT_TRUE(menu->isVisible()) << c.menu;
    std::vector<std::string> items;
    for (QAction* a : menu->actions()) items.push_back(S(a->text()));
    EXPECT_EQ(items, c.items);
    if (c.target == 1) SaveShot(*menu, "export-menu-excel.png");
    menu->hide();
  }
  // The workbook item asks for the workbook's name; the HTML target exports at once.
  QStringList filters;
  w->SetFileNameAsker([&](const QString&, const QString& f) {
    filters << f;
    return QString();
  });
  choice->setCurrentIndex(1);
  w->findChild<QAction*>("XLSMSExcel1")->trigger();
  choice->setCurrentIndex(5);
  button->click();
  ASSERT_EQ(filters.size(), 2);
  EXPECT_TRUE(filters[0].contains("*.xlsx"));
  EXPECT_TRUE(filters[1].startsWith(Q("HTML-файлы"_cp)));
  // Without the converter Word and Excel cannot be chosen to run; the others can.
  SetOfficeConverter("/nonexistent/soffice");
  for (int target : {0, 1, 2, 4, 5}) {
    choice->setCurrentIndex(target);
    EXPECT_EQ(button->isEnabled(), target > 1) << target;
  }
}

TEST_F(PrintDialogsTest, ViewerModeHandsTheFileToTheDesktopProgram) {
  std::string pdf = tmp / "viewer.pdf";
  auto w = Window("x", pdf, kHtml);
  w->ToggleFormat();
  w->findChild<QPushButton*>("HTMLViewerButton")->setChecked(true);
  ASSERT_EQ(w->Display(), TRptFrm::TDisplay::Viewer);
  QStringList opened;
  w->SetFileOpener([&](const QString& f) {
    opened << f;
    return true;
  });
  w->Print();
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toStdString(), w->TempFileName());
  EXPECT_EQ(PdfPages(pdf), -1);
  // No program takes it: the error box, the window stays.
  w->SetFileOpener([](const QString&) { return false; });
  w->Print();
  EXPECT_EQ(LastBox().rfind("Не удалось открыть файл "_cp, 0), 0u) << Cp1251ToUtf8(LastBox());
  EXPECT_TRUE(w->isVisible());
}
