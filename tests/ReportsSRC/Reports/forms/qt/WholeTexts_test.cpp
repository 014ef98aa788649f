// Every form shows its labels whole at the size it opens with: the test
// opens each dialog of the client as its opener makes it, walks its widgets
// and compares the width each text needs (buttons, check and radio boxes,
// labels, group box titles, column headings) with the width its widget got,
// and the height a wrapped label needs with its height.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>

#include <algorithm>
#include <functional>

#include "FormsTestKit.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "ReportsSRC/Reports/forms/ReportDialogs.h"
#include "ReportsSRC/Reports/client/qt/PrintDialogs.h"
#include "ReportsSRC/Reports/forms/FinRepEditor.h"
#include "ReportsSRC/Reports/forms/qt/BanknotesParamForm.h"
#include "ReportsSRC/Reports/forms/qt/ChoosePeriodForm.h"
#include "ReportsSRC/Reports/forms/qt/FinRepEditorForm.h"
#include "ReportsSRC/Reports/forms/qt/ParamVedomFrm.h"
#include "ReportsSRC/Reports/forms/qt/PatternSetupForm.h"
#include "ReportsSRC/Reports/forms/qt/PropFrm.h"
#include "ReportsSRC/Reports/forms/qt/RepDocCheckCnfForm.h"
#include "ReportsSRC/Reports/forms/qt/RepPropForm.h"
#include "ReportsSRC/Reports/forms/qt/ReportParamForms.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "ReportsSRC/Reports/forms/qt/SmenaPartsFrm.h"
#include "ReportsSRC/Reports/forms/qt/TidePeriodForm.h"
#include "ReportsSRC/Reports/forms/qt/TovarCheckForm.h"
#include "ReportsSRC/Reports/forms/qt/TrkHistoryForm.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// The texts of the window cut at its present size, one a line: the
// widget's class and name, its text, the width (or height) it needs and
// the one it has.
std::string CutTexts(QWidget& window) {
  std::string cut;
  auto say = [&](QWidget* w, const QString& text, const char* what, int need, int have) {
    cut += std::string(w->metaObject()->className()) + " " + w->objectName().toStdString() + " \"" +
           text.toStdString() + "\": " + what + " " + std::to_string(need) + " > " + std::to_string(have) + "\n";
  };
  for (QWidget* w : window.findChildren<QWidget*>()) {
    if (!w->isVisibleTo(&window)) continue;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      // The button's own measure of its text, frame, box and icon.
      if (!b->text().isEmpty() && b->sizeHint().width() > b->width())
        say(w, b->text(), "width", b->sizeHint().width(), b->width());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      if (l->text().isEmpty() || l->pixmap().cacheKey() != 0) continue;
      if (l->wordWrap()) {
        const int need = l->heightForWidth(l->width());
        if (need > l->height()) say(w, l->text(), "height", need, l->height());
      } else if (l->minimumSizeHint().width() > l->width()) {
        say(w, l->text(), "width", l->minimumSizeHint().width(), l->width());
      }
    } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
      // A column heading narrower than its text shows a cut word.
      if (h->orientation() != Qt::Horizontal || !h->model()) continue;
      for (int c = 0; c < h->count(); ++c) {
        if (h->isSectionHidden(c) || h->sectionSize(c) == 0) continue;
        const QString text = h->model()->headerData(c, Qt::Horizontal).toString();
        if (!text.isEmpty() && h->sectionSizeHint(c) > h->sectionSize(c))
          say(w, text, "heading width", h->sectionSizeHint(c), h->sectionSize(c));
      }
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      // The title stands inside the frame, after its left indent.
      const int need = QFontMetrics(g->font()).horizontalAdvance(g->title()) + 16;
      if (!g->title().isEmpty() && need > g->width()) say(w, g->title(), "width", need, g->width());
    }
  }
  return cut;
}

struct TForm {
  const char* Name;
  std::function<std::unique_ptr<QWidget>()> Make;
};

std::unique_ptr<TClientDataSet> g_rows;

std::vector<TForm> Forms() {
  static TFinRepEditorModel finModel;
  return {
      {"goods receipt", [] { return std::make_unique<TTovarCheckForm>(0); }},
      {"receipt preview", [] { return std::make_unique<TCheckPreviewForm>("@ТОВАРНЫЙ ЧЕК\r\nАИ-95 10,00 л"_cp); }},
      {"keeper movement", [] { return std::make_unique<TKeeperMoveGSMForm>(std::vector<TKeeperItem>{{"Склад Север"_cp, 17}}); }},
      {"discount cards", [] { return std::make_unique<TAllDscCardForm>(std::vector<std::string>{"АЗС 1"_cp, "АЗС 2"_cp}); }},
      {"banknotes", [] { return std::make_unique<TBanknotesParamForm>(); }},
      {"encashments",
       [] {
         return std::make_unique<TEncashmentListForm>(
             test::Rows({{"PREVDATA", TFieldType::ftDateTime}, {"DATA", TFieldType::ftDateTime}}, {}), 0, 0);
       }},
      {"shift period", [] { return std::make_unique<TChoosePeriodForm>(); }},
      {"date period", [] { return std::make_unique<TfSelectDatePeriodDlg>(); }},
      {"shift chooser", [] { return std::make_unique<TSmenaListFrm>(); }},
      {"dispenser journal",
       [] {
         return std::make_unique<TfmTRKHistory>(
             "3", false, true,
             [](const std::string&) -> TClientDataSet& {
               g_rows = test::Rows({{"Time", TFieldType::ftDateTime}, {"Client", TFieldType::ftInteger},
                                    {"Gsm", TFieldType::ftString, 10}, {"Operation", TFieldType::ftInteger},
                                    {"Op1", TFieldType::ftInteger}, {"Op2", TFieldType::ftInteger},
                                    {"Liters", TFieldType::ftFloat}, {"Summa", TFieldType::ftFloat},
                                    {"AutoMobil", TFieldType::ftString, 20}},
                                   {});
               return *g_rows;
             },
             Variant());
       }},
      {"statement parameters",
       [] {
         auto f = std::make_unique<TParamVedomFrm>();
         f->LoadOrgList = [](const std::string&) {
           return test::Rows({{"ID", TFieldType::ftInteger}, {"Name", TFieldType::ftString, 40}}, {});
         };
         return f;
       }},
      {"tide period", [] { return std::make_unique<TTidePeriodForm>(false, nullptr); }},
      {"general settings", [] { return std::make_unique<TPropFrm>(); }},
      {"report settings", [] { return std::make_unique<TRepPropForm>(0); }},
      {"shift parts", [] { return std::make_unique<TSmenaPartsFrm>(); }},
      {"receipt template", [] { return std::make_unique<TDocCnfForm>(-1, ""); }},
      {"template chooser", [] { return std::make_unique<TPatternSetupForm>(); }},
      {"financial table", [] { return std::make_unique<TFinRepEditorForm>(finModel); }},
      {"text print", [] { return std::make_unique<TTextPrintDialog>(TPrintDialogFields()); }},
      {"printer setup", [] { return std::make_unique<TPrinterSetupDialog>(true); }},
      {"pdf setup", [] { return std::make_unique<TPdfSetupDialog>(); }},
  };
}

// A form that has something to say at its opening says it here.
class QuietBoxes : public TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string&, std::int32_t, std::int32_t) override {
    texts.push_back(text);
    return IDOK;
  }
  std::vector<std::string> texts;
};

class WholeTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    previous_ = SetMessageBoxSink(&boxes);
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "Registry");
    test::MakeDirs(root / "LogFiles");
  }
  void TearDown() override {
    FreeSmenaListFrm();
    SetMessageBoxSink(previous_);
  }
  test::ScopedKoruRoot root;
  QuietBoxes boxes;
  TMessageBoxSink* previous_ = nullptr;
};

}  // namespace

TEST_F(WholeTexts, EveryFormShowsItsLabelsWholeAtItsOpeningSize) {
  for (const TForm& f : Forms()) {
    SCOPED_TRACE(f.Name);
    std::unique_ptr<QWidget> w = f.Make();
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(CutTexts(*w), "") << f.Name << " at " << w->width() << " x " << w->height();
    std::string shot = std::string("WholeTexts_") + f.Name;
    std::replace(shot.begin(), shot.end(), ' ', '_');
    test::Screenshot(*w, shot);
    // Made smaller by hand, the window stops where its texts still fit.
    w->resize(100, 100);
    QApplication::processEvents();
    EXPECT_EQ(CutTexts(*w), "") << f.Name << " at " << w->width() << " x " << w->height() << " (resized)";
    w->hide();
  }
}

}  // namespace koru
