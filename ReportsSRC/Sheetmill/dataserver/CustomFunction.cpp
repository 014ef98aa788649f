// The custom function call of the report channel.
#include "ReportsSRC/Sheetmill/dataserver/CustomFunction.h"

#include <memory>

#include "Library/AbstractPayment.h"
#include "Library/Basekit.h"
#include "ReportsSRC/Sheetmill/dataserver/IdGenerator.h"
#include "platform/db/IBDatabase.h"
#include "platform/rtl/Cp1251.h"

namespace koru {

namespace {
// Answers numbered calls: CallCustomFunction picks the function and hands number 2 on to
// CallGSMDBFunction, which makes a new key in the station database. Each such call creates its own
// database object in the folder the host names, and TFreeDatabase releases it on every way out.
// Its catch keeps a failing release from replacing the result or ending the program during
// unwinding.
struct TFreeDatabase {
  void operator()(TIBDatabase* db) const {
    try {
      FreeIBDatabase(db);
    } catch (...) {
      // the call's own outcome (or failure) is what the caller gets
    }
  }
};
}  // namespace

void CallCustomFunction(std::int32_t funcNo, const Variant& args, Variant& result) {
  switch (funcNo) {
    case 1: result = Variant(1); break;
    case 2: {
      const std::int32_t subNo = args.Get({0}).AsInteger();
      const Variant subArgs = args.Get({1});
      CallGSMDBFunction(subNo, subArgs, result);
      break;
    }
    default: break;
  }
}

void CallGSMDBFunction(std::int32_t subNo, const Variant&, Variant& result) {
  TGetValueProc getter = HostGetValue;
  if (!getter) throw Exception("Не задана функция получения значений хоста"_cp);
  const std::string folder = AskHostValue(getter, HostValue::DataPath).AsString();
  const std::string dbFile = folder + "VELKMOVRA.FDB";
  std::unique_ptr<TIBDatabase, TFreeDatabase> db(CreateIBDatabase(
      dbFile, GetFBPassword(), GetFBPort(), true, nullptr, "SYSDBA", "127.0.0.1", true, "RpCGSM", "WIN1251"));
  // An unknown number is sorted out only here, so for it too a missing host getter raises first.
  const char* table = subNo == 1 ? "SCANDOCUMENTS" : subNo == 2 ? "SCANDOCTYPES" : nullptr;
  if (!table) return;
  result = Variant(NewID(folder, *db, *db->DefaultTransaction(), table, "ID", 1));
}

}  // namespace koru
