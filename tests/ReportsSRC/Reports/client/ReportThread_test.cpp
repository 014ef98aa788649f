// The report thread without a window: the answer comes back whole, a failing
// worker becomes the error text, the worker runs on its own thread with the
// link initialised for it, the cancel flag starts False, and the elapsed
// time format wraps after an hour.
#include "ReportsSRC/Reports/client/ReportThread.h"

#include <gtest/gtest.h>

#include <thread>

#include "Library/DCOMUtils.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

TEST(ReportThread, AnswerOfAWorkerThatReturnsAtOnceIsIntact) {
  std::thread::id worker;
  bool initialised = false;
  std::string answer;
  RunReportInThread(
      7, VarArrayOf({Variant(1)}),
      [&](std::uint8_t funcNo, const Variant& request, std::string& out) {
        worker = std::this_thread::get_id();
        initialised = IsThreadCoInitialized(worker);
        out = std::to_string(funcNo) + ":" + std::to_string(request[0].AsInteger());
      },
      nullptr, answer);
  EXPECT_EQ(answer, "7:1");
  EXPECT_NE(worker, std::this_thread::get_id());
  EXPECT_TRUE(initialised);
  EXPECT_FALSE(IsThreadCoInitialized(worker));
}

TEST(ReportThread, FailureBecomesTheAnswerText) {
  std::string answer = "old";
  RunReportInThread(
      1, Variant(), [](std::uint8_t, const Variant&, std::string& out) {
        out = "partial";
        throw Exception("нет связи"_cp);
      },
      nullptr, answer);
  EXPECT_EQ(answer, "Ошибка в потоке подготовки отчета: нет связи"_cp);
  RunReportInThread(
      1, Variant(), [](std::uint8_t, const Variant&, std::string&) { throw 42; }, nullptr, answer);
  EXPECT_EQ(answer, "Ошибка в потоке подготовки отчета: Unknown exception"_cp);
}

TEST(ReportThread, CancelFlagStartsFalseAndTheWorkerMaySeeIt) {
  std::atomic<bool> cancel{true};
  std::string answer;
  RunReportInThread(
      1, Variant(), [&](std::uint8_t, const Variant&, std::string& out) { out = cancel.load() ? "set" : "clear"; },
      &cancel, answer);
  EXPECT_EQ(answer, "clear");
}

TEST(ReportThread, ElapsedTimeIsMinutesAndSeconds) {
  struct Case {
    long long ms;
    const char* text;
  } cases[] = {{0, "00:00"}, {999, "00:00"}, {61000, "01:01"}, {3599999, "59:59"}, {3600000, "00:00"},
               {3725000, "02:05"}, {-5, "00:00"}};
  for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.ms), c.text) << c.ms;
}
