// The JSON service's core: settings, users and the request object of a
// data request.
#include "jsongate/JsonGateCore.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "jsongate/ApiRequests.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {

// Builds the request context once; each RunRequest then gives it to a TAPI object of its own, so
// what one request gathers in that object does not reach the next. The mode is taken from
// settings_, not from the parameter, which has been moved from by then; settings_ must therefore
// stay declared before appMode_.
TJsonGateCore::TJsonGateCore(TJsonGateSettings settings, TUsers users, std::string setFile, TLogFn onLog,
                             const TContextSetup& setup)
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
  // The callback captures a copy of the name and not this object. With no settings file it answers
  // with an empty text.
  const std::string file = setFile_;
  ctx_.ReadProfiles = [file] { return file.empty() ? std::string() : GetProfilesJson(file, false); };
  ctx_.ReadStationName = [] { return ReadServerStationName(); };
  UseRequestReaders(ctx_);
  // Runs last, so that it can replace any hook or table set above.
  if (setup) setup(ctx_);
}

std::unique_ptr<TJsonGateCore> TJsonGateCore::Load(const std::string& setFile, TLogFn onLog,
                                                   const TContextSetup& setup) {
  TJsonGateSettings settings = ReadJsonGateSettings(setFile);
  if (onLog)
    onLog(Format("|%.6d| HTTPServer: %s", {static_cast<long>(::syscall(SYS_gettid)), "IniMode: " + std::to_string(settings.Mode)}));
  TUsers users;
  users.LoadFromSettings(setFile);
  // The log function is moved away here, so the mode has to be logged before this line.
  return std::make_unique<TJsonGateCore>(std::move(settings), std::move(users), setFile, std::move(onLog), setup);
}

int TJsonGateCore::RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                              std::string& answer) const {
  // Text left from an earlier call would otherwise stand before the new answer.
  answer.clear();
  TJsonStringSink sink(answer);
  return RunRequest(jtype, params, profile, debug, sink);
}

int TJsonGateCore::RunRequest(int jtype, const TParamList& params, const std::string& profile, bool debug,
                              TJsonSink& answer) const {
  TAPI api(ctx_, jtype, params, settings_.MaxRecords, profile, debug);
  api.Process(answer);
  // The count is read after Process, which does the writing.
  return api.DataCount();
}

}  // namespace koru
