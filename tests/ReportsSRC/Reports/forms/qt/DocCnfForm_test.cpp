// The receipt template editor offscreen: the tag panel per pay type, the
// initial lines of an empty template, tag clicks at the caret, the bold
// switch, the colouring of tags and bold lines (the text itself unchanged),
// Escape on an unchanged and on a changed template, and its PNG.
#include "ReportsSRC/Reports/forms/qt/RepDocCheckCnfForm.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include "FormsTestKit.h"
#include "ReportsSRC/Common/qt/QtText.h"
#include "ReportsSRC/Reports/forms/CheckTemplates.h"
#include "platform/rtl/Cp1251.h"

namespace koru {
namespace {

// Texts in panel order, so comparing the lists checks the order of the tags as well as the set.
std::vector<std::string> PanelTags(TDocCnfForm& f) {
  std::vector<std::string> out;
  for (QLabel* l : f.TagLabels) out.push_back(S(l->text()));
  return out;
}

TEST(DocCnfForm, ThePanelOffersThePayTypesTags) {
  App();
  for (std::int32_t payType : {-1, 4, 8, 9, 104}) {
    TDocCnfForm f(payType, "");
    std::vector<std::string> expected;
    for (const auto& v : CheckVarsFor(payType)) expected.push_back(v.Tag);
    EXPECT_EQ(PanelTags(f), expected) << payType;
  }
  TDocCnfForm statement(4, "");
  // A fixed count, because the loop above compares the panel with the very list it is built from
  // and would not notice a tag lost there.
  EXPECT_EQ(statement.TagLabels.size(), 23u);
}

TEST(DocCnfForm, AnEmptyTemplateOpensWithTheInitialLinesAndApplyReturnsThem) {
  App();
  std::string text;
  // EditDocTemplate returns only after its window has closed, so the click that closes it must be
  // queued first.
  test::WhenShown("DocCnfForm", [](QWidget& w) { static_cast<TDocCnfForm&>(w).btnOK->click(); });
  ASSERT_TRUE(EditDocTemplate(-1, text));
  EXPECT_EQ(text, InitialCheckTemplate());
  // A stored template comes back as it was, ended by one line break.
  std::string stored = "a\r\n@b";
  test::WhenShown("DocCnfForm", [](QWidget& w) { static_cast<TDocCnfForm&>(w).btnOK->click(); });
  ASSERT_TRUE(EditDocTemplate(4, stored));
  EXPECT_EQ(stored, "a\r\n@b\r\n");
  std::string kept = "x\r\n";
  test::WhenShown("DocCnfForm", [](QWidget& w) { static_cast<TDocCnfForm&>(w).btnCancel->click(); });
  // Cancel gives false and leaves the caller's string alone.
  EXPECT_FALSE(EditDocTemplate(4, kept));
  EXPECT_EQ(kept, "x\r\n");
}

TEST(DocCnfForm, TagsGoToTheCaretAndTheBoldSwitchTogglesItsLine) {
  App();
  TDocCnfForm f(-1, "one\r\ntwo\r\n");
  QTextCursor c = f.memo1->textCursor();
  // The editor counts a line break as one character: "one" takes 0 to 2, the break 3 and "t" 4, so
  // 5 lies between "t" and "w".
  c.setPosition(5);  // "t|wo"
  f.memo1->setTextCursor(c);
  QTest::mouseClick(f.Label40, Qt::LeftButton);
  EXPECT_EQ(f.EditedText(), "one\r\nt<#Summa(10.2)>wo\r\n");
  // The mark goes to the start of the caret's line, wherever in the line the caret stands.
  f.ToggleBold();
  EXPECT_EQ(f.EditedText(), "one\r\n@t<#Summa(10.2)>wo\r\n");
  QTest::mouseClick(f.lbBoldLine, Qt::LeftButton);
  EXPECT_EQ(f.EditedText(), "one\r\nt<#Summa(10.2)>wo\r\n") << "twice leaves the line as it was";
  // A panel tag replaces the selection.
  c = f.memo1->textCursor();
  c.setPosition(0);
  // Selects 0 to 3, the word without the break after it, so the template keeps its two lines.
  c.setPosition(3, QTextCursor::KeepAnchor);
  f.memo1->setTextCursor(c);
  QTest::mouseClick(f.TagLabels.front(), Qt::LeftButton);
  EXPECT_EQ(f.EditedText(), "<#DateTime>\r\nt<#Summa(10.2)>wo\r\n");
}

// The formats the colouring gives the characters of one line.
struct TLook {
  bool Bold;
  bool Blue;
  double Points;
};
// Reads the ranges that the colouring lays over the line's layout; they are not part of the
// document, which is how the text can stay unchanged. Ranges include their start and exclude their
// end, and where several cover a column the last one counts. A column with no range gives a plain
// look with size 0.
TLook LookAt(TDocCnfForm& f, int line, int column) {
  const QTextBlock b = f.memo1->document()->findBlockByNumber(line);
  TLook look{false, false, 0};
  for (const auto& r : b.layout()->formats())
    if (column >= r.start && column < r.start + r.length) {
      look.Bold = r.format.fontWeight() >= QFont::Bold;
      look.Blue = r.format.foreground().color() == QColor(Qt::blue);
      look.Points = r.format.fontPointSize();
    }
  return look;
}

TEST(DocCnfForm, TagsAreBlueAndBoldLinesBoldWhileTheTextStays) {
  App();
  const std::string text = "a <#GSM(5)> b <# open\r\nx @ not bold\r\n@bold <#Summa>\r\n";
  TDocCnfForm f(-1, text);
  EXPECT_EQ(f.EditedText(), text);
  // Column 3 is the "#" of the closed tag; column 15, checked below, is the "#" of the one left
  // open.
  EXPECT_TRUE(LookAt(f, 0, 3).Blue);
  EXPECT_TRUE(LookAt(f, 0, 3).Bold);
  EXPECT_FALSE(LookAt(f, 0, 15).Blue) << "a \"<#\" without \">\" is no tag";
  EXPECT_FALSE(LookAt(f, 1, 4).Bold) << "an \"@\" inside a line";
  EXPECT_TRUE(LookAt(f, 2, 1).Bold);
  EXPECT_EQ(LookAt(f, 2, 1).Points, 14);
  // Column 8 lies in the tag of a bold line: the line's format must not wipe out the blue.
  EXPECT_TRUE(LookAt(f, 2, 8).Blue);
  test::Screenshot(f, "DocCnfForm");
}

TEST(DocCnfForm, EscapeClosesOnlyAnUnchangedTemplate) {
  App();
  bool closed = false, focusMoved = false;
  test::WhenShown("DocCnfForm", [&](QWidget& w) {
    auto& f = static_cast<TDocCnfForm&>(w);
    f.memo1->setFocus();
    f.memo1->insertPlainText("x");
    QTest::keyClick(f.memo1, Qt::Key_Escape);
    // Noted inside the callback, since the window no longer exists once EditDocTemplate has
    // returned.
    closed = !f.isVisible();
    focusMoved = f.focusWidget() == f.btnCancel;
    // Undo takes the text back to its unchanged state, so the second Escape closes the window;
    // otherwise the modal call would never return.
    f.memo1->undo();
    QTest::keyClick(f.memo1, Qt::Key_Escape);
  });
  std::string text;
  EXPECT_FALSE(EditDocTemplate(8, text));
  EXPECT_FALSE(closed) << "a changed template is not dropped by one key";
  EXPECT_TRUE(focusMoved);
}

}  // namespace
}  // namespace koru
