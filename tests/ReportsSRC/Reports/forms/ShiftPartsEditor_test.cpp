// The shift report parts editor's decisions over the local settings file:
// stored rows made distinct and gapless, copies and hidden parts, dragging,
// adding and removing copies, the restart part's lock, template names
// relative to the forms folders and the server root replaced both ways, and
// a save that replaces the section whole and lists the missing templates.
#include "ReportsSRC/Reports/forms/ShiftPartsEditor.h"

#include <gtest/gtest.h>

#include <map>

#include "Library/AbstractPayment.h"
#include "Library/ConfUtils.h"
#include "Library/DCOMUtils.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru {
namespace {

class ShiftPartsEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MakeDirs(root / "INI");
    test::MakeDirs(root / "LogFiles");
  }
  void TearDown() override { RepPropsFromServer = false; }
  // Writes "SmenaRep" as given (key=value lines).
  void Stored(const std::map<std::string, std::string>& keys) {
    ConfEraseValue("Reports", "SmenaRep", "");
    for (const auto& [k, v] : keys) ConfWriteString("Reports", "SmenaRep", k, v);
  }
  TShiftPartsModel Load(bool canEdit = true, bool allowOld = false) {
    TShiftPartsModel m;
    m.Load(nullptr, allowOld, canEdit);
    return m;
  }
  // Part and on-state in row order: "4+" / "4-".
  static std::vector<std::string> Rows(const TShiftPartsModel& m) {
    std::vector<std::string> out;
    for (const auto* it : m.InRowOrder())
      out.push_back(std::to_string(it->Part) + (it->Copy ? "." + std::to_string(it->Copy) : "") + (it->On ? "+" : "-"));
    return out;
  }
  std::vector<std::string> SectionLines() {
    std::vector<std::string> lines;
    ConfReadSection("Reports", "SmenaRep", true, &lines);
    return lines;
  }
  test::ScopedKoruRoot root;
};

TEST_F(ShiftPartsEditor, StoredRowsBecomeDistinctAndGapless) {
  using S = std::vector<std::string>;
  struct Case {
    const char* Case;
    std::map<std::string, std::string> Keys;
    S Rows;
  } cases[] = {
      {"3, -3, 7", {{"Rep0_0", "3"}, {"Rep1_0", "-3"}, {"Rep2_0", "7"}}, {"0+", "1-", "2+"}},
      {"0 is off in row 1", {{"Rep0_0", "0"}, {"Rep1_0", "2"}}, {"0-", "1+"}},
      {"0 takes the next free row", {{"Rep0_0", "1"}, {"Rep1_0", "0"}, {"Rep2_0", "5"}}, {"0+", "1-", "2+"}},
      {"ties in part order", {{"Rep4_0", "2"}, {"Rep4_1", "2"}, {"Rep0_0", "2"}}, {"0+", "4+", "4.1+"}},
      {"a text counts as the running number", {{"Rep0_0", "x"}, {"Rep1_0", "-x"}, {"Rep2_0", "1"}}, {"0+", "1+", "2+"}},
      {"copies end at the first gap; 6 to 9 never shown",
       {{"Rep3_0", "1"}, {"Rep3_1", "2"}, {"Rep3_3", "3"}, {"Rep6_0", "4"}, {"Rep9_0", "5"}, {"Rep5_1", "6"}},
       {"3+", "3.1+"}},
  };
  for (const auto& c : cases) {
    Stored(c.Keys);
    const TShiftPartsModel m = Load();
    EXPECT_EQ(Rows(m), c.Rows) << c.Case;
    EXPECT_EQ(m.RowCount, static_cast<int>(c.Rows.size())) << c.Case;
  }
}

TEST_F(ShiftPartsEditor, RowsShowTheirTemplatesAndControls) {
  Stored({{"Rep0_0", "1"}, {"WebRepPath0_0", "Моя шапка.html"_cp}, {"Rep11_0", "2"}, {"Rep4_0", "3"},
          {"RepPath4_0", "C:\\Forms\\Fin.frm"}});
  TShiftPartsModel m = Load(false);
  const TSmenaPartItem* head = m.AtRow(1);
  EXPECT_EQ(head->Field, "Моя шапка.html"_cp);
  EXPECT_EQ(head->RepPath, "SmenaBeg.FRM");
  EXPECT_FALSE(head->FieldEnabled || head->ButtonEnabled);  // the host allows no edits
  EXPECT_EQ(head->ControlName("CB"), "CB0_0_1");
  // Part 11 has no template in either format: neither field nor button.
  const TSmenaPartItem* goods = m.AtRow(2);
  EXPECT_EQ(SmenaPartCaption(goods->Part), "Финансовый отчет по товарам"_cp);
  EXPECT_FALSE(goods->FieldVisible || goods->ButtonVisible);
  EXPECT_EQ(m.AtRow(3)->Field, "Финансовый отчет.html"_cp);
  // The old format shows the text forms; switching back and forth keeps edits.
  m.SetFormat(false);
  EXPECT_EQ(m.AtRow(3)->Field, "C:\\Forms\\Fin.frm");
  m.AtRow(3)->Field = "Other.frm";
  m.SetFormat(true);
  EXPECT_EQ(m.AtRow(3)->RepPath, "Other.frm");
  EXPECT_EQ(m.AtRow(3)->Field, "Финансовый отчет.html"_cp);
  // The local "WebRep" chooses the format only where the old forms are allowed.
  ConfWriteBool("Reports", "Reports", "WebRep", false);
  EXPECT_TRUE(Load(true, false).NewFormat);
  EXPECT_FALSE(Load(true, true).NewFormat);
  EXPECT_EQ(Load(true, true).AtRow(3)->Field, "C:\\Forms\\Fin.frm");
}

TEST_F(ShiftPartsEditor, DraggingAddingAndRemovingCopies) {
  Stored({{"Rep0_0", "1"}, {"Rep2_0", "2"}, {"Rep3_0", "3"}, {"Rep4_0", "4"}});
  TShiftPartsModel m = Load();
  EXPECT_EQ(m.Drag(1, 10), 4);  // beyond the last row: the last
  EXPECT_EQ(Rows(m), (std::vector<std::string>{"4+", "2+", "3+", "0+"}));
  EXPECT_EQ(m.Drag(4, -5), 4);  // below the first: nothing moves
  EXPECT_EQ(m.Drag(2, 0), 2);
  EXPECT_EQ(m.Drag(2, 1), 3);
  EXPECT_EQ(Rows(m), (std::vector<std::string>{"4+", "3+", "2+", "0+"}));

  // Removing the only copy is refused silently; a new copy comes last, on.
  EXPECT_EQ(m.RemoveCopy(2), 0);
  EXPECT_EQ(m.AddCopy(2), 5);
  const TSmenaPartItem* added = m.AtRow(5);
  EXPECT_EQ(added->Part, 3);
  EXPECT_EQ(added->Copy, 1);
  EXPECT_TRUE(added->On && added->FieldVisible && added->FieldEnabled && added->ButtonVisible);
  EXPECT_EQ(added->Field, "Информация о резервуарах.html"_cp);
  EXPECT_EQ(added->RepPath, "Smena2.FRM");
  EXPECT_EQ(added->NameCounter, 5);
  // Removing copy 0 of the two: copy 1 becomes copy 0 and the rows move up.
  EXPECT_EQ(m.RemoveCopy(2), 2);
  EXPECT_EQ(Rows(m), (std::vector<std::string>{"4+", "2+", "0+", "3+"}));
  EXPECT_EQ(m.AtRow(4)->Copy, 0);
  EXPECT_EQ(m.AtRow(4)->ControlName("Edit"), "Edit3_0_5");
  EXPECT_EQ(m.RemoveCopy(4), 0);
  m.AddCopy(4);
  EXPECT_EQ(m.RemoveCopy(5), 4);  // the last row freed: the focus goes to the row above
  EXPECT_EQ(m.AddCopy(9), 0);     // no row
  // Without the host's permission nothing is added or removed.
  TShiftPartsModel locked = Load(false);
  EXPECT_EQ(locked.AddCopy(1), 0);
  locked.Parts[2].push_back(locked.Parts[2][0]);
  EXPECT_EQ(locked.RemoveCopy(2), 0);
}

TEST_F(ShiftPartsEditor, TheRestartPartStaysOnUntilUnlocked) {
  Stored({{"Rep17_0", "1"}, {"Rep0_0", "2"}});
  TShiftPartsModel m = Load();
  EXPECT_FALSE(m.RestartUnlocked);
  EXPECT_FALSE(m.SetOn(1, false));
  EXPECT_TRUE(m.AtRow(1)->On);
  EXPECT_TRUE(m.SetOn(2, false));
  m.Unlock();
  EXPECT_TRUE(m.SetOn(1, false));
  EXPECT_FALSE(m.AtRow(1)->On);
  EXPECT_EQ(TShiftPartsModel::RestartLockedMessage(),
            "Нельзя отключать отчет \"Информация по перезагрузкам\"!\r\n\r\nЕсли Вы хотите изменить порядок следования "_cp
            "отчета,\r\nто перетащите его с помощью правой кнопки мышки."_cp);
  // Stored off, it may stay off.
  Stored({{"Rep17_0", "-1"}});
  EXPECT_TRUE(Load().RestartUnlocked);
}

TEST_F(ShiftPartsEditor, TemplateNamesAndTheServerRootBothWays) {
  Stored({{"Rep0_0", "1"}, {"Rep1_0", "2"}, {"WebRepPath1_0", "c:\\koru\\Other\\end.html"}, {"Rep2_0", "3"},
          {"WebRepPath2_0", ""}});
  TShiftPartsModel m = Load();
  const std::string server = "S:\\KORU\\";
  EXPECT_EQ(m.DialogStartFile(1, 0, server), "C:\\KORU\\FORMS\\WEBREP\\"_cp + "Шапка сменного отчета.html"_cp);
  EXPECT_EQ(m.DialogStartFile(1, 2, server), "S:\\KORU\\FORMS\\WEBREP\\"_cp + "Шапка сменного отчета.html"_cp);
  EXPECT_EQ(m.DialogStartFile(2, 2, server), "S:\\KORU\\Other\\end.html");
  EXPECT_EQ(m.DialogStartFile(3, 2, server), "");
  // Back from the server's root; the own folder (same letter case) gives the bare name.
  m.TakeChosenFile(1, "s:\\koru\\FORMS\\WEBREP\\new.html", 2, server);
  EXPECT_EQ(m.AtRow(1)->Field, "new.html");
  EXPECT_EQ(m.AtRow(1)->WebRepPath, "new.html");
  m.TakeChosenFile(1, "C:\\KORU\\FORMS\\webrep\\new.html", 0, server);
  EXPECT_EQ(m.AtRow(1)->Field, "C:\\KORU\\FORMS\\webrep\\new.html");
  // A file outside the install root (mode 3 replaces nothing; a file of
  // this computer outside the root; a way out through "..") is refused and
  // the row keeps its template.
  for (const std::string& outside : {std::string("S:\\KORU\\FORMS\\WEBREP\\x.html"), std::string("\\tmp\\x.html"),
                                     std::string("C:\\KORU\\..\\etc\\x.html"), std::string("C:\\KORU\\")}) {
    SCOPED_TRACE(outside);
    try {
      m.TakeChosenFile(1, outside, 3, server);
      ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Форма отчета должна находиться в каталоге программы C:\\KORU\\: "_cp + outside);
    }
    EXPECT_EQ(m.AtRow(1)->Field, "C:\\KORU\\FORMS\\webrep\\new.html");
  }
  m.SetFormat(false);
  m.TakeChosenFile(1, "C:\\KORU\\FORMS\\REPORT\\Beg.frm", 0, server);
  EXPECT_EQ(m.AtRow(1)->Field, "Beg.frm");
  EXPECT_EQ(m.AtRow(1)->RepPath, "Beg.frm");
  EXPECT_EQ(m.DialogStartFile(1, 1, "\\\\station\\C\\KORU\\"), "\\\\station\\C\\KORU\\FORMS\\REPORT\\Beg.frm");
}

TEST_F(ShiftPartsEditor, SavingReplacesTheSectionWholeAndListsMissingTemplates) {
  Stored({{"Rep0_0", "1"}, {"Rep0_1", "2"}, {"Rep17_0", "-3"}, {"Rep4_0", "4"}, {"WebRepPath4_0", "Old.html"},
          {"Rep7_0", "9"}, {"Stale", "1"}});
  TShiftPartsModel m = Load();
  m.RemoveCopy(1);                 // copy 1 of part 0 becomes copy 0
  m.AtRow(3)->Field.clear();       // part 4: no path key, the default again next time
  m.SetOn(2, true);                // the restart part was off, so it is free
  m.SetOn(3, false);
  std::vector<std::string> asked;
  const std::vector<std::string> missing = m.Save(nullptr, [&](const std::string& f) {
    asked.push_back(f);
    return f.find(".FRM") == std::string::npos && f.find("Smena3") == std::string::npos;
  });
  EXPECT_EQ(SectionLines(),
            (std::vector<std::string>{"Rep0_0=1", "WebRepPath0_0="_cp + "Шапка сменного отчета.html"_cp,
                                      "RepPath0_0=SmenaBeg.FRM", "Rep4_0=-3", "RepPath4_0=Smena3.FRM", "Rep17_0=2",
                                      "WebRepPath17_0="_cp + "Информация по перезагрузкам.html"_cp}))
      << "the save went wrong";
  // Both paths of every copy are tested; the text forms are missing here.
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_EQ(missing, (std::vector<std::string>{"- C:\\KORU\\FORMS\\REPORT\\SmenaBeg.FRM",
                                               "- C:\\KORU\\FORMS\\REPORT\\Smena3.FRM"}));
  EXPECT_EQ(TShiftPartsModel::MissingFilesMessage(missing),
            "Параметры сменного отчета сохранены, однако\r\nне найдены следующие формы отчетов:\r\n"_cp
            "- C:\\KORU\\FORMS\\REPORT\\SmenaBeg.FRM\r\n- C:\\KORU\\FORMS\\REPORT\\Smena3.FRM"_cp);
  EXPECT_TRUE(ConfReadBool("Reports", "Reports", "WebRep", false));
  const TShiftPartsModel back = Load();
  EXPECT_EQ(Rows(back), (std::vector<std::string>{"0+", "17+", "4-"}));
  EXPECT_EQ(back.Parts[4][0].Field, "Финансовый отчет.html"_cp);
}

TEST_F(ShiftPartsEditor, AnUnreachableServerStopsTheSaveBeforeAnythingChanges) {
  Stored({{"Rep0_0", "1"}});
  TShiftPartsModel m = Load();
  const std::string before = test::ReadFile(root / "INI/Reports.set");
  InitServerConnectionUnit();
  TServerConnection conn(TServerConnection::TTransport::Socket);
  RepPropsFromServer = true;
  EXPECT_ANY_THROW(m.Save(&conn, [](const std::string&) { return true; }));
  RepPropsFromServer = false;
  EXPECT_EQ(test::ReadFile(root / "INI/Reports.set"), before);
}

}  // namespace
}  // namespace koru
