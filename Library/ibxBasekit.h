// Object-style binding of the database utility library: datasets opened from
// SQL with named parameters, one value looked up in a table, the connection
// pool with named profiles, and the library's login. One TBasekit object per
// deliverable, BasekitUtils, made when the deliverable starts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"

namespace koru {

class TfbPool {
 public:
  // A path in Windows form ("C:\\KORU\\...") names the file it maps to here.
  void AddConnectionProfile(const std::string& profile, const std::string& host, int port, const std::string& path,
                            const std::string& user, const std::string& password, const std::string& charSet);
  // A connected database of the profile; trOut, when given, receives the
  // connection's own transaction. The system passes a = 0, b = 2, c = 3.
  // Every borrowed connection goes back through ReturnConnection, also after
  // an error.
  TIBDatabase* GetConnectionByProfile(const std::string& profile, TIBTransaction** trOut, int a, unsigned char b,
                                      unsigned char c);
  void ReturnConnection(TIBDatabase* db);
  // Open (idle and borrowed) and borrowed connections of a profile.
  void GetSize(const std::string& profile, int& open, int& borrowed);
  // The parameters of a registered profile (no password); false when unknown.
  bool GetProfile(const std::string& profile, std::string& host, int& port, std::string& path, std::string& user,
                  std::string& charSet);
};

// Holder of the library's backup and restore operations (none is used).
class TfbBackupRestore {};

class TfbIniCreator {
 public:
  ~TfbIniCreator();
  void* Ini = nullptr;  // a handle of the library's ini object, none at creation
};

class TfbDBStructCreator {
 public:
  TfbDBStructCreator();
  ~TfbDBStructCreator();
  void* Desc = nullptr;  // the library's database structure description
};

class TBasekit {
 public:
  // Binds the library (LoadIbxBasekitEntries), then creates the members.
  TBasekit();
  ~TBasekit();
  TBasekit(const TBasekit&) = delete;
  TBasekit& operator=(const TBasekit&) = delete;

  TIBDataSet* FBCreateAndOpenDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                     const std::vector<std::string>& paramNames,
                                     const std::vector<Variant>& paramValues, int extra);
  // Raise "TBasekit: FBGetAndOpenDataSet = nil" and so on when the library
  // lacks the entry point.
  TIBDataSet* FBGetAndOpenDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                  const std::vector<std::string>& paramNames,
                                  const std::vector<Variant>& paramValues);
  TIBDataSet* FBGetDataSet(TIBDatabase* db, TIBTransaction* tr, const std::string& sql);
  // The value of Field in the row of Table whose KeyFields equal KeyValues;
  // Default when no row matches.
  Variant FBGetTableFieldValues(TIBDatabase* db, TIBTransaction* tr, const std::string& table,
                                const std::string& field, const std::vector<std::string>& keyFields,
                                const std::vector<Variant>& keyValues, const Variant& defaultValue);
  std::string GetPassword();
  std::string GetUserName();

  std::unique_ptr<TfbPool> Pool;
  std::unique_ptr<TfbBackupRestore> BackupRestore;
  std::unique_ptr<TfbIniCreator> IniCreator;
  std::unique_ptr<TfbDBStructCreator> DBStructCreator;
};

// The deliverable's one object (nullptr before IbxBasekitUnitInit).
extern TBasekit* BasekitUtils;
// Creates BasekitUtils. Loading the library by its bare name takes the copy
// already loaded in the process, else the search path. Failures end the
// process with exit code 1 after a message: the library missing; loaded but
// without "ibxFBPackagesIsCorrect"; or using another copy of the dataset layer.
void IbxBasekitUnitInit();
void IbxBasekitUnitDone();

}  // namespace koru
