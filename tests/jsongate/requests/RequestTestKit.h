// Test helpers of the request readers: one request run over the databases of
// the current install root, and a suite fixture that owns a private install
// root with its fixture databases for the whole suite.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "jsongate/Api.h"
#include "jsongate/ApiFirebird.h"
#include "jsongate/ApiRequests.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

namespace koru::test {

// What one request left besides its answer.
struct TRequestRun {
  int count = -1;   // rows written (only when the request succeeded)
  std::string sql;  // the request's last SQL text, also when it failed
};

// Runs one request; text gets the answer, or on failure the error message in
// UTF-8. Returns the HTTP status of the outcome.
inline int RunRequest(const TRequestContext& ctx, int jtype, const TParamList& params, std::string& text,
                      int limit = 200000, const std::string& profile = "", bool debug = false,
                      TRequestRun* run = nullptr) {
  try {
    TAPI api(ctx, jtype, params, limit, profile, debug);
    try {
      api.Process(text);
    } catch (...) {
      if (run) run->sql = api.FSQL;
      throw;
    }
    if (run) {
      run->sql = api.FSQL;
      run->count = api.DataCount();
    }
    return 200;
  } catch (const std::exception& e) {
    text = Cp1251ToUtf8(ExceptionMessage(e));
    return StatusOf(e);
  }
}

// The parameters with "JType" first.
inline TParamList WithJType(int jtype, TParamList params) {
  params.insert(params.begin(), {"JType", std::to_string(jtype)});
  return params;
}

// The "JType" the parameters name (0 when none).
inline int JTypeOf(const TParamList& params) { return std::stoi(GetListValue(&params, "JType", "0")); }

// Gives a request context the service's request readers over the Firebird walk.
inline void InstallRequestReaders(TRequestContext& ctx) {
  UseRequestReaders(ctx);
  UseFirebirdWalk(ctx);
}

// A suite over one private install root: a derived suite's SetUpTestSuite
// calls OpenSuiteRoot() and builds its databases and files under Root().
// Each test starts with the root in force and a context with the service's
// readers over the Firebird walk that logs into log_ and reads its profiles
// from profiles_.
class RequestSuite : public ::testing::Test {
 protected:
  static void OpenSuiteRoot() {
    root_ = new TempDir();
    SetKoruRoot(root_->path());
  }
  static void TearDownTestSuite() {
    SetKoruRoot("");
    delete root_;
    root_ = nullptr;
  }
  static const TempDir& Root() { return *root_; }

  void SetUp() override {
    SetKoruRoot(root_->path());
    InstallRequestReaders(ctx_);
    ctx_.OnLog = [this](const std::string& l) { log_ += l + "\n"; };
    ctx_.ReadProfiles = [this] { return profiles_; };
  }

  // A request in the test's context; count_ and sql_ keep what it left.
  int Run(int jtype, const TParamList& params, std::string& text, int limit = 200000,
          const std::string& profile = "", bool debug = false) {
    TRequestRun run;
    const int status = RunRequest(ctx_, jtype, params, text, limit, profile, debug, &run);
    sql_ = run.sql;
    if (status == 200) count_ = run.count;
    return status;
  }

  inline static TempDir* root_ = nullptr;
  TRequestContext ctx_;
  std::string log_, profiles_, sql_;
  int count_ = -1;
};

// The rows of the first station or department of an answer.
inline nlohmann::ordered_json FirstRows(const std::string& answer) {
  return nlohmann::ordered_json::parse(answer)["Data"][0]["Data"];
}

// The integer values of one key in rows.
inline std::vector<int> IntsOf(const nlohmann::ordered_json& rows, const char* key) {
  std::vector<int> out;
  for (const auto& r : rows) out.push_back(r[key].get<int>());
  return out;
}

}  // namespace koru::test
