// The JSON service's core: the settings and API users read once at start,
// and one request object per data request. The HTTP endpoint
// (TServerClass::GetJsonAPI) checks the login, reads the request type and
// the Debug flag and runs the request through it.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "jsongate/Api.h"
#include "jsongate/Settings.h"
#include "jsongate/SysInfo.h"
#include "jsongate/Users.h"

namespace koru {

class TJsonGateCore {
 public:
  // What the requests' context gets besides the settings: the walk's
  // database side (UseFirebirdWalk), or a test's own table and hooks.
  using TContextSetup = std::function<void(TRequestContext&)>;
  // Settings and users as read at start; SetFile is the settings file whose
  // [Profiles] is read anew for every request. The requests' context has the
  // service's request types and lookups (UseRequestReaders), then Setup's.
  TJsonGateCore(TJsonGateSettings settings, TUsers users, std::string setFile, TLogFn onLog,
                const TContextSetup& setup = {});
  // Reads the settings and the users of the settings file (raises
  // "Ошибка получения списка пользователей: %s" for a users list it cannot read).
  static std::unique_ptr<TJsonGateCore> Load(const std::string& setFile, TLogFn onLog,
                                             const TContextSetup& setup = {});

  const TJsonGateSettings& Settings() const { return settings_; }
  const TUsers& Users() const { return users_; }
  // The working mode requests run in (0 resolved as 5).
  int AppMode() const { return appMode_; }

  // The request object of an authenticated request:
  // returns the rows written; raises with the status of the failure (the
  // sink then holds a part of the answer, for the caller to discard).
  int RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                 std::string& answer) const;
  // The request-type table the requests are answered by.
  const std::vector<TRequestType>& Types() const { return ctx_.Types ? *ctx_.Types : RequestTypes(); }
  int RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                 TJsonSink& answer) const;

 private:
  TJsonGateSettings settings_;
  TUsers users_;
  std::string setFile_;
  TLogFn onLog_;
  int appMode_;
  TRequestContext ctx_;
};

}  // namespace koru
