// The window placement store and the Qt text conversion: a placement written
// and read back, what each restore mode puts back, and damaged files that
// leave the window as it was.
#include <gtest/gtest.h>

#include <QSettings>
#include <QWidget>

#include <string>

#include "QtTestApp.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Common/qt/WindowPlacement.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;

// One widget's geometry is saved, then restored into fresh widgets that start elsewhere with
// another size, so each check tells a value read from the file from one left untouched.
TEST(WindowPlacement, SavedPlacementComesBackAsAsked) {
  App();
  test::TempDir dir;
  const TWindowPlacement store(QString::fromStdString(dir / "w.ini"), "Form");
  {
    QWidget w;
    EXPECT_FALSE(store.Restore(w)) << "nothing saved yet";
    w.move(40, 50);
    w.resize(300, 200);
    store.Save(w);
  }
  struct TCase {
    TWindowPlacement::TRestore what;
    QPoint pos;
    QSize size;
  } cases[] = {{TWindowPlacement::TRestore::PositionAndSize, {40, 50}, {300, 200}},
               {TWindowPlacement::TRestore::Position, {40, 50}, {111, 99}},
               {TWindowPlacement::TRestore::Size, {7, 8}, {300, 200}}};
  for (const TCase& c : cases) {
    QWidget w;
    w.move(7, 8);
    w.resize(111, 99);
    EXPECT_TRUE(store.Restore(w, c.what)) << static_cast<int>(c.what);
    EXPECT_EQ(w.pos(), c.pos) << static_cast<int>(c.what);
    EXPECT_EQ(w.size(), c.size) << static_cast<int>(c.what);
  }
  QWidget other;
  other.resize(111, 99);
  // The same file is reused, so the refusal comes from the section name and not from a missing
  // file.
  EXPECT_FALSE(TWindowPlacement(store.File(), "Other").Restore(other)) << "each window has its own section";
  EXPECT_EQ(other.size(), QSize(111, 99));
}

// Only the unreadable left edge makes Restore return false, and then even the good 300x200 is not
// applied. A bad width or height still returns true but keeps 111x99.
TEST(WindowPlacement, DamagedValuesLeaveTheWindowAlone) {
  App();
  test::TempDir dir;
  const QString file = QString::fromStdString(dir / "w.ini");
  struct TCase {
    const char *left, *width, *height;
    bool restored;
  } cases[] = {{"x", "300", "200", false}, {"10", "abc", "200", true}, {"10", "-5", "200", true},
               {"10", "300", "0", true},  {"10", "100000", "200", true}};
  for (const TCase& c : cases) {
    {
      // The inner block destroys this object before the restore, which flushes the values to the
      // file. Every pass overwrites all four keys, so nothing carries over.
      QSettings s(file, QSettings::IniFormat);
      s.setValue("Form/Left", c.left);
      s.setValue("Form/Top", "20");
      s.setValue("Form/Width", c.width);
      s.setValue("Form/Height", c.height);
    }
    QWidget w;
    w.resize(111, 99);
    EXPECT_EQ(TWindowPlacement(file, "Form").Restore(w), c.restored) << c.left << " " << c.width;
    EXPECT_EQ(w.size(), QSize(111, 99)) << c.left << " " << c.width << "x" << c.height;
  }
}

TEST(QtText, Cp1251RoundTripsAndForeignLettersBecomeQuestionMarks) {
  const std::string text = "Отчет № 5: «ёЁ»"_cp;
  // Checked against Qt's own UTF-8 decoding, since the round trip alone would miss errors that
  // cancel out.
  EXPECT_EQ(Q(text), QString::fromUtf8("Отчет № 5: «ёЁ»"_utf8));
  EXPECT_EQ(S(Q(text)), text);
  // The three bytes encode one character, hence one question mark. The literal is split because
  // "b" would otherwise extend the hex escape.
  EXPECT_EQ(S(QString::fromUtf8("a\xe4\xb8\xad" "b")), "a?b");
}
