// Message boxes without a GUI: written to the report log with the safe answer,
// and the routing to an installed sink from any thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

TEST(MessageBoxes, HeadlessBoxIsLoggedAndAnswersTheSafeDefault) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "LogFiles");
  struct Case {
    std::int32_t buttons, expected;
  };
  // A set with a refusing button answers with that one, MB_OK has only OK to give, and the unknown
  // set 99 answers IDCANCEL.
  for (const Case c : {Case{MB_OK, IDOK}, Case{MB_OKCANCEL, IDCANCEL}, Case{MB_YESNO, IDNO},
                       Case{MB_RETRYCANCEL, IDCANCEL}, Case{99, IDCANCEL}}) {
    EXPECT_EQ(ShowMessageBox("Вопрос"_cp, "", MB_ICONQUESTION, c.buttons), c.expected) << "buttons " << c.buttons;
  }
  ShowErrorBox("Ошибка удаления"_cp);
  ShowWarningBox("Осторожно"_cp);
  // Nothing waits or flushes before this read, so the lines have to be in the file when the calls
  // return.
  const std::string log = test::ReadFile(root / "LogFiles/Reports.log");
  EXPECT_NE(log.find("Сообщение «ВНИМАНИЕ!»: Вопрос"_cp), std::string::npos) << "empty caption is replaced";
  EXPECT_NE(log.find("Сообщение «ОШИБКА!»: Ошибка удаления"_cp), std::string::npos);
  EXPECT_NE(log.find("Сообщение «ВНИМАНИЕ!»: Осторожно"_cp), std::string::npos);
}

TEST(MessageBoxes, InstalledSinkGetsTheBoxFromAnyThread) {
  struct Recorder : TMessageBoxSink {
    std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t icon,
                      std::int32_t buttons) override {
      last = caption + "|" + text + "|" + std::to_string(icon) + "|" + std::to_string(buttons);
      // Without a sink MB_YESNO answers IDNO, so IDYES can only have come from here.
      return IDYES;
    }
    std::string last;
  } rec;
  TMessageBoxSink* prev = SetMessageBoxSink(&rec);
  std::int32_t result = 0;
  // The join comes before result and rec.last are read, so neither needs a lock.
  std::thread([&] { result = ShowMessageBox("x", "", MB_ICONWARNING, MB_YESNO); }).join();
  EXPECT_EQ(result, IDYES);
  // The sink gets the caption already filled in; 48 is MB_ICONWARNING and 4 is MB_YESNO.
  EXPECT_EQ(rec.last, "ВНИМАНИЕ!|x|48|4"_cp);
  ShowErrorBox("e");
  EXPECT_EQ(rec.last, "ОШИБКА!|e|16|0"_cp);
  // rec is a local, so the earlier sink must be back before it goes out of scope.
  SetMessageBoxSink(prev);
}
