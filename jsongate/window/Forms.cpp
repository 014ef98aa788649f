// The windows of the configuration face (see Forms.h).
#include "jsongate/window/Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Common/qt/MessageBoxesQt.h"
#include "ReportsSRC/Common/qt/WindowPlacement.h"
#include "jsongate/Settings.h"
#include "jsongate/SysInfo.h"
#include "jsongate/program/ProgramLog.h"
#include "jsongate/service/ServiceControl.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

namespace {

// Holds the windows of the configuration program: message boxes, the service control window with
// its settings, the users list and the field-profile editor. TServiceConfigBaseForm polls the
// service state and drives install, removal, start and stop; TConfigForm adds the settings and
// keeps a text snapshot of them to tell changes. The users and profile dialogs edit copies, which
// return to TConfigForm on OK and reach the settings file only through SaveSettings. Message boxes
// pass through ShowBox, so the one hook kept here can answer them in place of the screen.
TBoxHook& Hook() {
  static TBoxHook hook;
  return hook;
}

// Keeps a log entry on one line. Each character is replaced singly, so CR LF becomes two spaces
// and the length stays the same.
std::string OneLine(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// The text of the last system error. With errno 0 strerror would report success for a failed call,
// so EIO is used then. Callers clear errno before the operation and read this before showing a
// box.
std::string SysText() { return Utf8ToCp1251(std::strerror(errno ? errno : EIO)); }

// The user's settings of the windows (column widths, the chosen profile).
std::unique_ptr<QSettings> Store(const std::string& app) {
  // The object writes its changes at the latest when destroyed, so a temporary such as
  // Store(x)->setValue(...) is enough to save one value.
  return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Groven", QString::fromStdString(app));
}

// A window's placement in the user's settings of the application.
TWindowPlacement Placement(const std::string& app, const char* section) {
  return TWindowPlacement(TWindowPlacement::UserSettingsFile("Groven", QString::fromStdString(app)), section);
}

}  // namespace

void SetBoxHook(TBoxHook hook) { Hook() = std::move(hook); }

// With a hook set, no widget is created and the hook's answer is returned unchanged, even for
// boxes that have only an OK button.
bool ShowBox(QWidget* parent, TBoxKind kind, const std::string& caption, const std::string& text) {
  if (Hook()) return Hook()({kind, caption, text});
  struct TForm {
    std::int32_t icon, buttons, yes;  // yes: the answer that counts as true
  };
  TForm f{MB_ICONINFORMATION, MB_OK, IDOK};
  switch (kind) {
    case TBoxKind::Information: break;
    case TBoxKind::Warning: f = {MB_ICONWARNING, MB_OK, IDOK}; break;
    case TBoxKind::Error: f = {MB_ICONERROR, MB_OK, IDOK}; break;
    case TBoxKind::Question: f = {MB_ICONQUESTION, MB_OK, IDOK}; break;
    case TBoxKind::WarningYesNo: f = {MB_ICONWARNING, MB_YESNO, IDYES}; break;
    case TBoxKind::QuestionYesNo: f = {MB_ICONQUESTION, MB_YESNO, IDYES}; break;
    case TBoxKind::QuestionOkCancel: f = {MB_ICONQUESTION, MB_OKCANCEL, IDOK}; break;
  }
  const bool yes = ShowQtMessageBox(parent, text, caption, f.icon, f.buttons) == f.yes;
  // A box with only an OK button is a notice and counts as true however it was closed; with two
  // buttons only f.yes does.
  return f.buttons == MB_OK || yes;
}

// The half-pixel offsets keep the one-pixel frame sharp under antialiasing: a pen of width 1
// centred on 1.5 covers exactly pixel 1, from 1.0 to 2.0.
QPixmap CheckImage(bool ticked) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 1.5, 12, 12));
  if (ticked) {
    p.setPen(QPen(QColor(0, 110, 0), 2.2));
    p.drawLine(QPointF(4, 8), QPointF(7, 11));
    p.drawLine(QPointF(7, 11), QPointF(12, 4));
  }
  return pm;
}

// ---------------------------------------------------------------- text window

TTextWindow::TTextWindow(QWidget* parent, const QString& caption, const QString& text) : QDialog(parent) {
  setWindowTitle(caption);
  auto* l = new QVBoxLayout(this);
  auto* edit = new QPlainTextEdit(text, this);
  edit->setReadOnly(true);
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono("Monospace");
  mono.setStyleHint(QFont::TypeWriter);
  edit->setFont(mono);
  l->addWidget(edit);
  auto* close = new QPushButton(Q("Закрыть"_cp), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  auto* h = new QHBoxLayout;
  h->addStretch();
  h->addWidget(close);
  l->addLayout(h);
  resize(760, 440);
}

namespace {

// Runs the program to its end first, blocking this window meanwhile, and then shows what it
// printed. The output is read as UTF-8, while the caption is Windows-1251 and goes through Q.
void ShowConsole(QWidget* parent, const std::string& caption, const std::vector<std::string>& args) {
  std::string out;
  int rc = RunProgramCapture(args, &out);
  // 127 is the shell's status for a command not found; this line then replaces the output, so a
  // system without systemctl gets a message and not an empty window.
  if (rc == 127) out = "cannot run " + args[0] + "\n";
  TTextWindow w(parent, Q(caption), QString::fromStdString(out));
  w.exec();
}

}  // namespace

// ------------------------------------------------------------ base window

TServiceConfigBaseForm::TServiceConfigBaseForm(QWidget* parent) : QDialog(parent) {
  // The base constructor builds everything except the settings, which TConfigForm puts into
  // SettingsArea. It reads no service state; the first TimerTick, called from showEvent, fills the
  // status and the buttons.
  setWindowTitle(Q("Настройки службы"_cp + " (версия: "_cp + GetModuleVersion(4) + ")"));
  auto* top = new QVBoxLayout(this);

  auto* title = new QGroupBox(this);
  auto* tg = new QGridLayout(title);
  ServiceNameTitleLabel = new QLabel(Q("Наименование службы:"_cp), title);
  ServiceNameLabel = new QLabel(kConfigServiceName, title);
  ServiceDisplayNameTitleLabel = new QLabel(Q("Отображаемое имя:"_cp), title);
  ServiceDisplayNameLabel = new QLabel(Q(ConfigServiceDisplayName()), title);
  ServiceStatusTitleLabel = new QLabel(Q("Состояние службы:"_cp), title);
  ServiceStatusLabel = new QLabel(title);
  QFont bold = ServiceNameLabel->font();
  bold.setBold(true);
  for (QLabel* l : {ServiceNameLabel, ServiceDisplayNameLabel, ServiceStatusLabel}) l->setFont(bold);
  ServiceInfoButton = new QToolButton(title);
  ServiceInfoButton->setText("?");
  ServiceInfoButton->setAutoRaise(true);
  ServiceInfoButton->setToolTip(Q("Зависимости службы"_cp));
  tg->addWidget(ServiceNameTitleLabel, 0, 0);
  tg->addWidget(ServiceNameLabel, 0, 1);
  tg->addWidget(ServiceInfoButton, 0, 2, Qt::AlignRight);
  tg->addWidget(ServiceDisplayNameTitleLabel, 1, 0);
  tg->addWidget(ServiceDisplayNameLabel, 1, 1);
  tg->addWidget(ServiceStatusTitleLabel, 2, 0);
  tg->addWidget(ServiceStatusLabel, 2, 1);
  tg->setColumnStretch(1, 1);
  top->addWidget(title);

  auto* buttons = new QHBoxLayout;
  InstallServiceButton = new QPushButton(Q("Установить"_cp), this);
  UninstallServiceButton = new QPushButton(Q(" Удалить"_cp), this);
  RunServiceButton = new QPushButton(Q(" Запустить"_cp), this);
  StopServiceButton = new QPushButton(Q(" Остановить"_cp), this);
  RunServiceButton->setEnabled(false);
  StopServiceButton->setEnabled(false);
  InstallServiceButton->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  UninstallServiceButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  RunServiceButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  StopServiceButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  for (auto* b : {InstallServiceButton, UninstallServiceButton, RunServiceButton, StopServiceButton}) {
    // Enter in a dialog can press an auto-default button; with this off it does not set off one of
    // these four.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  top->addLayout(buttons);

  auto* autoRow = new QHBoxLayout;
  ServiceAutoRunCheckBox =
      new QCheckBox(Q("Запускать службу автоматически при перезагрузке операционной системы"_cp), this);
  ServiceAutoRunCheckBox->setChecked(true);
  autoRow->addWidget(ServiceAutoRunCheckBox, 1);
  top->addLayout(autoRow);

  SettingsArea = new QWidget(this);
  new QVBoxLayout(SettingsArea);
  SettingsArea->layout()->setContentsMargins(0, 0, 0, 0);
  top->addWidget(SettingsArea, 1);

  FirewallLabel = new QLabel(this);
  FirewallLabel->setWordWrap(true);
  top->addWidget(FirewallLabel);

  auto* bottom = new QHBoxLayout;
  ServicesButton = new QToolButton(this);
  ServicesButton->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  ServicesButton->setToolTip(Q("Открыть системное окно управления службами"_cp));
  EventsButton = new QToolButton(this);
  EventsButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  EventsButton->setToolTip(Q("Открыть системный журнал событий"_cp));
  LogButton = new QToolButton(this);
  LogButton->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  LogButton->setToolTip(Q("Открыть протокол работы программы"_cp));
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  bottom->addWidget(ServicesButton);
  bottom->addWidget(EventsButton);
  bottom->addWidget(LogButton);
  bottom->addStretch();
  bottom->addWidget(OkButton);
  bottom->addWidget(CancelButton);
  top->addLayout(bottom);

  ServiceStatusTimer = new QTimer(this);
  ServiceStatusTimer->setInterval(1000);
  connect(ServiceStatusTimer, &QTimer::timeout, this, [this] { TimerTick(); });
  connect(InstallServiceButton, &QPushButton::clicked, this, [this] { InstallClick(); });
  connect(UninstallServiceButton, &QPushButton::clicked, this, [this] { UninstallClick(); });
  connect(RunServiceButton, &QPushButton::clicked, this, [this] { RunClick(); });
  connect(StopServiceButton, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(ServiceInfoButton, &QToolButton::clicked, this, [this] { ShowDependencies(); });
  connect(ServiceAutoRunCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
    // The start type is changed at once, not on OK, so it is no part of the settings text.
    // autoRunAttached_ is false while TimerTick writes the box, which keeps a refresh from being
    // taken for a click. If the change does not take effect, a later tick puts the box back to the
    // real type.
    if (autoRunAttached_) SetServiceRunType(kConfigServiceName, checked ? kStartAutomatic : kStartOnDemand);
  });
  connect(ServicesButton, &QToolButton::clicked, this, [this] {
    CancelButton->setFocus();
    ShowConsole(this, "Состояние службы"_cp, {"systemctl", "status", "--no-pager", "JsonGate.service"});
  });
  connect(EventsButton, &QToolButton::clicked, this, [this] {
    CancelButton->setFocus();
    ShowConsole(this, "Журнал событий службы"_cp,
                {"journalctl", "--no-pager", "-n", "300", "-u", "JsonGate.service"});
  });
  connect(LogButton, &QToolButton::clicked, this, [this] {
    CancelButton->setFocus();
    std::ifstream in(ServiceLogFile(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    TTextWindow w(this, QString::fromStdString(ServiceLogFile()), Q(ss.str()));
    w.exec();
  });
  ServiceLog("TServiceConfigBaseForm: FormCreate. Версия: "_cp + GetModuleVersion(4));
}

TServiceConfigBaseForm::~TServiceConfigBaseForm() { ServiceLog("TServiceConfigBaseForm: FormDestroy"); }

bool TServiceConfigBaseForm::StartServiceDenied(std::string&, bool&) { return false; }

// Shows one service state on the label and the buttons, both for the timer and for the progress
// callbacks of start, stop and removal. During those ControlsEnabled is false, and
// ServiceControlsFor is told so. Once pendingRemoval_ is set, install, removal and start stay off
// whatever the state, while stop still follows it.
void TServiceConfigBaseForm::UpdateServiceStatus(int state) {
  TServiceControlsState s = ServiceControlsFor(state, ControlsEnabled);
  ServiceStatusLabel->setStyleSheet(s.StatusRed ? "color: red" : "color: blue");
  ServiceStatusLabel->setText(Q(s.StatusText));
  InstallServiceButton->setEnabled(s.Install);
  UninstallServiceButton->setEnabled(s.Uninstall && !pendingRemoval_);
  RunServiceButton->setEnabled(s.Run && !pendingRemoval_);
  StopServiceButton->setEnabled(s.Stop);
  ServiceAutoRunCheckBox->setEnabled(s.AutoRun);
  if (pendingRemoval_) InstallServiceButton->setEnabled(false);
  // The service operations run on the window's own thread, so without this the label would not
  // repaint between their callbacks. It can also deliver clicks and close requests in
  // mid-operation; the disabled buttons and CloseQuery hold those back.
  QApplication::processEvents();
}

// Refreshes the status, the auto-start box and the port note. UpdateServiceStatus goes first
// because it enables the box by service state, and the start type may only switch it off
// afterwards. In the opposite order a box whose type cannot be read would be enabled again.
void TServiceConfigBaseForm::TimerTick() {
  UpdateServiceStatus(GetServiceStatus(kConfigServiceName));
  TAutoRunState a = AutoRunFor(GetServiceStartType(kConfigServiceName));
  if (!a.Enabled) ServiceAutoRunCheckBox->setEnabled(false);
  autoRunAttached_ = false;
  ServiceAutoRunCheckBox->setToolTip(a.HintShown ? Q("Служба отключена"_cp) : QString());
  // The third state exists only while it is shown: with Check 2 the box is partly checked, and
  // with 0 or 1 a click goes just between checked and unchecked.
  ServiceAutoRunCheckBox->setTristate(a.Check == 2);
  ServiceAutoRunCheckBox->setCheckState(a.Check == 1 ? Qt::Checked : a.Check == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
  autoRunAttached_ = true;
  if (int port = FirewallPort(); port > 0) FirewallLabel->setText(Q(FirewallPortNote(port)));
}

// Brackets a long operation: false locks the window, stops the timer and shows the wait cursor;
// true undoes this. Qt keeps override cursors on a stack, so a false needs a later true on every
// path out, or the wait cursor stays. While a removal is pending the timer is not started again.
void TServiceConfigBaseForm::EnableServiceControls(bool enable) {
  if (enable && !pendingRemoval_) ServiceStatusTimer->start();
  else ServiceStatusTimer->stop();
  ControlsEnabled = enable;
  if (enable) {
    // ControlsEnabled is already true here, so the buttons get the state that fits the service
    // now, without waiting for a tick.
    UpdateServiceStatus(GetServiceStatus(kConfigServiceName));
    QApplication::restoreOverrideCursor();
  } else {
    for (QWidget* w : std::initializer_list<QWidget*>{InstallServiceButton, UninstallServiceButton, RunServiceButton,
                                                      StopServiceButton, ServiceAutoRunCheckBox})
      w->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{ServicesButton, EventsButton, LogButton, OkButton, CancelButton})
    w->setEnabled(enable);
  QApplication::processEvents();
}

void TServiceConfigBaseForm::Raise() {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

// The first tick runs before the timer starts, so the window opens with the real state and not
// with a second of stale buttons.
void TServiceConfigBaseForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  TimerTick();
  ServiceStatusTimer->start();
  CancelButton->setFocus();
}

void TServiceConfigBaseForm::SavePlacement() { Placement(PlacementKey, "ConfigForm").Save(*this); }

void TServiceConfigBaseForm::RestorePlacement() {
  Placement(PlacementKey, "ConfigForm").Restore(*this, TWindowPlacement::TRestore::Position);
}

// Decides whether the window may close; closeEvent, reject and OkClick all ask it. It refuses
// outright while an operation holds the controls, because the operation's callbacks still write to
// this window's widgets. Unsaved changes need a Yes, except when OkClick has set ClosingWithOk.
bool TServiceConfigBaseForm::CloseQuery() {
  if (!ControlsEnabled) return false;
  if (!ClosingWithOk && SettingsChanged())
    return ShowBox(this, TBoxKind::WarningYesNo, S(windowTitle()), ConfigCloseQuestion());
  return true;
}

// The base closeEvent is not called: it would call reject, and the user would meet the same
// question twice.
void TServiceConfigBaseForm::closeEvent(QCloseEvent* e) {
  if (!CloseQuery()) {
    e->ignore();
    return;
  }
  SavePlacement();
  e->accept();
}

// Escape and Cancel arrive here. Returning without the base call keeps the dialog open, and the
// position is saved only once the close is certain.
void TServiceConfigBaseForm::reject() {
  if (!CloseQuery()) return;
  SavePlacement();
  QDialog::reject();
}

// Registers this program as an automatically started service that depends on the Firebird service,
// but does not start it now. A failure in DoServiceAfterInstall is shown and does not undo the
// installation.
void TServiceConfigBaseForm::InstallClick() {
  ServiceLog(Format("TConfigForm: Устанавливаем службу: «%s»  Файл: %s"_cp, {kConfigServiceName, GetThisModuleName()}));
  EnableServiceControls(false);
  // Cleared after the lock, whose event processing may itself change errno, so an older error is
  // not reported as the reason for a failed installation.
  errno = 0;
  if (InstallService(GetThisModuleName(), kConfigServiceName, ConfigServiceDisplayName(), kStartAutomatic,
                     {kConfigFirebirdService})) {
    try {
      DoServiceAfterInstall();
    } catch (const Exception& e) {
      ShowBox(this, TBoxKind::Error, "Ошибка"_cp, e.Message());
    }
    EnableServiceControls(true);
    ServiceLog(Format("TConfigForm: Служба «%s» успешно установлена."_cp, {kConfigServiceName}));
    std::string text = "Служба «JsonGate» успешно установлена.\r\n\r\nДля начала работы службы её нужно запустить."_cp;
    if (FirewallPort() > 0) text += "\r\n\r\n" + FirewallPortNote(FirewallPort());
    ShowBox(this, TBoxKind::Information, "Информация"_cp, text);
  } else {
    // Read before the box is shown, since drawing it may change errno.
    std::string sys = SysText();
    ShowBox(this, TBoxKind::Error, "Ошибка"_cp, "Не удалось установить службу: «JsonGate»\r\n\r\n"_cp + sys);
    ServiceLog(Format("TConfigForm: Не удалось установить службу: «%s» Ошибка: %s"_cp, {kConfigServiceName, sys}));
  }
  EnableServiceControls(true);
}

// Removes the service after an OK. UninstallService answers 0 for removed and 1 for marked to be
// removed later; any other value, and the initial -1 that an exception leaves, is a failure. Both
// 0 and 1 run DoServiceAfterUninstall, whose own failure is shown but does not change the outcome.
void TServiceConfigBaseForm::UninstallClick() {
  int state = GetServiceStatus(kConfigServiceName);
  if (!ShowBox(this, TBoxKind::QuestionOkCancel, "Подтверждение"_cp, ConfigUninstallQuestion(state == kServiceStopped)))
    return;
  ServiceLog(Format("TServiceConfigBaseForm: Удаляем службу: «%s»  Файл: %s"_cp, {kConfigServiceName, GetThisModuleName()}));
  EnableServiceControls(false);
  errno = 0;
  int rc = -1;
  std::string err;
  try {
    rc = UninstallService(kConfigServiceName, [this](int s) { UpdateServiceStatus(s); });
  } catch (const Exception& e) {
    err = e.Message();
  }
  if (rc == 0 || rc == 1) {
    try {
      DoServiceAfterUninstall();
    } catch (const Exception& e) {
      ShowBox(this, TBoxKind::Error, "Ошибка"_cp, e.Message());
    }
  }
  if (rc == 0) {
    EnableServiceControls(true);
    ShowBox(this, TBoxKind::Information, "Информация"_cp, "Служба «JsonGate» успешно удалена."_cp);
    ServiceLog(Format("TServiceConfigBaseForm: Служба «%s» успешно удалена."_cp, {kConfigServiceName}));
  } else if (rc == 1) {
    ShowBox(this, TBoxKind::Information, "Информация"_cp,
            "Служба «JsonGate» отмечена для удаления.\r\nУдаление произойдет после закрытия программы или после "_cp
            "перезагрузки системы."_cp);
    ServiceLog(Format("TServiceConfigBaseForm: Служба «%s» отмечена для удаления. Удаление произойдет позже."_cp,
                      {kConfigServiceName}));
  } else {
    // An exception's text wins; without one the reason is taken from errno, which was cleared
    // before the call.
    if (err.empty()) err = SysText();
    ShowBox(this, TBoxKind::Error, "Ошибка"_cp, "Не удалось удалить службу: «JsonGate»\r\n\r\n"_cp + err);
    ServiceLog(Format("TServiceConfigBaseForm: Не удалось удалить службу: «%s» Ошибка: %s"_cp,
                      {kConfigServiceName, OneLine(err)}));
  }
  // Set before the controls return: EnableServiceControls then leaves the timer stopped, and
  // UpdateServiceStatus keeps install, removal and start off.
  if (rc == 1) pendingRemoval_ = true;
  EnableServiceControls(true);
}

// Starts the service in three steps: offer to save, ask StartServiceDenied, then run it with the
// controls locked. Saving comes first because TConfigForm answers StartServiceDenied from the
// settings file, not from the widgets. After a No to saving, the start goes on with the settings
// saved earlier.
void TServiceConfigBaseForm::RunClick() {
  ServiceLog("TServiceConfigBaseForm: Запускаем службу: «JsonGate»..."_cp);
  if (SettingsChanged() && ShowBox(this, TBoxKind::QuestionYesNo, "Подтверждение"_cp, ConfigSaveBeforeStartQuestion()))
    SaveSettings();
  std::string msg;
  bool isError = false;
  try {
    // A refusal marked as an error ends the start; any other refusal is a question, and a Yes
    // overrides it.
    if (StartServiceDenied(msg, isError)) {
      if (isError) {
        ShowBox(this, TBoxKind::Error, "Ошибка"_cp, msg);
        return;
      }
      if (!ShowBox(this, TBoxKind::QuestionYesNo, "Подтверждение"_cp, msg)) return;
    }
  } catch (const Exception& e) {
    ShowBox(this, TBoxKind::Error, "Ошибка"_cp, e.Message());
    return;
  }
  EnableServiceControls(false);
  try {
    // A false result is turned into an exception with the text from the system log, so both kinds
    // of failure share the one handler that logs and shows them.
    if (!RunService(kConfigServiceName, [this](int s) { UpdateServiceStatus(s); })) {
      std::string text;
      GetLastSystemLogEvent("APPLICATION", kConfigServiceName, kEventError, text);
      throw Exception(text);
    }
    ServiceLog("TServiceConfigBaseForm: Служба: «JsonGate» успешно запущена"_cp);
  } catch (const Exception& e) {
    std::string text = "Ошибка запуска службы: «JsonGate»\r\n\r\n"_cp + e.Message();
    ServiceLog("TServiceConfigBaseForm: "_cp + OneLine(text));
    ShowBox(this, TBoxKind::Error, kConfigServiceName, text);
  }
  EnableServiceControls(true);
}

// Handles failures as RunClick does, but asks nothing beforehand. It returns no result; OkClick
// reads the service status afterwards to learn whether the stop worked.
void TServiceConfigBaseForm::StopClick() {
  ServiceLog("TServiceConfigBaseForm: Останавливаем службу: «JsonGate»..."_cp);
  EnableServiceControls(false);
  try {
    if (!StopService(kConfigServiceName, [this](int s) { UpdateServiceStatus(s); })) {
      std::string text;
      GetLastSystemLogEvent("APPLICATION", kConfigServiceName, kEventError, text);
      throw Exception(text);
    }
    ServiceLog("TServiceConfigBaseForm: Служба: «JsonGate» успешно остановлена"_cp);
  } catch (const Exception& e) {
    std::string text = "Ошибка остановки службы: «JsonGate»\r\n\r\n"_cp + e.Message();
    ServiceLog("TServiceConfigBaseForm: "_cp + OneLine(text));
    ShowBox(this, TBoxKind::Error, kConfigServiceName, text);
  }
  EnableServiceControls(true);
}

void TServiceConfigBaseForm::ShowDependencies() {
  // The wait cursor covers the constructor, which queries the services one after another, and is
  // taken off before the dialog waits for the user.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TDependensesForm f(this);
  QApplication::restoreOverrideCursor();
  f.exec();
}

// ------------------------------------------------------- dependency window

namespace {

void AddServiceNode(QStandardItem* parent, const std::string& name, int depth) {
  std::string display;
  try {
    GetServiceDisplayName(name, display);
  } catch (const Exception&) {
  }
  int state = GetServiceStatus(name);
  std::string text;
  GetServiceStatusText(state, text);
  QList<QStandardItem*> row{new QStandardItem(QString::fromStdString(name)), new QStandardItem(Q(display)),
                            new QStandardItem(Q(text))};
  if (state != kServiceRunning)
    for (auto* i : row) i->setForeground(Qt::red);
  for (auto* i : row) i->setEditable(false);
  parent->appendRow(row);
  // The walk does not remember visited services: for A and B that want each other it lists A, B, A
  // and so on until depth 8. A service wanted by two others appears under both.
  if (depth < 8)
    for (const auto& d : ServiceDependencies(name)) AddServiceNode(row[0], d, depth + 1);
}

QGroupBox* ValueBox(QWidget* parent, const std::string& caption, const std::string& value) {
  auto* g = new QGroupBox(Q(caption), parent);
  g->setStyleSheet("QGroupBox { color: grey; font-size: 8pt; }");
  auto* l = new QVBoxLayout(g);
  auto* v = new QLabel(Q(value), g);
  v->setWordWrap(true);
  v->setStyleSheet("color: black; font-family: Arial; font-size: 10pt;");
  l->addWidget(v);
  return g;
}

}  // namespace

TDependensesForm::TDependensesForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Q("Информация о службе"_cp));
  setMinimumSize(520, 200);
  auto* l = new QVBoxLayout(this);
  l->addWidget(ValueBox(this, "Наименование"_cp, kConfigServiceName));
  l->addWidget(ValueBox(this, "Отображаемое имя"_cp, ConfigServiceDisplayName()));
  l->addWidget(ValueBox(this, "Описание"_cp, ConfigServiceDescription()));
  auto* deps = new QGroupBox(Q("Зависимости службы"_cp), this);
  deps->setStyleSheet("QGroupBox { color: grey; }");
  auto* dl = new QVBoxLayout(deps);
  Tree = new QTreeView(deps);
  auto* model = new QStandardItemModel(0, 3, Tree);
  model->setHorizontalHeaderLabels({Q("Наименование"_cp), Q("Описание"_cp), Q("Статус"_cp)});
  AddServiceNode(model->invisibleRootItem(), kConfigServiceName, 0);
  // The view needs its model before expandAll and the header calls, because without one there are
  // no rows to expand and no sections to size.
  Tree->setModel(model);
  Tree->expandAll();
  Tree->header()->setStretchLastSection(false);
  Tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  Tree->header()->resizeSection(2, 130);
  Tree->header()->resizeSection(0, 170);
  dl->addWidget(Tree);
  l->addWidget(deps, 1);
  auto* note = new QLabel(Q("Список служб, необходимых для запуска данной службы. Если какая то служба из списка не "_cp
                            "установлена, её необходимо установить и запустить."_cp),
                          this);
  note->setWordWrap(true);
  l->addWidget(note);
  auto* h = new QHBoxLayout;
  h->addStretch();
  auto* close = new QPushButton(Q("Закрыть"_cp), this);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  h->addWidget(close);
  l->addLayout(h);
  resize(620, 420);
}

// ------------------------------------------------------- configuration window

TConfigForm::TConfigForm(const std::string& setFile, QWidget* parent) : TServiceConfigBaseForm(parent), SetFile(setFile) {
  // Set first, because RestorePlacement at the end of this constructor reads it.
  PlacementKey = "VELK MOVRA/JsonGate";
  // Throws for a file the window could not write back without loss; the window is then never
  // shown, and RunConfigWindow reports the message.
  CheckSettingsFile(SetFile);
  TConfigValues v = LoadConfigValues(SetFile);

  auto* area = static_cast<QVBoxLayout*>(SettingsArea->layout());
  auto* server = new QGroupBox(Q("Параметры HTTP Сервера"_cp), SettingsArea);
  auto* sg = new QGridLayout(server);
  sg->addWidget(new QLabel(Q("Порт"_cp), server), 0, 0);
  ServerPortEdit = new QSpinBox(server);
  ServerPortEdit->setRange(1, 65535);
  sg->addWidget(ServerPortEdit, 0, 1);
  ServerSSLCheckBox = new QCheckBox(Q("SSL Cертификат"_cp), server);
  sg->addWidget(ServerSSLCheckBox, 1, 0);
  CertFileEdit = new QLineEdit(server);
  CertFileEdit->setReadOnly(true);
  CertFileButton = new QPushButton("...", server);
  CertFileButton->setFixedWidth(32);
  CertFileButton->setAutoDefault(false);
  auto* certRow = new QHBoxLayout;
  certRow->addWidget(CertFileEdit, 1);
  certRow->addWidget(CertFileButton);
  sg->addLayout(certRow, 1, 1, 1, 3);
  sg->addWidget(new QLabel(Q("Ограничение на количество возвращаемых записей"_cp), server), 2, 0, 1, 2);
  MaxRecordsEdit = new QSpinBox(server);
  // The value counts thousands of records: 50 stands for 50 000, and the top of the range for 200
  // 000.
  MaxRecordsEdit->setRange(1, 200);
  sg->addWidget(MaxRecordsEdit, 2, 2);
  sg->addWidget(new QLabel(Q("тысяч"_cp), server), 2, 3);
  sg->setColumnStretch(1, 1);
  area->addWidget(server);

  auto* options = new QGroupBox(SettingsArea);
  auto* og = new QGridLayout(options);
  ModeComboBox = new QComboBox(options);
  // The positions are the ModeIndex of TConfigValues, with items for the stored modes 0, 1, 5 and
  // 6: the third entry has index 2 and stands for mode 5. Reordering the entries would change what
  // is saved.
  ModeComboBox->addItems({Q("Режим по умолчанию (офис)"_cp), Q("Режим сервера"_cp), Q("Режим офиса"_cp),
                          Q("Режим магазина"_cp)});
  og->addWidget(ModeComboBox, 0, 0);
  DetailLogCheckBox = new QCheckBox(Q("Подробное логирование"_cp), options);
  og->addWidget(DetailLogCheckBox, 0, 1);
  og->addWidget(new QLabel("JSON", options), 1, 0, Qt::AlignRight);
  JsonEscapeComboBox = new QComboBox(options);
  JsonEscapeComboBox->addItems({Q("Полное экранирование"_cp), Q("Нормальное экранирование"_cp)});
  og->addWidget(JsonEscapeComboBox, 1, 1);
  UsersButton = new QPushButton(Q("Пользователи"_cp), options);
  UsersButton->setToolTip(Q("Управление пользователями"_cp));
  ProfilesButton = new QPushButton(Q("Профили полей"_cp), options);
  ProfilesButton->setToolTip(Q("Настройка профилей полей для API"_cp));
  for (auto* b : {UsersButton, ProfilesButton}) b->setAutoDefault(false);
  og->addWidget(UsersButton, 2, 0);
  og->addWidget(ProfilesButton, 2, 1);
  area->addWidget(options);

  ServerPortEdit->setValue(v.Port);
  MaxRecordsEdit->setValue(v.MaxRecords);
  ServerSSLCheckBox->setChecked(v.SSL);
  // Enabled by hand, since toggled is connected only further down and would not fire for a box
  // that starts unchecked.
  CertFileEdit->setEnabled(v.SSL);
  CertFileButton->setEnabled(v.SSL);
  CertFileEdit->setText(Q(v.CertFile));
  CertFileEdit->setCursorPosition(CertFileEdit->text().size());
  CertificatSavePath = v.CertSavePath;
  ModeComboBox->setCurrentIndex(v.ModeIndex);
  DetailLogCheckBox->setChecked(v.DetailLog);
  JsonEscapeComboBox->setCurrentIndex(v.JsonEscape);
  try {
    Users.LoadFromSettings(SetFile);
  } catch (const Exception& e) {
    throw EConfigError(e.Message());
  }
  ProfilesText = GetProfilesJson(SetFile, true);
  // Taken from the widgets and not from v, so a value the widgets had to adjust does not count as
  // a change by the user: a limit of 500 would be shown as 200, and the snapshot would hold 200
  // too. It must follow the loading of Users and ProfilesText, because the text covers both.
  SettingsSnapshot = GetSettingsText();
  FirewallLabel->setText(Q(FirewallPortNote(v.Port)));

  connect(ServerSSLCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    CertFileEdit->setEnabled(on);
    CertFileButton->setEnabled(on);
  });
  connect(CertFileButton, &QPushButton::clicked, this, [this] { CertFileClick(); });
  connect(UsersButton, &QPushButton::clicked, this, [this] { UsersClick(); });
  connect(ProfilesButton, &QPushButton::clicked, this, [this] {
    try {
      ProfilesClick();
    } catch (const Exception& e) {
      ShowBox(this, TBoxKind::Error, "Ошибка"_cp, "Ошибка настройки профилей полей: "_cp + e.Message());
    }
  });
  connect(ServerPortEdit, &QSpinBox::valueChanged, this,
          [this](int port) { FirewallLabel->setText(Q(FirewallPortNote(port))); });
  connect(OkButton, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelClick(); });
  setMinimumSize(564, 490);
  resize(600, 540);
  RestorePlacement();
}

TConfigForm::~TConfigForm() { ServiceLog("TConfigForm: FormDestroy"); }

// Reads the widgets into the structure LoadConfigValues fills, so saving, checking and comparing
// all work on what is shown now. CertSavePath comes from a member, as no widget holds it.
TConfigValues TConfigForm::Values() const {
  TConfigValues v;
  v.Port = ServerPortEdit->value();
  v.MaxRecords = MaxRecordsEdit->value();
  v.SSL = ServerSSLCheckBox->isChecked();
  v.CertFile = S(CertFileEdit->text());
  v.CertSavePath = CertificatSavePath;
  v.ModeIndex = ModeComboBox->currentIndex();
  v.DetailLog = DetailLogCheckBox->isChecked();
  v.JsonEscape = JsonEscapeComboBox->currentIndex();
  return v;
}

std::string TConfigForm::GetSettingsText() { return ConfigSettingsText(Values(), Users, ProfilesText); }

// Looks at the users in the file, not at the Users being edited: a user enabled in the dialog
// counts only after SaveSettings.
bool TConfigForm::StartServiceDenied(std::string& msg, bool& isError) {
  return ConfigStartServiceDenied(SetFile, msg, isError);
}

// Writes first and renews the snapshot afterwards. When the write throws, the snapshot stays old,
// so the settings still count as unsaved for the next attempt or the close question.
void TConfigForm::SaveSettings() {
  SaveConfigValues(SetFile, Values(), ProfilesText, Users);
  ServiceLog("TConfigForm: Параметры успешно сохранены."_cp);
  SettingsSnapshot = GetSettingsText();
}

// Checks, saves, offers a restart and closes, in that order; a step that fails or is declined sets
// stay, and the window remains open. A failed restart keeps it open although the settings are
// already saved. With nothing changed, both the saving and the restart question are skipped.
void TConfigForm::OkClick() {
  ServiceLog("TConfigForm.OkButtonClick: Закрытие формы с сохранением параметров."_cp);
  int state = GetServiceStatus(kConfigServiceName);
  // An empty name counts as a missing certificate. Others go through MapPath before the file is
  // looked for, as stored paths may have the Windows form, like the default of CertSavePath.
  TOkCheck c = CheckConfigOk(
      Values(), state,
      [](const std::string& f) { return !f.empty() && std::filesystem::is_regular_file(MapPath(f)); },
      [](std::uint16_t port, std::string& owner) { return TCPPortsUsed(port, owner); });
  bool stay = false;
  if (c.Verdict == TOkVerdict::NeedCertificate) {
    ShowBox(this, TBoxKind::Question, S(windowTitle()), c.Message);
    CertFileButton->setFocus();
    stay = true;
  } else if (c.Verdict == TOkVerdict::AskPortBusy) {
    // Yes accepts the busy port and goes on; No leaves the window open for another port.
    stay = !ShowBox(this, TBoxKind::WarningYesNo, c.Caption, c.Message);
  }
  if (!stay && SettingsChanged()) {
    try {
      SaveSettings();
    } catch (const Exception& e) {
      ShowBox(this, TBoxKind::Error, "Ошибка"_cp, e.Message());
      stay = true;
    }
    if (!stay && GetServiceStatus(kConfigServiceName) == kServiceRunning &&
        ShowBox(this, TBoxKind::QuestionYesNo, "Подтверждение"_cp, ConfigRestartQuestion())) {
      ServiceLog("TConfigForm.OkButtonClick: Перезапускаем службу."_cp);
      // StopClick and RunClick show their own errors and return nothing, so the status is read
      // after each. RunClick runs only from a stopped service, and it has no reason to ask about
      // saving, because SaveSettings has just renewed the snapshot.
      StopClick();
      if (GetServiceStatus(kConfigServiceName) == kServiceStopped) RunClick();
      if (GetServiceStatus(kConfigServiceName) == kServiceRunning)
        ServiceLog("TConfigForm.OkButtonClick: Служба успешно перезапущена."_cp);
      else
        stay = true;
    }
  }
  if (stay) {
    ServiceLog("TConfigForm.OkButtonClick: Окно не закрыто!"_cp);
    return;
  }
  // Keeps CloseQuery from asking about unsaved settings; it is taken back below in case the window
  // stays open.
  ClosingWithOk = true;
  if (CloseQuery()) {
    SavePlacement();
    accept();
  }
  ClosingWithOk = false;
}

void TConfigForm::CancelClick() {
  ServiceLog("TServiceConfigBaseForm.CancelButtonClick: Закрытие формы без сохранения параметров."_cp);
  ServiceLog("TConfigForm.CancelButtonClick: Закрытие формы без сохранения параметров."_cp);
  reject();
}

// The dialog works on a copy passed as JSON, so Cancel leaves Users untouched. On OK the list is
// emptied before the new one is loaded; the result stays in memory until SaveSettings writes it.
void TConfigForm::UsersClick() {
  TUsersForm f(this, ProfilesText, Users.SaveToJson());
  if (f.exec() == QDialog::Accepted) {
    Users.Items().clear();
    Users.LoadFromJson(f.GetUsersJson());
  }
}

void TConfigForm::ProfilesClick() {
  // ProfilesText is both the input and the result, which works because EditFieldProfiles writes
  // the result only after the dialog has closed with OK. UsedProfilesText tells the editor which
  // profiles users hold, so that it can refuse to rename or delete them.
  EditFieldProfiles(this, StructureText(), ProfilesText, ProfilesText, Users.UsedProfilesText());
}

// The dialog opens in the folder of the current file if that exists, otherwise in
// CertificatSavePath. The chosen file's folder becomes the new CertificatSavePath: for
// /data/keys/a.p12 it is /data/keys/, with the closing slash added because absolutePath returns
// none. Cancel gives an empty name and changes nothing.
void TConfigForm::CertFileClick() {
  std::string cur = S(CertFileEdit->text());
  QString dir;
  if (!cur.empty() && std::filesystem::is_regular_file(MapPath(cur)))
    dir = QFileInfo(QString::fromStdString(MapPath(cur))).absolutePath();
  else
    dir = QString::fromStdString(MapPath(CertificatSavePath));
  QString file = QFileDialog::getOpenFileName(this, QString(), dir, "Certificates files (*.p12 *.pfx);;All files (*)");
  if (file.isEmpty() || !QFileInfo(file).isFile()) return;
  CertificatSavePath = S(QFileInfo(file).absolutePath()) + "/";
  CertFileEdit->setText(file);
  CertFileEdit->selectAll();
  CertFileButton->setFocus();
}

// ------------------------------------------------------------ users windows

QVariant TUsersModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TUser& u = users_.Items()[index.row()];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case 0: return Q(u.Login);
      // Tells only whether a password is set; the number of stars is fixed and says nothing about
      // its length.
      case 1: return u.HasPassword() ? QString("***") : QString();
      case 2: return Q(u.Profile);
    }
  }
  if (role == Qt::DecorationRole && index.column() == 0) return CheckImage(u.Enabled);
  if (role == Qt::TextAlignmentRole && index.column() > 0) return int(Qt::AlignCenter);
  return {};
}

QVariant TUsersModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const std::string titles[] = {"Логин"_cp, "Пароль"_cp, "Профиль"_cp};
  return Q(titles[section]);
}

TUserForm::TUserForm(QWidget* parent, const QString& caption, TUsers& users, bool isEdit,
                     const std::vector<std::string>& profileNames)
    : QDialog(parent), Users(users), IsEdit(isEdit) {
  setWindowTitle(caption);
  auto* l = new QVBoxLayout(this);
  auto* box = new QGroupBox(this);
  auto* g = new QGridLayout(box);
  EnabledCheckBox = new QCheckBox(Q("Включен"_cp), box);
  EnabledCheckBox->setChecked(true);
  g->addWidget(EnabledCheckBox, 0, 0, 1, 2);
  g->addWidget(new QLabel(Q("Логин"_cp), box), 1, 0);
  LoginEdit = new QLineEdit(box);
  g->addWidget(LoginEdit, 1, 1);
  g->addWidget(new QLabel(Q("Пароль"_cp), box), 2, 0);
  PasswordEdit = new QLineEdit(box);
  PasswordEdit->setEchoMode(QLineEdit::Password);
  g->addWidget(PasswordEdit, 2, 1);
  g->addWidget(new QLabel(Q("Профиль настройки полей"_cp), box), 3, 0);
  ProfileComboBox = new QComboBox(box);
  for (const auto& n : profileNames) ProfileComboBox->addItem(Q(n));
  // A new user starts with the first profile. With no profiles the index stays -1, which done
  // passes to CheckUserDialog as no profile chosen.
  if (ProfileComboBox->count() > 0) ProfileComboBox->setCurrentIndex(0);
  g->addWidget(ProfileComboBox, 3, 1);
  l->addWidget(box);
  auto* h = new QHBoxLayout;
  h->addStretch();
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  OkButton->setDefault(true);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  h->addWidget(OkButton);
  h->addWidget(CancelButton);
  l->addLayout(h);
  resize(399, 260);
}

void TUserForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Taken on show and not in the constructor, because EditClick fills LoginEdit between the two.
  OldLogin = S(LoginEdit->text());
  if (IsEdit) CancelButton->setFocus();
  else LoginEdit->setFocus();
}

// OK, Cancel and Escape all end in done, so this is the one place for the check; leaving without
// OK skips it. On a message the dialog stays open with the focus on the field concerned, 0 for the
// login and anything else for the profile.
void TUserForm::done(int r) {
  if (r == QDialog::Accepted) {
    int focus = 0;
    std::string msg = CheckUserDialog(Users, S(LoginEdit->text()), IsEdit, OldLogin,
                                      ProfileComboBox->currentIndex() >= 0, &focus);
    if (!msg.empty()) {
      ShowBox(this, TBoxKind::Question, S(windowTitle()), msg);
      (focus == 0 ? static_cast<QWidget*>(LoginEdit) : ProfileComboBox)->setFocus();
      return;
    }
  }
  QDialog::done(r);
}

TUsersForm::TUsersForm(QWidget* parent, const std::string& profilesText, const std::string& usersJson)
    : QDialog(parent) {
  setWindowTitle(Q("Список пользователей"_cp));
  setMinimumSize(372, 260);
  Users.LoadFromJson(usersJson);
  ProfileNames = ProfileNameList(profilesText);
  // Written from the loaded copy and not taken from usersJson, so a different layout of that text,
  // such as extra spaces, does not look like a change.
  InitialJson = Users.SaveToJson();
  auto* l = new QVBoxLayout(this);
  auto* h = new QHBoxLayout;
  AddUserButton = new QPushButton(Q("Добавить"_cp), this);
  EditUserButton = new QPushButton(Q("Изменить"_cp), this);
  DeleteUserButton = new QPushButton(Q("Удалить"_cp), this);
  EditUserButton->setEnabled(false);
  DeleteUserButton->setEnabled(false);
  for (auto* b : {AddUserButton, EditUserButton, DeleteUserButton}) {
    b->setAutoDefault(false);
    h->addWidget(b);
  }
  h->addStretch();
  l->addLayout(h);
  UsersListView = new QTreeView(this);
  // The model reads Users directly, so a change to Users.Items() must be followed by Reset for the
  // list to show it.
  model_ = std::make_unique<TUsersModel>(Users);
  UsersListView->setModel(model_.get());
  UsersListView->setRootIsDecorated(false);
  UsersListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  UsersListView->setSelectionMode(QAbstractItemView::SingleSelection);
  UsersListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  UsersListView->header()->setSectionsClickable(false);
  UsersListView->header()->setStretchLastSection(false);
  UsersListView->header()->resizeSection(0, 140);
  UsersListView->header()->resizeSection(1, 80);
  UsersListView->header()->resizeSection(2, 110);
  UsersListView->setAlternatingRowColors(false);
  UsersListView->installEventFilter(this);
  // The selected row keeps the highlight colours when the list loses the focus.
  QPalette pal = UsersListView->palette();
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  UsersListView->setPalette(pal);
  l->addWidget(UsersListView, 1);
  auto* b = new QHBoxLayout;
  b->addStretch();
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  for (auto* x : {OkButton, CancelButton}) x->setAutoDefault(false);
  b->addWidget(OkButton);
  b->addWidget(CancelButton);
  l->addLayout(b);
  resize(356, 221);

  auto st = Store("VELK MOVRA/JsonGate");
  st->beginGroup("UsersForm");
  for (int i = 0; i < 3; ++i) {
    QString key = QString("Column%1").arg(i);
    if (st->contains(key)) UsersListView->header()->resizeSection(i, st->value(key).toInt());
  }
  st->endGroup();

  // Must come after setModel, which gives the view a new selection model and would leave this
  // connection on the old one.
  connect(UsersListView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  connect(UsersListView, &QTreeView::doubleClicked, this, [this] { EditClick(); });
  connect(AddUserButton, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(EditUserButton, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(DeleteUserButton, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

TUsersForm::~TUsersForm() {
  auto st = Store("VELK MOVRA/JsonGate");
  st->beginGroup("UsersForm");
  // model_ still exists in the destructor's body; without it the header would have no sections to
  // measure. The widths are stored on Cancel as well.
  for (int i = 0; i < 3; ++i) st->setValue(QString("Column%1").arg(i), UsersListView->header()->sectionSize(i));
  st->endGroup();
}

// Returns -1 when nothing is selected; the callers then do nothing or switch their buttons off.
int TUsersForm::SelectedRow() const {
  auto rows = UsersListView->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.first().row() : -1;
}

void TUsersForm::UpdateButtons() {
  bool one = SelectedRow() >= 0;
  EditUserButton->setEnabled(one);
  DeleteUserButton->setEnabled(one);
}

// With DialogHook set the form is shown without its own event loop, and the hook has to fill and
// close it. show still runs showEvent, which records OldLogin, so the checks in done work as they
// do with exec.
bool TUsersForm::RunUserDialog(TUserForm& f) {
  if (DialogHook) {
    f.show();
    DialogHook(f);
    return f.result() == QDialog::Accepted;
  }
  return f.exec() == QDialog::Accepted;
}

// The input has already passed its checks when the dialog returns, because TUserForm::done does
// not accept it otherwise. The new user goes to the end, so its row is rowCount() - 1 after the
// Reset.
void TUsersForm::AddClick() {
  TUserForm f(this, Q("Добавление пользователя"_cp), Users, false, ProfileNames);
  if (!RunUserDialog(f)) return;
  TUser u;
  u.Login = S(f.LoginEdit->text());
  u.SetPassword(S(f.PasswordEdit->text()));
  u.Enabled = f.EnabledCheckBox->isChecked();
  u.Profile = S(f.ProfileComboBox->currentText());
  Users.Items().push_back(u);
  model_->Reset();
  UsersListView->setCurrentIndex(model_->index(model_->rowCount() - 1, 0));
  UpdateButtons();
}

// Reached from the button, a double click and Enter in the list, hence the test for a missing
// selection. The user changes only after OK, and the same row is made current again after the
// Reset.
void TUsersForm::EditClick() {
  int row = SelectedRow();
  if (row < 0) return;
  TUser& u = Users.Items()[row];
  TUserForm f(this, Q("Изменение пользователя"_cp), Users, true, ProfileNames);
  f.LoginEdit->setText(Q(u.Login));
  // The stored hash is never shown: an untouched password box keeps it.
  f.PasswordEdit->setPlaceholderText(u.HasPassword() ? "***" : QString());
  f.EnabledCheckBox->setChecked(u.Enabled);
  // A profile name that is not in the list gives -1; the box then stays on the first profile,
  // which OK stores.
  int i = f.ProfileComboBox->findText(Q(u.Profile), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (i >= 0) f.ProfileComboBox->setCurrentIndex(i);
  if (!RunUserDialog(f)) return;
  TUser& e = Users.Items()[row];
  e.Login = S(f.LoginEdit->text());
  // It follows that this dialog can replace a password but not remove it.
  if (!f.PasswordEdit->text().isEmpty()) e.SetPassword(S(f.PasswordEdit->text()));
  e.Enabled = f.EnabledCheckBox->isChecked();
  e.Profile = S(f.ProfileComboBox->currentText());
  model_->Reset();
  UsersListView->setCurrentIndex(model_->index(row, 0));
}

void TUsersForm::DeleteClick() {
  int row = SelectedRow();
  if (row < 0) return;
  if (!ShowBox(this, TBoxKind::QuestionYesNo, "Удаление пользователя"_cp,
               "Удалить пользователя: "_cp + Users.Items()[row].Login + "?"))
    return;
  Users.Items().erase(Users.Items().begin() + row);
  model_->Reset();
  // Called directly, so the buttons go grey even if the Reset sends no selection signal.
  UpdateButtons();
}

// Cancel, Escape and the close button arrive with a result other than Accepted. Changes then need
// a Yes, and returning early keeps the dialog open; OK does not ask.
void TUsersForm::done(int r) {
  if (r != QDialog::Accepted && UsersChanged(InitialJson, Users) &&
      !ShowBox(this, TBoxKind::WarningYesNo, S(windowTitle()),
               "Настройки были изменены! \r\n\r\nВы действительно хотите закрыть окно без сохранения настроек?"_cp))
    return;
  QDialog::done(r);
}

void TUsersForm::keyPressEvent(QKeyEvent* e) {
  // Alt+F4 arriving as a key is swallowed and does not close the dialog.
  if (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)) return;
  QDialog::keyPressEvent(e);
}

bool TUsersForm::eventFilter(QObject* o, QEvent* e) {
  if (o == UsersListView && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      EditClick();
      // Ends the handling of the key, so neither the list nor the dialog reacts to Enter a second
      // time.
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------- profile editor

int TFieldsModel::rowCount(const QModelIndex&) const {
  // The rows belong to the profile selected in the editor, so a grid follows a change of profile
  // after a Refresh. Without a valid selection the grid is empty, which also keeps Field from
  // indexing outside the profiles.
  int p = editor_.Model().Selected();
  if (p < 0 || p >= static_cast<int>(editor_.Model().Profiles().size())) return 0;
  return static_cast<int>(editor_.Model().Profiles()[p].Groups.at(GroupIndex).Fields.size());
}

// The bound from rowCount covers a missing profile too, since that gives 0 rows. The pointer leads
// into the editor's own data and must not be kept across a change of the profiles.
const TProfileField* TFieldsModel::Field(int row) const {
  int p = editor_.Model().Selected();
  if (row < 0 || row >= rowCount()) return nullptr;
  return &editor_.Model().Profiles()[p].Groups.at(GroupIndex).Fields[row];
}

QVariant TFieldsModel::data(const QModelIndex& index, int role) const {
  const TProfileField* f = Field(index.row());
  if (!f) return {};
  switch (role) {
    case Qt::DisplayRole:
      if (index.column() == 1) return Q(f->Name);
      if (index.column() == 2) return Q(f->Type);
      if (index.column() == 3) return Q(f->Description);
      return {};
    case Qt::DecorationRole:
      if (index.column() == 0) return CheckImage(f->Enabled);
      return {};
    case Qt::FontRole: {
      QFont font;
      font.setPointSize(10);
      font.setBold(f->Default);
      return font;
    }
    case Qt::BackgroundRole:
      return f->Enabled ? QColor(192, 220, 192) : QColor(Qt::white);
    case Qt::TextAlignmentRole:
      return index.column() == 0 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant TFieldsModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
  const std::string titles[] = {"", "Поле"_cp, "Тип"_cp, "Описание"_cp};
  return Q(titles[section]);
}

// The grids of a form share its Editor and differ in GroupIndex, so the form must load the Editor
// before it builds them. The widths of columns 1 and 2 are measured once, from the rows present
// now, with 10 pixels added.
TFieldsGrid::TFieldsGrid(TUFieldsForm& form, int groupIndex) : GroupIndex(groupIndex), form_(form) {
  model_ = std::make_unique<TFieldsModel>(form.Editor, groupIndex);
  setModel(model_.get());
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(22);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->setStretchLastSection(true);
  setShowGrid(true);
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  setColumnWidth(0, 48);
  resizeColumnToContents(1);
  resizeColumnToContents(2);
  setColumnWidth(1, columnWidth(1) + 10);
  setColumnWidth(2, columnWidth(2) + 10);
}

// A left click anywhere in a row switches its field, not only a click on the tick. The base call
// comes first for the normal selection; a mandatory field gives a beep and stays as it is.
void TFieldsGrid::mousePressEvent(QMouseEvent* e) {
  QTableView::mousePressEvent(e);
  if (e->button() != Qt::LeftButton) return;
  QModelIndex i = indexAt(e->pos());
  if (!i.isValid()) return;
  if (!form_.Editor.Toggle(form_.Selected(), GroupIndex, i.row())) QApplication::beep();
  model_->Refresh();
  selectRow(i.row());
}

// Carries out a menu choice by number: 0 select all, 1 clear all, 2 select group, 3 clear group;
// other numbers change nothing. The group actions need a row, while 0 and 1 work without one.
void TFieldsGrid::MenuAction(int action, int row) {
  int p = form_.Selected();
  switch (action) {
    case 0: form_.Editor.SelectAll(p, GroupIndex); break;
    case 1: form_.Editor.ClearAll(p, GroupIndex); break;
    case 2: if (row >= 0) form_.Editor.SetGroup(p, GroupIndex, row, true); break;
    case 3: if (row >= 0) form_.Editor.SetGroup(p, GroupIndex, row, false); break;
  }
  model_->Refresh();
}

void TFieldsGrid::contextMenuEvent(QContextMenuEvent* e) {
  // indexAt expects viewport coordinates, and the viewport begins below the header, so the global
  // position is mapped to it and not to the table.
  QModelIndex i = indexAt(viewport()->mapFromGlobal(e->globalPos()));
  int row = i.isValid() ? i.row() : -1;
  // The group entries appear only on a row whose name holds a point: for Goods.Name the prefix is
  // Goods. with its point, and for Name it is empty.
  bool group = row >= 0 && !form_.Editor.GroupPrefix(form_.Selected(), GroupIndex, row).empty();
  QMenu menu(this);
  QIcon sel(CheckImage(true)), notSel(CheckImage(false));
  QAction* all = menu.addAction(sel, Q("Выделить всё"_cp));
  QAction* none = menu.addAction(notSel, Q("Очистить всё"_cp));
  QAction *gs = nullptr, *gc = nullptr;
  if (group) {
    menu.addSeparator();
    gs = menu.addAction(sel, Q("Выделить группу"_cp));
    gc = menu.addAction(notSel, Q("Очистить группу"_cp));
  }
  QAction* chosen = menu.exec(e->globalPos());
  if (!chosen) return;
  // gs and gc stay null without a group; chosen is not null here, so neither can match by
  // accident.
  MenuAction(chosen == all ? 0 : chosen == none ? 1 : chosen == gs ? 2 : chosen == gc ? 3 : -1, row);
}

void TFieldsGrid::resizeEvent(QResizeEvent* e) { QTableView::resizeEvent(e); }

TUFieldsForm::TUFieldsForm(QWidget* parent, const std::string& structureText, const std::string& storedText,
                           const std::string& profilesInUse)
    : QDialog(parent) {
  setWindowTitle(Q("Настройка полей для JSON API"_cp));
  setMinimumSize(450, 300);
  QFont f("Tahoma");
  f.setPixelSize(13);
  setFont(f);
  // Must precede the grids, the combo box and the count label, which all read the model.
  Editor.Load(structureText, storedText, profilesInUse, [this](const std::string& c, const std::string& t) {
    ShowBox(this, TBoxKind::Warning, c, t);
  });
  ResultText = Editor.Model().InitialText();

  auto* l = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  ProfileTitleLabel = new QLabel(Q("Профиль"_cp), this);
  ProfilesComboBox = new QComboBox(this);
  AddProfileButton = new QPushButton(Q("Добавить"_cp), this);
  EditProfileButton = new QPushButton(Q("Изменить"_cp), this);
  DeleteProfileButton = new QPushButton(Q("Удалить"_cp), this);
  EditProfileButton->setEnabled(false);
  DeleteProfileButton->setEnabled(false);
  top->addWidget(ProfileTitleLabel);
  top->addWidget(ProfilesComboBox, 1);
  for (auto* b : {AddProfileButton, EditProfileButton, DeleteProfileButton}) {
    b->setAutoDefault(false);
    top->addWidget(b);
  }
  l->addLayout(top);
  PageControl = new QTabWidget(this);
  PageControl->setUsesScrollButtons(true);
  QIcon tabIcon(CheckImage(true));
  // One page per group, in the model's order, so a page number is also the GroupIndex and the
  // place in grids_.
  for (std::size_t i = 0; i < Editor.Model().GroupCaptions().size(); ++i) {
    auto* g = new TFieldsGrid(*this, static_cast<int>(i));
    grids_.push_back(g);
    PageControl->addTab(g, tabIcon, Q(Editor.Model().GroupCaptions()[i]));
  }
  PageControl->setCurrentIndex(0);
  l->addWidget(PageControl, 1);
  auto* bottom = new QHBoxLayout;
  ProfileCountLabel = new QLabel(Q("Профилей: 1"_cp), this);
  ProfileCountLabel->setStyleSheet("color: #808080");
  OkButton = new QPushButton("OK", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  for (auto* b : {OkButton, CancelButton}) b->setAutoDefault(false);
  bottom->addWidget(ProfileCountLabel);
  bottom->addStretch();
  bottom->addWidget(OkButton);
  bottom->addWidget(CancelButton);
  l->addLayout(bottom);
  FillCombo();
  ProfileCountLabel->setText(Q(Editor.Model().CountLabel()));
  resize(467, 580);

  auto st = Store("JsonFieldsForm");
  int remembered = st->value("JsonFieldsForm/ProfileIndex", 0).toInt();
  Placement("JsonFieldsForm", "JsonFieldsForm").Restore(*this, TWindowPlacement::TRestore::Size);
  // A remembered profile that no longer exists falls back to the first one.
  if (remembered < 0 || remembered >= ProfilesComboBox->count()) remembered = 0;
  // The signal is not yet connected, so the box and the model are set one after the other;
  // SelectionChanged at the end does the rest of the handler's work.
  ProfilesComboBox->setCurrentIndex(remembered);
  Editor.Model().Select(remembered);
  loading_ = false;

  connect(ProfilesComboBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (loading_ || i < 0) return;
    Editor.Model().Select(i);
    SelectionChanged();
  });
  connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) {
    if (i >= 0 && i < static_cast<int>(grids_.size())) grids_[i]->setFocus();
  });
  connect(AddProfileButton, &QPushButton::clicked, this, [this] { AddClick(); });
  connect(EditProfileButton, &QPushButton::clicked, this, [this] { EditClick(); });
  connect(DeleteProfileButton, &QPushButton::clicked, this, [this] { DeleteClick(); });
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  SelectionChanged();
}

TUFieldsForm::~TUFieldsForm() {
  // Saved on Cancel too, so the index may belong to a profile that was added and then dropped. The
  // constructor allows for it: index 3 with 3 profiles left is out of range and becomes 0.
  Store("JsonFieldsForm")->setValue("JsonFieldsForm/ProfileIndex", Selected());
  Placement("JsonFieldsForm", "JsonFieldsForm").Save(*this);
}

// Rebuilds the list from the model and shows the model's selection. clear and addItem emit index
// changes, which would reach the handler and move the model to another profile, so loading_ is
// raised meanwhile. The former value is put back and not simply false, since the constructor calls
// this before it ends its own loading.
void TUFieldsForm::FillCombo() {
  bool was = loading_;
  loading_ = true;
  ProfilesComboBox->clear();
  for (const auto& n : Editor.Model().Names()) ProfilesComboBox->addItem(Q(n));
  int sel = Editor.Model().Selected();
  ProfilesComboBox->setCurrentIndex(sel >= 0 ? sel : 0);
  loading_ = was;
}

void TUFieldsForm::RefreshGrids() {
  for (auto* g : grids_) g->Model()->Refresh();
}

// Brings the grids and buttons in line with the model's selected profile. The first profile, index
// 0, can be neither renamed nor deleted here, so both buttons are on from index 1.
void TUFieldsForm::SelectionChanged() {
  RefreshGrids();
  bool notFirst = Selected() > 0;
  EditProfileButton->setEnabled(notFirst);
  DeleteProfileButton->setEnabled(notFirst);
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

void TUFieldsForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  SelectionChanged();
}

// Asks for a profile name and returns true with a valid, trimmed one. excludeCurrent serves
// renaming: the present name is then passed to the validator as the excluded one, while for a new
// profile that argument is empty.
bool TUFieldsForm::AskName(const QString& caption, const QString& prompt, bool excludeCurrent, std::string& value) {
  auto validator = [this](const std::string& n, std::string& m, const std::string& ex) {
    return Editor.CheckProfileName(n, m, ex);
  };
  // The hook takes the place of the dialog but not of the rules: the same validator runs, a
  // refused name is put back, and the text is trimmed as in TInputForm::Value.
  if (InputHook) {
    std::string initial = value;
    if (!InputHook(value)) return false;
    std::string msg;
    if (!validator(value, msg, excludeCurrent ? initial : std::string())) {
      ShowBox(this, TBoxKind::Error, S(caption), msg);
      value = initial;
      return false;
    }
    value = Trim(value);
    return true;
  }
  return ShowInputDialog(this, caption, prompt, excludeCurrent, validator, value);
}

// Proposes a free name, such as number 3 when 1, 2 and 4 are taken. The list, the count and the
// grids are refreshed even if AddProfile throws, so they show whatever the model holds then.
void TUFieldsForm::AddClick() {
  std::string name = Editor.ProposedName();
  if (AskName(Q("Добавление профиля"_cp), Q("Введите наименование нового профиля"_cp), false, name)) {
    try {
      Editor.Model().AddProfile(name);
    } catch (const Exception& e) {
      ShowBox(this, TBoxKind::Error, "Ошибка"_cp, e.Message());
    }
    FillCombo();
    ProfileCountLabel->setText(Q(Editor.Model().CountLabel()));
    SelectionChanged();
  }
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

// The refusal comes before the name is asked for: users refer to their profile by its name, and a
// rename would leave them with an unknown one. Confirming the old name changes nothing.
void TUFieldsForm::EditClick() {
  int i = Selected();
  if (i <= 0) return;
  std::string refusal = Editor.RenameRefusal(i);
  if (!refusal.empty()) {
    ShowBox(this, TBoxKind::Warning, "Изменение профиля"_cp, refusal);
    return;
  }
  std::string name = Editor.Model().Names()[i];
  if (AskName(Q("Изменение профиля"_cp), Q("Измените наименование профиля"_cp), true, name) &&
      name != Editor.Model().Names()[i]) {
    Editor.Model().RenameProfile(i, name);
    FillCombo();
  }
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

// i is not used after DeleteProfile, since the later profiles have moved up; FillCombo takes the
// new selection from the model.
void TUFieldsForm::DeleteClick() {
  int i = Selected();
  if (i <= 0) return;
  std::string refusal = Editor.DeleteRefusal(i);
  if (!refusal.empty()) {
    ShowBox(this, TBoxKind::Warning, "Удаление профиля"_cp, refusal);
    return;
  }
  if (ShowBox(this, TBoxKind::QuestionYesNo, "Удаление профиля"_cp, Editor.DeleteQuestion(i))) {
    Editor.Model().DeleteProfile(i);
    FillCombo();
    SelectionChanged();
    ProfileCountLabel->setText(Q(Editor.Model().CountLabel()));
  }
  if (auto* g = PageControl->currentWidget()) g->setFocus();
}

// ResultText is built before the dialog closes, because EditFieldProfiles reads it after exec. Any
// other way out asks when something changed, and No keeps the dialog open.
void TUFieldsForm::done(int r) {
  if (r == QDialog::Accepted) {
    ResultText = Editor.Result();
  } else if (Editor.Changed() &&
             !ShowBox(this, TBoxKind::WarningYesNo, S(windowTitle()),
                      "Настройки полей были изменены! \r\nВы действительно хотите закрыть окно без сохранения "_cp
                      "настроек?"_cp)) {
    return;
  }
  QDialog::done(r);
}

void TUFieldsForm::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)) return;
  QDialog::keyPressEvent(e);
}

// resultText is written only on OK and after the dialog has finished, which allows the caller to
// pass the same string as storedText.
int EditFieldProfiles(QWidget* owner, const std::string& structureText, const std::string& storedText,
                      std::string& resultText, const std::string& profilesInUse) {
  TUFieldsForm f(owner, structureText, storedText, profilesInUse);
  int r = f.exec();
  if (r == QDialog::Accepted) resultText = f.ResultText;
  return r;
}

// --------------------------------------------------------------- name dialog

TInputForm::TInputForm(QWidget* parent, const QString& caption, const QString& prompt, const std::string& value,
                       bool excludeCurrent, TValidator validator)
    : QDialog(parent), initial_(value), excludeCurrent_(excludeCurrent), validator_(std::move(validator)) {
  setWindowTitle(caption);
  QFont f = font();
  f.setPointSize(10);
  setFont(f);
  // Margins, spacing and the window's width are multiples of this letter width, so the dialog
  // grows with the font.
  int w = QFontMetrics(f).horizontalAdvance('w');
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(w, w, w, w);
  l->setSpacing(w / 5);
  PromptLabel = new QLabel(prompt, this);
  Edit = new QLineEdit(Q(value), this);
  l->addWidget(PromptLabel);
  l->addWidget(Edit);
  auto* h = new QHBoxLayout;
  h->addStretch();
  OkButton = new QPushButton("Ok", this);
  CancelButton = new QPushButton(Q("Отмена"_cp), this);
  for (auto* b : {OkButton, CancelButton}) {
    b->setFixedWidth(2 * QFontMetrics(f).horizontalAdvance(b->text()) + 10);
    h->addWidget(b);
  }
  OkButton->setDefault(true);
  l->addSpacing(w / 2);
  l->addLayout(h);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // At least 38 letters wide, or as wide as the prompt with its two margins: with w at 10 and a
  // prompt of 400 pixels, max(380, 420) gives 420.
  setFixedWidth(std::max(38 * w, PromptLabel->sizeHint().width() + 2 * w));
}

std::string TInputForm::Value() const { return Trim(S(Edit->text())); }

// A refusal by the validator holds the dialog open; without a message it shows no box and only
// puts the focus back. An empty validator accepts any text. The validator sees the text as typed,
// and only Value trims it.
void TInputForm::done(int r) {
  if (r == QDialog::Accepted && validator_) {
    std::string msg;
    if (!validator_(S(Edit->text()), msg, excludeCurrent_ ? initial_ : std::string())) {
      if (!msg.empty()) ShowBox(this, TBoxKind::Error, S(windowTitle()), msg);
      Edit->setFocus();
      return;
    }
  }
  QDialog::done(r);
}

// value is both the starting text and the result, and it stays unchanged unless the dialog was
// accepted.
bool ShowInputDialog(QWidget* parent, const QString& caption, const QString& prompt, bool excludeCurrent,
                     const TInputForm::TValidator& validator, std::string& value) {
  TInputForm f(parent, caption, prompt, value, excludeCurrent, validator);
  if (f.exec() != QDialog::Accepted) return false;
  value = f.Value();
  return true;
}

}  // namespace koru
