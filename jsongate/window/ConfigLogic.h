// The decisions of the JSON service's configuration windows, kept apart from
// the widgets so that they can be checked without a screen: which service
// controls are enabled in which state, the window's settings with their
// defaults, what is saved, the checks run on OK and before a start, the
// checks of the users dialog and of the field-profile editor.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "jsongate/Profiles.h"
#include "jsongate/Settings.h"
#include "jsongate/Users.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EConfigError, Exception);

// The service key name, display name and description the windows show.
inline constexpr const char* kConfigServiceName = "JsonGate";
std::string ConfigServiceDisplayName();  // "ВЕЛК Служба JSON API"
std::string ConfigServiceDescription();  // "ВЕЛК МОВРА: Служба получения данных в формате JSON"
// The Firebird service the JSON service depends on (as the service face installs it).
inline constexpr const char* kConfigFirebirdService = "firebird3.0";
// The services a service's unit names in "Wants=" (without ".service").
std::vector<std::string> ServiceDependencies(const std::string& name);

// What the base window shows for a service state.
struct TServiceControlsState {
  bool Install = false, Uninstall = false, Run = false, Stop = false, AutoRun = false;
  std::string StatusText;  // Windows-1251
  bool StatusRed = false;  // not installed or error; blue otherwise
};
TServiceControlsState ServiceControlsFor(int state, bool controlsEnabled);

// The auto-start box for a start type: 1 checked, 0 unchecked, 2 greyed;
// Enabled false when the type cannot be read; HintShown for disabled/unknown.
struct TAutoRunState {
  int Check = 2;
  bool Enabled = true;
  bool HintShown = false;
};
TAutoRunState AutoRunFor(int startType);

// The values the configuration window edits.
struct TConfigValues {
  int Port = 888;         // [Server] "HTTPServerPort"
  int MaxRecords = 50;    // [Server] "MaxRecordsLimit", thousands, 1..200
  bool SSL = false;       // [Server] "HTTPServerSSL"
  std::string CertFile;   // [Server] "CertFile"
  std::string CertSavePath = "C:\\KORU\\SSLKeys\\";  // [Main] "CertificatSavePath"
  int ModeIndex = 0;      // [Main] "Mode": items for 0, 1, 5, 6
  bool DetailLog = kDetailedLogDefault;  // [Main] "DetailedLog"
  int JsonEscape = 0;     // [Main] "JsonEscape"
};

int ModeIndexFromValue(int mode);
int ModeValueFromIndex(int index);

// Refuses a settings file the window could not save back without losing
// something: one that exists but cannot be read, holds lines that are not
// ini lines, or whose users value is not JSON. Raises EConfigError with a
// message for the user; a missing file is fine (the defaults show).
void CheckSettingsFile(const std::string& setFile);
// Reads the window's values (after CheckSettingsFile).
TConfigValues LoadConfigValues(const std::string& setFile);
// The text that changes whenever a setting shown in the window changes.
std::string ConfigSettingsText(const TConfigValues& v, const TUsers& users, const std::string& profilesText);
// Writes the keys of the window and then the users.
void SaveConfigValues(const std::string& setFile, const TConfigValues& v, const std::string& profilesText,
                      const TUsers& users);

// The start is refused (true) when no user saved in the settings file is
// enabled; Msg is the text and IsError tells an error from a question.
bool ConfigStartServiceDenied(const std::string& setFile, std::string& msg, bool& isError);

// The checks of OK, in order.
enum class TOkVerdict { Proceed, NeedCertificate, AskPortBusy };
struct TOkCheck {
  TOkVerdict Verdict = TOkVerdict::Proceed;
  std::string Caption, Message;  // Windows-1251
};
using TPortOwnerFn = std::function<bool(std::uint16_t port, std::string& owner)>;
// CertExists tells whether the named certificate file is there.
TOkCheck CheckConfigOk(const TConfigValues& v, int serviceState, const std::function<bool(const std::string&)>& certExists,
                       const TPortOwnerFn& portUsed);

// Message texts of the windows (Windows-1251).
std::string ConfigCloseQuestion();           // unsaved settings on close
std::string ConfigRestartQuestion();         // running service after save
std::string ConfigSaveBeforeStartQuestion();
std::string ConfigUninstallQuestion(bool serviceStopped);
// What the window shows in place of a firewall rule: the port to open.
std::string FirewallPortNote(int port);

// The users dialog's checks on OK: empty when it may close, else the
// message; Focus is 0 login, 1 profile.
std::string CheckUserDialog(const TUsers& users, const std::string& login, bool isEdit, const std::string& oldLogin,
                            bool profileChosen, int* focus = nullptr);
// The profile names of a stored profile text, one per entry.
std::vector<std::string> ProfileNameList(const std::string& profilesText);
// Closing the users list without OK asks when the users changed (case ignored).
bool UsersChanged(const std::string& initialJson, const TUsers& users);

// The field-profile editor's model with its rules.
class TFieldsEditor {
 public:
  // ProfilesInUse: lines "profile=Пользователь: login".
  void Load(const std::string& structureText, const std::string& storedText, const std::string& profilesInUse,
            const TProfileEditorModel::WarningFn& warn = {});
  TProfileEditorModel& Model() { return model_; }
  const TProfileEditorModel& Model() const { return model_; }

  // "Профиль " + the smallest free number.
  std::string ProposedName() const;
  // The validator of the name dialog.
  bool CheckProfileName(const std::string& name, std::string& msg, const std::string& excludedName) const;
  // The value of the first in-use line naming the profile (case ignored);
  // false when it is not in use.
  bool InUse(const std::string& name, std::string* value) const;
  // Refusal texts; empty when allowed.
  std::string RenameRefusal(int index) const;
  std::string DeleteRefusal(int index) const;
  std::string DeleteQuestion(int index) const;

  // Toggles a field; false (nothing changes) for a mandatory one.
  bool Toggle(int profile, int group, int row);
  void SelectAll(int profile, int group);
  void ClearAll(int profile, int group);
  // The prefix up to and including the first point of the row's name; ''
  // when the name holds no point.
  std::string GroupPrefix(int profile, int group, int row) const;
  void SetGroup(int profile, int group, int row, bool enable);

  // The text kept since loading differs (case ignored) from the current one.
  bool Changed() const;
  std::string Result() const { return model_.BuildProfilesJson(); }

 private:
  TFieldList& Group(int profile, int group);
  TProfileEditorModel model_;
  std::vector<std::pair<std::string, std::string>> inUse_;
};

}  // namespace koru
