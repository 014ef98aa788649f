// The JSON service's request entry: the settings and API users read once at
// start, the check of a request's login, and one request object per data
// request. The HTTP endpoint hands it the decoded parameter lines and sends
// back the UTF-8 answer with the status it returns.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "jsongate/Api.h"
#include "jsongate/Settings.h"
#include "jsongate/SysInfo.h"
#include "jsongate/Users.h"

namespace koru {

class TJsonGateCore {
 public:
  // Settings and users as read at start; SetFile is the settings file whose
  // [Profiles] is read anew for every request.
  TJsonGateCore(TJsonGateSettings settings, TUsers users, std::string setFile, TLogFn onLog);
  // Reads the settings and the users of the settings file (raises
  // "Ошибка получения списка пользователей: %s" for a users list it cannot read).
  static std::unique_ptr<TJsonGateCore> Load(const std::string& setFile, TLogFn onLog);

  const TJsonGateSettings& Settings() const { return settings_; }
  const TUsers& Users() const { return users_; }
  // The working mode requests run in (0 resolved as 5).
  int AppMode() const { return appMode_; }

  // One data request: Params are the parameter lines (UTF-8) in the order
  // query string, Basic credentials, JSON body keys. Authenticates the login,
  // reads the request type and the Debug flag, runs the request object and
  // returns the HTTP status; Answer is the UTF-8 answer or the error object.
  // Never raises. DataCount, when given, receives the rows written.
  int GetJsonAPI(const TParamList& params, std::string& answer, int* dataCount = nullptr) const;
  // The same, the answer streamed into Answer as it is made; a failure
  // discards what was streamed and leaves the error object there.
  int GetJsonAPI(const TParamList& params, TJsonSink& answer, int* dataCount = nullptr) const;

  // The request object alone, for an endpoint that authenticates itself:
  // returns the rows written; raises with the status of the failure (the
  // sink then holds a part of the answer, for the caller to discard).
  int RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                 std::string& answer) const;
  int RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                 TJsonSink& answer) const;

  // The error object of a message in the configured escape mode (UTF-8).
  std::string ErrorJson(const std::string& message) const;
  // "••• " + the memory usage text, with "DetailedLog" on.
  void LogMemoryUsage() const;

 private:
  void Log(const std::string& text) const;

  TJsonGateSettings settings_;
  TUsers users_;
  std::string setFile_;
  TLogFn onLog_;
  int appMode_;
  TRequestContext ctx_;
};

}  // namespace koru
