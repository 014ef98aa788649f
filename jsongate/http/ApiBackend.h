// The endpoint's backend in the running service: the users list and the
// request object of the service core, read from the settings at start.
#pragma once

#include <memory>
#include <string>

#include "jsongate/JsonGateCore.h"
#include "jsongate/http/ServerClass.h"

namespace koru {

class TCoreApiBackend : public TJsonApiBackend {
 public:
  explicit TCoreApiBackend(std::shared_ptr<const TJsonGateCore> core) : core_(std::move(core)) {}

  bool Authenticate(const std::string& login, const std::string& password, std::string& profile) override;
  std::size_t Process(int jtype, const TParamList& params, int maxRecords, const TLogSink& log,
                      const std::string& profile, std::string& answer) override;
  std::vector<std::string> RequestParameters() const override;
  std::size_t ProcessInto(int jtype, const TParamList& params, int maxRecords, const TLogSink& log,
                          const std::string& profile, TJsonSink& answer) override;

 private:
  std::shared_ptr<const TJsonGateCore> core_;
};

// The server settings of the endpoint from the core's settings (the
// certificate path mapped under the install root).
TServerSettings ServerSettingsOf(const TJsonGateSettings& s);

// Reads the settings file (GetModuleSetFileName) and the users and builds the
// server object of the service; raises what the reading raises. The server
// listens on every interface unless $KORU_JSONGATE_BIND names an address.
// Sets the station connection pool from the settings (its bound for the
// worker count, with a log line for a value it cannot take, and its idle
// time-out). The service's server opens the station database ahead in
// server mode once it listens: a start that fails leaves no connection
// being opened while the program ends.
void ConfigureWalkPool(const TJsonGateSettings& s, const TLogSink& log);

std::unique_ptr<TServerClass> MakeServiceServer(const TLogSink& log);

}  // namespace koru
