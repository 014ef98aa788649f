// Host value binding, pay types and report properties.
#include "Library/AbstractPayment.h"

#include <memory>
#include <mutex>

#include <sys/stat.h>

#include "Library/ConfUtils.h"
#include "Library/DCOMUtils.h"
#include "Library/RVNLogger.h"
#include "Library/ServixIntf.h"
#include "platform/rtl/Cp1251.h"
#include "platform/win/Beep.h"
#include "platform/win/RootPath.h"

namespace koru {

// Keeps what the report libraries take from the host program: its value getter, its working mode
// and the list of pay types, and reads and writes report settings in one of two places.
// SetGetValue has to come first, since UpdateVidOpl, InitRepProps and GetServerRootPath ask the
// host through the getter it stores. UpdateVidOpl builds a fresh list off to the side and swaps it
// in under a lock, while readers work on the list they fetched with CurrentPayTypes. InitRepProps
// decides whether settings live on the server, and the property routines follow that choice on
// each call.
TGetValueProc HostGetValue = nullptr;
std::int32_t WorkMode = 0;
bool IsOfficeMode = false;
bool RepPropsFromServer = false;
TMenuItemFactory MenuItemFactory = nullptr;
TGetReportCallback GetReport_ = nullptr;

namespace {

// The published list: requests take a reference to one whole list and keep
// it while they run; a refresh publishes a new one. A plain mutex guards the
// pointer (the library's atomic shared pointer hides its lock from the
// thread checker, which then reports every refresh as a race).
struct TPayTypesSlot {
  std::mutex Lock;
  // Starts as an empty list rather than null, so a reader that comes before the first refresh can
  // use the pointer without a check.
  std::shared_ptr<const TPayTypes> Current = std::make_shared<const TPayTypes>();
};

TPayTypesSlot& PayTypesSlot() {
  static TPayTypesSlot slot;
  return slot;
}

void PublishPayTypes(std::shared_ptr<const TPayTypes> next) {
  TPayTypesSlot& slot = PayTypesSlot();
  std::lock_guard<std::mutex> hold(slot.Lock);
  slot.Current.swap(next);
  // The old list is released after the lock, by `next` going out of scope.
}

constexpr const char* kReports = "Reports";

// Both conditions count: without a connection the property routines fall back to the local file
// even when the server is chosen.
bool OnServer(TServerConnection* conn) { return RepPropsFromServer && conn != nullptr; }

}  // namespace

TRVNLogger& ReportsLogger() {
  // Made on first use rather than by static initialisation, so that it never
  // runs ahead of the logger unit's own state; freed when the library unloads.
  static TRVNLogger logger("C:\\KORU\\LogFiles\\Reports.log");
  return logger;
}

void SetGetValue(TGetValueProc getValue) {
  HostGetValue = getValue;
  // With a null getter the working mode keeps the value it had before.
  if (!getValue) return;  // the host always passes one; nothing to ask without it
  WorkMode = AskHostValue(getValue, HostValue::WorkMode).AsInteger();
  IsOfficeMode = WorkMode == 3;
}

std::int32_t TPayTypes::Code(int i) const { return Table.Get({i, kPayTypeCode}).AsInteger(); }

std::string TPayTypes::StatementName() const {
  // The bound is checked on each use because Names may be no array at all, or shorter than the
  // index asked for.
  auto name = [this](int i) { return VarIsArray(Names) && VarArrayHighBound(Names, 1) >= i ? VarToStr(Names[i]) : std::string(); };
  if (!VarIsArray(Table)) return Count > 4 ? name(4) : std::string();
  int firstOfKind = -1;
  // With codes 0, 104 and 4, rows 1 and 2 are both of kind 4. If only row 2 has its flag set, its
  // name is returned; if neither has, row 1 is remembered in firstOfKind and wins.
  for (int i = 0; i < Count; ++i) {
    if (Code(i) % 100 != kStatementPayKind) continue;
    if (Table.Get({i, kPayTypeFlag}).AsBoolean()) return name(i);
    if (firstOfKind < 0) firstOfKind = i;
  }
  return firstOfKind >= 0 ? name(firstOfKind) : std::string();
}

std::shared_ptr<const TPayTypes> CurrentPayTypes() {
  TPayTypesSlot& slot = PayTypesSlot();
  std::lock_guard<std::mutex> hold(slot.Lock);
  // The pointer is copied while the lock is held; the copy then keeps that list alive through
  // later refreshes.
  return slot.Current;
}

std::string PayTypeNameWithoutAccelerator(std::string name) {
  if (!name.empty() && name[0] == '&') name.erase(0, 1);
  return name;
}

void UpdateVidOpl() {
  auto next = std::make_shared<TPayTypes>();
  // Carried over from the list in force, so that a refresh without a host, or one that fails
  // before the table is begun, does not change the answer.
  next->HasStatementPayType = CurrentPayTypes()->HasStatementPayType;
  if (HostGetValue) {
    try {
      next->Names = AskHostValue(HostGetValue, HostValue::PayTypeNames);
      // The array starts at 0, so a high bound of 12 means 13 names.
      next->Count = VarArrayHighBound(next->Names, 1) + 1;
      for (int i = 0; i < next->Count; ++i) {
        std::string name = VarToStr(next->Names[i]);
        if (name.empty()) name = "Вид оплаты без имени"_cp;
        else name = PayTypeNameWithoutAccelerator(std::move(name));
        // The cleaned name goes back into Names before the table is built, so both hold the same
        // text.
        next->Names.Put({i}, Variant(name));
      }
      next->Table = BuildPayTypeTable(next->Names, HostGetValue, next->HasStatementPayType);
    } catch (...) {
      // The list stays as far as it was filled; reports go on without the table.
    }
  }
  PublishPayTypes(std::move(next));
}

Variant BuildPayTypeTable(const Variant& names, TGetValueProc getValue, bool& hasStatement) {
  const int n = VarArrayHighBound(names, 1) + 1;
  // The cells are texts, so numbers are stored as strings and TPayTypes::Code turns them back. For
  // 13 names the bounds are 0..12 by 0..4.
  Variant table = VarArrayCreate({0, n - 1, 0, 4}, varOleStr);
  Variant hostList;
  try {
    hostList = AskHostValue(getValue, HostValue::PayTypeObjects);
  } catch (...) {
    Beep(500, 100);  // no list: the codes follow the index rule below
  }
  const bool haveList = hostList.IsArray();
  hasStatement = false;
  for (int i = 0; i < n; ++i) {
    table.Put({i, kPayTypeName}, names[i]);
    std::int32_t code = 0;
    // Stays -1 when the host gave no list. A host value is cut to one byte, 0 to 255, and so
    // cannot be mistaken for it.
    std::int32_t attr = -1;
    bool flag = true;
    if (haveList) {
      const Variant item = hostList[i];
      code = item[0].AsInteger();
      attr = static_cast<std::uint8_t>(item[1].AsInteger());
      flag = item[2].AsBoolean();
    } else if (i < 13) {
      // Without a host list row 7 gets code 7. Rows from 13 on keep code 0 and are signalled by a
      // beep.
      code = i;
    } else {
      Beep(500, 100);
    }
    table.Put({i, kPayTypeCode}, Variant(std::to_string(code)));
    table.Put({i, kPayTypeAttr}, Variant(std::to_string(attr)));
    table.Put({i, kPayTypeFlag}, Variant(flag));
    // The kind is the last two decimal digits of the code: 104 and 4 are both kind 4.
    table.Put({i, kPayTypeKind}, Variant(std::to_string(code % 100)));
    if (code % 100 == kStatementPayKind && flag) hasStatement = true;
  }
  return table;
}

void InitRepProps(TMenuItemFactory menuItemFactory, TGetReportCallback getReport) {
  MenuItemFactory = menuItemFactory;
  GetReport_ = getReport;
  // The two host pointers are kept even when there is no getter; the transport settings then stay
  // as they are.
  if (!HostGetValue) return;
  ServerHost = VarToStr(AskHostValue(HostGetValue, HostValue::ServerComputer));
  WorkMode = AskHostValue(HostGetValue, HostValue::WorkMode).AsInteger();
  // These two modes use neither a socket nor server-held properties, so the remaining host values
  // are not asked for.
  if (WorkMode == 0 || WorkMode == 3) {
    UseSocket = false;
    RepPropsFromServer = false;
    return;
  }
  if (!AskHostValue(HostGetValue, HostValue::UseDcom).AsBoolean()) {
    UseSocket = true;
    ServerPort = AskHostValue(HostGetValue, HostValue::SocketPort).AsInteger();
  }
  // Read straight from the local file, not through ReadRepPropBool, because this value is what
  // decides where that routine looks.
  RepPropsFromServer = ConfReadBool(kReports, kReports, "LoadRepPropsFromServer", true);
}

bool PayTypeFlagDefault(std::int32_t code, std::int32_t filter) {
  // Filters of 0 and above and -3 compare the kind, while -2 compares the whole code. Code 105
  // therefore passes filter 5 (105 % 100 = 5) and also passes filter -2, which turns away only 5
  // and 11 themselves.
  const std::int32_t kind = code % 100;
  if (filter >= 0) return kind == filter;
  if (filter == -2) return code != 5 && code != 11;
  if (filter == -3) return kind == 0 || kind == 1 || kind == 6 || kind == 7 || kind == 10 || kind == 12;
  return false;
}

void LoadPayTypeFlags(TServerConnection* conn, const std::string& section, std::int32_t filter, Variant& flags) {
  // One list is held for the whole loop, so the array size, the row count and the codes belong
  // together even if a refresh happens meanwhile.
  const std::shared_ptr<const TPayTypes> payTypes = CurrentPayTypes();
  flags = VarArrayCreate({0, payTypes->Count - 1}, varInteger);
  for (int i = 0; i < payTypes->Count; ++i) {
    const std::int32_t code = payTypes->Code(i);
    const int def = PayTypeFlagDefault(code, filter) ? 1 : 0;
    // The setting is keyed by code, not by row, so a saved choice stays with its pay type when the
    // host changes the order.
    flags.Put({i}, Variant(ReadRepPropInteger(conn, section, "PayType" + std::to_string(code), def)));
  }
}

Variant SelectedPayTypeCodes(const Variant& flags) {
  std::vector<std::int32_t> codes;
  // The flags are matched to the list by row, so they must have an entry for each row of the list
  // in force now.
  const std::shared_ptr<const TPayTypes> payTypes = CurrentPayTypes();
  for (int i = 0; i < payTypes->Count; ++i)
    if (flags[i].AsInteger() == 1) codes.push_back(payTypes->Code(i));
  // The size is made signed before 1 is taken off, so no selection gives a high bound of -1
  // instead of a wrapped number.
  Variant result = VarArrayCreate({0, static_cast<int>(codes.size()) - 1}, varInteger);
  for (std::size_t i = 0; i < codes.size(); ++i) result.Put({static_cast<int>(i)}, Variant(codes[i]));
  return result;
}

std::string ReadRepPropString(TServerConnection* conn, const std::string& section, const std::string& key,
                              const std::string& def) {
  if (OnServer(conn)) return ServixUtils().Ini().ReadString(*conn, kReports, section, key, def);
  return ConfReadString(kReports, section, key, def);
}

void WriteRepPropString(TServerConnection* conn, const std::string& section, const std::string& key,
                        const std::string& value) {
  // Returning here keeps a server write from also reaching the local file; the other writers and
  // the eraser work the same way.
  if (OnServer(conn)) return ServixUtils().Ini().WriteString(*conn, kReports, section, key, value);
  ConfWriteString(kReports, section, key, value);
}

std::int32_t ReadRepPropInteger(TServerConnection* conn, const std::string& section, const std::string& key,
                                std::int32_t def) {
  if (OnServer(conn)) return ServixUtils().Ini().ReadInteger(*conn, kReports, section, key, def);
  return ConfReadInteger(kReports, section, key, def);
}

void WriteRepPropInteger(TServerConnection* conn, const std::string& section, const std::string& key,
                         std::int32_t value) {
  if (OnServer(conn)) return ServixUtils().Ini().WriteInteger(*conn, kReports, section, key, value);
  ConfWriteInteger(kReports, section, key, value);
}

bool ReadRepPropBool(TServerConnection* conn, const std::string& section, const std::string& key, bool def) {
  if (OnServer(conn)) return ServixUtils().Ini().ReadBool(*conn, kReports, section, key, def);
  return ConfReadBool(kReports, section, key, def);
}

void WriteRepPropBool(TServerConnection* conn, const std::string& section, const std::string& key, bool value) {
  if (OnServer(conn)) return ServixUtils().Ini().WriteBool(*conn, kReports, section, key, value);
  ConfWriteBool(kReports, section, key, value);
}

void EraseRepProp(TServerConnection* conn, const std::string& section, const std::string& key) {
  if (OnServer(conn)) return ServixUtils().Ini().EraseKey(*conn, kReports, section, key);
  ConfEraseValue(kReports, section, key);
}

bool RepPropExists(TServerConnection* conn, const std::string& section, const std::string& key) {
  if (OnServer(conn)) return ServixUtils().Ini().ValueExists(*conn, kReports, section, key);
  return ConfValueExists(kReports, section, key);
}

std::string GetServerRootPath() {
  // This setting is looked up locally even when report properties live on the server, since it
  // tells how this workstation reaches that server.
  if (ConfValueExists(kReports, kReports, "ServerKORUPath"))
    return ConfReadString(kReports, kReports, "ServerKORUPath", "");
  struct stat st;
  if (::stat(MapPath("S:\\KORU\\").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "S:\\KORU\\";
  // Without a host (no getter installed) the server's name is unknown.
  const std::string server = HostGetValue ? VarToStr(AskHostValue(HostGetValue, HostValue::ServerComputer)) : "";
  // For a server named SRV1 this gives \\SRV1\C\KORU\.
  return "\\\\" + server + "\\C\\KORU\\";
}

void ResetPaymentUnit() { PublishPayTypes(std::make_shared<const TPayTypes>()); }

}  // namespace koru
