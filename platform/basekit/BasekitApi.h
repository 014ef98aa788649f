// The entry points of the database utility library (Basekit.so), as the
// library exports them and the bindings in Library/ resolve them by name.
// Both sides share one C++ runtime and the dataset layer (libkoru_db.so), so
// databases, transactions, datasets, strings and variants cross as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/db/IBDataSet.h"
#include "platform/db/IBDatabase.h"

namespace koru::basekit {

// The library's file name, looked for beside the program, in the install
// root and on the search path.
inline constexpr const char* kLibraryFileName = "Basekit.so";

// Plain entry points.
using FBConnectDBFn = bool (*)(TIBDatabase* db, const std::string& module);
using FBDisconnectDBFn = void (*)(TIBDatabase* db, const std::string& module);
using FBStartTransactionFn = void (*)(TIBTransaction* tr, const std::string& module);
using FBCommitTransactionFn = void (*)(TIBTransaction* tr, const std::string& module);
using FBRollBackTransactionFn = void (*)(TIBTransaction* tr, const std::string& module);
using FBOpenDataSetFn = void (*)(TIBDataSet* ds, const std::string& module);
using FBCloseDataSetFn = void (*)(TIBDataSet* ds, const std::string& module);
using FBExecDataSetFn = void (*)(TIBDataSet* ds, const std::string& module);
// Option true: a read-only transaction; false: read-write.
using FBCreateTransactionFn = TIBTransaction* (*)(TIBDatabase* db, bool option, const std::string& name,
                                                  TComponent* owner, const std::string& module);
using FBCreateDataSetFn = TIBDataSet* (*)(TIBDatabase* db, bool option, TIBTransaction* tr,
                                          const std::string& module);
using FBCreateDataSet2Fn = TIBDataSet* (*)(TIBDatabase* db, bool option, TIBTransaction* tr,
                                           const std::string& module, const std::string& name);
using FBLogMessageFn = void (*)(const std::string& msg, unsigned char level, const std::string& module);
using GetFBPasswordFn = std::string (*)(const std::string& module);
using GetFBPortFn = int (*)(const std::string& module);
using FBInitLibraryFn = void (*)(const Variant& arg);
using FBUnloadLibraryFn = void (*)();
// The deployment's default office database password (empty when not set).
using FBGetDefaultOfficePasswordFn = std::string (*)(const std::string& module);

// Object-style entry points.
// Answers true only when classId is the library's own &typeid(TIBDatabase).
using ibxFBPackagesIsCorrectFn = bool (*)(const void* classId);
using ibxFBCreateAndOpenDataSetFn = TIBDataSet* (*)(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                                    const std::vector<std::string>& paramNames,
                                                    const std::vector<Variant>& paramValues, int extra,
                                                    const std::string& module);
using ibxFBGetAndOpenDataSetFn = TIBDataSet* (*)(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                                 const std::vector<std::string>& paramNames,
                                                 const std::vector<Variant>& paramValues,
                                                 const std::string& module);
using ibxFBGetDataSetFn = TIBDataSet* (*)(TIBDatabase* db, TIBTransaction* tr, const std::string& sql,
                                          const std::string& module);
using ibxFBGetTableFieldValuesFn = void (*)(TIBDatabase* db, TIBTransaction* tr, const std::string& table,
                                            const std::vector<std::string>& fields,
                                            const std::vector<std::string>& keyFields,
                                            const std::vector<Variant>& keyValues,
                                            const std::vector<Variant>& defaults, const std::string& module,
                                            std::vector<Variant>& values);
using ibxFBGetStringFn = std::string (*)();
using ibxFBPoolAddConnectionProfileFn = void (*)(const std::string& profile, const std::string& host, int port,
                                                 const std::string& path, const std::string& user,
                                                 const std::string& password, const std::string& charSet,
                                                 const std::string& module);
// a: largest number of connections of the profile (0: no limit); b: the
// transaction kind of the connection's transaction (see FBTransactionParams
// of fbTypes); c: minutes an idle connection is kept.
using ibxFBPoolGetConnectionByProfileFn = TIBDatabase* (*)(const std::string& profile, TIBTransaction** trOut,
                                                           int a, unsigned char b, unsigned char c,
                                                           const std::string& module);
using ibxFBPoolReturnConnectionFn = void (*)(TIBDatabase* db, const std::string& module);
// Connections of a profile: open ones (idle and borrowed) and borrowed ones.
using ibxFBPoolGetSizeFn = void (*)(const std::string& profile, int& open, int& borrowed);
// The parameters of a registered profile, without its password; false when
// the profile is not registered.
using ibxFBPoolGetProfileFn = bool (*)(const std::string& profile, std::string& host, int& port, std::string& path,
                                       std::string& user, std::string& charSet);
using ibxFBHandleFn = void* (*)();
using ibxFBFreeHandleFn = void (*)(void* handle);

}  // namespace koru::basekit
