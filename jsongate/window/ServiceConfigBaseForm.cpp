// The service configuration base window.
#include "jsongate/window/ServiceConfigBaseForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "ReportsSRC/Common/qt/WindowPlacement.h"
#include "jsongate/SysInfo.h"
#include "jsongate/service/ProgramLog.h"
#include "jsongate/service/ServiceControl.h"
#include "jsongate/window/ConfigLogic.h"
#include "jsongate/window/DependensesForm.h"
#include "jsongate/window/TextWindow.h"
#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"

namespace koru {

namespace {

// Shows the state of one service in a dialog and installs, removes, starts and stops it. A
// one-second timer feeds the state through TimerTick into UpdateServiceStatus, which sets the
// label and the buttons. The four operations bracket their work with EnableServiceControls(false)
// and EnableServiceControls(true); in between the timer rests and CloseQuery refuses to close the
// window. Removing, starting and stopping also report states through a callback into
// UpdateServiceStatus. ControlsEnabled and pendingRemoval_ are the shared state that limits what
// can be clicked.
std::string OneLine(std::string s) {
  for (auto& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// Call it before anything else can overwrite errno. A zero errno would give a success text under
// an error heading, so EIO is used in its place.
std::string SysText() { return Utf8ToCp1251(std::strerror(errno ? errno : EIO)); }

// Runs the program to its end before the window opens, so the caller waits meanwhile. args must
// not be empty, because args[0] names the program. Code 127 is taken as a failure to run and
// replaces the output, for example with "cannot run systemctl"; other codes leave the output as it
// came.
void ShowConsole(QWidget* parent, const std::string& caption, const std::vector<std::string>& args) {
  std::string out;
  int rc = RunProgramCapture(args, &out);
  if (rc == 127) out = "cannot run " + args[0] + "\n";
  TTextWindow w(parent, Q(caption), QString::fromStdString(out));
  w.exec();
}

}  // namespace

TServiceConfigBaseForm::TServiceConfigBaseForm(QWidget* parent) : QDialog(parent) {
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
  // Both stay off until the first UpdateServiceStatus call has a real state to judge by.
  RunServiceButton->setEnabled(false);
  StopServiceButton->setEnabled(false);
  InstallServiceButton->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
  UninstallServiceButton->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  RunServiceButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  StopServiceButton->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  for (auto* b : {InstallServiceButton, UninstallServiceButton, RunServiceButton, StopServiceButton}) {
    // Push buttons in a QDialog are auto-default unless told otherwise, so without this Enter
    // could trigger a service operation.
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
  // The area starts with an empty layout without margins; its stretch of 1 gives it the spare
  // height of the window.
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

  // The timer is only prepared here. showEvent starts it, and EnableServiceControls stops and
  // restarts it around operations.
  ServiceStatusTimer = new QTimer(this);
  ServiceStatusTimer->setInterval(1000);
  connect(ServiceStatusTimer, &QTimer::timeout, this, [this] { TimerTick(); });
  connect(InstallServiceButton, &QPushButton::clicked, this, [this] { InstallClick(); });
  connect(UninstallServiceButton, &QPushButton::clicked, this, [this] { UninstallClick(); });
  connect(RunServiceButton, &QPushButton::clicked, this, [this] { RunClick(); });
  connect(StopServiceButton, &QPushButton::clicked, this, [this] { StopClick(); });
  connect(ServiceInfoButton, &QToolButton::clicked, this, [this] { ShowDependencies(); });
  // Writes the start type only while autoRunAttached_ is set; TimerTick clears the flag while it
  // copies the system's value into the box.
  connect(ServiceAutoRunCheckBox, &QCheckBox::clicked, this, [this](bool checked) {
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
    // The log read as the settings files are: a FIFO or a device at its
    // name would hold the window for ever; the reason is shown instead.
    std::string text;
    TInputFileError error;
    // A log that does not exist (ENOENT) is not reported as a failure; other read errors replace
    // the text with the reason.
    if (!ReadRegularFile(ServiceLogFile(), kSettingsFileMaxBytes, text, error) && error.Errno != ENOENT)
      text = "Не удалось прочитать журнал службы "_cp + Utf8ToCp1251(ServiceLogFile()) + ": " + RefusalText(error);
    TTextWindow w(this, QString::fromStdString(ServiceLogFile()), Q(text));
    w.exec();
  });
  ServiceLog("TServiceConfigBaseForm: FormCreate. Версия: "_cp + GetModuleVersion(4));
}

TServiceConfigBaseForm::~TServiceConfigBaseForm() { ServiceLog("TServiceConfigBaseForm: FormDestroy"); }

// The base never objects to a start. RunClick treats true as an objection: with isError set, msg
// is shown and the start is dropped; without it, msg becomes a yes/no question.
bool TServiceConfigBaseForm::StartServiceDenied(std::string&, bool&) { return false; }

// Turns a service state into the label and button states. ServiceControlsFor decides from the
// state and ControlsEnabled, and a pending removal then overrides it: Install, Uninstall and Run
// stay off whatever the state says.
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
  // The operation callbacks run inside a click handler, where the main loop gets no turn; without
  // this call the new state would not be painted until the operation ended.
  QApplication::processEvents();
}

// Reads the state and start type afresh on each call, so changes made outside this window show up
// at the next tick.
void TServiceConfigBaseForm::TimerTick() {
  UpdateServiceStatus(GetServiceStatus(kConfigServiceName));
  TAutoRunState a = AutoRunFor(GetServiceStartType(kConfigServiceName));
  // Must follow UpdateServiceStatus, which has just set the enabled state of this box from the
  // service state.
  if (!a.Enabled) ServiceAutoRunCheckBox->setEnabled(false);
  autoRunAttached_ = false;
  ServiceAutoRunCheckBox->setToolTip(a.HintShown ? Q("Служба отключена"_cp) : QString());
  ServiceAutoRunCheckBox->setTristate(a.Check == 2);
  // Check is 1 for ticked and 0 for clear; other values show the partial mark. The third state is
  // allowed only for 2, so the user's clicks otherwise switch between two states.
  ServiceAutoRunCheckBox->setCheckState(a.Check == 1 ? Qt::Checked : a.Check == 0 ? Qt::Unchecked : Qt::PartiallyChecked);
  autoRunAttached_ = true;
  // A port of zero or less leaves the label as it was.
  if (int port = FirewallPort(); port > 0) FirewallLabel->setText(Q(FirewallPortNote(port)));
}

// Calls come in pairs: false pushes a wait cursor onto Qt's override stack and true pops one. A
// further true call finds the stack empty and changes no cursor, but it does read the service
// state again. During a pending removal the timer is not restarted.
void TServiceConfigBaseForm::EnableServiceControls(bool enable) {
  if (enable && !pendingRemoval_) ServiceStatusTimer->start();
  else ServiceStatusTimer->stop();
  // Set before UpdateServiceStatus below, which passes it to ServiceControlsFor.
  ControlsEnabled = enable;
  if (enable) {
    UpdateServiceStatus(GetServiceStatus(kConfigServiceName));
    QApplication::restoreOverrideCursor();
  } else {
    // The service controls are only switched off as a group; when enabling, UpdateServiceStatus
    // picks those that fit the current state.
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
  // show() alone would leave a minimized window minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

// Ticks once at once, so the window does not stay without a state for the first second.
void TServiceConfigBaseForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  TimerTick();
  ServiceStatusTimer->start();
  CancelButton->setFocus();
}

void TServiceConfigBaseForm::SavePlacement() { UserPlacement(PlacementKey, "ConfigForm").Save(*this); }

// The key and form name must match those in SavePlacement, or the saved placement would not be
// found.
void TServiceConfigBaseForm::RestorePlacement() {
  UserPlacement(PlacementKey, "ConfigForm").Restore(*this, TWindowPlacement::TRestore::Position);
}

// Returns true when the window may close. It refuses outright during an operation, because
// processEvents can deliver a close request while the handler is still running. Changed settings
// need a confirmation unless ClosingWithOk is set.
bool TServiceConfigBaseForm::CloseQuery() {
  if (!ControlsEnabled) return false;
  if (!ClosingWithOk && SettingsChanged())
    return ShowBox(this, TBoxKind::WarningYesNo, S(windowTitle()), ConfigCloseQuestion());
  return true;
}

void TServiceConfigBaseForm::closeEvent(QCloseEvent* e) {
  if (!CloseQuery()) {
    e->ignore();
    return;
  }
  SavePlacement();
  e->accept();
}

// Escape arrives here and the title bar's close button in closeEvent, so both ask CloseQuery and
// save the placement.
void TServiceConfigBaseForm::reject() {
  if (!CloseQuery()) return;
  SavePlacement();
  QDialog::reject();
}

void TServiceConfigBaseForm::InstallClick() {
  ServiceLog(Format("TConfigForm: Устанавливаем службу: «%s»  Файл: %s"_cp, {kConfigServiceName, GetThisModuleName()}));
  EnableServiceControls(false);
  // Cleared so that SysText cannot report an error left over from an earlier call.
  errno = 0;
  bool installed = false;
  try {
    installed = InstallService(GetThisModuleName(), kConfigServiceName, ConfigServiceDisplayName(), kStartAutomatic,
                               {kConfigFirebirdService});
  } catch (const Exception& e) {
    // The account the unit would run as does not exist: no unit is written.
    ShowBox(this, TBoxKind::Error, "Ошибка"_cp, "Не удалось установить службу: «JsonGate»\r\n\r\n"_cp + e.Message());
    ServiceLog(Format("TConfigForm: Не удалось установить службу: «%s» Ошибка: %s"_cp, {kConfigServiceName, e.Message()}));
    // This path returns early, so it has to undo EnableServiceControls(false) itself.
    EnableServiceControls(true);
    return;
  }
  if (installed) {
    // An exception in the follow-up step is shown, but the service still counts as installed and
    // the success message follows.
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
    // Taken before the message box, whose own system calls could change errno.
    std::string sys = SysText();
    ShowBox(this, TBoxKind::Error, "Ошибка"_cp, "Не удалось установить службу: «JsonGate»\r\n\r\n"_cp + sys);
    ServiceLog(Format("TConfigForm: Не удалось установить службу: «%s» Ошибка: %s"_cp, {kConfigServiceName, sys}));
  }
  EnableServiceControls(true);
}

void TServiceConfigBaseForm::UninstallClick() {
  // The state is read before asking, because the wording of the question depends on whether the
  // service is stopped.
  int state = GetServiceStatus(kConfigServiceName);
  if (!ShowBox(this, TBoxKind::QuestionOkCancel, "Подтверждение"_cp, ConfigUninstallQuestion(state == kServiceStopped)))
    return;
  ServiceLog(Format("TServiceConfigBaseForm: Удаляем службу: «%s»  Файл: %s"_cp, {kConfigServiceName, GetThisModuleName()}));
  EnableServiceControls(false);
  errno = 0;
  // UninstallService returns 0 for removed and 1 for marked for later removal. The starting value
  // of -1 sends an exception into the failure branch, where its message is preferred to the errno
  // text.
  int rc = -1;
  std::string err;
  try {
    rc = UninstallService(kConfigServiceName, [this](int s) { UpdateServiceStatus(s); });
  } catch (const Exception& e) {
    err = e.Message();
  }
  // The follow-up step runs for a deferred removal as well as a finished one.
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
    if (err.empty()) err = SysText();
    ShowBox(this, TBoxKind::Error, "Ошибка"_cp, "Не удалось удалить службу: «JsonGate»\r\n\r\n"_cp + err);
    ServiceLog(Format("TServiceConfigBaseForm: Не удалось удалить службу: «%s» Ошибка: %s"_cp,
                      {kConfigServiceName, OneLine(err)}));
  }
  // Must be set before EnableServiceControls(true), which would otherwise restart the timer and
  // offer the buttons again. The shown handlers never clear it.
  if (rc == 1) pendingRemoval_ = true;
  EnableServiceControls(true);
}

void TServiceConfigBaseForm::RunClick() {
  ServiceLog("TServiceConfigBaseForm: Запускаем службу: «JsonGate»..."_cp);
  // Answering no skips the save but still goes on to start the service.
  if (SettingsChanged() && ShowBox(this, TBoxKind::QuestionYesNo, "Подтверждение"_cp, ConfigSaveBeforeStartQuestion()))
    SaveSettings();
  std::string msg;
  bool isError = false;
  try {
    // Asked before the controls are switched off, so the early returns here have nothing to
    // restore.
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
    // A false result carries no reason, so the last error event of the service is fetched and
    // thrown. Both kinds of failure then share one handler for log and message box.
    if (!RunService(kConfigServiceName, [this](int s) { UpdateServiceStatus(s); })) {
      std::string text;
      GetLastSystemLogEvent("APPLICATION", kConfigServiceName, kEventError, text);
      throw Exception(text);
    }
    ServiceLog("TServiceConfigBaseForm: Служба: «JsonGate» успешно запущена"_cp);
  } catch (const Exception& e) {
    std::string text = "Ошибка запуска службы: «JsonGate»\r\n\r\n"_cp + e.Message();
    // The text holds line breaks for the message box; OneLine turns each into a space so the log
    // entry stays on one line.
    ServiceLog("TServiceConfigBaseForm: "_cp + OneLine(text));
    ShowBox(this, TBoxKind::Error, kConfigServiceName, text);
  }
  EnableServiceControls(true);
}

// Works as RunClick does from the point where the controls go off, without questions beforehand.
// The catch block handles a false result and an exception alike, so the controls come back on
// after either.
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
  // The wait cursor covers only the building of the dialog; it is restored before exec() so that
  // the user does not work under it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  TDependensesForm f(this);
  QApplication::restoreOverrideCursor();
  f.exec();
}

}  // namespace koru
