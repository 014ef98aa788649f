// TServerClass: the JSON service's network side. It owns the HTTP(S) server,
// answers the one resource "/GetJson" (CORS preflight, Basic or parameter
// login, JSON body parameters, compression) and turns every failure into the
// error object with an HTTP status. The users list and the request object are
// reached through TJsonApiBackend, so this unit knows nothing of databases.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jsongate/ApiError.h"
#include "jsongate/JsonWriter.h"
#include "jsongate/SysInfo.h"
#include "Library/ErrorTexts.h"
#include "jsongate/http/HttpServer.h"
#include "platform/rtl/Exceptions.h"

namespace koru {

// Log sink given by the creator; takes one Windows-1251 line.
using TLogSink = std::function<void(const std::string&)>;

// What the endpoint needs of the users list and of the request object.
class TJsonApiBackend {
 public:
  virtual ~TJsonApiBackend() = default;
  // Checks a login (Windows-1251) with its password (UTF-8, as sent); true
  // for an enabled user whose password matches, with the user's field
  // profile in Profile.
  virtual bool Authenticate(const std::string& login, const std::string& password, std::string& profile) = 0;
  // Creates the request object for one request and runs it: fills the
  // answer (UTF-8 JSON) and returns the number of rows written. A failure
  // is raised; its status travels as EJsonAPIError (500 otherwise).
  virtual std::size_t Process(int jtype, const TParamList& params, int maxRecords, const TLogSink& log,
                              const std::string& profile, std::string& answer) = 0;
  // The same, the answer streamed into Answer as it is made (on a failure
  // Answer holds a part of it, which the endpoint discards). By default the
  // answer is made whole by Process and then handed on.
  // The parameter names the request types read (their rows), which a JSON
  // body's keys give besides the fixed ones.
  virtual std::vector<std::string> RequestParameters() const { return {}; }
  virtual std::size_t ProcessInto(int jtype, const TParamList& params, int maxRecords, const TLogSink& log,
                                  const std::string& profile, TJsonSink& answer) {
    std::string text;
    std::size_t rows = Process(jtype, params, maxRecords, log, profile, text);
    answer.Write(text);
    return rows;
  }
};

// The server settings, read once when the service object is created.
struct TServerSettings {
  int mode = 0;                   // [Main] Mode: 0 (taken as 5), 1, 5, 6
  bool detailedLog = false;       // [Main] DetailedLog
  bool userWithCompName = false;  // [Main] UserWithCompName
  bool debugLocalDate = false;    // [Main] DebugLocalDate
  int jsonEscape = 0;             // [Main] JsonEscape
  bool detailedQueryLog = false;  // [Main] DetailedQueryLog
  bool ssl = false;               // [Server] HTTPServerSSL
  int maxRecords = 0;             // [Server] MaxRecordsLimit x 1000, at most 200000
  std::string certFile;           // [Server] CertFile (native path of a PKCS#12 file)
  std::string keyPassword;        // deciphered [Server] KeyPassw
  int port = 888;                 // [Server] HTTPServerPort
  // Bytes of one answer kept in memory while it is made; a larger answer
  // goes to a private spool file and is sent from there.
  std::size_t answerMemoryLimit = 1 << 20;
  // Transport bounds and the listening address (port and TLS fields are
  // taken from above).
  http::HttpServerOptions transport;
};

// The working mode of the running server (1 server, 5 office, 6 shop), set at
// the start of every request.
int AppMode();
// The per-request Debug flag of the calling thread.
bool RequestDebug();

class TServerClass {
 public:
  // Builds the server from the settings; raises "Не найден файл сертификата:
  // %s" when HTTPS is on and the certificate file is missing.
  TServerClass(TServerSettings settings, std::unique_ptr<TJsonApiBackend> backend, TLogSink onLog);
  ~TServerClass();
  TServerClass(const TServerClass&) = delete;
  TServerClass& operator=(const TServerClass&) = delete;

  // Starts listening; returns true or raises the start failure. OnStarted
  // runs once the server listens (what a failed start must not begin).
  bool StartServer();
  std::function<void()> OnStarted;
  void StopServer();
  bool Active() const;
  // The bound port (after StartServer).
  int Port() const;
  int Mode() const { return settings_.mode; }

  // Authenticates and runs one data request; never raises.
  int GetJsonAPI(const TParamList& params, std::string& answer);
  // The same, the answer streamed into Answer; on a failure Answer holds
  // only the error object.
  int GetJsonAPI(const TParamList& params, TJsonSink& answer);
  // The HTTP handler: every request of the server goes through it.
  void CommandGet(const http::HttpRequest& request, http::HttpAnswer& answer);

  void Log(const std::string& text) const;
  // With DetailedLog on, the process memory counters (working set, page file, peak).
  void LogMemoryUsage() const;

 private:
  void CommandOther(const http::HttpRequest& request, http::HttpAnswer& answer);
  void HandleRequest(const http::HttpRequest& request, http::HttpAnswer& answer);
  void LogEvent(const std::string& text) const;
  TJsonEscape Escape() const { return JsonEscapeFromSetting(settings_.jsonEscape); }

  TServerSettings settings_;
  std::unique_ptr<TJsonApiBackend> backend_;
  // The keys of a JSON body copied into the parameters, in this order.
  std::vector<std::string> bodyKeys_;
  TLogSink onLog_;
  std::unique_ptr<http::HttpServer> server_;
};

// Replaces with "***" the value of every query-string parameter and every
// JSON key whose name, once decoded (URL escapes, JSON escapes) and trimmed,
// holds "pass" or "pwd" in any letter case.
std::string MaskPasswords(const std::string& text);
// ClientErrorText (Library/ErrorTexts.h): the text of a failure as a client
// receives it, without SQL statements and file paths.
// A text from outside made fit for a log line: UTF-8 becomes Windows-1251,
// control characters become spaces.
std::string LogSafe(const std::string& text);
// The parameter lines of a query string (URL-decoded, '+' as space); values
// stay UTF-8 as they came.
TParamList ParseQueryParams(const std::string& query);

}  // namespace koru
