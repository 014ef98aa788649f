// Progress window texts and the information box.
#include "ReportsSRC/Reports/client/ProgressViewer.h"

#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {
// Builds a new set on each call, so the first use and a later reset start from the same values.
TProgressTexts InitialTexts() {
  TProgressTexts t;
  t.AppName = "Ваше приложение"_cp;
  t.CancelButton = "Отмена (Esc)"_cp;
  t.Cancelled = "Прервано пользователем!"_cp;
  t.WaitLine1 = "Выполняется длительная операция. Она может"_cp;
  t.WaitLine2 = "продлиться несколько минут. Пожалуйста, подождите!"_cp;
  t.TotalTime = "Общее время: %s"_cp;
  t.FontName = "MS Sans Serif";
  return t;
}
}  // namespace

TProgressTexts& ProgressTexts() {
  // Filled on the first call, so callers in other units' static initialisers also find it ready.
  static TProgressTexts texts = InitialTexts();
  return texts;
}

// Assigns into the existing object: references handed out earlier stay valid and see the reset
// texts, AppName included.
void ResetProgressTexts() { ProgressTexts() = InitialTexts(); }

void ShowInfoBox(const std::string& text) { ShowMessageBox(text, std::string(), MB_ICONINFORMATION, MB_OK); }

}  // namespace koru
