// The JSON service's configuration window.
#include "jsongate/window/ConfigForm.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <filesystem>

#include "jsongate/Settings.h"
#include "jsongate/SysInfo.h"
#include "jsongate/service/ProgramLog.h"
#include "jsongate/service/ServiceControl.h"
#include "jsongate/window/UFieldsForm.h"
#include "jsongate/window/UsersForm.h"
#include "jsongate/window/WindowTools.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"

namespace koru {

// Builds and runs the settings dialog for the JSON service: the constructor checks the settings
// file, loads its values into widgets and takes a text snapshot of them, then connects the
// signals. Edits stay in the widgets, Users and ProfilesText until SaveSettings writes them
// through ConfigLogic and renews the snapshot. Values() is the one path from widgets back to plain
// data, used for the snapshot text, the OK checks and saving alike. OkClick checks, saves, offers
// a service restart and only then closes, while CancelClick leaves without writing.
TConfigForm::TConfigForm(const std::string& setFile, QWidget* parent) : TServiceConfigBaseForm(parent), SetFile(setFile) {
  PlacementKey = "VELK MOVRA/JsonGate";
  CheckSettingsFile(SetFile);
  TConfigValues v = LoadConfigValues(SetFile);

  // The cast is unchecked, so the layout of SettingsArea has to be a QVBoxLayout.
  auto* area = static_cast<QVBoxLayout*>(SettingsArea->layout());
  auto* server = new QGroupBox(Q("Параметры HTTP Сервера"_cp), SettingsArea);
  auto* sg = new QGridLayout(server);
  sg->addWidget(new QLabel(Q("Порт"_cp), server), 0, 0);
  ServerPortEdit = new QSpinBox(server);
  // LoadConfigValues clamps to these same bounds, so both places must change together.
  ServerPortEdit->setRange(1, 65535);
  sg->addWidget(ServerPortEdit, 0, 1);
  ServerSSLCheckBox = new QCheckBox(Q("SSL Cертификат"_cp), server);
  sg->addWidget(ServerSSLCheckBox, 1, 0);
  CertFileEdit = new QLineEdit(server);
  // Read-only stops typing but not setText, so the path changes only through CertFileClick.
  CertFileEdit->setReadOnly(true);
  CertFileButton = new QPushButton("...", server);
  CertFileButton->setFixedWidth(32);
  // Buttons in a QDialog are auto-default; without this, Enter could open the file chooser.
  CertFileButton->setAutoDefault(false);
  auto* certRow = new QHBoxLayout;
  certRow->addWidget(CertFileEdit, 1);
  certRow->addWidget(CertFileButton);
  sg->addLayout(certRow, 1, 1, 1, 3);
  sg->addWidget(new QLabel(Q("Ограничение на количество возвращаемых записей"_cp), server), 2, 0, 1, 2);
  MaxRecordsEdit = new QSpinBox(server);
  MaxRecordsEdit->setRange(1, 200);
  sg->addWidget(MaxRecordsEdit, 2, 2);
  sg->addWidget(new QLabel(Q("тысяч"_cp), server), 2, 3);
  sg->setColumnStretch(1, 1);
  area->addWidget(server);

  auto* options = new QGroupBox(SettingsArea);
  auto* og = new QGridLayout(options);
  ModeComboBox = new QComboBox(options);
  // The item order is the index that ModeIndexFromValue and ModeValueFromIndex translate: 0, 1, 2,
  // 3 stand for stored modes 0, 1, 5, 6. Reordering the items without those two functions would
  // save the wrong mode.
  ModeComboBox->addItems({Q("Режим по умолчанию (офис)"_cp), Q("Режим сервера"_cp), Q("Режим офиса"_cp),
                          Q("Режим магазина"_cp)});
  og->addWidget(ModeComboBox, 0, 0);
  DetailLogCheckBox = new QCheckBox(Q("Подробное логирование"_cp), options);
  og->addWidget(DetailLogCheckBox, 0, 1);
  og->addWidget(new QLabel("JSON", options), 1, 0, Qt::AlignRight);
  JsonEscapeComboBox = new QComboBox(options);
  // The index itself is stored as JsonEscape, so the order of these two items is part of the file
  // format.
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
  // The toggled signal is not connected yet, so the certificate controls get their first enabled
  // state by hand.
  CertFileEdit->setEnabled(v.SSL);
  CertFileButton->setEnabled(v.SSL);
  CertFileEdit->setText(Q(v.CertFile));
  // With the cursor at the end, a long path shows its file name rather than its first folders.
  CertFileEdit->setCursorPosition(CertFileEdit->text().size());
  CertificatSavePath = v.CertSavePath;
  ModeComboBox->setCurrentIndex(v.ModeIndex);
  DetailLogCheckBox->setChecked(v.DetailLog);
  JsonEscapeComboBox->setCurrentIndex(v.JsonEscape);
  // A failure while loading users is rethrown as EConfigError, so the caller meets the same type
  // that CheckSettingsFile raises.
  try {
    Users.LoadFromSettings(SetFile);
  } catch (const Exception& e) {
    throw EConfigError(e.Message());
  }
  ProfilesText = GetProfilesJson(SetFile, true);
  // Has to follow the filling of all widgets, Users and ProfilesText, because GetSettingsText
  // reads them; taken earlier, the baseline would differ from the loaded settings.
  SettingsSnapshot = GetSettingsText();
  FirewallLabel->setText(Q(FirewallPortNote(v.Port)));

  connect(ServerSSLCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    CertFileEdit->setEnabled(on);
    CertFileButton->setEnabled(on);
  });
  connect(CertFileButton, &QPushButton::clicked, this, [this] { CertFileClick(); });
  connect(UsersButton, &QPushButton::clicked, this, [this] { UsersClick(); });
  // Errors from the profile editor end here in a message box, so they do not leave the slot and
  // pass into Qt's event loop.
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
  // Runs after resize, so the default size cannot overwrite a restored placement; PlacementKey was
  // set at the top for the same reason of order.
  RestorePlacement();
}

TConfigForm::~TConfigForm() { ServiceLog("TConfigForm: FormDestroy"); }

// Gathers what the widgets show now, saved or not. The certificate folder has no widget and comes
// from CertificatSavePath; the mode is still a list index, turned into its stored value only in
// SaveConfigValues.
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

// Judges the users saved in the file, not the list in this window, since a user added here but not
// yet saved does not exist for the service.
bool TConfigForm::StartServiceDenied(std::string& msg, bool& isError) {
  return ConfigStartServiceDenied(SetFile, msg, isError);
}

void TConfigForm::SaveSettings() {
  SaveConfigValues(SetFile, Values(), ProfilesText, Users);
  ServiceLog("TConfigForm: Параметры успешно сохранены."_cp);
  // Renewed only after the write went through; if saving throws, the old snapshot stays and the
  // edits still differ from it.
  SettingsSnapshot = GetSettingsText();
}

// Works through a single flag: any step that sets stay keeps the window open, and the later steps
// are skipped. A missing certificate always blocks closing, while a busy port only asks, and the
// user may go on.
void TConfigForm::OkClick() {
  ServiceLog("TConfigForm.OkButtonClick: Закрытие формы с сохранением параметров."_cp);
  int state = GetServiceStatus(kConfigServiceName);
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
    stay = !ShowBox(this, TBoxKind::WarningYesNo, c.Caption, c.Message);
  }
  if (!stay && SettingsChanged()) {
    try {
      SaveSettings();
    } catch (const Exception& e) {
      ShowBox(this, TBoxKind::Error, "Ошибка"_cp, e.Message());
      stay = true;
    }
    // The state is asked again instead of reusing the earlier one, as the service may have changed
    // while a message box was open.
    if (!stay && GetServiceStatus(kConfigServiceName) == kServiceRunning &&
        ShowBox(this, TBoxKind::QuestionYesNo, "Подтверждение"_cp, ConfigRestartQuestion())) {
      ServiceLog("TConfigForm.OkButtonClick: Перезапускаем службу."_cp);
      StopClick();
      // Starts only from a confirmed stop. If the service is not running at the end, the window
      // stays open, but the settings already saved are kept.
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
  ClosingWithOk = true;
  if (CloseQuery()) {
    SavePlacement();
    accept();
  }
  // Also reached when CloseQuery refuses; left true, the flag would mark a later close by other
  // means as an OK.
  ClosingWithOk = false;
}

void TConfigForm::CancelClick() {
  ServiceLog("TServiceConfigBaseForm.CancelButtonClick: Закрытие формы без сохранения параметров."_cp);
  ServiceLog("TConfigForm.CancelButtonClick: Закрытие формы без сохранения параметров."_cp);
  reject();
}

// The users window works on a JSON copy, so cancelling it leaves Users untouched. On acceptance
// the list is emptied first, so that no removed user remains, and the result stays in memory until
// SaveSettings.
void TConfigForm::UsersClick() {
  TUsersForm f(this, ProfilesText, Users.SaveToJson());
  if (f.exec() == QDialog::Accepted) {
    Users.Items().clear();
    Users.LoadFromJson(f.GetUsersJson());
  }
}

void TConfigForm::ProfilesClick() {
  EditFieldProfiles(this, StructureText(), ProfilesText, ProfilesText, Users.UsedProfilesText());
}

void TConfigForm::CertFileClick() {
  std::string cur = S(CertFileEdit->text());
  QString dir;
  // The chooser opens beside the current certificate if that file exists, otherwise in the folder
  // remembered from the last choice.
  if (!cur.empty() && std::filesystem::is_regular_file(MapPath(cur)))
    dir = QFileInfo(QString::fromStdString(MapPath(cur))).absolutePath();
  else
    dir = QString::fromStdString(MapPath(CertificatSavePath));
  QString file = QFileDialog::getOpenFileName(this, QString(), dir, "Certificates files (*.p12 *.pfx);;All files (*)");
  if (file.isEmpty() || !QFileInfo(file).isFile()) return;
  // Remembers the folder with a closing slash: choosing /keys/a.p12 gives "/keys/". It reaches the
  // settings file only with the next save.
  CertificatSavePath = S(QFileInfo(file).absolutePath()) + "/";
  CertFileEdit->setText(file);
  CertFileEdit->selectAll();
  CertFileButton->setFocus();
}

}  // namespace koru
