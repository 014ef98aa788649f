// Message box routing and the headless sink.
#include "ReportsSRC/Common/MessageBoxes.h"

#include <atomic>

#include "Library/AbstractPayment.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {

// Writes the box to the report log; errors at level 2, warnings at 4.
class THeadlessSink final : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                    std::int32_t buttons) override {
    int level = iconFlags == MB_ICONERROR ? 2 : iconFlags == MB_ICONWARNING ? 4 : 3;
    try {
      ReportsLogger().Write("Сообщение «"_cp + caption + "»: "_cp + text, level);
    } catch (...) {
      // a box that cannot be logged is dropped: its answer is still given
    }
    return SafeDefaultResult(buttons);
  }
};

THeadlessSink headless;
std::atomic<TMessageBoxSink*> current{nullptr};

}  // namespace

TMessageBoxSink* SetMessageBoxSink(TMessageBoxSink* sink) { return current.exchange(sink); }

std::int32_t SafeDefaultResult(std::int32_t buttons) {
  switch (buttons) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    default: return IDCANCEL;
  }
}

std::int32_t ShowMessageBox(const std::string& text, const std::string& caption, std::int32_t iconFlags,
                            std::int32_t buttons) {
  TMessageBoxSink* sink = current.load();
  const std::string cap = caption.empty() ? "ВНИМАНИЕ!"_cp : caption;
  return (sink ? sink : &headless)->Show(text, cap, iconFlags, buttons);
}

void ShowWarningBox(const std::string& msg) { ShowMessageBox(msg, "", MB_ICONWARNING, MB_OK); }

void ShowErrorBox(const std::string& msg) { ShowMessageBox(msg, "ОШИБКА!"_cp, MB_ICONERROR, MB_OK); }

}  // namespace koru
