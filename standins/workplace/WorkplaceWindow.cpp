// The workplace stand-in window.
#include "standins/workplace/WorkplaceWindow.h"

#include <QAction>
#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStatusBar>

#include "Library/OfcDBUtils.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/client/HostApi.h"
#include "ReportsSRC/Reports/client/qt/QtMenuAdapter.h"
#include "ReportsSRC/Reports/library/Sheetdesk.h"
#include "standins/host/HostStandIn.h"
#include "standins/host/OpenShift.h"
#include "standins/workplace/ReceiptPrinter.h"
#include "standins/workplace/ReportLibrary.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/IniFiles.h"

#include <atomic>
#include <cstdint>

namespace koru {
namespace {

TWorkplaceWindow* g_window = nullptr;
// Code 1 of the second getter, from the host values file.
std::atomic<bool> g_partTemplates{false};

// The host's menu hook: the stand-in only notes the call.
void MenuHook(TMenuItem*, std::uint8_t, std::uint8_t) {}

void GetValue2(Variant& result, std::int32_t code) {
  switch (code) {
    case 0: result = Variant(true); break;   // offer the current-shift button
    case 3:
    case 4: result = Variant(ReceiptPrinterEnabled()); break;  // text reports on the receipt printer
    case 1: result = Variant(g_partTemplates.load()); break;  // the shift report parts' templates may change
    case 5: result = Variant(AskHostValue(THostStandIn::GetValueProc(), 0).AsInteger()); break;
    case 13:  // the cash register's print function for any receipt
      result = Variant(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&PrintReceiptOnCashRegister)));
      break;
    default: result = Variant(false); break;
  }
}

void Register(Variant& result, std::int32_t, TRegisteredProc, const Variant&) { result = Variant(true); }

}  // namespace

bool InstallQtTranslations() {
  static QTranslator* translator = nullptr;
  if (translator) return true;
  auto* t = new QTranslator(qApp);
  if (!t->load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
               QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return false;
  }
  QCoreApplication::installTranslator(t);
  translator = t;
  return true;
}

TWorkplaceWindow::TWorkplaceWindow(const std::string& hostValuesFile) {
  setWindowTitle(Q("Рабочее место оператора (стенд)"_cp));
  resize(900, 560);
  host_.reset(THostStandIn::LoadAndInstall(hostValuesFile));
  SetReceiptPrinter(ReadReceiptPrinterSettings(hostValuesFile));
  g_partTemplates = TIniFile(hostValuesFile).ReadBool("GetValue2", "1", false);
  for (const std::string& top : {"&Файл"_cp, "&Журналы"_cp, "&Настройка"_cp, "&Окно"_cp, "&Помощь"_cp})
    menu_.Add(top);
  menu_.Find("&Файл"_cp)->Add("Выход"_cp)->SetOnClick([this] { close(); });
  // The host opens the counterparty directory itself, from its own menu.
  menu_.Find("&Настройка"_cp)->Add("Справочник контрагентов"_cp)->SetOnClick([this] { OpenCounterparties(); });
  menu_.Find("&Окно"_cp)->Add("Очистить журнал"_cp)->SetOnClick([this] { journal_->clear(); });
  menu_.Find("&Помощь"_cp)->Add("О программе..."_cp)->SetOnClick([this] {
    QMessageBox::about(this, Q("О программе"_cp),
                       Q("Рабочее место оператора (стенд): загружает клиент отчетов и генератор отчетов и показывает их меню."_cp));
  });
  journal_ = new QPlainTextEdit(this);
  journal_->setReadOnly(true);
  setCentralWidget(journal_);
  g_window = this;
  // The report generator first: it gives the database engine the settings
  // the installation keeps for it (databases shared with the station server
  // program), which the engine reads when this process first opens one.
  generator_ = std::make_unique<TReportGenerator>();
  // A station host keeps its open shift's state before any report is made.
  const std::string shift = KeepOpenShiftState(*host_);
  try {
    BuildOfficeDBConnection(true);  // the pool profile "OfficeDB" from cnf.set [OFCDB]
  } catch (const std::exception& e) {
    Note("Профиль OfficeDB не зарегистрирован: "_cp + e.what());
  }
  desk_ = std::make_unique<TReportLibrary>("libSheetdesk.so");
  using TSetGetValue = void (*)(TGetValueProc);
  using TInitReportMenu = void (*)(const THostApi*);
  desk_->Entry<TSetGetValue>("SetGetValue")(THostStandIn::GetValueProc());
  THostApi api;
  api.HostContext = this;
  api.HostMenu = &menu_;
  api.CreateMenuItem = &TMenuNode::Factory;
  api.GetValue = THostStandIn::GetValueProc();
  api.GetValue2 = &GetValue2;
  api.Register = &Register;
  api.MenuHook = &MenuHook;
  api.GetReport = TReportGenerator::Callback();
  api.PrintText = &PrintOnReceiptPrinter;
  desk_->Entry<TInitReportMenu>("InitReportMenu")(&api);
  FillMenuBar(menuBar(), this, menu_);
  const Variant station = AskHostValue(THostStandIn::GetValueProc(), HostValue::StationName);
  const Variant mode = AskHostValue(THostStandIn::GetValueProc(), HostValue::WorkMode);
  Note("Станция: "_cp + VarToStr(station) + ", режим рабочего места "_cp + VarToStr(mode));
  if (!shift.empty()) Note(shift);
  Note("Отчеты — в меню \"Журналы/Отчеты\"."_cp);
  statusBar()->showMessage(Q("Готово"_cp));
}

TWorkplaceWindow::~TWorkplaceWindow() {
  if (g_window == this) g_window = nullptr;
  menuBar()->clear();
  for (QAction* a : actions()) removeAction(a);
}

void TWorkplaceWindow::Note(const std::string& line) { journal_->appendPlainText(Q(line)); }

void TWorkplaceWindow::OpenCounterparties() {
  Variant res;
  if (desk_->Entry<TSheetdeskSelectOrganization>("SelectOrganization")(0, 0, res))
    Note("Выбран контрагент "_cp + VarToStr(res[0]) + ": " + VarToStr(res[2]));
}

bool TWorkplaceWindow::SaveScreenshot(const std::string& pngFile) {
  show();
  QApplication::processEvents();
  const QImage windowImage = grab().toImage();
  QImage menuImage;
  const QList<QAction*> tops = menuBar()->actions();
  for (QAction* a : tops) {
    if (!a->menu() || a->text() != Q("&Журналы/Отчеты"_cp)) continue;
    QMenu* m = a->menu();
    m->popup(mapToGlobal(QPoint(0, 0)));
    QApplication::processEvents();
    menuImage = m->grab().toImage();
    m->hide();
  }
  QImage out(windowImage.width() + menuImage.width() + 10, std::max(windowImage.height(), menuImage.height()),
             QImage::Format_ARGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, windowImage);
  if (!menuImage.isNull()) p.drawImage(windowImage.width() + 10, 0, menuImage);
  p.end();
  return out.save(QString::fromStdString(pngFile), "PNG");
}

}  // namespace koru
