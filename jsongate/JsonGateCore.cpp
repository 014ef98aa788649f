// The JSON service's request entry: login check, request type, Debug flag
// and the request object, every failure turned into a status and the error
// object.
#include "jsongate/JsonGateCore.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <new>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

TJsonGateCore::TJsonGateCore(TJsonGateSettings settings, TUsers users, std::string setFile, TLogFn onLog)
    : settings_(std::move(settings)),
      users_(std::move(users)),
      setFile_(std::move(setFile)),
      onLog_(std::move(onLog)),
      appMode_(settings_.Mode == 0 ? kModeOffice : settings_.Mode) {
  ctx_.AppMode = appMode_;
  ctx_.DetailedLog = settings_.DetailedLog;
  ctx_.UserWithCompName = settings_.UserWithCompName;
  ctx_.DebugLocalDate = settings_.DebugLocalDate;
  ctx_.JsonEscape = settings_.JsonEscape;
  ctx_.SalesSlices = settings_.SalesSlices;
  ctx_.SalesSliceMinRows = settings_.SalesSliceMinRows;
  ctx_.OnLog = onLog_;
  const std::string file = setFile_;
  ctx_.ReadProfiles = [file] { return file.empty() ? std::string() : GetProfilesJson(file, false); };
  ctx_.ReadStationName = [] { return ReadServerStationName(); };
}

std::unique_ptr<TJsonGateCore> TJsonGateCore::Load(const std::string& setFile, TLogFn onLog) {
  TJsonGateSettings settings = ReadJsonGateSettings(setFile);
  if (onLog)
    onLog(Format("|%.6d| HTTPServer: %s", {static_cast<long>(::syscall(SYS_gettid)), "IniMode: " + std::to_string(settings.Mode)}));
  TUsers users;
  users.LoadFromSettings(setFile);
  return std::make_unique<TJsonGateCore>(std::move(settings), std::move(users), setFile, std::move(onLog));
}

void TJsonGateCore::Log(const std::string& text) const {
  if (onLog_) onLog_(Format("|%.6d| HTTPServer: %s", {static_cast<long>(::syscall(SYS_gettid)), text}));
}

std::string TJsonGateCore::ErrorJson(const std::string& message) const {
  return MakeErrorJson(message, JsonEscapeFromSetting(settings_.JsonEscape));
}

void TJsonGateCore::LogMemoryUsage() const {
  if (settings_.DetailedLog) Log("••• "_cp + GetMemoryUsageText(2 | 64 | 128));
}

int TJsonGateCore::RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                              std::string& answer) const {
  answer.clear();
  TJsonStringSink sink(answer);
  return RunRequest(jtype, params, profile, debug, sink);
}

int TJsonGateCore::RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                              TJsonSink& answer) const {
  TAPI api(ctx_, jtype, params, settings_.MaxRecords, profile, debug);
  api.Process(answer);
  return api.DataCount();
}

int TJsonGateCore::GetJsonAPI(const TParamList& params, std::string& answer, int* dataCount) const {
  answer.clear();
  TJsonStringSink sink(answer);
  return GetJsonAPI(params, sink, dataCount);
}

int TJsonGateCore::GetJsonAPI(const TParamList& params, TJsonSink& answer, int* dataCount) const {
  if (dataCount) *dataCount = 0;
  try {
    std::string login = GetListValue(&params, "Login", "");
    if (login.empty()) throw EJsonAPIError("Ошибка авторизации. Проблема с Login"_cp, 401);
    std::string password = GetListValue(&params, "Password", "");
    const TUser* user = users_.Authenticate(Utf8ToCp1251(login), password);
    if (!user) throw EJsonAPIError("Ошибка авторизации"_cp, 401);
    std::string jtypeText = GetListValue(&params, "JType", "");
    if (jtypeText.empty()) throw EJsonAPIError("Отсутствует тип запроса"_cp, 400);
    int jtype = 0;
    if (!TryParseInt32(jtypeText, jtype)) throw EJsonAPIError("Ошибка в параметре типа запроса"_cp, 400);
    bool debug = ListHasName(params, "Debug");
    if (debug) Log("Найден параметр DEBUG!"_cp);
    int rows = 0;
    try {
      rows = RunRequest(jtype, params, user->Profile, debug, answer);
    } catch (const std::bad_alloc& e) {
      Log("TServerClass.GetJsonAPI: OutOfMemory! ••• "_cp + GetMemoryUsageText(2 | 64 | 128));
      throw EJsonAPIError("Недостаточно памяти для выполнения запроса: "_cp + e.what(), 500);
    } catch (const std::exception& e) {
      throw EJsonAPIError("Ошибка при формировании JSON: "_cp + ExceptionMessage(e), StatusOf(e));
    }
    if (dataCount) *dataCount = rows;
    Log(Format("TServerClass.GetJsonAPI: DataCount: %s", {FormatThousands(rows)}));
    return 200;
  } catch (const std::exception& e) {
    Log(ExceptionMessage(e));
    answer.Discard();
    answer.Write(ErrorJson(ExceptionMessage(e)));
    return StatusOf(e);
  }
}

}  // namespace koru
