// The report window.
#include "ReportsSRC/Reports/client/qt/ReportWindow.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>
#include <QFrame>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPaintEngine>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPrintPreviewDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/Tools.h"
#include "Library/RVNLogger.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/PrintSetup.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "ReportsSRC/Reports/client/TextLayout.h"
#include "ReportsSRC/Reports/client/qt/FormPlacement.h"
#include "ReportsSRC/Reports/client/qt/OfficeExport.h"
#include "ReportsSRC/Reports/client/qt/PrintDialogs.h"
#include "ReportsSRC/Reports/client/qt/TextPrinter.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/OutputFiles.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

QPushButton* Button(const char* name, const std::string& caption, QWidget* parent) {
  auto* b = new QPushButton(Q(caption), parent);
  b->setObjectName(name);
  b->setAutoDefault(false);
  return b;
}

TViewerKey KeyOf(int key) {
  switch (key) {
    case Qt::Key_F5: return TViewerKey::F5;
    case Qt::Key_F6: return TViewerKey::F6;
    case Qt::Key_Escape: return TViewerKey::Escape;
    case Qt::Key_E: return TViewerKey::E;
    case Qt::Key_F: return TViewerKey::F;
    case Qt::Key_P: return TViewerKey::P;
    case Qt::Key_Up: return TViewerKey::Up;
    case Qt::Key_Down: return TViewerKey::Down;
    case Qt::Key_PageUp: return TViewerKey::PageUp;
    case Qt::Key_PageDown: return TViewerKey::PageDown;
    case Qt::Key_Home: return TViewerKey::Home;
    case Qt::Key_End: return TViewerKey::End;
    default: return TViewerKey::Other;
  }
}

std::vector<TRptFrm*>& OpenWindows();

// Splits the text form into lines (CR LF or LF).
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t nl = text.find('\n', from);
    std::string line = text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    from = nl + 1;
    if (from == text.size()) break;
  }
  return lines;
}

}  // namespace

TRptFrm::TRptFrm(const std::string& text, const std::string& html, const std::string& caption, TNavigate onNavigate,
                 QWidget* parent, TViewFactory browserFactory)
    : QDialog(parent),
      text_(text),
      html_(html),
      caption_(caption),
      onNavigate_(std::move(onNavigate)),
      hostGetValue2_(HostGetValue2()),
      hostPrint_(HostPrintText()) {
  setWindowTitle(Q(caption));
  KeepTitleWhole(*this);
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  resize(933, 517);
  setMinimumSize(750, 300);
  // The mapped folder loses its trailing separator; file names are added to it.
  exportFolder_ = MapPath("C:\\KORU\\EXPORT\\") + "/";
  debug_ = ConfReadBool("Reports", "Reports", "RptFrmDebug", false);
  Log("Старт процедуры отображения окна отчета"_cp);
  Log("Создание формы"_cp);
  try {
    FormCreate(browserFactory);
  } catch (...) {
    RaiseWrapped("TRptFrm.Create");
  }
  Log("Форма успешно создана"_cp);
  int step = 0;
  try {
    Prepare(step);
  } catch (...) {
    RaiseWrapped("Подготовка RptFrm. Err="_cp + std::to_string(step));
  }
  qApp->installEventFilter(this);
  OpenWindows().push_back(this);
}

void TRptFrm::FormCreate(const TViewFactory& browserFactory) {
  Log("Вход в FormCreate"_cp);
  int step = 0;
  try {
    step = 1;
    browser_ = browserFactory ? browserFactory(this) : MakeBrowserView(this);
    viewer_ = MakeTextBrowserView(this);
    BuildControls();
    step = 2;
    auto find = [this] { Guarded([this] { FindCommand(); }); };
    step = 3;
    browser_->SetAcceleratorHandlers(find, [this] {
      if (previewBtn_->isEnabled() && previewBtn_->isVisible()) Guarded([this] { PreviewClick(); });
    });
    step = 5;
    needLoad_ = true;
    settings_ = LoadViewerSettings();
    step = 6;
    printBackground_->setChecked(settings_.PrintBackground);
    step = 7;
    settings_.Print = ProcessTextPrintSettings();
    step = 8;
    {
      const QSignalBlocker quiet(exportChoiceBox_);
      exportChoiceBox_->setCurrentIndex(settings_.RepExportType);
    }
    pdfSetBtn_->setVisible(settings_.RepExportType == 6);
    step = 9;
    stayOnTop_->setChecked(settings_.StayOnTop);
    step = 10;
    // The print background is the user's own setting, handed to the browser's printing.
    Log("Чтение параметров из реестра"_cp);
    browser_->SetPrintBackground(settings_.PrintBackground);
  } catch (...) {
    RaiseWrapped("TRptFrm.FormCreate. Err="_cp + std::to_string(step));
  }
  connect(printBackground_, &QCheckBox::toggled, this, [this](bool on) {
    Log("Чтение параметров из реестра"_cp);
    browser_->SetPrintBackground(on);
  });
  viewerBtn_->setChecked(settings_.HtmlViewerMode);
  params_->raise();
  // Where the user left the window last time (the dialogs keep theirs beside it).
  TFormPlacement(kCommonRegKey, "RptFrm").Restore(*this);
}

void TRptFrm::Prepare(int& step) {
  step = 0;
  // The folder of the window's temporary and export files must be there.
  ReportTempFolder();
  step = 1;
  setWindowTitle(Q(caption_));
  KeepTitleWhole(*this);
  step = 2;
  opening_ = ChooseOpening(text_, html_, settings_.Format);
  htmlMode_ = opening_.HtmlMode;
  if (html_.empty()) {
    for (QWidget* w : std::initializer_list<QWidget*>{additionalBtn_, params_, exportGroup_}) w->hide();
  }
  if (!opening_.FormatToggle) repFormBtn_->hide();
  step = 3;
  previewPage_ = 1;
  step = 4;
  memo_->setPlainText(Q(text_));
  step = 5;
  exportBtn_->setEnabled(settings_.AllowExport);
  step = 6;
}

template <class F>
bool TRptFrm::Guarded(F&& handler) {
  try {
    handler();
    return true;
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  } catch (...) {
    ShowErrorBox("Unknown exception");
  }
  return false;
}

TRptFrm::~TRptFrm() {
  std::vector<TRptFrm*>& open = OpenWindows();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
  qApp->removeEventFilter(this);
  if (!tempFile_.empty()) ::unlink(tempFile_.c_str());
}

void TRptFrm::Log(const std::string& line) const {
  // The report log carries the client's source tag itself.
  if (debug_) ReportsLogger().Write(line);
}

void TRptFrm::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("RptMemo");
  memo_->setReadOnly(true);
  memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(12);
  memo_->setFont(fixed);
  memo_->installEventFilter(this);
  stack_->addWidget(memo_);

  preview_ = new QWidget(this);
  preview_->setObjectName("Panel3");
  auto* pv = new QVBoxLayout(preview_);
  auto* tools = new QHBoxLayout;
  firstBtn_ = Button("FirstBtn", "|<", preview_);
  prevBtn_ = Button("PrevBtn", "<", preview_);
  nextBtn_ = Button("NextBtn", ">", preview_);
  lastBtn_ = Button("LastBtn", ">|", preview_);
  auto* setupBtn = Button("BitBtn2", "Настройка печати"_cp, preview_);
  auto* fontBtn = Button("bbtSetupFont", "Настройка шрифта"_cp, preview_);
  auto* printDlgBtn = Button("PrintBtn", "Печать..."_cp, preview_);
  pageLabel_ = new QLabel(preview_);
  pageLabel_->setObjectName("StaticText4");
  pagesLabel_ = new QLabel(preview_);
  pagesLabel_->setObjectName("StaticText2");
  for (QWidget* w : std::initializer_list<QWidget*>{firstBtn_, prevBtn_, nextBtn_, lastBtn_, setupBtn, fontBtn,
                                                    printDlgBtn})
    tools->addWidget(w);
  tools->addWidget(new QLabel(Q("Страница:"_cp), preview_));
  tools->addWidget(pageLabel_);
  tools->addWidget(new QLabel(Q("Страниц:"_cp), preview_));
  tools->addWidget(pagesLabel_);
  tools->addStretch();
  pv->addLayout(tools);
  previewScroll_ = new QScrollArea(preview_);
  previewScroll_->setObjectName("ScrollBox1");
  previewImage_ = new QLabel(previewScroll_);
  previewImage_->setObjectName("Image1");
  previewScroll_->setWidget(previewImage_);
  pv->addWidget(previewScroll_);
  stack_->addWidget(preview_);
  connect(firstBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPreviewPage(1); }); });
  connect(prevBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPreviewPage(previewPage_ - 1); }); });
  connect(nextBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPreviewPage(previewPage_ + 1); }); });
  connect(lastBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { ShowPreviewPage(1 << 30); }); });
  connect(printDlgBtn, &QPushButton::clicked, this, [this] { Guarded([this] { PrintDialog(); }); });
  connect(setupBtn, &QPushButton::clicked, this, [this] { Guarded([this] { PrinterSetup(); }); });
  connect(fontBtn, &QPushButton::clicked, this, [this] { Guarded([this] { SetupFont(); }); });

  browser_->Widget()->setObjectName("wb");
  stack_->addWidget(browser_->Widget());
  viewer_->Widget()->setObjectName("HTMLViewer");
  stack_->addWidget(viewer_->Widget());
  browser_->SetNavigationHandler([this](const std::string& url) {
    if (onNavigate_) onNavigate_(url);
  });
  viewer_->SetNavigationHandler([this](const std::string& url) {
    if (onNavigate_) onNavigate_(url);
  });
  layout->addWidget(stack_, 1);

  bottomBar_ = new QWidget(this);
  bottomBar_->setObjectName("Panel1");
  bottomBar_->setFixedHeight(31);
  QFont bold = bottomBar_->font();
  bold.setBold(true);
  bottomBar_->setFont(bold);
  auto* bar = new QHBoxLayout(bottomBar_);
  bar->setContentsMargins(4, 2, 4, 2);
  repFormBtn_ = Button("bbtRepForm", "Старый формат"_cp, bottomBar_);
  additionalBtn_ = Button("sbtnAdditional", "Дополнительно >>"_cp, bottomBar_);
  additionalBtn_->setCheckable(true);
  viewerBtn_ = Button("HTMLViewerButton", "HTMLViewer", bottomBar_);
  viewerBtn_->setCheckable(true);
  wasBusy_ = new QLabel("WasBusy", bottomBar_);
  wasBusy_->setObjectName("labWasBusy");
  wasBusy_->setStyleSheet("color: red");
  wasBusy_->hide();
  previewBtn_ = Button("bbtPreview", "Просмотр"_cp, bottomBar_);
  printBtn_ = Button("PrintButton", "&Печатать(F5)"_cp, bottomBar_);
  closeBtn_ = Button("CloseButton", "Отмена"_cp, bottomBar_);
  for (QWidget* w : std::initializer_list<QWidget*>{repFormBtn_, additionalBtn_, viewerBtn_, wasBusy_}) bar->addWidget(w);
  bar->addStretch();
  for (QWidget* w : std::initializer_list<QWidget*>{previewBtn_, printBtn_, closeBtn_}) bar->addWidget(w);
  layout->addWidget(bottomBar_);
  connect(repFormBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { ToggleFormat(); }); });
  connect(additionalBtn_, &QPushButton::toggled, this, [this](bool down) { ToggleParamPanel(down); });
  connect(viewerBtn_, &QPushButton::toggled, this, [this](bool down) { Guarded([this, down] { ToggleViewer(down); }); });
  connect(previewBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { PreviewClick(); }); });
  connect(printBtn_, &QPushButton::clicked, this, [this] { Print(); });
  connect(closeBtn_, &QPushButton::clicked, this, [this] { reject(); });

  auto* panel = new QFrame(this);
  // Raised, so that it stands apart from the page it lies on.
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  params_ = panel;
  params_->setObjectName("panWBParams");
  params_->setAutoFillBackground(true);
  params_->resize(330, 186);
  auto* pl = new QVBoxLayout(params_);
  auto* scaleRow = new QHBoxLayout;
  scaleLabel_ = new QLabel(Q("Масштаб:"_cp), params_);
  scaleEdit_ = new QSpinBox(params_);
  scaleEdit_->setObjectName("edScale");
  scaleEdit_->setRange(kMinScale, kMaxScale);
  scaleEdit_->setValue(100);
  printBackground_ = new QCheckBox(Q("Печатать фон"_cp), params_);
  printBackground_->setObjectName("cBcPrint");
  auto* closePanel = new QToolButton(params_);
  closePanel->setObjectName("CloseAdditionalSpeedButton");
  closePanel->setText("X");
  closePanel->setToolTip(Q("Закрыть"_cp));
  scaleRow->addWidget(scaleLabel_);
  scaleRow->addWidget(scaleEdit_);
  scaleRow->addWidget(printBackground_);
  scaleRow->addStretch();
  scaleRow->addWidget(closePanel);
  pl->addLayout(scaleRow);
  auto* row2 = new QHBoxLayout;
  orientation_ = new QGroupBox(Q("Ориентация"_cp), params_);
  orientation_->setObjectName("rgOrientation");
  auto* ol = new QVBoxLayout(orientation_);
  portrait_ = new QRadioButton(Q("Книжная"_cp), orientation_);
  landscape_ = new QRadioButton(Q("Альбомная"_cp), orientation_);
  portrait_->setChecked(true);
  ol->addWidget(portrait_);
  ol->addWidget(landscape_);
  row2->addWidget(orientation_);
  auto* fontBox = new QVBoxLayout;
  fontBox->addWidget(new QLabel(Q("Размер шрифта:"_cp), params_));
  fontSize_ = new QComboBox(params_);
  fontSize_->setObjectName("ReportFontSizeComboBox");
  for (const std::string& item : {"Самый мелкий"_cp, "Мелкий"_cp, "Средний"_cp, "Крупный"_cp, "Самый крупный"_cp})
    fontSize_->addItem(Q(item));
  fontSize_->setCurrentIndex(2);
  fontBox->addWidget(fontSize_);
  fontBox->addStretch();
  row2->addLayout(fontBox);
  pl->addLayout(row2);
  exportGroup_ = new QGroupBox(Q("Экспорт данных"_cp), params_);
  exportGroup_->setObjectName("gbExportData");
  auto* el = new QHBoxLayout(exportGroup_);
  exportChoice_ = new QButtonGroup(exportGroup_);
  auto* choice = exportChoiceBox_ = new QComboBox(exportGroup_);
  choice->setObjectName("rgChooseExport");
  for (int i = 0; i < kExportTargetCount; ++i) choice->addItem(Q(ExportTargetName(i)));
  exportBtn_ = Button("btnExport", "Выполнить"_cp, exportGroup_);
  pdfSetBtn_ = Button("PDFSet", "Настройка"_cp, exportGroup_);
  pdfSetBtn_->hide();
  el->addWidget(new QLabel(Q("Экспортировать в:"_cp), exportGroup_));
  el->addWidget(choice);
  el->addWidget(exportBtn_);
  el->addWidget(pdfSetBtn_);
  pl->addWidget(exportGroup_);
  stayOnTop_ = new QCheckBox(Q("Поверх всех окон"_cp), params_);
  stayOnTop_->setObjectName("cbStayOnTop");
  stayOnTop_->setToolTip(Q("Установите этот флаг, если при нажатии\nкнопки \"Просмотр\" не появляется\nокно предварительного просмотра"_cp));
  pl->addWidget(stayOnTop_);
  params_->hide();
  connect(closePanel, &QToolButton::clicked, this, [this] { additionalBtn_->setChecked(false); });
  connect(scaleEdit_, &QSpinBox::textChanged, this, [this](const QString& t) { Guarded([&] { ApplyScaleText(t); }); });
  connect(fontSize_, &QComboBox::activated, this, [this](int i) { Guarded([&] { ApplyFontSize(i); }); });
  connect(choice, &QComboBox::currentIndexChanged, this, [this](int i) {
    settings_.RepExportType = i;
    pdfSetBtn_->setVisible(i == 6);
    // Word and Excel documents are made by the office suite's converter.
    exportBtn_->setEnabled(i > 1 || OfficeConverterFound());
  });
  connect(exportBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { PopUpExportMenu(); }); });
  connect(pdfSetBtn_, &QPushButton::clicked, this, [this] { Guarded([this] { PdfSetup(); }); });
  // The export modes by the items' tags: 0 through the clipboard, 1 with
  // formatting, 2 into a workbook file.
  auto addMode = [this](QMenu* menu, const char* name, const std::string& caption, int mode) {
    QAction* a = menu->addAction(Q(caption));
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, mode] { Guarded([&] { Export(settings_.RepExportType, mode); }); });
  };
  excelMenu_ = new QMenu(this);
  excelMenu_->setObjectName("pmExportToExcelMenu");
  addMode(excelMenu_, "Excel1", "Экспорт в Excel с сохранением форматирования"_cp, 1);
  addMode(excelMenu_, "Excel2", "Экспорт в Excel через буфер обмена"_cp, 0);
  addMode(excelMenu_, "XLSMSExcel1", "Экспорт в XLS / XLSX-файл программы MS Excel"_cp, 2);
  exportMenu_ = new QMenu(this);
  exportMenu_->setObjectName("ExportPopupMenu");
  addMode(exportMenu_, "HTMLExportMenuItem", "Экспорт с сохранением форматирования"_cp, 1);
  addMode(exportMenu_, "ClipBoardExportMenuItem", "Экспорт через буфер обмена"_cp, 0);

  stayOnTopTimer_ = new QTimer(this);
  stayOnTopTimer_->setInterval(1000);
  stayOnTopTimer_->setSingleShot(true);
  connect(stayOnTopTimer_, &QTimer::timeout, this, [this] {
    if (activated_) return;
    activated_ = true;
    raise();
    activateWindow();
    // The flag goes to the shown window itself: changing the widget's own
    // flags makes its window anew, which hides it, ends its modal loop and
    // closes the report.
    const bool onTop = stayOnTop_->isChecked();
    overrideWindowFlags(windowFlags().setFlag(Qt::WindowStaysOnTopHint, onTop));
    if (QWindow* shown = windowHandle()) shown->setFlag(Qt::WindowStaysOnTopHint, onTop);
  });
}

TRptFrm::TDisplay TRptFrm::Display() const {
  QWidget* w = stack_->currentWidget();
  if (w == preview_) return TDisplay::Preview;
  if (w == browser_->Widget()) return TDisplay::Browser;
  if (w == viewer_->Widget()) return TDisplay::Viewer;
  return TDisplay::Text;
}

void TRptFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (e->spontaneous()) return;
  // The report is loaded here, and the full browser loads it on later turns
  // of the event loop: the window may be closed meanwhile. That close is
  // carried out once the show is over, inside the loop of exec (a window
  // hidden before exec's loop starts would leave exec waiting for ever).
  showing_ = true;
  FormShow();
  showing_ = false;
  if (closeAsked_) QTimer::singleShot(0, this, [this, r = closeResult_] { done(r); });
}

void TRptFrm::FormShow() {
  Log("Вход в FormShow"_cp);
  Log("Чтение параметров страницы"_cp);
  TPageOptions o;
  Guarded([&] { o = LoadPageOptions(caption_); });
  (o.Orientation == 1 ? landscape_ : portrait_)->setChecked(true);
  fontSize_->setCurrentIndex(o.FontSize);
  scale_ = o.Scale;
  scaleEdit_->setValue(o.Scale);
  Log("Получена ориентация страницы"_cp);
  // A report whose HTML cannot be shown is shown as text, with the way back to
  // the new format open.
  if (htmlMode_ && Guarded([this] { ShowHtmlMode(); })) {
    Log("Новый формат отображения"_cp);
    return;
  }
  if (closeAsked_) return;
  ShowTextMode();
  Log("Старый формат отображения"_cp);
}

void TRptFrm::ShowTextMode() {
  stack_->setCurrentWidget(memo_);
  repFormBtn_->setText(Q("Новый формат"_cp));
  viewerBtn_->hide();
  previewBtn_->show();
  additionalBtn_->setChecked(false);
  additionalBtn_->hide();
  params_->hide();
  htmlMode_ = false;
  if (!html_.empty() && !opening_.FormatToggle) repFormBtn_->show();
}

void TRptFrm::ShowHtmlMode() {
  if (needLoad_) {
    LoadHtml();
    needLoad_ = false;
  }
  if (closeAsked_) return;
  repFormBtn_->setText(Q("Старый формат"_cp));
  additionalBtn_->show();
  exportGroup_->show();
  htmlMode_ = true;
  ToggleViewer(viewerBtn_->isChecked());
  if (viewerBtn_->isChecked()) viewer_->Widget()->setFocus();
}

void TRptFrm::LoadHtml() {
  if (!tempFile_.empty()) ::unlink(tempFile_.c_str());
  tempFile_ = CreateExclusiveFile(ReportTempFolder(), "KoruHtmlReport", ".html");
  {
    std::ofstream out(tempFile_, std::ios::binary | std::ios::trunc);
    out << ReportHtmlAsUtf8(html_);
    if (!out) throw EInOutError("Не удалось записать файл "_cp + tempFile_);
  }
  browserFilled_ = viewerFilled_ = false;
  plan_ = PlanHtmlViews(html_.size(), viewerBtn_->isChecked(), browser_->IsFullBrowser());
  if (!plan_.ViewerFirst && viewerBtn_->isChecked()) {
    // A large report opens in the faster full browser.
    viewerBtn_->setChecked(false);
    ShowMessageBox(LargeReportWarning(html_.size()), "Информация"_cp, MB_ICONINFORMATION, MB_OK);
  }
  if ((plan_.FillBoth || !plan_.ViewerFirst) && !FillDisplay(false) && !closeAsked_) {
    plan_.ViewerFirst = true;
    plan_.WarnOnViewer = false;
    const QSignalBlocker quiet(viewerBtn_);
    viewerBtn_->setChecked(true);
  }
  // A window closed while the page was loaded takes no late answer.
  if (closeAsked_) return;
  if (plan_.FillBoth || plan_.ViewerFirst) FillDisplay(true);
  DocumentComplete();
}

bool TRptFrm::FillDisplay(bool viewer) {
  if (viewer ? viewerFilled_ : browserFilled_) return true;
  if (!viewer && browserFailed_) return false;
  QElapsedTimer t;
  t.start();
  if (viewer) {
    Log("Загрузка отчета в HTMLViewer"_cp);
    try {
      viewer_->LoadFile(QString::fromStdString(tempFile_));
    } catch (...) {
      RaiseWrapped("RptFrm.HtmlViewer.LoadFromFile(FileName)");
    }
    Log(Format("Загрузка отчета в HTMLViewer завершена. (%d ms)"_cp, {static_cast<int>(t.elapsed())}));
    viewerFilled_ = true;
  } else {
    Log("Загрузка отчета в WebBrowser"_cp);
    try {
      browser_->LoadFile(QString::fromStdString(tempFile_));
    } catch (const std::exception& e) {
      if (!browser_->IsFullBrowser()) RaiseWrapped("RptFrm.WB.Navigate(FileName, B)");
      // The engine's page process can give up on a huge report (out of
      // memory); the light viewer still shows it, so the window goes on there.
      browserFailed_ = true;
      ReportsLogger().Write("Браузер не показал отчет: "_cp + ExceptionMessage(e), 1);
      if (closeAsked_) return false;
      ShowMessageBox(Format("Браузер не смог показать отчет: %s"_cp, {ExceptionMessage(e)}) + "\r\n" +
                         "Отчет будет показан в HTMLViewer."_cp,
                     "Информация"_cp, MB_ICONWARNING, MB_OK);
      return false;
    }
    Log(Format("Загрузка отчета в WebBrowser завершена. (%d ms)"_cp, {static_cast<int>(t.elapsed())}));
    browserFilled_ = true;
  }
  return true;
}

void TRptFrm::DocumentComplete() {
  Log("Документ сформирован полностью"_cp);
  try {
    ApplyScaleText(QString::number(scale_));
    ApplyFontSize(fontSize_->currentIndex());
    if (stayOnTop_->isChecked()) stayOnTopTimer_->start();
  } catch (...) {
    RaiseWrapped("wbDocumentComplete");
  }
}

void TRptFrm::ToggleFormat() {
  if (html_.empty()) return;
  if (!htmlMode_) {
    ShowHtmlMode();
    if (!opening_.FormatToggle) repFormBtn_->hide();
    Log("Новый формат2"_cp);
  } else {
    ShowTextMode();
    Log("Старый формат2"_cp);
  }
}

void TRptFrm::ToggleViewer(bool down) {
  if (!htmlMode_) return;
  viewerBtn_->show();
  if (!tempFile_.empty() && !(down ? viewerFilled_ : browserFilled_)) {
    if (down && plan_.WarnOnViewer)
      ShowMessageBox(LargeReportWarning(html_.size()), "Информация"_cp, MB_ICONINFORMATION, MB_OK);
    if (!FillDisplay(down)) {
      // The browser could not show it: the light viewer stays.
      down = true;
      const QSignalBlocker quiet(viewerBtn_);
      viewerBtn_->setChecked(true);
      FillDisplay(true);
    }
    ApplyScaleText(QString::number(scale_));
    ApplyFontSize(fontSize_->currentIndex());
  }
  stack_->setCurrentWidget(down ? viewer_->Widget() : browser_->Widget());
  previewBtn_->setVisible(!down);
  Log(Format("Переключение режима HTMLViewer: %s"_cp, {std::string(down ? "True" : "False")}));
}

void TRptFrm::PlaceParamPanel() {
  // At least its design size, and never less than its controls need: the
  // orientation choice and the export row keep their full captions.
  params_->resize(params_->sizeHint().expandedTo(QSize(330, 186)));
  params_->move(0, bottomBar_->y() - params_->height());
}

void TRptFrm::ToggleParamPanel(bool down) {
  if (down && htmlMode_) {
    PlaceParamPanel();
    params_->show();
    params_->raise();
  } else {
    params_->hide();
  }
}

void TRptFrm::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  if (params_ && bottomBar_) PlaceParamPanel();
}

void TRptFrm::ApplyScaleText(const QString& text) {
  Log("Масштабирование"_cp);
  // Every display of this build can zoom: the check of the browser's version passes.
  Log("Версия эксплорера"_cp);
  Log("Версия эксплорера проверена"_cp);
  int value = ClampScale(S(text));
  scale_ = value;
  browser_->SetZoom(value / 100.0);
  viewer_->SetZoom(value / 100.0);
  Log("Масштабирование выполнено"_cp);
}

void TRptFrm::ApplyFontSize(int index) {
  browser_->SetTextSizeIndex(index);
  viewer_->SetTextSizeIndex(index);
}

bool TRptFrm::Find(const QString& text) {
  if (!htmlMode_ || text.isEmpty()) return false;
  return (Display() == TDisplay::Viewer ? viewer_ : browser_)->Find(text);
}

void TRptFrm::FindCommand() {
  if (!htmlMode_ || tempFile_.empty()) return;
  std::optional<QString> text;
  if (askFind_) {
    text = askFind_(findText_);
  } else {
    bool ok = false;
    QString got = QInputDialog::getText(this, Q("Поиск"_cp), Q("Найти:"_cp), QLineEdit::Normal, findText_, &ok);
    if (ok) text = got;
  }
  if (!text || text->isEmpty()) return;
  findText_ = *text;
  bool found = false;
  try {
    found = Find(findText_);
  } catch (const std::exception& e) {
    // A display that cannot search is no reason to stop; the log says why.
    ReportsLogger().Write("Поиск в отчете не выполнен: "_cp + ExceptionMessage(e), 1);
    return;
  }
  if (!found)
    ShowMessageBox(Format("Текст \"%s\" не найден"_cp, {S(findText_)}), "Поиск"_cp, MB_ICONINFORMATION, MB_OK);
}

void TRptFrm::PreviewClick() {
  if (htmlMode_) PrintPreviewHtml();
  else TogglePreview();
}

void TRptFrm::PrintPreviewHtml() {
  // Hidden in the viewer mode, whose printing is the desktop's program's.
  if (Display() != TDisplay::Browser) return;
  Log("Версия эксплорера"_cp);
  Log("Версия эксплорера проверена"_cp);
  previewBtn_->setEnabled(false);
  try {
    // The printer and paper of the process, drawn into the preview (never a
    // file: the browser would write the file instead of drawing the pages).
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const TPrinterChoice& choice = ProcessPrinterChoice();
    if (!choice.Printer.empty() && QPrinterInfo::availablePrinterNames().contains(Q(choice.Printer)))
      printer->setPrinterName(Q(choice.Printer));
    if (!choice.Paper.empty()) printer->setPageSize(PaperSize(choice.Paper));
    printer->setPageOrientation(landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    const int printDpi = UsePreviewResolution(*printer);
    QPrintPreviewDialog preview(printer.get(), this);
    preview.setObjectName("HtmlPrintPreview");
    preview.setWindowTitle(Q(caption_));
    preview.resize(size());
    // What the print did to the tables too wide for the page, said under the pages.
    auto* fitNote = new QLabel(&preview);
    fitNote->setObjectName("PrintFitNote");
    fitNote->setWordWrap(true);
    fitNote->setContentsMargins(6, 3, 6, 3);
    fitNote->hide();
    if (auto* box = qobject_cast<QBoxLayout*>(preview.layout())) box->insertWidget(1, fitNote);
    connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [this, printDpi, fitNote](QPrinter* p) {
      // The preview's pages are pictures; paper gets the printer's own resolution.
      const bool onPaper = !p->paintEngine() || p->paintEngine()->type() != QPaintEngine::Picture;
      p->setResolution(onPaper ? printDpi : kHtmlPreviewDpi);
      // The pages take seconds: the pointer says the window is at work.
      QApplication::setOverrideCursor(Qt::WaitCursor);
      try {
        browser_->Print(*p);
      } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ShowErrorBox(ExceptionMessage(e));
        return;
      }
      QApplication::restoreOverrideCursor();
      const std::string note =
          PrintFitNote(browser_->LastPrintFit(), p->pageLayout().orientation() == QPageLayout::Landscape);
      fitNote->setText(Q(note));
      fitNote->setVisible(!note.empty());
    });
    preview.exec();
  } catch (...) {
    previewBtn_->setEnabled(true);
    throw;
  }
  previewBtn_->setEnabled(true);
}

int UsePreviewResolution(QPrinter& printer) {
  const int replaced = printer.resolution();
  printer.setResolution(kHtmlPreviewDpi);
  return replaced;
}

std::vector<std::string> TRptFrm::Lines() const { return SplitLines(S(memo_->toPlainText())); }

void TRptFrm::TogglePreview() {
  if (htmlMode_) return;
  if (Display() == TDisplay::Preview) {
    repFormBtn_->setEnabled(true);
    stack_->setCurrentWidget(memo_);
  } else {
    repFormBtn_->setEnabled(false);
    stack_->setCurrentWidget(preview_);
    ShowPreviewPage(1);
  }
}

std::unique_ptr<QPrinter> TRptFrm::MakePrinter(std::unique_ptr<TPdfOutput>* pdf) const {
  auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  QString file = printFile_;
  // With no printer the pages go to a new file of the export folder: a
  // second print (the text form, then the HTML one) never replaces the first.
  bool newFile = false;
  if (file.isEmpty() && QPrinterInfo::availablePrinterNames().isEmpty()) {
    ForceFolder(exportFolder_);
    newFile = pdf != nullptr;
    // File names on disk are UTF-8; the caption is Windows-1251.
    file = QString::fromStdString(newFile ? NewExportFile(exportFolder_, SafeFileName(caption_), ".pdf")
                                          : exportFolder_ + Cp1251ToUtf8(SafeFileName(caption_)) + ".pdf");
  }
  const TPrinterChoice& choice = ProcessPrinterChoice();
  if (!file.isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    if (pdf) {
      // A print to a file goes only over nothing or a plain regular file, and
      // through a part file that takes the name only once it is whole.
      *pdf = std::make_unique<TPdfOutput>(file.toStdString(), newFile);
      printer->setOutputFileName(QString::fromStdString((*pdf)->Part()));
    }
  } else if (!choice.Printer.empty() && QPrinterInfo::availablePrinterNames().contains(Q(choice.Printer))) {
    printer->setPrinterName(Q(choice.Printer));
  }
  if (!choice.Paper.empty()) printer->setPageSize(PaperSize(choice.Paper));
  return printer;
}

void TRptFrm::ShowPreviewPage(int page) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto printer = MakePrinter(nullptr);
  TPreviewPage p = RenderPreviewPage(*printer, Lines(), page, ProcessTextPrintSettings());
  previewImage_->setPixmap(QPixmap::fromImage(p.Image));
  previewImage_->resize(p.Image.size());
  previewPage_ = p.Page;
  previewPages_ = p.Pages;
  prevBtn_->setEnabled(p.Page != 1);
  nextBtn_->setEnabled(p.Page != p.Pages);
  pagesLabel_->setText(QString::number(p.Pages));
  pageLabel_->setText(QString::number(p.Page));
  QApplication::restoreOverrideCursor();
}

void TRptFrm::PrintedToPdf(std::unique_ptr<TPdfOutput> pdf) const {
  if (!pdf) return;
  pdf->Place();
  if (printFile_.isEmpty())
    ShowMessageBox(Format("Принтер не установлен. Отчет сохранен в файл \"%s\""_cp, {Utf8ToCp1251(pdf->Target())}),
                   "Информация"_cp, MB_ICONINFORMATION, MB_OK);
}

void TRptFrm::Print() {
  try {
    if (htmlMode_ && Display() == TDisplay::Viewer) {
      // The viewer mode prints through the program that opens .html files.
      QString file = QString::fromStdString(tempFile_);
      bool opened = openFile_ ? openFile_(file) : QDesktopServices::openUrl(QUrl::fromLocalFile(file));
      if (!opened) ShowErrorBox("Не удалось открыть файл "_cp + Utf8ToCp1251(tempFile_));
    } else if (htmlMode_) {
      PrintHtml();
    } else if (HostPrintsTextReports(hostGetValue2_)) {
      try {
        PrintOnHostPrinter(hostPrint_, Lines());
      } catch (const std::exception& e) {
        ShowMessageBox(ExceptionMessage(e) + " ", std::string(), 0, MB_OK);
      }
    } else {
      PrintTextPages(-1, -1, 1);
    }
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
}

void TRptFrm::PrintHtml() {
  // Each step says what it does before it starts; a failure names the step
  // that was under way.
  std::string step;
  try {
    step = "Открыть принтер"_cp;
    Log(step);
    std::unique_ptr<TPdfOutput> pdf;
    auto printer = MakePrinter(&pdf);
    // The orientation goes with this job only, never into the printer's defaults.
    step = "Установить ориентацию"_cp;
    Log(step);
    printer->setPageOrientation(landscape_->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait);
    step = "Вывести документ на печать"_cp;
    Log(step);
    try {
      (Display() == TDisplay::Viewer ? viewer_ : browser_)->Print(*printer);
    } catch (const std::exception&) {
      // Into a file, the browser's own words name the part file, which the user never sees.
      if (!pdf) throw;
      throw EInOutError(
          Format("Отчет не сохранен: не удалось записать файл \"%s\""_cp, {Utf8ToCp1251(pdf->Target())}));
    }
    PrintedToPdf(std::move(pdf));
  } catch (const std::exception&) {
    RaiseWrapped("Ошибка печати! Произошла ошибка при выполнении операции: "_cp + step);
  }
}

void TRptFrm::PrintTextPages(int first, int last, int copies) {
  std::unique_ptr<TPdfOutput> pdf;
  auto printer = MakePrinter(&pdf);
  const TTextPrintSettings& s = ProcessTextPrintSettings();
  if (!TextFontFitsPage(*printer, s)) {
    ShowMessageBox(FontTallerThanPageMessage(s.FontName, s.FontSize), "Печать"_cp, MB_ICONWARNING, MB_OK);
    return;
  }
  Log("Начало печати"_cp);
  try {
    PrintTextReport(*printer, Lines(), first, last, copies, s);
  } catch (const std::exception& e) {
    // Into a file, a job stopped half way is a file that could not be written.
    if (!pdf) throw;
    throw Exception(Format("Отчет не сохранен: не удалось записать файл \"%s\""_cp, {Utf8ToCp1251(pdf->Target())}) +
                    "\r\n" + ExceptionMessage(e));
  }
  PrintedToPdf(std::move(pdf));
}

void TRptFrm::PortraitChosen(bool portrait) {
  ProcessTextPrintSettings().Portrait = portrait;
  settings_.Print.Portrait = portrait;
  SavePrintOrientation(portrait);
}

void TRptFrm::PrintDialog() {
  try {
    if (htmlMode_) {
      // The page setup of the HTML print: paper and the job's orientation.
      TPrinterSetupDialog d(!landscape_->isChecked(), this);
      d.setWindowTitle(Q("Параметры страницы"_cp));
      if (d.exec() == QDialog::Accepted) (d.Portrait() ? portrait_ : landscape_)->setChecked(true);
      return;
    }
    if (HostPrintsTextReports(hostGetValue2_)) return;
    TTextPrintDialog d(PrintDialogDefaults(ProcessTextPrintSettings().Portrait), this);
    if (d.exec() == QDialog::Accepted) {
      const TPrintRequest& r = d.Request();
      PortraitChosen(r.Portrait);
      if (r.ToFile) {
        QString name = AskFileName(QString(), "Text files (*.txt)|*.TXT");
        if (!name.isEmpty()) SaveTextLines(WithDefaultExtension(name.toStdString(), "txt"), Lines());
      } else {
        PrintTextPages(r.FirstPage, r.LastPage, r.Copies);
      }
    }
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
  if (Display() == TDisplay::Preview) ShowPreviewPage(1);
}

void TRptFrm::PrinterSetup() {
  TPrinterSetupDialog d(ProcessTextPrintSettings().Portrait, this);
  if (d.exec() != QDialog::Accepted) return;
  try {
    PortraitChosen(d.Portrait());
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
  if (Display() == TDisplay::Preview) ShowPreviewPage(1);
}

void TRptFrm::SetupFont() {
  TTextPrintSettings chosen = ProcessTextPrintSettings();
  if (!ChoosePrinterFont(this, chosen)) return;
  try {
    auto printer = MakePrinter(nullptr);
    if (!TextFontFitsPage(*printer, chosen)) {
      ShowMessageBox(FontTallerThanPageMessage(chosen.FontName, chosen.FontSize), "Печать"_cp, MB_ICONWARNING, MB_OK);
      return;
    }
    ProcessTextPrintSettings() = chosen;
    settings_.Print = chosen;
    SavePrinterFont(chosen);
  } catch (const std::exception& e) {
    ShowErrorBox(ExceptionMessage(e));
  }
  if (Display() == TDisplay::Preview) ShowPreviewPage(previewPage_);
}

void TRptFrm::PdfSetup() {
  TPdfSetupDialog d(this);
  if (d.exec() != QDialog::Accepted) return;
  additionalBtn_->setChecked(true);
  ToggleParamPanel(true);
}

void TRptFrm::PopUpExportMenu() {
  int target = settings_.RepExportType;
  if (target == 1) excelMenu_->popup(QCursor::pos());
  else if (target == 0 || target == 2 || target == 3) exportMenu_->popup(QCursor::pos());
  else Export(target, 0);
}

namespace {

// The standard dialogs' own texts (buttons, labels, the folder view's
// columns) in Russian: the toolkit's translations, loaded once unless the
// host already loaded them; false when they are not installed.
bool UseRussianQtTexts() {
  static bool loaded = false;
  if (loaded || QCoreApplication::translate("QFileDialog", "Open") != "Open") return true;
  auto* t = new QTranslator(qApp);
  if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  loaded = true;
  return true;
}

constexpr const char* kSaveFolderKey = "SaveDialogFolder";

}  // namespace

QString TRptFrm::AskFileName(const QString& proposed, const QString& filter) {
  if (askFile_) return askFile_(proposed, filter);
  if (!UseRussianQtTexts()) ReportsLogger().Write("Русские надписи стандартных окон не установлены"_cp, 1);
  // "Name|*.ext|Name|*.ext" as the dialog's "Name (*.ext);;Name (*.ext)".
  QStringList parts = filter.split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + parts[i + 1] + ")";
  // The folder a report was last saved to, else the user's documents.
  const std::string folder = SaveDialogFolder(
      Cp1251ToUtf8(ConfReadString("Reports", "Reports", kSaveFolderKey, std::string())),
      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString(),
      QDir::homePath().toStdString());
  QFileDialog dialog(this, Q("Сохранение отчета"_cp), QString::fromStdString(folder), filters.join(";;"));
  dialog.setObjectName("ReportSaveDialog");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.selectFile(proposed);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  const QString chosen = dialog.selectedFiles().front();
  try {
    // Kept in the settings file's own Windows-1251.
    ConfWriteString("Reports", "Reports", kSaveFolderKey, Utf8ToCp1251(QFileInfo(chosen).absolutePath().toStdString()));
  } catch (const std::exception& e) {
    ReportsLogger().Write("Папка сохранения отчетов не запомнена: "_cp + ExceptionMessage(e), 1);
  }
  return chosen;
}

void TRptFrm::ScrollMemo(int lines, bool page, int horizontal) {
  QAbstractScrollArea* area = Display() == TDisplay::Preview ? static_cast<QAbstractScrollArea*>(previewScroll_)
                                                              : static_cast<QAbstractScrollArea*>(memo_);
  if (horizontal) {
    QScrollBar* h = area->horizontalScrollBar();
    h->setValue(horizontal < 0 ? h->minimum() : h->maximum());
    return;
  }
  QScrollBar* v = area->verticalScrollBar();
  v->setValue(v->value() + lines * (page ? v->pageStep() : v->singleStep()));
}

bool TRptFrm::HandleKey(QKeyEvent* e) {
  bool ctrl = e->modifiers() & Qt::ControlModifier;
  TViewerAction a = ViewerKeyAction(KeyOf(e->key()), ctrl, memo_->hasFocus() && Display() == TDisplay::Text, htmlMode_);
  switch (a) {
    case TViewerAction::None: return false;
    case TViewerAction::Print: Print(); return true;
    case TViewerAction::PrintDialog: PrintDialog(); return true;
    case TViewerAction::CloseOrHidePanel: reject(); return true;
    case TViewerAction::MakeEditable: memo_->setReadOnly(false); return true;
    case TViewerAction::ToggleReadOnly:
      QApplication::beep();
      memo_->setReadOnly(!memo_->isReadOnly());
      return true;
    case TViewerAction::Find: Guarded([this] { FindCommand(); }); return true;
    case TViewerAction::Preview:
      if (previewBtn_->isEnabled() && previewBtn_->isVisible()) Guarded([this] { PreviewClick(); });
      return true;
    case TViewerAction::LineUp: ScrollMemo(-1, false, 0); return !htmlMode_;
    case TViewerAction::LineDown: ScrollMemo(1, false, 0); return !htmlMode_;
    case TViewerAction::PageUp:
    case TViewerAction::PageDown:
      if (htmlMode_) {
        IHtmlView& v = Display() == TDisplay::Viewer ? *viewer_ : *browser_;
        int half = v.Widget()->height() / 2;
        v.ScrollBy(a == TViewerAction::PageUp ? -half : half);
      } else {
        ScrollMemo(a == TViewerAction::PageUp ? -1 : 1, true, 0);
      }
      return true;
    case TViewerAction::Home: ScrollMemo(0, false, -1); return !htmlMode_;
    case TViewerAction::End: ScrollMemo(0, false, 1); return !htmlMode_;
  }
  return false;
}

bool TRptFrm::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && isVisible()) {
    auto* k = static_cast<QKeyEvent*>(e);
    // F5 prints from anywhere while the window exists.
    if (k->key() == Qt::Key_F5 && k->modifiers() == Qt::NoModifier) {
      Print();
      return true;
    }
    // The browser engine keeps every key its page is given, Escape too; in
    // the HTML displays Escape is the window's cancel key all the same.
    auto* target = qobject_cast<QWidget*>(watched);
    if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && target && target->window() == this) {
      for (IHtmlView* v : {browser_.get(), viewer_.get()}) {
        if (target == v->Widget() || v->Widget()->isAncestorOf(target)) {
          reject();
          return true;
        }
      }
    }
  }
  if (e->type() == QEvent::MouseButtonPress && params_->isVisible()) {
    auto* m = static_cast<QMouseEvent*>(e);
    QPoint g = m->globalPosition().toPoint();
    QRect panel(params_->mapToGlobal(QPoint(0, 0)), params_->size());
    QRect button(additionalBtn_->mapToGlobal(QPoint(0, 0)), additionalBtn_->size());
    if (m->button() == Qt::LeftButton && !panel.contains(g) && !button.contains(g)) additionalBtn_->setChecked(false);
  }
  return QDialog::eventFilter(watched, e);
}

void TRptFrm::keyPressEvent(QKeyEvent* e) {
  if (!HandleKey(e)) QDialog::keyPressEvent(e);
}

void TRptFrm::reject() {
  if (params_->isVisible()) {
    additionalBtn_->setChecked(false);
    return;
  }
  QDialog::reject();
}

void TRptFrm::done(int result) {
  if (showing_) {
    closeAsked_ = true;
    closeResult_ = result;
    return;
  }
  if (!closing_) {
    closing_ = true;
    SaveState();
  }
  QDialog::done(result);
}

void TRptFrm::SaveState() {
  Log("Процедура FormClose"_cp);
  Log("Запись параметров страницы"_cp);
  TPageOptions o;
  o.Orientation = landscape_->isChecked() ? 1 : 0;
  o.FontSize = fontSize_->currentIndex();
  o.Scale = scaleEdit_->value();
  // A report shown in one format only leaves the user's choice as it was.
  if (opening_.WritesFormat) settings_.Format = htmlMode_;
  settings_.PrintBackground = printBackground_->isChecked();
  settings_.StayOnTop = stayOnTop_->isChecked();
  // The print dialogs change the process's text printing settings while the window is open.
  settings_.Print = ProcessTextPrintSettings();
  // Closing never fails: a settings file that cannot be written is logged.
  try {
    SavePageOptions(caption_, o);
    SaveViewerSettings(settings_);
    Log("Все параматры сохранены"_cp);
  } catch (const std::exception& e) {
    ReportsLogger().Write("Параметры окна отчета не сохранены: "_cp + ExceptionMessage(e), 1);
  }
  TFormPlacement(kCommonRegKey, "RptFrm").Save(*this);
}

namespace {

// The report windows that exist, for the end of the program with a window
// still open: Qt ends the process with exit() when it loses its display
// (the X server gone), and a host may call exit() itself. The list is made
// before the handler is registered, and the report log before both, so
// that the handler runs while they still exist.
std::vector<TRptFrm*>& OpenWindows() {
  static std::vector<TRptFrm*>* windows = [] {
    ReportsLogger();
    static std::vector<TRptFrm*> list;
    std::atexit([] {
      for (TRptFrm* w : std::vector<TRptFrm*>(list)) w->ProgramEnds();
    });
    return &list;
  }();
  return *windows;
}

}  // namespace

void TRptFrm::ProgramEnds() {
  if (closing_) return;
  closing_ = true;
  ReportsLogger().Write("Окно отчета закрыто: программа завершается"_cp, 1);
  // What closing writes is written, and the window's files go; no window
  // system is asked for anything.
  try {
    SaveState();
  } catch (const std::exception& e) {
    ReportsLogger().Write("Параметры окна отчета не сохранены: "_cp + ExceptionMessage(e), 1);
  }
  if (!tempFile_.empty()) ::unlink(tempFile_.c_str());
  tempFile_.clear();
}

void TRptFrm::Export(int target, int mode) {
  TExportJob job;
  job.Window = this;
  // The display that holds the document (a large report may be in one only).
  job.View = browserFilled_ || !viewerFilled_ ? browser_.get() : viewer_.get();
  job.Html = html_;
  job.Caption = caption_;
  job.ExportFolder = exportFolder_;
  job.Orientation = landscape_->isChecked() ? 1 : 0;
  job.AskFileName = [this](const QString& proposed, const QString& filter) { return AskFileName(proposed, filter); };
  RunExport(job, target, mode);
}

void ShowReportWindow(const std::string& text, const std::string& html, const std::string& caption,
                      const std::function<void(const std::string&)>& onNavigate) {
  // The window stands over the form that asked for it: the modal one on top
  // (a form that stays open, another report window), else the active
  // window. The active window is not always known (a window system that
  // has not yet given the form the focus), and a report window without its
  // owner may be put under the modal form.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = QApplication::activeWindow();
  auto window = std::make_unique<TRptFrm>(text, html, caption, onNavigate, owner);
  const bool debug = ConfReadBool("Reports", "Reports", "RptFrmDebug", false);
  auto log = [debug](const std::string& line) {
    if (debug) ReportsLogger().Write(line);
  };
  log("Показать форму"_cp);
  window->exec();
  log("Окно просмотра закрыто"_cp);
  log("Освобождение OLE"_cp);
  log("Освобождение и обнуление формы"_cp);
  window.reset();
  log("Работа с формой завершена"_cp);
}

}  // namespace koru
