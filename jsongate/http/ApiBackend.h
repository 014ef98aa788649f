// The endpoint's backend in the running service: API users from the users
// list and one request object per request.
#pragma once

#include <functional>
#include <string>

#include "jsongate/Api.h"
#include "jsongate/http/ServerClass.h"

namespace koru {

class TServiceApiBackend : public TJsonApiBackend {
 public:
  using TFindUser = std::function<bool(const std::string& login, TApiUserInfo& user)>;
  // Ctx: the settings every request needs (its AppMode is replaced by the
  // running server's mode); FindUser: the users list lookup.
  TServiceApiBackend(TRequestContext ctx, TFindUser findUser)
      : ctx_(std::move(ctx)), findUser_(std::move(findUser)) {}

  bool FindByLogin(const std::string& login, TApiUserInfo& user) override {
    return findUser_ && findUser_(login, user);
  }
  std::size_t Process(int jtype, const TParamList& params, int maxRecords, const TLogSink& log,
                      const std::string& profile, std::string& answer) override;

 private:
  TRequestContext ctx_;
  TFindUser findUser_;
};

}  // namespace koru
