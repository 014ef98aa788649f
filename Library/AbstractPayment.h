// The report libraries' binding to the host's value getter, the process-wide
// pay-type list (VidOpl) that reports filter and name, the report properties
// (settings file "Reports", locally or on the station server), and the report
// libraries' log "Reports.log". Linked into both report libraries; their
// exports SetGetValue and UpdateVidOpl call the routines of the same names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Library/HostCallbacks.h"
#include "Library/RVNLogger.h"
#include "platform/com/Variant.h"

namespace koru {

class TServerConnection;

// Unit state, one set per loaded library. Process-wide and unguarded: the
// host calls the exports that set them from its main thread.
extern TGetValueProc HostGetValue;
extern std::int32_t WorkMode;       // host value 46: 0 station server program, 3 office, other: remote workplace
extern bool IsOfficeMode;           // WorkMode = 3 as of the last SetGetValue
extern bool RepPropsFromServer;     // report properties live on the station server (report client only)
extern TMenuItemFactory MenuItemFactory;
extern TGetReportCallback GetReport_;

// The pay-type list as of one refresh. Never changed once published: a
// refresh makes a new one and swaps it in whole, so reports on many threads
// each read one consistent list.
struct TPayTypes {
  Variant Names;                     // one-dimensional array of texts, host order
  std::int32_t Count = 0;
  Variant Table;                     // [0..Count-1, 0..4] of texts: name, code, kind, attribute, flag
  bool HasStatementPayType = true;   // some pay type of kind 4 has its flag set
  // The code of row i (PayTypeTable column kPayTypeCode).
  std::int32_t Code(int i) const;
  // The name of the statement pay type (the first of kind 4 whose flag is
  // set, else the first of kind 4); empty when the list has none. A list
  // without its table (no codes known) names its fifth entry.
  std::string StatementName() const;
};
// The list in force (never null).
std::shared_ptr<const TPayTypes> CurrentPayTypes();

// Columns of PayTypeTable.
inline constexpr int kPayTypeName = 0, kPayTypeCode = 1, kPayTypeKind = 2, kPayTypeAttr = 3, kPayTypeFlag = 4;
// The pay kind of statement payment.
inline constexpr int kStatementPayKind = 4;

// "C:\KORU\LogFiles\Reports.log", shared by the report generator and client.
TRVNLogger& ReportsLogger();

// Installs the getter and asks value 46 at once (the getter's exceptions pass).
void SetGetValue(TGetValueProc getValue);
// Reloads the pay-type list and publishes it; never raises.
void UpdateVidOpl();
// A pay-type name of host value 23 without the host's menu accelerator: a
// leading "&" is dropped.
std::string PayTypeNameWithoutAccelerator(std::string name);
// Report client initialisation: keeps the host's pointers and takes the
// transport settings and the place of the report properties from the host.
void InitRepProps(TMenuItemFactory menuItemFactory, TGetReportCallback getReport);

// The pay-type table for the names, with the per-pay-type values of host
// value 57 when the host gives them (see HostCallbacks.h for their form);
// hasStatement tells whether some pay type of kind 4 has its flag set.
Variant BuildPayTypeTable(const Variant& names, TGetValueProc getValue, bool& hasStatement);
// The codes of the pay types whose flag is 1, in list order (an array of
// 32-bit integers, high bound -1 when none).
Variant SelectedPayTypeCodes(const Variant& flags);
// Flags[i] := the report property "PayType<code>" of the section, defaulting
// by the rule of Filter: >= 0 the kind equals Filter; -2 the code is neither 5
// nor 11; -3 the kind is 0, 1, 6, 7, 10 or 12; -1 and below -3 never.
void LoadPayTypeFlags(TServerConnection* conn, const std::string& section, std::int32_t filter, Variant& flags);
// The default of LoadPayTypeFlags for one code.
bool PayTypeFlagDefault(std::int32_t code, std::int32_t filter);

// Report properties: on the station server when RepPropsFromServer and conn
// is given, else in the local settings file "Reports".
std::string ReadRepPropString(TServerConnection* conn, const std::string& section, const std::string& key,
                              const std::string& def);
void WriteRepPropString(TServerConnection* conn, const std::string& section, const std::string& key,
                        const std::string& value);
std::int32_t ReadRepPropInteger(TServerConnection* conn, const std::string& section, const std::string& key,
                                std::int32_t def);
void WriteRepPropInteger(TServerConnection* conn, const std::string& section, const std::string& key,
                         std::int32_t value);
bool ReadRepPropBool(TServerConnection* conn, const std::string& section, const std::string& key, bool def);
void WriteRepPropBool(TServerConnection* conn, const std::string& section, const std::string& key, bool value);
// An empty key erases the whole section.
void EraseRepProp(TServerConnection* conn, const std::string& section, const std::string& key);
bool RepPropExists(TServerConnection* conn, const std::string& section, const std::string& key);

// The station server's install root as this workstation sees it: the local
// property "ServerKORUPath" of section "Reports", else "S:\KORU\" when that
// folder exists, else "\\" + host value 7 + "\C\KORU\".
std::string GetServerRootPath();

// Unloading the unit: publishes an empty pay-type list (tests use it to start clean).
void ResetPaymentUnit();

}  // namespace koru
