// Window placements of the shift chooser, the dispenser journal, the
// statement parameters form and the banknote dialogs in the registry store: a window moved, resized
// and closed comes back where it was; stored values that cannot be a window
// on this screen leave the design placement.
#include "ReportsSRC/Reports/forms/qt/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <functional>

#include "FormsTestKit.h"
#include "ReportsSRC/Reports/forms/qt/BanknotesParamForm.h"
#include "ReportsSRC/Reports/forms/qt/ParamVedomFrm.h"
#include "ReportsSRC/Reports/forms/qt/SmenaListFrm.h"
#include "ReportsSRC/Reports/forms/qt/TrkHistoryForm.h"
#include "platform/win/IniFiles.h"
#include "platform/win/Registry.h"

namespace koru {
namespace {

TEST(ChoosePlacement, TakesOnlyWhatCanBeAWindowOnTheScreen) {
  // One screen of 800 by 600, so each limit in the cases can be worked out by hand.
  const std::vector<QRect> screens = {QRect(0, 0, 800, 600)};
  const QSize design(300, 200);
  struct TCase {
    const char* what;
    // Left, top, width, height and the maximized flag. The numbers are optional, so a value that
    // is absent differs from a stored 0.
    TStoredPlacement stored;
    std::optional<QPoint> position;
    std::optional<QSize> size;
  };
  // Place and size are judged apart, so one can be refused and the other kept. At 790 only 10
  // pixels of the width would show and the place is dropped; at 700, 500 a corner of 100 by 100
  // shows and it is kept. In the last case the missing width comes from the design: 300 wide at
  // 780 leaves 20 pixels.
  const TCase cases[] = {
      {"all usable", {10, 20, 400, 300, false}, QPoint(10, 20), QSize(400, 300)},
      {"nothing stored", {}, std::nullopt, std::nullopt},
      {"size without a place", {std::nullopt, 20, 400, 300, false}, std::nullopt, QSize(400, 300)},
      {"negative size", {10, 20, -400, 300, false}, QPoint(10, 20), std::nullopt},
      {"zero height", {10, 20, 400, 0, false}, QPoint(10, 20), std::nullopt},
      {"size beyond any screen", {10, 20, 40000, 300, false}, QPoint(10, 20), std::nullopt},
      {"off the screen to the right", {5000, 20, 400, 300, false}, std::nullopt, QSize(400, 300)},
      {"above the screen", {10, -5000, 400, 300, false}, std::nullopt, QSize(400, 300)},
      {"only a sliver on the screen", {790, 20, 400, 300, false}, std::nullopt, QSize(400, 300)},
      {"partly on the screen", {700, 500, 400, 300, false}, QPoint(700, 500), QSize(400, 300)},
      {"design size decides when none is stored", {780, 20, std::nullopt, 300, false}, std::nullopt, std::nullopt},
  };
  for (const TCase& c : cases) {
    const TPlacementChoice got = ChoosePlacement(c.stored, design, screens);
    EXPECT_EQ(got.Position, c.position) << c.what;
    EXPECT_EQ(got.Size, c.size) << c.what;
  }
  // A second screen to the left of the first: negative places are on it.
  const TPlacementChoice left =
      ChoosePlacement({-900, 100, 400, 300, true}, design, {QRect(0, 0, 800, 600), QRect(-1024, 0, 1024, 768)});
  // The second screen covers x from -1024 to -1, and a window 400 wide at -900 ends at -501,
  // wholly on it.
  EXPECT_EQ(left.Position, QPoint(-900, 100));
  EXPECT_TRUE(left.Maximized);
  // The flag is dropped together with a place that cannot be used.
  EXPECT_FALSE(ChoosePlacement({5000, 100, 400, 300, true}, design, screens).Maximized);
}

std::unique_ptr<TClientDataSet> JournalRows() {
  return test::Rows({{"Time", TFieldType::ftDateTime}, {"Client", TFieldType::ftInteger}, {"Gsm", TFieldType::ftString, 10},
                     {"Operation", TFieldType::ftInteger}, {"Op1", TFieldType::ftInteger}, {"Op2", TFieldType::ftInteger},
                     {"Liters", TFieldType::ftFloat}, {"Summa", TFieldType::ftFloat}, {"AutoMobil", TFieldType::ftString, 20}},
                    {});
}

// One window of each kind as its opener makes it.
struct TWindowKind {
  const char* name;
  const char* key;
  const char* window;
  // The caller holds the rows, because the journal works on a reference to them and they must live
  // as long as the window.
  std::function<std::unique_ptr<QDialog>(std::unique_ptr<TClientDataSet>& rows)> make;
  QPoint place;
  QSize size;
  // When set, the width in size is not used, which is why the journal can give 0 there.
  bool fixedWidth;
};

std::vector<TWindowKind> Kinds() {
  return {
      {"shift chooser", kCommonRegKey, "SmenaListFrm",
       [](std::unique_ptr<TClientDataSet>&) { return std::make_unique<TSmenaListFrm>(); }, QPoint(130, 90),
       QSize(560, 430), false},
      {"dispenser journal", kSheetdeskRegKey, "fmTRKHistory",
       [](std::unique_ptr<TClientDataSet>& rows) {
         return std::make_unique<TfmTRKHistory>(
             "3", false, true,
             [&rows](const std::string&) -> TClientDataSet& {
               rows = JournalRows();
               return *rows;
             },
             Variant());
       },
       QPoint(15, 40), QSize(0, 380), true},
      {"statement parameters", kCommonRegKey, "ParamVedomFrm",
       [](std::unique_ptr<TClientDataSet>&) {
         auto f = std::make_unique<TParamVedomFrm>();
         // Replaces the loading of organizations with an empty list, so the form opens without a
         // database.
         f->LoadOrgList = [](const std::string&) { return test::Rows({{"ID", TFieldType::ftInteger}, {"Name", TFieldType::ftString, 40}}, {}); };
         return f;
       },
       QPoint(60, 25), QSize(640, 540), false},
      {"banknote dialog", kCommonRegKey, "BanknotesParamForm",
       [](std::unique_ptr<TClientDataSet>&) { return std::make_unique<TBanknotesParamForm>(); }, QPoint(70, 45),
       QSize(600, 330), false},
      {"encashment list", kCommonRegKey, "EncashmentListForm",
       [](std::unique_ptr<TClientDataSet>&) {
         return std::make_unique<TEncashmentListForm>(
             test::Rows({{"PREVDATA", TFieldType::ftDateTime}, {"DATA", TFieldType::ftDateTime}}, {}), 0, 0);
       },
       QPoint(35, 55), QSize(500, 380), false},
  };
}

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    test::MakeDirs(root / "Registry");
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
  }
  // Writes raw values of the window's subkey into the user's store.
  void StoreRaw(const TWindowKind& k, std::initializer_list<std::pair<const char*, std::string>> values) {
    TRegistry reg;
    TProfileText text = LoadProfileFile(reg.StoreFile());
    for (const auto& [name, value] : values) text.Write(std::string(k.key) + "\\" + k.window, name, value);
    ASSERT_TRUE(SaveProfileFile(reg.StoreFile(), text));
  }
  test::ScopedKoruRoot root;
};

// Each kind is opened, moved, closed and made again. The registry is read in between, so a failure
// shows whether the saving or the restoring went wrong.
TEST_F(PlacementTest, AWindowComesBackWhereItWasClosed) {
  for (const TWindowKind& k : Kinds()) {
    std::unique_ptr<TClientDataSet> rows;
    int width = 0;
    {
      auto w = k.make(rows);
      w->show();
      // Lets the pending show and layout events run, so the width read next is the real one.
      QApplication::processEvents();
      width = w->width();
      w->move(k.place);
      w->resize(k.fixedWidth ? width : k.size.width(), k.size.height());
      QApplication::processEvents();
      // Ends the dialog as a user's cancel would; the placement has to be stored on this way out
      // too.
      w->done(QDialog::Rejected);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(std::string(k.key) + "\\" + k.window)) << k.name;
    EXPECT_EQ(reg.ReadInteger("Left"), k.place.x()) << k.name;
    EXPECT_EQ(reg.ReadInteger("Height"), k.size.height()) << k.name;
    auto again = k.make(rows);
    // Checked before show(): the stored place is already applied while the window is being made.
    EXPECT_EQ(again->pos(), k.place) << k.name;
    EXPECT_EQ(again->size(), QSize(k.fixedWidth ? width : k.size.width(), k.size.height())) << k.name;
    again->show();
    QApplication::processEvents();
    EXPECT_EQ(again->pos(), k.place) << k.name << ": showing keeps the stored place";
    again->hide();

    // A stored width is no width for a window of fixed width.
    if (k.fixedWidth) {
      // Only the width is overwritten, so the stored place and height stay valid and the width
      // alone is refused.
      StoreRaw(k, {{"Width", "dword:300"}});
      EXPECT_EQ(k.make(rows)->width(), width) << k.name;
    }
  }
}

TEST_F(PlacementTest, BadStoredValuesLeaveTheDesignPlacement) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  for (const TWindowKind& k : Kinds()) {
    std::unique_ptr<TClientDataSet> rows;
    // Measured before anything is stored for this kind; each kind has its own subkey, so the
    // rounds for the other kinds do not disturb it.
    const QSize design = k.make(rows)->size();  // nothing stored yet
    struct TBad {
      const char* what;
      std::initializer_list<std::pair<const char*, std::string>> values;
      std::optional<QPoint> place;  // what of the stored values is still used
    };
    // Counted from the real screen's right edge, so it is out of sight on a screen of any size.
    const std::string farRight = "dword:" + std::to_string(screen.right() + 2000);
    // "sz:560" has usable digits but the wrong type and still counts as no number. The second set
    // has a good place with bad sizes, so just the place is taken.
    const TBad bad[] = {
        {"not numbers", {{"Left", "sz:left"}, {"Top", "dword:ten"}, {"Width", "sz:560"}, {"Height", "hex:01,02"}}, std::nullopt},
        {"negative sizes", {{"Left", "dword:20"}, {"Top", "dword:20"}, {"Width", "dword:-560"}, {"Height", "dword:-430"}},
         QPoint(20, 20)},
        {"off the screen", {{"Left", farRight}, {"Top", "dword:40"}, {"Width", "dword:0"}, {"Height", "dword:0"}}, std::nullopt},
    };
    for (const TBad& b : bad) {
      // Each set names all four values, so nothing from the set before it is left in the store.
      StoreRaw(k, b.values);
      auto w = k.make(rows);
      EXPECT_EQ(w->size(), design) << k.name << ": " << b.what;
      // Qt sets this attribute when a window is moved explicitly, so it tells whether a stored
      // place was applied even if the position looks the same.
      EXPECT_EQ(w->testAttribute(Qt::WA_Moved), b.place.has_value()) << k.name << ": " << b.what;
      if (b.place) {
        EXPECT_EQ(w->pos(), *b.place) << k.name << ": " << b.what;
      }
      // Shown, it stands where the design puts it: on the screen.
      w->show();
      QApplication::processEvents();
      EXPECT_TRUE(screen.intersects(QRect(w->pos(), w->size()))) << k.name << ": " << b.what;
      w->hide();
    }
  }
}

}  // namespace
}  // namespace koru
