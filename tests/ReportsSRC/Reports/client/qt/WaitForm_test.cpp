// The wait window offscreen: it stays open while the worker runs (close and
// Escape refused), shows the elapsed time, closes by itself once the worker
// ends (also a worker that returns at once), and its stop button exists only
// with a cancel flag, setting it only when the question is answered OK.
#include "ReportsSRC/Reports/client/qt/WaitForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <thread>

#include "QtTestApp.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

TWaitForm* OpenForm() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* f = dynamic_cast<TWaitForm*>(w); f && f->isVisible()) return f;
  return nullptr;
}

// Answers every message box with a fixed result and counts them.
class TAnswerSink : public TMessageBoxSink {
 public:
  explicit TAnswerSink(std::int32_t answer) : answer_(answer) {}
  std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t icon, std::int32_t) override {
    lastText = text;
    lastCaption = caption;
    lastIcon = icon;
    ++count;
    return answer_;
  }
  std::string lastText, lastCaption;
  int lastIcon = 0, count = 0;

 private:
  std::int32_t answer_;
};

class WaitFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    previous = SetWaitPresenter(&presenter);
  }
  void TearDown() override { SetWaitPresenter(previous); }
  TQtWaitPresenter presenter;
  TWaitPresenter* previous = nullptr;
};

}  // namespace

TEST_F(WaitFormTest, CannotBeClosedBeforeTheWorkerEndsAndShowsTheTime) {
  bool refusedWhileRunning = false, stopHidden = false;
  QString time;
  QString title;
  QTimer::singleShot(100, [&] {
    TWaitForm* f = OpenForm();
    ASSERT_NE(f, nullptr);
    title = f->windowTitle();
    stopHidden = !f->StopButton()->isVisible();
    f->close();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(f, &esc);
    refusedWhileRunning = f->isVisible();
  });
  QTimer watch;  // the last elapsed time seen while the window is open
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (TWaitForm* f = OpenForm()) time = f->TimeLabel()->text();
  });
  watch.start(50);
  std::string answer;
  const auto t0 = std::chrono::steady_clock::now();
  RunReportInThread(
      1, Variant(),
      [](std::uint8_t, const Variant&, std::string& out) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2200));
        out = "готово"_cp;
      },
      nullptr, answer);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(2200));
  EXPECT_EQ(answer, "готово"_cp);
  EXPECT_TRUE(refusedWhileRunning);
  EXPECT_TRUE(stopHidden);
  EXPECT_EQ(title.toStdString(), "Выполняется длительная операция"_utf8);
  EXPECT_TRUE(time == "00:01" || time == "00:02") << time.toStdString();
  EXPECT_EQ(OpenForm(), nullptr);
}

TEST_F(WaitFormTest, WorkerThatReturnsAtOnceStillShowsAndClosesTheWindow) {
  for (int i = 0; i < 20; ++i) {
    std::string answer;
    RunReportInThread(
        static_cast<std::uint8_t>(i), Variant(), [](std::uint8_t n, const Variant&, std::string& out) {
          out = std::to_string(n);
        },
        nullptr, answer);
    EXPECT_EQ(answer, std::to_string(i));
  }
  EXPECT_EQ(OpenForm(), nullptr);
  // a failing worker: the text, and the window is gone
  std::string answer;
  RunReportInThread(1, Variant(), [](std::uint8_t, const Variant&, std::string&) { throw Exception("сбой"_cp); },
                    nullptr, answer);
  EXPECT_EQ(answer, "Ошибка в потоке подготовки отчета: сбой"_cp);
}

TEST_F(WaitFormTest, StopButtonSetsTheFlagOnlyWhenConfirmed) {
  for (std::int32_t reply : {IDCANCEL, IDOK}) {
    TAnswerSink sink(reply);
    TMessageBoxSink* prev = SetMessageBoxSink(&sink);
    std::atomic<bool> cancel{true};
    std::atomic<bool> sawFlag{false};
    bool visible = false;
    QTimer::singleShot(100, [&] {
      TWaitForm* f = OpenForm();
      ASSERT_NE(f, nullptr);
      visible = f->StopButton()->isVisible();
      f->StopButton()->click();
      EXPECT_TRUE(f->isVisible());  // the window waits for the worker all the same
    });
    std::string answer;
    RunReportInThread(
        1, Variant(),
        [&](std::uint8_t, const Variant&, std::string& out) {
          for (int i = 0; i < 100 && !cancel.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          sawFlag = cancel.load();
          out = sawFlag ? "прервано"_cp : "до конца"_cp;
        },
        &cancel, answer);
    SetMessageBoxSink(prev);
    EXPECT_TRUE(visible);
    EXPECT_EQ(sink.count, 1);
    EXPECT_EQ(sink.lastCaption, "ВЫПОЛНЯЕТСЯ ДЛИТЕЛЬНАЯ ОПЕРАЦИЯ"_cp);
    EXPECT_EQ(sink.lastText, "Вы действительно хотите отменить выполняемую операцию?"_cp);
    EXPECT_EQ(sink.lastIcon, MB_ICONQUESTION);
    EXPECT_EQ(cancel.load(), reply == IDOK);
    EXPECT_EQ(answer, reply == IDOK ? "прервано"_cp : "до конца"_cp);
  }
}
