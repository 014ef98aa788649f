// The progress window texts a fresh load starts with, the information box
// (default caption, information icon, OK only) and the box a click of a
// handler not joined yet shows.
#include "ReportsSRC/Reports/client/ProgressViewer.h"

#include "ClientTestKit.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;

namespace {

// Catches message boxes in memory, so the texts and flags a box was given can be checked without a
// window or a user. The fixture puts its sink in place after the common set-up, and a test then
// triggers a box through ShowInfoBox or a report click and reads the stored fields. A new box
// overwrites the last one, so checks must follow straight after the call that shows it. The sink
// and the progress texts are shared state, which is why the tear-down restores both.
class TRecordingSink : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t icon,
                    std::int32_t buttons) override {
    Text = text;
    Caption = caption;
    Icon = icon;
    Buttons = buttons;
    return IDOK;
  }
  std::string Text, Caption;
  // Start at -1 because MB_OK is 0: with a zero start, the button check would pass even if no box
  // had been shown.
  std::int32_t Icon = -1, Buttons = -1;
};

class ProgressTest : public test::ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    previous = SetMessageBoxSink(&sink);
  }
  void TearDown() override {
    // The sink is a member of this fixture and dies with it, so the former one goes back before
    // that.
    SetMessageBoxSink(previous);
    ResetProgressTexts();
    ClientTest::TearDown();
  }
  TRecordingSink sink;
  TMessageBoxSink* previous = nullptr;
};

}  // namespace

TEST_F(ProgressTest, TextsStartAsGivenAndCanBeChanged) {
  // Changes one text first, so that the reset has something to undo.
  ProgressTexts().AppName = "ВЕЛК МОВРА"_cp;
  ResetProgressTexts();
  const TProgressTexts& t = ProgressTexts();
  EXPECT_EQ(t.AppName, "Ваше приложение"_cp);
  EXPECT_EQ(t.CancelButton, "Отмена (Esc)"_cp);
  EXPECT_EQ(t.Cancelled, "Прервано пользователем!"_cp);
  EXPECT_EQ(t.WaitLine1, "Выполняется длительная операция. Она может"_cp);
  EXPECT_EQ(t.WaitLine2, "продлиться несколько минут. Пожалуйста, подождите!"_cp);
  EXPECT_EQ(t.TotalTime, "Общее время: %s"_cp);
  EXPECT_EQ(t.FontName, "MS Sans Serif");
}

TEST_F(ProgressTest, InformationBoxHasTheDefaultCaptionAndIcon) {
  ShowInfoBox("Список пуст"_cp);
  EXPECT_EQ(sink.Text, "Список пуст"_cp);
  EXPECT_EQ(sink.Caption, "ВНИМАНИЕ!"_cp);
  EXPECT_EQ(sink.Icon, MB_ICONINFORMATION);
  EXPECT_EQ(sink.Buttons, MB_OK);
}

TEST_F(ProgressTest, HandlerNotJoinedYetSaysSoAndAFailingOneShowsItsError) {
  // The caption is quoted once: a caption with quotes of its own goes into
  // guillemets, not into a second pair of the same quotes.
  const struct {
    std::string Caption, Text;
  } cases[] = {
      {"Отчет по мернику"_cp, "Отчет \"Отчет по мернику\" в этой версии программы еще не подключен"_cp},
      {"Отчет по картам \"Дальнобойщик\""_cp,
       "Отчет «Отчет по картам \"Дальнобойщик\"» в этой версии программы еще не подключен"_cp},
      {"\"А\""_cp, "Отчет «\"А\"» в этой версии программы еще не подключен"_cp},
  };
  for (const auto& c : cases) {
    Report().Click(TReportClick{TReportHandler::MeterReport, c.Caption});
    EXPECT_EQ(sink.Text, c.Text) << Cp1251ToUtf8(c.Caption);
  }
  // The exception does not leave Click: its message becomes the box text under the error caption,
  // and the log gets it with the handler's name in front.
  Report().SetHandler(TReportHandler::MeterReport, [](const TReportClick&) { throw Exception("нет связи"_cp); });
  Report().Click(TReportClick{TReportHandler::MeterReport, "Отчет по мернику"_cp});
  EXPECT_EQ(sink.Text, "нет связи"_cp);
  EXPECT_EQ(sink.Caption, "ОШИБКА!"_cp);
  EXPECT_NE(Log().find("MeterReportClick: нет связи"_cp), std::string::npos);
  // An empty handler brings back the "not joined yet" state for whoever uses Report() next.
  Report().SetHandler(TReportHandler::MeterReport, nullptr);
}
