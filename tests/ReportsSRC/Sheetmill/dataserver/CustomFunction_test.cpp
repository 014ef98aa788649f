// The custom function call on a real station database in the host's data
// folder: the version answer, new keys for scanned documents and their types,
// unknown numbers, and bad arguments.
#include <gtest/gtest.h>

#include <string>

#include "Library/AbstractPayment.h"
#include "ReportsSRC/Sheetmill/dataserver/CustomFunction.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

std::string dataFolder = "C:\\KORU\\DB\\";
void Host(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 5) v = Variant(dataFolder);
}

// A station database in the data folder, the host getter and the library's
// generator, for one test.
struct TStation {
  TStation() {
    test::MakeDirs(root / "DB");
    fixture::TFixtureOptions o;
    o.Shifts = 1;
    o.LogTranRows = 1;
    fixture::CreateFixtureDb(root / "DB/VELKMOVRA.FDB", o);
    HostGetValue = Host;
    InstallIdGenerator(&generator);
  }
  ~TStation() {
    InstallIdGenerator(nullptr);
    HostGetValue = nullptr;
  }
  test::ScopedKoruRoot root;
  test::ScopedBasekitSettings embedded{0};
  TIdGenerator generator;
};

Variant Call(std::int32_t funcNo, const Variant& args) {
  Variant r = Variant("unchanged");
  CallCustomFunction(funcNo, args, r);
  return r;
}

}  // namespace

TEST(CustomFunction, VersionAndUnknownNumbersNeedNoDatabase) {
  HostGetValue = nullptr;  // not asked
  EXPECT_EQ(Call(1, Variant()), Variant(1));
  EXPECT_EQ(Call(1, Variant()).VType(), varInteger);
  EXPECT_EQ(Call(0, Variant()), Variant("unchanged"));
  EXPECT_EQ(Call(3, VarArrayOf({1, 2})), Variant("unchanged"));
}

TEST(CustomFunction, NewKeysOfScannedDocumentsAndTypes) {
  TStation station;
  const Variant none = Variant();
  // The fixture's rows are the starting point of each counter.
  const std::int32_t doc = Call(2, VarArrayOf({1, none})).AsInteger();
  EXPECT_GE(doc, 1);
  EXPECT_EQ(Call(2, VarArrayOf({1, none})), Variant(doc + 1));
  EXPECT_EQ(Call(2, VarArrayOf({"1", Variant::Null()})), Variant(doc + 2));  // the number converts
  const Variant type = Call(2, VarArrayOf({2, none}));
  EXPECT_EQ(type.VType(), varInteger);
  EXPECT_GE(type.AsInteger(), 1);
  EXPECT_EQ(Call(2, VarArrayOf({2, none})), Variant(type.AsInteger() + 1));
  // An unknown sub-function answers nothing new.
  EXPECT_EQ(Call(2, VarArrayOf({3, none})), Variant("unchanged"));
}

TEST(CustomFunction, BadArgumentsAndAMissingDatabaseRaise) {
  TStation station;
  EXPECT_ANY_THROW(Call(2, Variant(1)));            // not an array
  EXPECT_ANY_THROW(Call(2, VarArrayOf({1})));       // no second element
  EXPECT_ANY_THROW(Call(2, VarArrayOf({"x", 0})));  // no number
  // Every sub-function opens the station database, an unknown one too.
  dataFolder = "C:\\KORU\\NODB\\";
  for (int sub : {1, 3}) EXPECT_ANY_THROW(Call(2, VarArrayOf({sub, 0}))) << sub;
  dataFolder = "C:\\KORU\\DB\\";
  HostGetValue = nullptr;
  try {
    Call(2, VarArrayOf({1, 0}));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("хоста"_cp), std::string::npos) << e.Message();
  }
}
