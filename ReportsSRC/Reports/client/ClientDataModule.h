// The report client's window onto the station server: one connection (the
// signed link; a socket-style connection made on first use when the socket
// setting is on), the client datasets filled from the server's dataset
// providers, the probe and ad-hoc SQL datasets, and the display and check
// rules of a few fields. Handlers open the connection at their start and
// close it at their end; datasets are opened and closed by their users.
//
// A provider is read with the server method "AS_GetRecords", arguments
// [provider name, command text, parameters as [[name, value], ...], packet
// records], answered with the rows as a data packet (byte array).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Library/DCOMUtils.h"
#include "platform/com/Variant.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataPacket.h"

namespace koru {

inline constexpr const char* kOfficeServerGUID = "{04FD2B10-760E-4430-A57D-0805B38D142F}";
inline constexpr const char* kStationServerName = "Fuelhost.ServerMOVRADCOM";

// A field as the datasets show it (label, hidden, width in characters).
struct TFieldLayout {
  std::string Name, Label;
  bool Visible = true;
  int Width = 0;
  bool Required = false;
};

struct TRemoteDataSetDef {
  std::string Name, Provider, CommandText;
  int PacketRecords = -1;  // per round trip; -1 all, 0 the default
  bool ReadOnly = false;
  std::vector<TFieldLayout> Fields;  // fields every packet must carry
  std::string Filter, IndexFieldNames, MasterField;
};

class TDBFrm;

// A client dataset of the module (or one made for a single query).
class TRemoteDataSet {
 public:
  TRemoteDataSet(TDBFrm& owner, TRemoteDataSetDef def);
  const TRemoteDataSetDef& Def() const { return def_; }
  TClientDataSet& Data() { return *data_; }
  // Provider parameters (name, value), sent with every open.
  std::vector<std::pair<std::string, Variant>> Params;
  // Reads every row from the provider; raises the link's or the packet's
  // failure, and EDatabaseError when a field of Def is missing.
  void Open();
  void Close() { data_->Close(); }
  // Rows from a packet already at hand (datasets without provider).
  void LoadPacket(const Variant& packetBytes);
  // The statement the next Open sends to the provider.
  void SetCommandText(const std::string& sql) { def_.CommandText = sql; }
  const TFieldLayout* Layout(const std::string& field) const;
  // A detail dataset shows the rows whose IndexFieldNames key equals the
  // master row's MasterField (its filter applied as well).
  void ShowDetailsOf(TRemoteDataSet& master);

 private:
  void Fill(const std::string& packet);
  TDBFrm& owner_;
  TRemoteDataSetDef def_;
  std::unique_ptr<TClientDataSet> data_;
};

class TDBFrm {
 public:
  // ServerGUID from the office-object flag (folder
  // C:\KORU\UseMOVRAOfficeDCOMFlag, read at load) and host value 46.
  TDBFrm();
  ~TDBFrm();
  TDBFrm(const TDBFrm&) = delete;
  TDBFrm& operator=(const TDBFrm&) = delete;

  std::string ServerGUID;  // what a socket connection asks for
  // The connection in use: one DCOM-style connection, or, when the socket
  // setting is on, the socket connection made on first call.
  TServerConnection& GetServerConnection();
  // Connects (host from host value 7, port from host value 103 first) or
  // disconnects.
  void SetConnected(bool on);
  bool Connected();

  // A server method with its arguments, answered as a variant.
  Variant CallServerMethod(const std::string& method, const Variant& args);
  // The data packet of a provider.
  std::string FetchProvider(const std::string& provider, const std::string& commandText,
                            const std::vector<std::pair<std::string, Variant>>& params, int packetRecords);

  // Probe of the report data module; never fails.
  void RepDBConnect();
  // An open dataset of the rows of SQL (provider "DSPRepCustomSQL").
  std::unique_ptr<TRemoteDataSet> OpenCustomSQL(const std::string& sql);

  // The module's datasets by name ("PrxTable", "SmLogtable", "VDCnt", ...).
  TRemoteDataSet& DataSet(const std::string& name);
  std::vector<std::string> DataSetNames() const;

 private:
  void BeforeConnect();
  std::unique_ptr<TServerConnection> dcom_, socket_;
  std::map<std::string, std::unique_ptr<TRemoteDataSet>> sets_;
};

// A client dataset holding a packet's columns and rows, on its first row.
std::unique_ptr<TClientDataSet> ClientDataSetFromPacket(const TDataPacket& packet, const std::string& name);
// How the module's dataset of that name shows the field (label, hidden,
// width); null when the module has no such dataset or describes no such field.
const TFieldLayout* DesignedFieldLayout(const std::string& dataSet, const std::string& field);
// The rows of SQL on the station (base 0) or office (base 1) database,
// fetched as report 35/2 (GetProviderData).
std::unique_ptr<TClientDataSet> ProviderDataSet(const std::string& sql, std::int32_t base);

// The module of the loaded client (made on first use, freed at unload).
TDBFrm& ClientDataModule();
void FreeClientDataModule();
// Whether the office-object folder existed at load (tests re-read it).
bool OfficeObjectFlag();
void ReadOfficeObjectFlag();

// "GetMOVRAConfig" on the module's connection, closed afterwards in every case.
Variant LoadMovraConfig();

// Display text of "LITER", "SUMMA" and "GSMPRICE": the value as currency,
// "%.2n" with the locale's separators.
std::string AmountDisplayText(const TClientField& field);
// The checks before a scanned-document kind is stored; a missing "ID" gets
// a new identifier from custom function 2 of the report library.
void CheckScanDocKindBeforePost(TClientDataSet& kinds);

}  // namespace koru
