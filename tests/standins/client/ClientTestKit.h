// Shared set-up of the report client's tests: a private install root with
// its settings folder, a host stand-in answering the given host values, and
// a clean client state before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Library/AbstractPayment.h"
#include "Library/DCOMUtils.h"
#include "ReportsSRC/Reports/client/ClientDataModule.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "ReportsSRC/Reports/client/ReportMenu.h"
#include "standins/host/HostStandIn.h"
#include "support/TestEnv.h"

namespace koru::test {

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirs(root / "INI");
    MakeDirs(root / "LogFiles");
    ResetPaymentUnit();
    InitServerConnectionUnit();
    ReadOfficeObjectFlag();
  }
  void TearDown() override {
    FreeClientDataModule();
    ResetReportBridge();
    ResetReportMenu();
    SetMovraConfigSource(nullptr);
    SetReportCallback(nullptr);
    HostGetValue = nullptr;
    WorkMode = 0;
    RepPropsFromServer = false;
    ResetPaymentUnit();
    InitServerConnectionUnit();
  }
  // Installs a host answering the given [Values] lines.
  void Host(const std::string& values) {
    host = std::make_unique<THostStandIn>(THostValues::FromText("[Values]\n" + values));
    host->Install();
    SetGetValue(THostStandIn::GetValueProc());
  }
  std::string Log() const { return ReadFile(root / "LogFiles/Reports.log"); }

  ScopedKoruRoot root;
  std::unique_ptr<THostStandIn> host;
};

}  // namespace koru::test
