// The open shift's state, taken from the station database.
#include "standins/host/OpenShift.h"

#include <filesystem>
#include <memory>

#include "Library/Basekit.h"
#include "standins/host/HostStandIn.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/win/Registry.h"
#include "platform/win/RootPath.h"

namespace koru {
namespace {

constexpr const char* kShiftKey = "SOFTWARE\\Torvick\\MOVRA";

bool IsServerPath(const std::string& path) {
  const std::size_t colon = path.find(':'), slash = path.find('/');
  return colon != std::string::npos && slash != std::string::npos && slash < colon && slash > 0;
}

}  // namespace

TOpenShift ReadOpenShift(const std::string& database) {
  std::string host, path = database;
  int port = 0;
  if (IsServerPath(database)) {
    // "host/port:path"
    const std::size_t slash = database.find('/'), colon = database.find(':', slash);
    host = database.substr(0, slash);
    port = std::atoi(database.substr(slash + 1, colon - slash - 1).c_str());
    path = database.substr(colon + 1);
  } else {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(database, ec))
      throw EInOutError("Нет базы данных станции "_cp + Utf8ToCp1251(database));
    port = GetFBPort();
    host = "127.0.0.1";
  }
  std::unique_ptr<TIBDatabase> db(
      CreateIBDatabase(path, GetFBPassword(), port, true, nullptr, "SYSDBA", host, true, "OpenShift", "WIN1251"));
  TOpenShift shift;
  try {
    TIBDataSet q;
    q.SetDatabase(db.get());
    q.SetTransaction(db->DefaultTransaction());
    q.SetSQL(
        "SELECT FIRST 1 SMNUM, ENDTIME, BEGTIME, \"OPERATOR\" FROM SMLOG ORDER BY SMNUM DESC");
    q.Open();
    if (!q.Eof()) {
      shift.Number = q.Fields(0).AsInteger() + 1;
      // A shift whose close was not written begins half a day after it opened.
      shift.Begin = q.Fields(1).IsNull() ? q.Fields(2).AsDateTime() + 0.5 : q.Fields(1).AsDateTime() + 1.0 / 86400;
      shift.Operator = q.Fields(3).AsString();
    }
    q.Close();
  } catch (...) {
    FreeIBDatabase(db.release());
    throw;
  }
  FreeIBDatabase(db.release());
  return shift;
}

void WriteOpenShiftState(const TOpenShift& shift) {
  std::error_code ec;
  std::filesystem::create_directories(MapPath("C:\\KORU\\Registry\\"), ec);
  TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
  if (!reg.OpenKey(kShiftKey, true))
    throw ERegistryException("Не удалось открыть раздел реестра "_cp + kShiftKey);
  reg.WriteInteger("IsSmenaOpen", 1);
  reg.WriteInteger("SmenaNum", shift.Number);
  reg.WriteFloat("SmenaBeginTime", shift.Begin);
  reg.CloseKey();
}

bool OpenShiftStateKept() {
  TRegistry reg(HKEY_LOCAL_MACHINE_NAME);
  return reg.OpenKeyReadOnly(kShiftKey);
}

std::string KeepOpenShiftState(THostStandIn& host) {
  try {
    const Variant mode = AskHostValue(THostStandIn::GetValueProc(), HostValue::WorkMode);
    // The generator reads an unanswered mode as 0.
    if (!mode.IsEmpty() && mode.AsInteger() != 0) return std::string();
    const std::string folder = VarToStr(AskHostValue(THostStandIn::GetValueProc(), HostValue::DataPath));
    const TOpenShift shift = ReadOpenShift(MapPath(folder + "VELKMOVRA.FDB"));
    WriteOpenShiftState(shift);
    THostValue v;
    v.kind = THostValue::Kind::Integer;
    v.Int = shift.Number;
    host.SetValue(HostValue::ShiftNumber, -1, v);
    v = THostValue();
    v.kind = THostValue::Kind::DateTime;
    v.Dbl = shift.Begin;
    host.SetValue(HostValue::ShiftBegin, -1, v);
    if (!shift.Operator.empty()) {
      v = THostValue();
      v.kind = THostValue::Kind::String;
      v.Str = shift.Operator;
      host.SetValue(HostValue::ShiftOperator, -1, v);
    }
    return "Открыта смена №"_cp + std::to_string(shift.Number) + " с "_cp +
           FormatDateTime("dd.mm.yyyy hh:nn:ss", shift.Begin) + " (" + shift.Operator + ")";
  } catch (const std::exception& e) {
    return "Состояние открытой смены не записано: "_cp + e.what();
  }
}

}  // namespace koru
