// The stopwatch's ticks, seconds and texts, read from a test counter.
#include "Library/HiResTimer.h"

#include <gtest/gtest.h>

using namespace koru;

namespace {

std::int64_t gTicks = 0;
std::int64_t FakeCounter() { return gTicks; }
constexpr std::int64_t kFrequency = 10000000;  // 10 MHz

class HiResTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    gTicks = 1000;
    SetHiResCounter(&FakeCounter, kFrequency);
  }
  void TearDown() override { SetHiResCounter(nullptr, 0); }
};

}  // namespace

TEST_F(HiResTimerTest, TextsOfElapsedTimes) {
  struct Case { std::int64_t ticks; std::string text; } cases[] = {
      {123456000, "12 s 346 ms"},
      {2500000, "250 ms"},
      {123, "12 \xB5s"},                       // 12.3 microseconds
      {90000000, "9\xA0" "000 ms"},           // 9 s exactly is still milliseconds
      {90001000, "9 s 000 ms"},
      {5000, "500 \xB5s"},
      {9999, "1\xA0" "000 \xB5s"},              // 999.9 microseconds round up
      {10000, "1 ms"},
      {37255000000, "3\xA0" "725 s 500 ms"},
      {0, "0 \xB5s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ticks);
    THiResTimer t;
    HiResTimerStart(t);
    gTicks += c.ticks;
    EXPECT_EQ(HiResTimerElapsedText(t, false), c.text);
    EXPECT_EQ(HiResTimerElapsedTicks(t, false), c.ticks);  // the reading did not restart it
  }
}

TEST_F(HiResTimerTest, RestartGivesIndependentIntervals) {
  THiResTimer t;
  HiResTimerStart(t);
  gTicks += 100;
  EXPECT_EQ(HiResTimerElapsedTicks(t, true), 100);
  gTicks += 150;
  EXPECT_EQ(HiResTimerElapsedTicks(t, true), 150);
  gTicks += 2500000;
  EXPECT_EQ(HiResTimerElapsedText(t, true), "250 ms");
  gTicks += 10000;
  EXPECT_DOUBLE_EQ(HiResTimerElapsedSeconds(t, false), 0.001);
}

TEST_F(HiResTimerTest, StoppedAndBackwardCounters) {
  THiResTimer never;  // not started: the stored count, 0
  EXPECT_EQ(HiResTimerElapsedTicks(never, false), 0);
  EXPECT_EQ(HiResTimerElapsedText(never, false), "0 \xB5s");
  THiResTimer t;
  HiResTimerStart(t);
  gTicks -= 500;  // a counter that went back gives 0, not a negative time
  EXPECT_EQ(HiResTimerElapsedTicks(t, false), 0);
  SetHiResCounter(&FakeCounter, 0);  // a frequency of 0 would divide by zero
  EXPECT_EQ(CounterFrequency(), 1);
}

TEST(HiResTimer, SystemCounter) {
  EXPECT_EQ(CounterFrequency(), 1000000000);
  EXPECT_GE(CounterOverhead(), 0);
  THiResTimer t;
  HiResTimerStart(t);
  EXPECT_GE(HiResTimerElapsedTicks(t, false), 0);
  EXPECT_FALSE(HiResTimerElapsedText(t, false).empty());
}
