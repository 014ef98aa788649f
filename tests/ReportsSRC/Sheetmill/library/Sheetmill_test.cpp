// A test host loading libSheetmill.so by name: the exported names, the
// callbacks InitReports keeps, request 55, the custom function request, the
// template check and the receipt template settings file, and unloading the
// library (it is really unmapped) and loading it again in one process.
#include <dlfcn.h>
#include <stdlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "Library/VariantStream.h"
#include "ReportsSRC/Common/HtmlText.h"
#include "ReportsSRC/Sheetmill/frame/ReportBinding.h"
#include "ReportsSRC/Sheetmill/library/Sheetmill.h"
#include "platform/db/Provider.h"
#include "platform/db/mkdb/FixtureDb.h"
#include "platform/rtl/Cp1251.h"
#include "support/FbTestEnv.h"
#include "support/TestEnv.h"

using namespace koru;
namespace fs = std::filesystem;

namespace {

int hostCalls = 0;
void HostValues(Variant& v, std::int32_t id, std::int32_t sub) {
  ++hostCalls;
  if (id == 46) v = Variant(3);
  if (id == 87 && sub == 3) v = Variant(" грн. "_cp);
}
void ThrowingHost(Variant&, std::int32_t id, std::int32_t) {
  if (id == 46) throw Exception("хост недоступен"_cp);
}
std::intptr_t savedA = 0, savedB = 0;
void SaveA(std::intptr_t a, std::intptr_t b) { savedA = a + 1000 * b; }
void SaveB(std::intptr_t a, std::intptr_t b) { savedB = a + 1000 * b; }

// The library keeps its own copy of the foundation, so it learns the install
// root from the environment, as a process started by the host does.
struct TLibraryRoot {
  TLibraryRoot() { ::setenv("KORU_ROOT", root.path().c_str(), 1); }
  ~TLibraryRoot() { ::unsetenv("KORU_ROOT"); }
  test::ScopedKoruRoot root;
};

class TLoaded {
 public:
  TLoaded() {
    handle = dlopen("libSheetmill.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle) handle = dlopen((test::BinaryDir() + "/lib/libSheetmill.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) throw std::runtime_error(dlerror());
    init = Sym<TInitReports>("InitReports");
    ex = Sym<TGetReportsInStringEx>("GetReportsInStringEx");
    two = Sym<TGetReportsInString2>("GetReportsInString2");
    save = Sym<TGetSaveCurrentMOVRAData>("GetSaveCurrentMOVRAData");
    dcom = Sym<TDCOMServerOnCreate>("DCOMServerOnCreate");
  }
  ~TLoaded() { dlclose(handle); }
  template <class F>
  F Sym(const char* name) {
    return reinterpret_cast<F>(dlsym(handle, name));
  }
  void* handle;
  TInitReports init;
  TGetReportsInStringEx ex;
  TGetReportsInString2 two;
  TGetSaveCurrentMOVRAData save;
  TDCOMServerOnCreate dcom;
};

}  // namespace

TEST(SheetmillLibrary, ExportsOnlyItsEntryPoints) {
  TLibraryRoot env;  // the library's start-up writes under the install root
  TLoaded lib;
  for (const char* name : {"InitReports", "GetReportsInString2", "GetReportsInStringEx", "GetSaveCurrentMOVRAData",
                           "SetGetValue", "UpdateVidOpl", "DCOMServerOnCreate", "GetReportVars",
                           "GetReportBuilderNames"})
    EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
  EXPECT_EQ(dlsym(lib.handle, "_ZN4koru13ReportsLoggerEv"), nullptr) << "internal names stay local";
  EXPECT_EQ(dlsym(lib.handle, "_ZN4koru18CheckTemplateFilesEv"), nullptr);

  // The first test of the program: nothing has called InitReports yet. A
  // report answers its failure, the version call needs no host.
  std::string text, html = "kept";
  EXPECT_FALSE(lib.two(35, VarArrayOf({14}), text, html));
  EXPECT_EQ(text.rfind("Ошибка при формировании отчета: "_cp, 0), 0u) << text;
  EXPECT_EQ(html, "kept");
  EXPECT_TRUE(lib.ex(35, VarArrayOf({17, 1, Variant()}), text));
  EXPECT_EQ(HexToVariant(text), Variant(1));
  EXPECT_ANY_THROW(lib.ex(35, VarArrayOf({17, 2, VarArrayOf({1, 0})}), text));  // no host to name the database
}

namespace {
void FailingDataFolder(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 46) v = Variant(3);
  if (id == 5) throw Exception("папка данных недоступна"_cp);
}
}  // namespace

// Every builder name of the dispatch table is registered by the library's
// families or stands in the list of reports not yet built, and every
// registered name is in the table.
TEST(SheetmillLibrary, EveryDispatchRowHasABuilderOrIsListedAsNotYetBuilt) {
  TLibraryRoot env;
  TLoaded lib;
  lib.Sym<TSetGetValueExport>("SetGetValue")(HostValues);
  std::vector<std::string> names;
  lib.Sym<TGetReportBuilderNames>("GetReportBuilderNames")(names);
  EXPECT_FALSE(names.empty());
  EXPECT_EQ(BuilderCoverageProblems(names, ReportsNotYetBuilt()), std::vector<std::string>());
}

TEST(SheetmillLibrary, NullCallbacksThrowingGettersAndFoldersThatCannotBeMade) {
  TLibraryRoot env;
  test::MakeDirs(env.root / "LogFiles");
  TLoaded lib;
  // No callbacks at all: initialisation still makes its folders.
  lib.init(nullptr, nullptr, nullptr);
  EXPECT_TRUE(fs::is_directory(env.root / "FORMS/WEBREP"));
  std::string text, html;
  EXPECT_FALSE(lib.two(35, VarArrayOf({14}), text, html));
  EXPECT_EQ(text.rfind("Ошибка при формировании отчета: "_cp, 0), 0u) << text;
  // A getter that throws while a report runs: the failure is the answer.
  lib.init(nullptr, FailingDataFolder, nullptr);
  EXPECT_FALSE(lib.two(35, VarArrayOf({14}), text, html));
  EXPECT_NE(text.find("папка данных недоступна"_cp), std::string::npos) << text;
  // Template folders that cannot be made name themselves.
  struct TCase {
    const char* blocker;
    std::string message;
  } cases[] = {
      {"FORMS/REPORT", "Ошибка создания каталога C:\\KORU\\FORMS\\REPORT\\"_cp},
      {"FORMS/WEBREP", "Ошибка создания каталога C:\\KORU\\FORMS\\WEBREP\\"_cp},
  };
  for (const TCase& c : cases) {
    fs::remove_all(env.root / "FORMS");
    test::MakeDirs(env.root / "FORMS");
    test::WriteFile(env.root / c.blocker, "a file in the folder's place");
    try {
      lib.init(nullptr, HostValues, nullptr);
      ADD_FAILURE() << c.blocker;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST(SheetmillLibrary, InitKeepsCallbacksAndChecksTemplatesAcrossReloads) {
  TLibraryRoot env;
  const auto& root = env.root;
  test::MakeDirs(root / "LogFiles");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TLoaded lib;
    std::string text = "stale";
    // Before any report request 55 answers an empty form.
    EXPECT_TRUE(lib.ex(55, Variant(), text));
    EXPECT_EQ(text, "");

    lib.init(SaveA, HostValues, nullptr);
    EXPECT_TRUE(fs::exists(root / "FORMS/REPORT/EmptyReport.frm"));
    EXPECT_TRUE(fs::is_directory(root / "FORMS/WEBREP"));
    // A null save callback keeps the one given before.
    lib.init(nullptr, HostValues, nullptr);
    auto forward = reinterpret_cast<TSaveCurrentDataProc>(lib.save());
    forward(7, 2);
    EXPECT_EQ(savedA, 2007);
    lib.init(SaveB, HostValues, nullptr);
    forward(1, 1);
    EXPECT_EQ(savedB, 1001);

    // A report that cannot be built answers with the failure text and keeps the last form.
    std::string html = "kept";
    EXPECT_FALSE(lib.two(1, Variant(), text, html));
    EXPECT_EQ(text.rfind("Ошибка при формировании отчета: "_cp, 0), 0u) << text;
    EXPECT_EQ(html, "kept");
    EXPECT_FALSE(lib.ex(1, Variant(), text));
    EXPECT_TRUE(lib.ex(55, Variant(), text));
    EXPECT_EQ(text, "");
    lib.dcom(nullptr);  // no owner: nothing happens
  }
  const std::string log = test::ReadFile(root / "LogFiles/Reports.log");
  EXPECT_NE(log.find("Запрошена HTML-версия отчета"_cp), std::string::npos);
}

TEST(SheetmillLibrary, ThrowingHostGetterReachesTheCallerOfInit) {
  TLibraryRoot env;
  TLoaded lib;
  try {
    lib.init(nullptr, ThrowingHost, nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "хост недоступен"_cp);
  }
}

TEST(SheetmillLibrary, ReportsGoThroughTheFrameAndTheCatalogueIsExported) {
  TLibraryRoot env;
  test::MakeDirs(env.root / "LogFiles");
  TLoaded lib;
  auto vars = lib.Sym<void (*)(std::u16string&)>("GetReportVars");
  ASSERT_NE(vars, nullptr);
  std::u16string catalogue;
  vars(catalogue);
  EXPECT_NE(Utf16ToCp1251(catalogue).find("\r\nv19=MoneyА\r\n"_cp), std::string::npos);

  lib.init(nullptr, HostValues, nullptr);
  // Host value 5 names no station database here: the frame's creator fails
  // to open it, and the failure becomes the answer text.
  std::string text, html;
  EXPECT_FALSE(lib.two(1, Variant(), text, html));
  EXPECT_EQ(text.find("построитель отчетов не подключен"_cp), std::string::npos) << text;
  EXPECT_EQ(text.rfind("Ошибка при формировании отчета: "_cp, 0), 0u) << text;
}

TEST(SheetmillLibrary, AlternativeDataRequestIsAnsweredBeforeAnyReport) {
  TLibraryRoot env;
  test::MakeDirs(env.root / "LogFiles");
  TLoaded lib;
  lib.init(nullptr, HostValues, nullptr);
  Variant params = VarArrayCreate({0, 1}, varVariant);
  params.Put({0}, Variant("1000"));  // digits in a string count as the number
  params.Put({1}, Variant(0));
  std::string text = "stale", html = "kept";
  EXPECT_FALSE(lib.two(35, params, text, html));
  EXPECT_EQ(text, "");
  EXPECT_EQ(html, "kept");
  // Parameters that are not an array reach the caller of a request 35.
  EXPECT_ANY_THROW(lib.two(35, Variant(5), text, html));
}

namespace {
std::string g_dataFolder;
void StationHost(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 46) v = Variant(0);
  if (id == 5) v = Variant(g_dataFolder);
  if (id == 116) v = Variant(true);
}
Variant CustomCall(TLoaded& lib, const Variant& params) {
  std::string text, html = "kept";
  EXPECT_TRUE(lib.two(35, params, text, html));
  EXPECT_EQ(html, "kept");
  return HexToVariant(text);
}
}  // namespace

TEST(SheetmillLibrary, CustomFunctionRequestAnswersTheResultAsVariantText) {
  TLibraryRoot env;
  test::MakeDirs(env.root / "LogFiles");
  test::MakeDirs(env.root / "DB");
  fixture::TFixtureOptions o;
  o.Shifts = 1;
  o.LogTranRows = 1;
  fixture::CreateFixtureDb(env.root / "DB/VELKMOVRA.FDB", o);
  test::ScopedBasekitSettings embedded(0);
  g_dataFolder = "C:\\KORU\\DB\\";
  TLoaded lib;
  lib.init(nullptr, StationHost, nullptr);

  EXPECT_EQ(CustomCall(lib, VarArrayOf({17, 1, Variant()})), Variant(1));
  const Variant first = CustomCall(lib, VarArrayOf({"17", 2, VarArrayOf({1, Variant()})}));
  ASSERT_EQ(first.VType(), varInteger);
  EXPECT_EQ(CustomCall(lib, VarArrayOf({17, 2, VarArrayOf({1, Variant()})})), Variant(first.AsInteger() + 1));
  // Unknown functions answer the unassigned variant.
  EXPECT_TRUE(CustomCall(lib, VarArrayOf({17, 2, VarArrayOf({3, Variant()})})).IsEmpty());
  EXPECT_TRUE(CustomCall(lib, VarArrayOf({17, 99, Variant()})).IsEmpty());
  // Failures reach the caller: a short array, a missing database.
  std::string text, html;
  EXPECT_ANY_THROW(lib.two(35, VarArrayOf({17, 2, VarArrayOf({1})}), text, html));
  g_dataFolder = "C:\\KORU\\NODB\\";
  EXPECT_ANY_THROW(lib.ex(35, VarArrayOf({17, 2, VarArrayOf({1, 0})}), text));
}

namespace {
const std::string kCurrencyPoison = "<b>&\"'</b><#summa>&lt;#P(=0)&gt;";
// An office-mode host with the station's database and a currency name.
void CurrencyHost(Variant& v, std::int32_t id, std::int32_t sub) {
  if (id == 5) v = Variant(g_dataFolder);
  if (id == 46) v = Variant(3);
  if (id == 116) v = Variant(true);
  if (id == 87 && sub == 3) v = Variant(" " + kCurrencyPoison + " ");
}

// An install root holding the station fixture database and a receipt
// template of the text given (Windows-1251).
void PutStationAndReceipt(const TLibraryRoot& env, const std::string& receipt) {
  test::MakeDirs(env.root / "LogFiles");
  test::MakeDirs(env.root / "DB");
  test::MakeDirs(env.root / "FORMS/WEBREP");
  fs::copy_file(test::FixtureDbPath(fixture::TFixtureKind::Station), env.root / "DB/VELKMOVRA.FDB");
  test::WriteFile(env.root / ("FORMS/WEBREP/" + Cp1251ToUtf8("Товарный чек.html"_cp)), receipt);
}
}  // namespace

// The host's currency name reaches a page's "valuta" as text, like every
// other outside value: its markup is shown, never made.
TEST(SheetmillLibrary, TheHostsCurrencyNameIsShownAsText) {
  TLibraryRoot env;
  PutStationAndReceipt(env, "<html><body><p>[&lt;#valuta&gt;] &lt;#KassirName&gt;</p></body></html>\r\n");
  test::ScopedBasekitSettings embedded(0);
  g_dataFolder = "C:\\KORU\\DB\\";
  TLoaded lib;
  lib.init(nullptr, CurrencyHost, nullptr);
  std::string text, html;
  ASSERT_TRUE(lib.two(35, VarArrayOf({8, 0, Variant("K"), Variant(""), Variant("")}), text, html)) << text;
  EXPECT_NE(html.find("[" + HtmlEscape(kCurrencyPoison) + "] K"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
}

TEST(SheetmillLibrary, ReceiptTemplateSettingsFileIsMadeButNeverReplaced) {
  TLibraryRoot env;
  const std::string file = env.root / "INI/PredChecks.set";
  {
    // Missing: made empty (with its folder).
    TLoaded lib;
    lib.init(nullptr, HostValues, nullptr);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::file_size(file), 0u);
  }
  // Present under another letter case: left as it is, no second file.
  fs::remove(file);
  test::WriteFile(env.root / "INI/predchecks.SET", "[VO-1]\r\nTOVARNCHECK=x\r\n");
  {
    TLoaded lib;
    lib.init(nullptr, HostValues, nullptr);
  }
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(test::ReadFile(env.root / "INI/predchecks.SET"), "[VO-1]\r\nTOVARNCHECK=x\r\n");
  // A settings folder that cannot be written: InitReports says so.
  fs::remove_all(env.root / "INI");
  test::WriteFile(env.root / "INI", "not a folder");
  TLoaded lib;
  EXPECT_ANY_THROW(lib.init(nullptr, HostValues, nullptr));
}

namespace {
// True while some mapping of the process comes from libSheetmill.so.
bool LibraryMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find("libSheetmill.so") != std::string::npos) return true;
  return false;
}
void ReceiptHost(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 5) v = Variant("C:\\KORU\\DB\\");
  if (id == 46) v = Variant(1);
}
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
}  // namespace

// Load, fill a template, log, unload: each round maps the library anew and
// leaves nothing of it behind (the leak checker sees whatever it kept).
TEST(SheetmillLibrary, UnloadUnmapsTheLibraryAndLoadingAgainStartsAfresh) {
  TLibraryRoot env;
  PutStationAndReceipt(env, Utf8ToCp1251(test::ReadFile(test::SourceDir() + "/tests/ReportsSRC/Sheetmill/reports/general/fixtures/" +
                                                        Cp1251ToUtf8("Товарный чек.html"_cp))));
  test::ScopedBasekitSettings embedded(0);
  ASSERT_FALSE(LibraryMapped());
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    {
      TLoaded lib;
      ASSERT_TRUE(LibraryMapped());
      std::string text = "stale";
      // Fresh unit state: no form kept from the round before.
      EXPECT_TRUE(lib.ex(55, Variant(), text));
      EXPECT_EQ(text, "");
      lib.init(nullptr, ReceiptHost, nullptr);
      // The sale receipt goes through the template engine.
      EXPECT_TRUE(lib.ex(35, VarArrayOf({8, 0, "K", "P", "C"}), text));
      EXPECT_EQ(text, "Отчет реализован только для HTML-версии!"_cp);
      EXPECT_TRUE(lib.ex(55, Variant(), text));
      EXPECT_NE(text.find("<p>P K</p>"), std::string::npos) << text;
    }
    EXPECT_FALSE(LibraryMapped()) << "the library stayed mapped after dlclose";
  }
  // Every round's log lines are in the file, with their level tag and source.
  const std::string log = test::ReadFile(env.root / "LogFiles/Reports.log");
  EXPECT_EQ(Count(log, " [инфо] [VidErivaro] Запрошена HTML-версия отчета\r\n"_cp), 2u * kRounds) << log;
}

namespace {
std::string stationDb;
int dataModuleMode = 0;
void DataModuleHost(Variant& v, std::int32_t id, std::int32_t) {
  if (id == 46) v = Variant(dataModuleMode);
  if (id == 69) v = Variant(stationDb);
}
// The station server's owner: the providers registered on it, in order.
struct TOwner : TProviderOwner {
  void RegisterProvider(TProvider& p) override { providers.push_back(&p); }
  void UnRegisterProvider(TProvider& p) override {
    providers.erase(std::find(providers.begin(), providers.end(), &p));
  }
  std::vector<TProvider*> providers;
};
// An owner that refuses the fifth provider.
struct TRefusingOwner : TOwner {
  void RegisterProvider(TProvider& p) override {
    if (providers.size() == 4) throw EProviderError("владелец отказал"_cp);
    TOwner::RegisterProvider(p);
  }
};
}  // namespace

TEST(SheetmillLibrary, TheStationServerGetsTheDataModuleInModesZeroAndThree) {
  TLibraryRoot env;
  test::MakeDirs(env.root / "LogFiles");
  test::ScopedBasekitSettings embedded{0};
  stationDb = test::FixtureDbPath(fixture::TFixtureKind::Station);
  TLoaded lib;
  auto destroy = lib.Sym<TDCOMServerOnDestroy>("DCOMServerOnDestroy");
  for (const char* name : {"DCOMServerOnDestroy", "AddRepDataToQueryFile", "ProcessQueryFile", "ProcessTTNTable"})
    EXPECT_NE(dlsym(lib.handle, name), nullptr) << name;
  for (int mode : {0, 3, 1}) {
    SCOPED_TRACE(mode);
    dataModuleMode = mode;
    lib.init(nullptr, DataModuleHost, nullptr);
    TOwner owner;
    EXPECT_EQ(lib.dcom(&owner), mode != 1);
    EXPECT_EQ(owner.providers.size(), mode != 1 ? 12u : 0u);
    if (mode != 1) {
      // The module's providers answer through the owner.
      TProvider* custom = owner.providers.at(4);
      EXPECT_EQ(custom->Name(), "DSPRepCustomSQL");
      EXPECT_EQ(custom->GetRecords(true, "SELECT COUNT(*) FROM RDB$DATABASE").Rows.at(0).at(0), TDbValue(1));
    }
    destroy(&owner);
    EXPECT_TRUE(owner.providers.empty());
  }
  // A module that cannot be made is a logged failure, with nothing left registered.
  dataModuleMode = 0;
  lib.init(nullptr, DataModuleHost, nullptr);
  TRefusingOwner refusing;
  EXPECT_FALSE(lib.dcom(&refusing));
  EXPECT_TRUE(refusing.providers.empty());
  EXPECT_NE(test::ReadFile(env.root / "LogFiles/Reports.log").find("Ошибка DCOMServerOnCreate: владелец отказал"_cp),
            std::string::npos);
}
