// The report data module on a real station database: its twelve providers
// registered and unregistered in order, the lazy connection, new waybill
// numbers, the sales list and its window, command text taken and refused,
// deltas written all or none.
#include "ReportsSRC/Sheetmill/dataserver/DataModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "platform/db/IBDataSet.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

// Registration and removal are both expected in this order. DSPRepCustomSQL stands fifth, which
// gives the refused-registration test its four providers taken in before the refusal.
const char* const kOrder[] = {"DSPRepTTN",       "DSPTRKHistory",    "DSPRepLogTran",    "DSPRepTTNID",
                              "DSPRepCustomSQL", "DSPRepAllLogTran", "DSPRepDBConnect",  "DSPRepTTNDet",
                              "DSPRepScanDoc",   "DSPRepScanDocTypes", "DSPRepTTNSelect", "DSPRepTTNWarning"};

// A delta field with its old and new value, marked as changed. Keep below carries just the old
// value, as the key fields that identify a record do.
TDeltaField Set(const char* name, TDbValue old, TDbValue now) { return {name, std::move(old), std::move(now), true}; }
TDeltaField Keep(const char* name, TDbValue old) { return {name, std::move(old), TDbValue(), false}; }

// Turns the outcome into text so that a refusal can be compared directly. A call that does not
// throw gives "no error", which matches none of the expected messages.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Gives -1 for a missing column, which would become a huge index if cast to std::size_t.
int Column(const TDataPacket& p, const std::string& name) {
  for (std::size_t i = 0; i < p.Columns.size(); ++i)
    if (p.Columns[i].Name == name) return static_cast<int>(i);
  return -1;
}

// The owner the module registers on: what was registered, in order.
struct TRecordingOwner : TProviderOwner {
  void RegisterProvider(TProvider& p) override {
    providers.push_back(&p);
    history.push_back("+" + p.Name());
  }
  // Expects a provider that is registered, since erase needs a real position. The name is read
  // here, so the provider must still be alive while it is being removed.
  void UnRegisterProvider(TProvider& p) override {
    providers.erase(std::find(providers.begin(), providers.end(), &p));
    history.push_back("-" + p.Name());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> n;
    for (TProvider* p : providers) n.push_back(p->Name());
    return n;
  }
  std::vector<std::string> History() const { return history; }
  // Holds what is registered now, as pointers this owner does not own, while history keeps each
  // step in and out.
  std::vector<TProvider*> providers;
  std::vector<std::string> history;
};

class DataModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test works on a private copy, so its writes do not reach the shared fixture database or
    // the next test.
    fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), dir / "VELKMOVRA.FDB");
    InstallIdGenerator(&generator);
  }
  void TearDown() override { InstallIdGenerator(nullptr); }
  std::unique_ptr<TDCOMDataModule> Module(int mode = 0) {
    return std::make_unique<TDCOMDataModule>(owner, TDataModuleOptions{dir / "VELKMOVRA.FDB", "", mode});
  }
  void Exec(std::initializer_list<std::string> sql) {
    // A connection apart from the module's, so that preparing rows does not open the module's lazy
    // session.
    auto db = test::OpenEmbedded(dir / "VELKMOVRA.FDB");
    test::ExecSql(*db, sql);
  }
  test::TempDir dir;
  test::ScopedBasekitSettings embedded{0};
  test::ScopedKoruRoot root;  // the key generator's shared memory and locks
  TIdGenerator generator;
  TRecordingOwner owner;
};

}  // namespace

TEST_F(DataModuleTest, ProvidersRegisterInOrderAndTheConnectionOpensOnUse) {
  auto module = Module();
  const std::vector<std::string> names(std::begin(kOrder), std::end(kOrder));
  EXPECT_EQ(owner.Names(), names);
  // Construction registers the providers without opening the session; the first fetch below is
  // what connects it.
  EXPECT_FALSE(module->Session().Connected());
  const TDataPacket connect = module->Provider("DSPRepDBConnect")->GetRecords(false, "");
  EXPECT_TRUE(module->Session().Connected());
  ASSERT_EQ(connect.Columns.size(), 1u);
  EXPECT_EQ(connect.Columns[0].Name, "ID");
  EXPECT_TRUE(connect.Rows.empty());
  // Every fetch of the number provider is one new, larger waybill number.
  Exec({"INSERT INTO TTN (TTN_ID) VALUES (17)"});
  // The largest number in the table is 17, so the draws give 18 and 19. The second cannot come
  // from the table, where 17 is still the largest.
  const TDataPacket a = module->Provider("DSPRepTTNID")->GetRecords(false, "");
  const TDataPacket b = module->Provider("DSPRepTTNID")->GetRecords(false, "");
  ASSERT_EQ(a.Rows.size(), 1u);
  EXPECT_EQ(a.Columns[0].Name, "TTN_ID");
  EXPECT_EQ(a.Rows[0][0], TDbValue(18));
  EXPECT_EQ(b.Rows[0][0], TDbValue(19));
  // Destroyed by hand so that the removals are in the history before it is compared. They follow
  // the order of registration, not the reverse.
  module.reset();
  std::vector<std::string> history;
  for (const auto& n : names) history.push_back("+" + n);
  for (const auto& n : names) history.push_back("-" + n);
  EXPECT_EQ(owner.History(), history);
  EXPECT_TRUE(owner.Names().empty());
}

TEST_F(DataModuleTest, ARefusedRegistrationUndoesTheOthers) {
  struct TRefusing : TRecordingOwner {
    void RegisterProvider(TProvider& p) override {
      if (p.Name() == "DSPRepCustomSQL") throw EProviderError("refused");
      TRecordingOwner::RegisterProvider(p);
    }
  } refusing;
  // A constructor that throws gets no destructor call, so the four providers already in have to be
  // taken back before the exception leaves it.
  EXPECT_EQ(Message([&] { TDCOMDataModule m(refusing, {dir / "VELKMOVRA.FDB", "", 0}); }), "refused");
  EXPECT_TRUE(refusing.Names().empty());
  EXPECT_EQ(refusing.History().size(), 8u);  // four in, four out
}

TEST_F(DataModuleTest, SalesListShowsSalesOutsideLiveWaybillsInsideTheWindow) {
  // Sale 5 belongs to waybill 1, which is live, and sale 6 to waybill 2, which is flagged deleted;
  // just the first should vanish from the list.
  Exec({"ALTER SEQUENCE GEN_INDEXSALE RESTART WITH 300",
        "INSERT INTO TTN (TTN_ID, ISDELETE) VALUES (1, 0)", "INSERT INTO TTN (TTN_ID, ISDELETE) VALUES (2, 1)",
        "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE) VALUES (1, 1, 5)",
        "INSERT INTO TTNDETAIL (ID, TTN_ID, INDEXSALE) VALUES (1, 2, 6)"});
  auto module = Module();
  TProvider& sales = *module->Provider("DSPRepLogTran");
  // Listed before any waybill list: the window is filled in all the same.
  TDataPacket p = sales.GetRecords(false, "");
  // The upper end of the window is ten above the sequence: 300 gives 310 here, and 9000 gives 9010
  // later.
  EXPECT_EQ(module->MaxIndexSale(), 310);
  std::set<long long> listed;
  const int idx = Column(p, "INDEXSALE");
  ASSERT_GE(idx, 0);
  for (const auto& row : p.Rows) listed.insert(std::get<std::int64_t>(row[static_cast<std::size_t>(idx)].Get()));
  EXPECT_EQ(listed.size(), 299u);
  EXPECT_FALSE(listed.count(5));  // in a live waybill
  EXPECT_TRUE(listed.count(6));   // its waybill is deleted
  for (const char* c : {"CHECKED", "CNAME", "GPNAME", "MASSAPLM", "CONTR_ID", "PRGOSNUM"}) EXPECT_GE(Column(p, c), 0) << c;
  EXPECT_EQ(module->LogTranTemplate().find("#CHECKED#"), std::string::npos);
  // The #CHECKED# mark is already filled in the template, while #INDEXSALE# stays open for the
  // window's condition.
  EXPECT_NE(module->LogTranTemplate().find("WHERE (#INDEXSALE#) AND ((TTN.TTN_ID IS NULL) or (TTN.ISDELETE = 1))"),
            std::string::npos);
  // A later sale appears on the next fetch; one far below the window does not.
  Exec({"UPDATE LOGTRAN SET INDEXSALE = 9000 WHERE INDEXSALE = 300", "ALTER SEQUENCE GEN_INDEXSALE RESTART WITH 9000"});
  // The waybill list is fetched first, then the sales. The window now ends at 9010, and the sales
  // left below 300 are far outside it.
  module->Provider("DSPRepTTN")->GetRecords(false, "");
  p = sales.GetRecords(false, "");
  EXPECT_EQ(module->MaxIndexSale(), 9010);
  ASSERT_EQ(p.Rows.size(), 1u);
  EXPECT_EQ(p.Rows[0][static_cast<std::size_t>(idx)], TDbValue(9000));
}

TEST_F(DataModuleTest, CommandTextRunsReadOnlyOnQueryProvidersOnly) {
  auto module = Module();
  TDataPacket p = module->Provider("DSPRepCustomSQL")->GetRecords(true, "SELECT COUNT(*) AS N FROM LOGTRAN");
  EXPECT_EQ(p.Rows.at(0).at(0), TDbValue(300));
  p = module->Provider("DSPTRKHistory")->GetRecords(true, "SELECT TRKINDEX FROM TRK WHERE TRKINDEX < 0");
  EXPECT_TRUE(p.Rows.empty());
  // The first two providers refuse even a plain SELECT. The other three rows show a write, a
  // second statement and an unfilled mark being refused, the mark even inside a string literal.
  struct Case {
    const char* provider;
    const char* sql;
    std::string message;
  } cases[] = {
      {"DSPRepTTNID", "SELECT 1 FROM RDB$DATABASE", "Провайдер DSPRepTTNID не принимает текст запроса"_cp},
      {"DSPRepDBConnect", "SELECT 1 FROM RDB$DATABASE", "Провайдер DSPRepDBConnect не принимает текст запроса"_cp},
      {"DSPRepCustomSQL", "DELETE FROM LOGTRAN", "SELECT"},
      {"DSPRepCustomSQL", "SELECT 1 FROM RDB$DATABASE; DELETE FROM LOGTRAN", "SELECT"},
      {"DSPRepAllLogTran", "SELECT '#INDEXSALE#' FROM RDB$DATABASE", "незаполненный шаблон"_cp},
  };
  for (const Case& c : cases) {
    const std::string m = Message([&] { module->Provider(c.provider)->GetRecords(true, c.sql); });
    EXPECT_NE(m.find(c.message), std::string::npos) << c.provider << " " << c.sql << ": " << m;
  }
  // This provider has no query of its own to fall back on, so a fetch without command text is an
  // error.
  EXPECT_NE(Message([&] { module->Provider("DSPRepCustomSQL")->GetRecords(false, ""); }).find("не задан текст запроса"_cp),
            std::string::npos);
  // The sales list is read-only, and even an empty delta is refused.
  EXPECT_NE(Message([&] { module->Provider("DSPRepLogTran")->ApplyUpdates({}); }).find("не принимает изменений"_cp),
            std::string::npos);
  p = module->Provider("DSPRepCustomSQL")->GetRecords(true, "SELECT COUNT(*) AS N FROM LOGTRAN");
  EXPECT_EQ(p.Rows.at(0).at(0), TDbValue(300));  // nothing was deleted
}

TEST_F(DataModuleTest, DeltasAreWrittenAllOrNone) {
  Exec({"DELETE FROM SCANDOCUMENTS", "DELETE FROM SCANDOCTYPES",
        "INSERT INTO SCANDOCUMENTS (ID, DOCNUMBER, ISDELETE) VALUES (1, 'A', 0)",
        "INSERT INTO SCANDOCTYPES (ID, NAME) VALUES (1, 'Акт')"_cp});
  auto module = Module();
  TProvider& docs = *module->Provider("DSPRepScanDoc");
  TApplyResult r = docs.ApplyUpdates({{TUpdateKind::ukInsert, {Set("ID", {}, 2), Set("DOCNUMBER", {}, "B"), Set("ISDELETE", {}, 0)}},
                                      {TUpdateKind::ukModify, {Keep("ID", 1), Set("DOCNUMBER", "A", "A2"), Keep("CNTSENDER", {})}}});
  EXPECT_EQ(r.Applied, 2);
  EXPECT_TRUE(r.Errors.empty());
  // The second record fails: the first is not kept either.
  r = docs.ApplyUpdates({{TUpdateKind::ukDelete, {Keep("ID", 1)}},
                         {TUpdateKind::ukModify, {Keep("ID", 99), Set("DOCNUMBER", "x", "y")}}});
  // The delete of ID 1 came first and is undone when ID 99 is not found, so nothing counts as
  // applied. Error positions start at 0, which makes the failing second record number 1.
  EXPECT_EQ(r.Applied, 0);
  ASSERT_EQ(r.Errors.size(), 1u);
  EXPECT_EQ(r.Errors[0].Record, 1);
  EXPECT_EQ(r.Errors[0].Message, "ИзменениеЗаписиИзПровайдера -> record not found or changed <# EDatabaseError #>"_cp);
  TDataPacket p = docs.GetRecords(false, "");
  ASSERT_EQ(p.Rows.size(), 2u);  // the deleted one is hidden; here none is
  // ID 2 is listed before ID 1, so the inserted B comes first.
  EXPECT_EQ(p.Rows[0][static_cast<std::size_t>(Column(p, "DOCNUMBER"))], TDbValue("B"));
  EXPECT_EQ(p.Rows[1][static_cast<std::size_t>(Column(p, "DOCNUMBER"))], TDbValue("A2"));
  r = docs.ApplyUpdates({{TUpdateKind::ukDelete, {Keep("ID", 1)}}});
  EXPECT_EQ(docs.GetRecords(false, "").Rows.size(), 1u);  // flagged, not removed
  // A deleted document type is reported written, and nothing changes.
  TProvider& types = *module->Provider("DSPRepScanDocTypes");
  r = types.ApplyUpdates({{TUpdateKind::ukDelete, {Keep("ID", 1)}}});
  EXPECT_EQ(r.Applied, 1);
  EXPECT_EQ(types.GetRecords(false, "").Rows.size(), 1u);
  // A waybill delete keeps the row, flagged and detached.
  Exec({"INSERT INTO TTN (TTN_ID, INDEXSALE, TTNAPPLIED) VALUES (3, 12, 1)",
        "INSERT INTO TTNDETAIL (ID, TTN_ID) VALUES (1, 3)", "INSERT INTO TTNDETAIL (ID, TTN_ID) VALUES (2, 3)"});
  EXPECT_EQ(module->Provider("DSPRepTTN")->ApplyUpdates({{TUpdateKind::ukDelete, {Keep("TTN_ID", 3)}}}).Applied, 1);
  // A detail row is addressed by its own ID together with TTN_ID, because the same ID can occur in
  // several waybills, as in the sales list test above.
  EXPECT_EQ(module->Provider("DSPRepTTNWarning")
                ->ApplyUpdates({{TUpdateKind::ukDelete, {Keep("ID", 2), Keep("TTN_ID", 3)}}}).Applied, 1);
  p = module->Provider("DSPRepCustomSQL")->GetRecords(true, "SELECT ISDELETE, INDEXSALE, TTNAPPLIED, (SELECT COUNT(*) FROM TTNDETAIL) FROM TTN");
  ASSERT_EQ(p.Rows.size(), 1u);
  // The waybill is flagged deleted, INDEXSALE has gone from 12 to 0 and TTNAPPLIED from 1 to 0,
  // and one of the two detail rows is left.
  EXPECT_EQ(p.Rows[0], (std::vector<TDbValue>{TDbValue(1), TDbValue(0), TDbValue(0), TDbValue(1)}));
}

