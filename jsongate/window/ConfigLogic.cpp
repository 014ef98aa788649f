// The decisions of the configuration windows (see ConfigLogic.h).
#include "jsongate/window/ConfigLogic.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "Library/ConfUtils.h"
#include "jsongate/Settings.h"
#include "jsongate/service/ServiceControl.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/InputFiles.h"
#include "platform/rtl/StrUtils.h"
#include "platform/win/RootPath.h"

namespace koru {

// Holds the decisions and file access behind the configuration windows, without any widget, so the
// windows only pass in values and show the results. Settings go one way through CheckSettingsFile
// and LoadConfigValues and the other way through SaveConfigValues, with list indexes translated to
// stored values at that border. Service state and start type are turned into flags for the
// controls, and the check functions return verdicts or message texts, where an empty text means no
// objection. TFieldsEditor wraps the profile model and adds the rules on names, profiles in use
// and default fields.
std::string ConfigServiceDisplayName() { return "ВЕЛК Служба JSON API"_cp; }
std::string ConfigServiceDescription() { return "ВЕЛК МОВРА: Служба получения данных в формате JSON"_cp; }

// Reads the names back from the "Wants=" lines of the unit file. For "Wants=a.service b.target"
// the result is "a" and "b.target". A unit file that cannot be opened gives an empty list, the
// same as a unit without dependencies.
std::vector<std::string> ServiceDependencies(const std::string& name) {
  std::vector<std::string> out;
  std::ifstream in(UnitFilePath(name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Wants=", 0) != 0) continue;
    std::string rest = line.substr(6), word;
    // Runs one step past the end so that the last word is flushed without a trailing blank;
    // repeated blanks give empty words, which are dropped.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
      if (i == rest.size() || rest[i] == ' ') {
        // The size test is strict, so a word that is just ".service" is kept instead of becoming
        // empty.
        if (word.size() > 8 && word.compare(word.size() - 8, 8, ".service") == 0) word.resize(word.size() - 8);
        if (!word.empty()) out.push_back(word);
        word.clear();
      } else {
        word += rest[i];
      }
    }
  }
  return out;
}

// Install, remove, run and stop are offered only in settled states, so during a pending or paused
// state all four are off. With enabled false every action is off, yet the status text and its
// colour are still filled in.
TServiceControlsState ServiceControlsFor(int state, bool enabled) {
  TServiceControlsState s;
  s.StatusRed = state == kServiceNotInstalled || state == kServiceError;
  GetServiceStatusText(state, s.StatusText);
  s.Install = enabled && state == kServiceNotInstalled;
  s.Uninstall = enabled && (state == kServiceStopped || state == kServiceRunning);
  s.Run = enabled && state == kServiceStopped;
  s.Stop = enabled && state == kServiceRunning;
  s.AutoRun = enabled && state != kServiceNotInstalled;
  return s;
}

TAutoRunState AutoRunFor(int startType) {
  TAutoRunState a;
  a.Enabled = startType != -1;
  a.HintShown = startType == -1 || startType == kStartDisabled;
  // 1 is automatic, 0 on demand, and 2 covers the rest. A disabled service (4) gives Check 2 with
  // the hint and a usable control; an unknown type (-1) gives the same, but with the control off.
  a.Check = startType == kStartAutomatic ? 1 : startType == kStartOnDemand ? 0 : 2;
  return a;
}

// Turns the stored mode into a position in the mode list; 5 becomes 2, for example. An unlisted
// value such as 3 falls to position 0, and the next save then writes 0.
int ModeIndexFromValue(int mode) {
  switch (mode) {
    case 1: return 1;
    case 5: return 2;
    case 6: return 3;
    default: return 0;
  }
}

int ModeValueFromIndex(int index) {
  static const int values[] = {0, 1, 5, 6};
  // The range test also covers -1, which a combo box reports when nothing is selected; that
  // becomes mode 0.
  return index >= 0 && index < 4 ? values[index] : 0;
}

namespace {

// Works on a copy because ExpandSetFileName changes its argument in place; the expanded name is
// then mapped to a native path.
std::string NativeSetFile(const std::string& setFile) {
  std::string name = setFile;
  ExpandSetFileName(name);
  return MapPath(name);
}

}  // namespace

// Refuses a damaged file before the window shows values from it, since a later save would write
// over the damage. The checks go from coarse to fine: readable, every line well formed, the user
// list valid JSON, and that JSON accepted by TUsers.
void CheckSettingsFile(const std::string& setFile) {
  std::string path = NativeSetFile(setFile);
  // Read only as a regular file of a settings file's size, opened without
  // waiting: a FIFO or a device there is refused by name instead of
  // holding the window for ever.
  std::string text;
  TInputFileError error;
  if (!ReadRegularFile(path, kSettingsFileMaxBytes, text, error)) {
    if (error.Errno == ENOENT) return;  // not there yet: defaults
    throw EConfigError(Format("Не удалось прочитать файл настроек: %s\r\n%s"_cp,
                              {Utf8ToCp1251(path), RefusalText(error)}));
  }
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so the number in the message matches
    // the line in a text editor.
    ++n;
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    // A line opening with "[" must close with "]", even if it holds "="; any other line needs an
    // "=". So "[Main" is refused and "Port=" passes.
    if (t[0] == '[' ? t.back() == ']' : t.find('=') != std::string::npos) continue;
    throw EConfigError(Format("Файл настроек поврежден: %s\r\nСтрока %d не является строкой настроек."_cp,
                              {Utf8ToCp1251(path), n}));
  }
  std::string users = ConfReadString(setFile, "APIUsers", "Users", "");
  // The parser expects UTF-8, while the setting is held in code page 1251, hence the conversion.
  // An empty list is allowed, as no user may have been created yet.
  if (!Trim(users).empty() && !nlohmann::json::accept(Cp1251ToUtf8(users))) {
    throw EConfigError(Format("Файл настроек поврежден: %s\r\nСписок пользователей [APIUsers] «Users» не является JSON."_cp,
                              {Utf8ToCp1251(path)}));
  }
  // Valid JSON can still have the wrong shape for a user list. Loading it into a throwaway object
  // finds that out without touching the window's own users.
  try {
    TUsers probe;
    probe.LoadFromJson(users);
  } catch (const Exception& e) {
    throw EConfigError(Format("Файл настроек поврежден: %s\r\n%s"_cp, {Utf8ToCp1251(path), e.Message()}));
  }
}

TConfigValues LoadConfigValues(const std::string& setFile) {
  TConfigValues v;
  v.Port = ConfReadInteger(setFile, "Server", "HTTPServerPort", 888);
  v.MaxRecords = ConfReadInteger(setFile, "Server", "MaxRecordsLimit", 50);
  v.SSL = ConfReadBool(setFile, "Server", "HTTPServerSSL", false);
  v.CertFile = ConfReadString(setFile, "Server", "CertFile", "");
  // The default is a Windows-style path; the window passes it through MapPath when it needs the
  // folder.
  v.CertSavePath = ConfReadString(setFile, "Main", "CertificatSavePath", "C:\\KORU\\SSLKeys\\");
  v.ModeIndex = ModeIndexFromValue(ConfReadInteger(setFile, "Main", "Mode", 0));
  v.DetailLog = ConfReadBool(setFile, "Main", "DetailedLog", kDetailedLogDefault);
  v.JsonEscape = ConfReadInteger(setFile, "Main", "JsonEscape", 0);
  // The spin boxes hold their values within their bounds.
  if (v.Port < 1 || v.Port > 65535) v.Port = v.Port < 1 ? 1 : 65535;
  // A number outside the bounds goes to the nearer one: 0 becomes 1 and 250 becomes 200.
  // JsonEscape below is a choice rather than an amount, so a bad value falls back to 0.
  if (v.MaxRecords < 1 || v.MaxRecords > 200) v.MaxRecords = v.MaxRecords < 1 ? 1 : 200;
  if (v.JsonEscape < 0 || v.JsonEscape > 1) v.JsonEscape = 0;
  return v;
}

// The text serves only for comparing two states and is not parsed. Port 888, limit 50, SSL off and
// detailed log on start it as "88850FalseTrue". CertSavePath is left out, so a new folder alone
// does not count as a change; a new setting must be added here to be noticed.
std::string ConfigSettingsText(const TConfigValues& v, const TUsers& users, const std::string& profilesText) {
  auto b = [](bool x) { return std::string(x ? "True" : "False"); };
  return std::to_string(v.Port) + std::to_string(v.MaxRecords) + b(v.SSL) + b(v.DetailLog) + users.SaveToJson() +
         profilesText + v.CertFile + std::to_string(v.JsonEscape) + std::to_string(v.ModeIndex);
}

void SaveConfigValues(const std::string& setFile, const TConfigValues& v, const std::string& profilesText,
                      const TUsers& users) {
  // Comes before the first write, so that the settings file is there for the calls below.
  EnsureSettingsFile(setFile);
  ConfWriteInteger(setFile, "Server", "HTTPServerPort", v.Port);
  ConfWriteBool(setFile, "Server", "HTTPServerSSL", v.SSL);
  ConfWriteInteger(setFile, "Server", "MaxRecordsLimit", v.MaxRecords);
  ConfWriteString(setFile, "Server", "CertFile", v.CertFile);
  ConfWriteString(setFile, "Main", "CertificatSavePath", v.CertSavePath);
  // Stores the mode value, not the list position: index 2 is written as 5, and LoadConfigValues
  // reverses this.
  ConfWriteInteger(setFile, "Main", "Mode", ModeValueFromIndex(v.ModeIndex));
  ConfWriteString(setFile, "Profiles", "GSMProfiles", profilesText);
  ConfWriteBool(setFile, "Main", "DetailedLog", v.DetailLog);
  ConfWriteInteger(setFile, "Main", "JsonEscape", v.JsonEscape);
  users.SaveToSettings(setFile);
}

// True means the start is refused, because the saved list has no enabled user. When the start is
// allowed, msg and isError are left as the caller set them.
bool ConfigStartServiceDenied(const std::string& setFile, std::string& msg, bool& isError) {
  TUsers saved;
  saved.LoadFromSettings(setFile);
  if (saved.AnyEnabled()) return false;
  isError = true;
  msg = "Нет ни одного разрешенного пользователя!\r\nНет смысла запускать службу! Создайте хотя бы одного "_cp
        "разрешенного пользователя и сохраните настройки для правильной работы службы."_cp;
  return true;
}

// The certificate comes first, and a missing one ends the check, so the port is not looked at.
// certExists must be callable whenever SSL is on, while portUsed may be empty, which skips the
// port check.
TOkCheck CheckConfigOk(const TConfigValues& v, int serviceState, const std::function<bool(const std::string&)>& certExists,
                       const TPortOwnerFn& portUsed) {
  TOkCheck c;
  if (v.SSL && !certExists(v.CertFile)) {
    c.Verdict = TOkVerdict::NeedCertificate;
    c.Message = "Для работы сервера в режиме SSL необходимо выбрать файл сертификата!"_cp;
    return c;
  }
  std::string owner;
  // A running service may itself hold the port, which would look like a conflict, so the port is
  // tested only in other states. The narrowing cast loses nothing for ports from 1 to 65535.
  if (serviceState != kServiceRunning && portUsed && portUsed(static_cast<std::uint16_t>(v.Port), owner)) {
    c.Verdict = TOkVerdict::AskPortBusy;
    c.Caption = "Проверка порта"_cp;
    c.Message = Format("Порт «%d» занят другим процессом:\r\n«%s»\r\nСлужба не сможет запустить сервер на этом "_cp
                       "порту!\r\nВы действительно хотите закрыть окно с данным параметром?"_cp,
                       {v.Port, owner});
  }
  return c;
}

std::string ConfigCloseQuestion() {
  return "Настройки были изменены! \r\nДля сохранения настроек нужно нажать кнопку «OK»\r\nВы действительно хотите "_cp
         "закрыть окно без сохранения настроек?"_cp;
}
std::string ConfigRestartQuestion() {
  return "В данный момент служба «JsonGate» запущена!\r\n\r\nПерезапустить службу для использования новых "_cp
         "параметров?"_cp;
}
std::string ConfigSaveBeforeStartQuestion() { return "Параметры изменены!\r\nСохранить параметры перед запуском службы?"_cp; }
std::string ConfigUninstallQuestion(bool serviceStopped) {
  std::string q = "Вы действительно хотите удалить службу: «JsonGate»?"_cp;
  if (!serviceStopped) q += "\r\n\r\nПеред удалением служба будет остановлена!"_cp;
  return q;
}
std::string FirewallPortNote(int port) {
  return Format("Для доступа к службе из сети откройте в брандмауэре входящий TCP-порт %d."_cp, {port});
}

// An empty result means the input is acceptable. focus may be null; otherwise it gets 0 when the
// login is at fault and 1 when the profile is missing. While editing, the user's own former login
// is not treated as a duplicate.
std::string CheckUserDialog(const TUsers& users, const std::string& login, bool isEdit, const std::string& oldLogin,
                            bool profileChosen, int* focus) {
  if (focus) *focus = 0;
  if (login.empty()) return "Введите логин пользователя"_cp;
  if (users.FindByLogin(login) && !(isEdit && login == oldLogin))
    return "Пользователь с таким логином уже существует. Введите другой логин."_cp;
  if (!profileChosen) {
    if (focus) *focus = 1;
    return "Выберите профиль настройки полей."_cp;
  }
  return {};
}

std::vector<std::string> ProfileNameList(const std::string& profilesText) {
  std::vector<std::string> out;
  std::string all = GetProfileNames(profilesText);
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t e = all.find("\r\n", pos);
    if (e == std::string::npos) e = all.size();
    out.push_back(all.substr(pos, e - pos));
    // Steps over the two-character line break. For "A\r\nB" the positions are 0, 3 and then 6,
    // beyond the end, which stops the loop; a closing line break therefore adds no empty name.
    pos = e + 2;
  }
  return out;
}

bool UsersChanged(const std::string& initialJson, const TUsers& users) {
  return !AnsiSameText(initialJson, users.SaveToJson());
}

void TFieldsEditor::Load(const std::string& structureText, const std::string& storedText,
                         const std::string& profilesInUse, const TProfileEditorModel::WarningFn& warn) {
  inUse_.clear();
  std::size_t pos = 0;
  while (pos < profilesInUse.size()) {
    std::size_t e = profilesInUse.find('\n', pos);
    if (e == std::string::npos) e = profilesInUse.size();
    std::string line = profilesInUse.substr(pos, e - pos);
    // Lines are cut at "\n", so the "\r" of a Windows line break has to go, or it would end up in
    // the value shown to the user.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t eq = line.find('=');
    // Splits at the first "=", so the value may contain more of them: "P1=a=b" gives "P1" and
    // "a=b". Lines without "=" are ignored.
    if (eq != std::string::npos) inUse_.emplace_back(line.substr(0, eq), line.substr(eq + 1));
    pos = e + 1;
  }
  model_.LoadProfiles(structureText, storedText, warn);
}

// Finds the lowest free number, filling gaps: with 1 and 3 taken it proposes 2. The loop ends
// because the list of names is finite.
std::string TFieldsEditor::ProposedName() const {
  const auto& names = model_.Names();
  for (int n = 1;; ++n) {
    std::string candidate = "Профиль "_cp + std::to_string(n);
    bool taken = false;
    for (const auto& x : names) taken |= x == candidate;
    if (!taken) return candidate;
  }
}

bool TFieldsEditor::CheckProfileName(const std::string& name, std::string& msg, const std::string& excluded) const {
  if (Trim(name).empty()) {
    msg = "Введите наименование"_cp;
    return false;
  }
  for (const auto& x : model_.Names()) {
    // excluded is the profile's present name during a rename, so keeping that name is not reported
    // as a duplicate. When it is empty, as for a new profile, every match counts.
    if (x == name && (excluded.empty() || x != excluded)) {
      msg = "Такое наименование уже используется\r\nВведите другое наименование"_cp;
      return false;
    }
  }
  return true;
}

// value may be null when only the answer matters, and it is not written when the profile is not in
// use.
bool TFieldsEditor::InUse(const std::string& name, std::string* value) const {
  for (const auto& [n, v] : inUse_) {
    if (AnsiSameText(n, name)) {
      if (value) *value = v;
      return true;
    }
  }
  return false;
}

// An empty text allows the rename; otherwise the message ends with the value recorded for the
// profile by Load. A bad index throws from at() instead of reading outside the list, as in the two
// functions below.
std::string TFieldsEditor::RenameRefusal(int index) const {
  std::string value;
  const std::string& name = model_.Names().at(index);
  if (!InUse(name, &value)) return {};
  return "Нельзя изменить наименование профиля: «"_cp + name + "»"_cp + "\r\n" + "Профиль используется. "_cp + "\r\n" +
         value;
}

std::string TFieldsEditor::DeleteRefusal(int index) const {
  std::string value;
  const std::string& name = model_.Names().at(index);
  if (!InUse(name, &value)) return {};
  return "Нельзя удалить профиль: "_cp + name + "\r\n" + "Профиль привязан и используется."_cp + "\r\n" + value;
}

std::string TFieldsEditor::DeleteQuestion(int index) const {
  return "Удалить профиль: "_cp + model_.Names().at(index) + "?";
}

// Returns a reference into the model, so the callers' changes to fields take effect at once and
// show up in Changed.
TFieldList& TFieldsEditor::Group(int profile, int group) { return model_.Profiles().at(profile).Groups.at(group); }

bool TFieldsEditor::Toggle(int profile, int group, int row) {
  TProfileField& f = Group(profile, group).Fields.at(row);
  // Default fields are locked: the row stays as it is, and false tells the caller that nothing
  // changed.
  if (f.Default) return false;
  f.Enabled = !f.Enabled;
  return true;
}

void TFieldsEditor::SelectAll(int profile, int group) {
  for (auto& f : Group(profile, group).Fields) f.Enabled = true;
}

void TFieldsEditor::ClearAll(int profile, int group) {
  // Default fields keep their state here, whereas SelectAll needs no such test because it only
  // switches fields on.
  for (auto& f : Group(profile, group).Fields)
    if (!f.Default) f.Enabled = false;
}

std::string TFieldsEditor::GroupPrefix(int profile, int group, int row) const {
  // The const_cast is needed because Profiles() cannot be called on a const model; the name is
  // only read.
  const std::string& name = const_cast<TProfileEditorModel&>(model_).Profiles().at(profile).Groups.at(group).Fields.at(row).Name;
  std::size_t p = name.find('.');
  // Keeps the dot: "a.b" gives "a.", so a field named "ab" does not match it. A name without a dot
  // has no group and gives an empty text.
  return p == std::string::npos ? std::string() : name.substr(0, p + 1);
}

void TFieldsEditor::SetGroup(int profile, int group, int row, bool enable) {
  TFieldList& g = Group(profile, group);
  std::string prefix = GroupPrefix(profile, group, row);
  auto apply = [&](TProfileField& f) {
    if (enable) f.Enabled = true;
    else if (!f.Default) f.Enabled = false;
  };
  // An empty prefix would be found in every name and change the whole list, so a field without a
  // group is handled alone.
  if (prefix.empty()) {
    apply(g.Fields.at(row));
    return;
  }
  for (auto& f : g.Fields)
    if (f.Name.find(prefix) != std::string::npos) apply(f);
}

// Compares the rebuilt profiles with the model's initial text instead of keeping a flag, so
// switching a field on and off again counts as no change.
bool TFieldsEditor::Changed() const { return !AnsiSameText(model_.BuildProfilesJson(), model_.InitialText()); }

}  // namespace koru
