// The client data module of the report server.
#include "ReportsSRC/Reports/client/ClientDataModule.h"

#include <sys/stat.h>

#include <cstring>

#include "Library/AbstractPayment.h"
#include "Library/Tools.h"
#include "Library/VariantStream.h"
#include "ReportsSRC/Reports/client/ReportBridge.h"
#include "platform/db/DataPacket.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

// Keeps the report client's link to the station server and fills client datasets through it.
// TDBFrm owns the connections and the named datasets built from the design table. A dataset's
// Open() asks its owner for a packet, FetchProvider() turns that into an AS_GetRecords call, and
// Fill() checks the bytes and swaps in a new TClientDataSet. The module's constructor uses the
// office flag to choose ServerGUID, so reading the flag again later does not alter a module that
// already exists.
bool g_officeObjectFlag = false;
// The constructor of this static object checks the folder while the program loads, with no call
// from outside.
struct TUnitLoad {
  TUnitLoad() { ReadOfficeObjectFlag(); }
} g_unitLoad;

// A function-local static exists from its first use, even when that comes during the static
// initialization of another unit.
std::unique_ptr<TDBFrm>& ModuleSlot() {
  static std::unique_ptr<TDBFrm> module;
  return module;
}

TFieldLayout F(std::string name, std::string label, int width = 0) {
  return TFieldLayout{std::move(name), std::move(label), true, width, false};
}
TFieldLayout Hidden(std::string name, int width = 0) { return TFieldLayout{std::move(name), "", false, width, false}; }
// Required is only recorded in the layout: Fill() demands every listed field in the packet,
// whatever this flag says.
TFieldLayout Req(std::string name, std::string label) { return TFieldLayout{std::move(name), std::move(label), true, 0, true}; }

// The datasets as the module was designed (fields: those a packet must carry).
std::vector<TRemoteDataSetDef> ModuleDataSets() {
  // Each row gives name, provider, command text, packet records, read-only flag and fields, then
  // filter, index field and master field. The VD sets name no provider, so Open() throws for them
  // and their rows come through LoadPacket(). VDCar and VDDriver also name a master field, which
  // lets ShowDetailsOf() narrow them by CID.
  return {
      {"PrxTable", "PrxLogProvider", "", 10, true,
       {Hidden("OpNum"), F("Date", "Дата привоза"_cp), Hidden("SmNum"), Hidden("Operator"), F("GSMName", "ГСМ"_cp, 15),
        F("CarVolTTN", "Прин. по ТТН"_cp), F("SiloName", "Резервуар"_cp, 10), F("BegTime", "Начало слива"_cp),
        Hidden("EndTime"), Hidden("Fact1"), Hidden("Dopusk"), Hidden("Delta"), Hidden("UdVes"), Hidden("Temper"),
        F("FactPlotn", "Плотн. в рез-ре"_cp), Hidden("Cor"), Hidden("Prihod"), F("Prim", "Примечание"_cp, 20),
        Hidden("AUTO")},
       "", "", ""},
      {"TrkLog", "DSPTRKHistory", "", 100, true,
       {F("Time", "Время"_cp), F("Client", "Опер."_cp), F("Gsm", "ГСМ"_cp), F("Operation", "Операция"_cp),
        F("Op1", "Вид оплаты"_cp), F("AutoMobil", "Покупатель"_cp), F("Op2", "Тип отлива"_cp), F("Liters", "Литры"_cp),
        F("Summa", "Сумма"_cp)},
       "", "", ""},
      {"cdsTrkList", "PrxLogProvider", "SELECT DISTINCT Trk FROM Trk ORDER BY Trk", 101, true, {}, "", "", ""},
      {"SmLogtable", "SmLogProvider", "", 0, false,
       {F("SmNum", "Номер смены"_cp), F("BegTime", "Время открытия"_cp), F("EndTime", "Время закрытия"_cp),
        F("Operator", "Оператор"_cp, 30), Hidden("InKKM"), Hidden("OutKKM"), Hidden("SummaTovary"), Hidden("Operator2"),
        Hidden("Operator3")},
       "", "", ""},
      {"cdsAutoList", "PrxLogProvider", "SELECT DISTINCT CarName FROM Prx ORDER BY CarName", 10, true, {}, "", "", ""},
      {"dsTTNList", "DSPRepTTN", "", 0, false, {}, "", "", ""},
      {"dsLogTran", "DSPRepLogTran", "", 100, false, {}, "", "", ""},
      {"dsTTNID", "DSPRepTTNID", "", 100, true, {F("TTN_ID", "TTN_ID")}, "", "", ""},
      {"dsAllLogTran", "DSPRepAllLogTran", "", 100, true,
       {F("INDEXSALE", "№"_cp), F("TIDEDATE", "Время"_cp), F("GSMNAME", "ГСМ"_cp), F("LITER", "Объем"_cp),
        Hidden("MASSA"), F("SUMMA", "Сумма"_cp), F("GSMPRICE", "Цена"_cp), F("VIDOPL", "Вид оплаты"_cp),
        F("PLISTNUM", "Путев. лист"_cp), F("CNAME", "Организация"_cp), F("DRIVERFIO", "Водитель"_cp), Hidden("UDOST"),
        Hidden("CARMARKA"), F("CARGOSNUM", "Ном. знак"_cp), Hidden("INN"), F("POKUPATEL", "Покупатель"_cp),
        Hidden("BASESUMMA"), Hidden("TRKDENS")},
       "", "", ""},
      {"dsTTNDetail", "DSPRepTTNDet", "", 0, false, {}, "", "", ""},
      {"dsScanDoc", "DSPRepScanDoc", "", 0, false,
       {Req("ID", "№"_cp), F("DATA", "Дата/время"_cp), Hidden("DOCTYPE"), F("DOCNUMBER", "Номер документа"_cp),
        F("DOCDATA", "Дата документа"_cp), Hidden("CNTSENDER_ID"), F("CNTSENDER", "Отправитель"_cp),
        Hidden("CNTTARGET_ID"), F("CNTTARGET", "Получатель"_cp), Hidden("CNTPER_ID"), F("CNTPER", "Перевозчик"_cp),
        F("OPERATOR", "Оператор"_cp), F("DRIVER", "Водитель"_cp), Hidden("OTHER", 500), Hidden("ISDELETE"),
        Hidden("FILENAMES", 500)},
       "", "", ""},
      {"dsScanDocTypes", "DSPRepScanDocTypes", "", 0, false,
       {Req("ID", "№"_cp), F("NAME", "Наименование"_cp), F("FILEPREFIX", "Префикс имени файла"_cp)}, "", "", ""},
      {"VDCnt", "", "", 0, false, {}, "IsDelete = 0", "Name", ""},
      {"VDCar", "", "", 0, false, {}, "IsDelete = 0", "CID", "ID"},
      {"VDDriver", "", "", 0, false, {}, "IsDelete = 0", "CID", "ID"},
  };
}

}  // namespace

const TFieldLayout* DesignedFieldLayout(const std::string& dataSet, const std::string& field) {
  // ModuleDataSets() builds a new vector on each call; this static copy keeps the returned
  // pointers valid after the function ends.
  static const std::vector<TRemoteDataSetDef> defs = ModuleDataSets();
  for (const TRemoteDataSetDef& d : defs)
    if (AnsiSameText(d.Name, dataSet))
      for (const TFieldLayout& f : d.Fields)
        if (AnsiSameText(f.Name, field)) return &f;
  return nullptr;
}

namespace {

// Copies by length, so zero bytes inside the packet survive. An answer of another type raises an
// error before any parsing.
std::string PacketBytes(const Variant& v) {
  if (!v.IsArray() || v.Array().ElementType() != varByte)
    throw EDataPacketError("Пакет данных не массив байтов"_cp);
  return std::string(reinterpret_cast<const char*>(v.Array().Data()), v.Array().DataSize());
}

}  // namespace

bool OfficeObjectFlag() { return g_officeObjectFlag; }
void ReadOfficeObjectFlag() {
  struct stat st;
  // A plain file of that name does not count; it has to be a folder.
  g_officeObjectFlag = ::stat(RootPath("UseMOVRAOfficeDCOMFlag").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TRemoteDataSet::TRemoteDataSet(TDBFrm& owner, TRemoteDataSetDef def)
    : owner_(owner), def_(std::move(def)), data_(std::make_unique<TClientDataSet>()) {
  data_->SetName(def_.Name);
  // Gives the provider a parameter even when the caller sets none. To choose another value, change
  // this entry: Params is a list, and a second TrkName would be sent as well.
  if (def_.Provider == "DSPTRKHistory") Params.emplace_back("TrkName", Variant("1"));
}

const TFieldLayout* TRemoteDataSet::Layout(const std::string& field) const {
  for (const auto& f : def_.Fields)
    if (AnsiSameText(f.Name, field)) return &f;
  return nullptr;
}

void TRemoteDataSet::Open() {
  // An open dataset is left as it is, so changed Params or command text take effect only after
  // Close().
  if (data_->Active()) return;
  if (def_.Provider.empty()) throw EDatabaseError(def_.Name + ": Missing data provider or data packet");
  Fill(owner_.FetchProvider(def_.Provider, def_.CommandText, Params, def_.PacketRecords));
}

void TRemoteDataSet::LoadPacket(const Variant& packetBytes) {
  // Closed first, so a packet that fails to convert leaves no old rows on show.
  data_->Close();
  Fill(PacketBytes(packetBytes));
}

void TRemoteDataSet::Fill(const std::string& bytes) {
  const TDataPacket packet = ReadDataPacket(bytes);
  // Extra columns are accepted, missing ones are not: a dsTTNID packet without TTN_ID raises an
  // error here, before data_ is touched.
  for (const auto& f : def_.Fields) {
    bool found = false;
    for (const auto& c : packet.Columns) found = found || AnsiSameText(c.Name, f.Name);
    if (!found) throw EDatabaseError(def_.Name + ": Field '" + f.Name + "' not found");
  }
  auto ds = ClientDataSetFromPacket(packet, def_.Name);
  if (!def_.IndexFieldNames.empty()) ds->SetIndexFieldNames(def_.IndexFieldNames);
  if (!def_.Filter.empty()) {
    ds->SetFilter(def_.Filter);
    ds->SetFiltered(true);
  }
  ds->First();
  // The old dataset is destroyed here, so references taken earlier from Data(), or to its fields,
  // must be fetched again after an open or load.
  data_ = std::move(ds);
}

std::unique_ptr<TClientDataSet> ClientDataSetFromPacket(const TDataPacket& packet, const std::string& name) {
  auto ds = std::make_unique<TClientDataSet>();
  ds->SetName(name);
  for (const auto& c : packet.Columns) ds->FieldDefs.push_back(TFieldDef{c.Name, c.Type, c.Size});
  ds->CreateDataSet();
  for (const auto& row : packet.Rows) {
    ds->Append();
    // A row shorter than the column list leaves its last fields unset, and surplus values are
    // dropped.
    for (std::size_t i = 0; i < row.size() && i < packet.Columns.size(); ++i)
      ds->Fields(static_cast<int>(i)).SetValue(row[i]);
    ds->Post();
  }
  ds->First();
  return ds;
}

std::unique_ptr<TClientDataSet> ProviderDataSet(const std::string& sql, std::int32_t base) {
  Variant bytes;
  GetProviderData(sql, base, bytes);
  return ClientDataSetFromPacket(ReadDataPacket(PacketBytes(bytes)), "ProviderData");
}

// Filters the rows already loaded, without asking the server. With the filter "IsDelete = 0", the
// key CID and a master ID of 17, the result is "IsDelete = 0 AND CID = 17". A closed or empty
// master, or one without the field, gives -1 as the key. The text starts from the designed filter
// each time, so repeated calls do not pile up conditions.
void TRemoteDataSet::ShowDetailsOf(TRemoteDataSet& master) {
  if (def_.MasterField.empty() || !data_->Active()) return;
  TClientField* key = master.Data().Active() ? master.Data().FindField(def_.MasterField) : nullptr;
  const std::string id = key && !master.Data().IsEmpty() ? std::to_string(key->AsLargeInt()) : "-1";
  std::string filter = def_.Filter.empty() ? std::string() : def_.Filter + " AND ";
  data_->SetFilter(filter + def_.IndexFieldNames + " = " + id);
  data_->SetFiltered(true);
  data_->First();
}

TDBFrm::TDBFrm() {
  // With no host callback, or when the callback throws, the client counts as a station one and
  // construction goes on.
  const bool office = HostGetValue && [] {
    try {
      return AskHostValue(HostGetValue, HostValue::WorkMode).AsInteger() == 3;
    } catch (...) {
      return false;
    }
  }();
  ServerGUID = OfficeObjectFlag() && office ? kOfficeServerGUID : kStationServerGUID;
  for (auto& def : ModuleDataSets()) {
    // Copied before def is moved from, since the move may empty its Name.
    const std::string name = def.Name;
    sets_[name] = std::make_unique<TRemoteDataSet>(*this, std::move(def));
  }
}

TDBFrm::~TDBFrm() = default;

// UseSocket is looked at on each call, so a changed setting selects the other connection. The
// socket one takes ServerGUID when it is made; assigning a new value afterwards does not reach it.
TServerConnection& TDBFrm::GetServerConnection() {
  if (!UseSocket) {
    if (!dcom_) {
      dcom_ = std::make_unique<TServerConnection>(TServerConnection::TTransport::Dcom);
      dcom_->ServerGUID = kStationServerGUID;
    }
    return *dcom_;
  }
  if (!socket_) {
    socket_ = std::make_unique<TServerConnection>(TServerConnection::TTransport::Socket);
    socket_->ServerGUID = ServerGUID;
  }
  return *socket_;
}

void TDBFrm::BeforeConnect() {
  TServerConnection& conn = GetServerConnection();
  SetServerHost(conn, ServerHost);
  SetServerPort(conn, ServerPort);
}

void TDBFrm::SetConnected(bool on) {
  TServerConnection& conn = GetServerConnection();
  // Host and port are set only ahead of a new connection; one already open keeps its own.
  if (on && !conn.Connected()) BeforeConnect();
  conn.SetConnected(on);
}

bool TDBFrm::Connected() { return GetServerConnection().Connected(); }

// Arguments and answer travel as variant streams. The connection is not closed here; that is left
// to the caller, as LoadMovraConfig() does.
Variant TDBFrm::CallServerMethod(const std::string& method, const Variant& args) {
  TServerConnection& conn = GetServerConnection();
  if (!conn.Connected()) BeforeConnect();
  return VariantFromStream(conn.CallMethod(method, VariantToStream(args)));
}

std::string TDBFrm::FetchProvider(const std::string& provider, const std::string& commandText,
                                  const std::vector<std::pair<std::string, Variant>>& params, int packetRecords) {
  std::vector<Variant> ps;
  // Parameters become name and value pairs: the untouched TrkLog set sends ["DSPTRKHistory", "",
  // [["TrkName", "1"]], 100].
  for (const auto& [name, value] : params) ps.push_back(VarArrayOf({Variant(name), value}));
  return PacketBytes(CallServerMethod(
      "AS_GetRecords", VarArrayOf({Variant(provider), Variant(commandText), VarArrayOf(ps), Variant(packetRecords)})));
}

void TDBFrm::RepDBConnect() {
  try {
    TRemoteDataSet probe(*this, TRemoteDataSetDef{"RepDBConnect", "DSPRepDBConnect", "", -1, true, {}, "", "", ""});
    probe.Open();
  } catch (...) {
  }
}

std::unique_ptr<TRemoteDataSet> TDBFrm::OpenCustomSQL(const std::string& sql) {
  // A failed probe is swallowed, so an error the caller sees comes from the Open() below. The
  // returned dataset refers to this module and must not be reopened after the module is freed.
  RepDBConnect();
  auto ds = std::make_unique<TRemoteDataSet>(*this, TRemoteDataSetDef{"CustomSQL", "DSPRepCustomSQL", sql, -1, true,
                                                                      {}, "", "", ""});
  ds->Open();
  return ds;
}

TRemoteDataSet& TDBFrm::DataSet(const std::string& name) {
  // This lookup is case-sensitive, unlike the one in DesignedFieldLayout().
  auto it = sets_.find(name);
  if (it == sets_.end()) throw EDatabaseError("Нет набора данных "_cp + name);
  return *it->second;
}

std::vector<std::string> TDBFrm::DataSetNames() const {
  std::vector<std::string> names;
  // Read from the design table to keep its order; the map would give the names sorted.
  for (const auto& def : ModuleDataSets()) names.push_back(def.Name);
  return names;
}

TDBFrm& ClientDataModule() {
  auto& slot = ModuleSlot();
  if (!slot) slot = std::make_unique<TDBFrm>();
  return *slot;
}

// References from ClientDataModule() and its datasets end here. The next call builds a new module
// and chooses ServerGUID again.
void FreeClientDataModule() { ModuleSlot().reset(); }

Variant LoadMovraConfig() {
  TDBFrm& dm = ClientDataModule();
  try {
    dm.SetConnected(true);
    Variant config = dm.CallServerMethod("GetMOVRAConfig", VarArrayOf({}));
    dm.SetConnected(false);
    return config;
  } catch (...) {
    // A failure while disconnecting is dropped, so that the rethrow below reports the original
    // error.
    try {
      dm.SetConnected(false);
    } catch (...) {
    }
    throw;
  }
}

std::string AmountDisplayText(const TClientField& field) {
  if (field.IsNull()) return std::string();
  // AsCurrency() is divided by 10000 to get the amount: 1234567 stands for 123.4567 and is shown
  // with two decimals, as 123.46 where the separator is a point.
  return Format("%.2n", {static_cast<double>(field.AsCurrency()) / 10000.0});
}

// The name and prefix are checked before an identifier is requested, so a rejected record does not
// use one up. An ID already present is kept.
void CheckScanDocKindBeforePost(TClientDataSet& kinds) {
  if (kinds.FieldByName("NAME").AsString().empty()) throw EDatabaseError("Введите наименование документа"_cp);
  if (!IsValidFileName(kinds.FieldByName("FILEPREFIX").AsString()))
    throw EDatabaseError("Префикс имени файла содержит недопустимые символы"_cp);
  TClientField& id = kinds.FieldByName("ID");
  if (id.IsNull()) {
    Variant res;
    // The bounds 0 to -1 make an empty array: the function is called without arguments.
    RptCallFunctionWithGSMDBConnect(2, VarArrayCreate({0, -1}, varVariant), res);
    id.SetAsInteger(res.AsInteger());
  }
}

}  // namespace koru
