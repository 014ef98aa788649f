// Providers of the station server reached over the station link: a client
// fetches data packets by provider name (optionally with its own command
// text) and sends back deltas, and asks the server for new counterparty
// numbers. Also the encoding both ends use for these calls (variant streams;
// a fetched packet travels in the data packet's own bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/Variant.h"
#include "platform/db/Provider.h"

namespace koru {

class TServerConnection;

// Method names on the link.
inline constexpr const char* kGetRecordsMethod = "AS_GetRecords";
inline constexpr const char* kApplyUpdatesMethod = "AS_ApplyUpdates";
inline constexpr const char* kNewContragentMethod = "GetNewContragentNumber";

// A value of a delta or a packet as a variant and back (null is Null; an
// unassigned new value travels as Empty).
Variant DbValueToVariant(const TDbValue& v);
TDbValue VariantToDbValue(const Variant& v);

// "AS_GetRecords": [provider, command text ('' for none), parameters as
// [[name, value], ...], packet records]; answered with the data packet as a
// byte array. Providers here take no parameters and send every row.
struct TGetRecordsRequest {
  std::string Provider;
  bool HasCommandText = false;
  std::string CommandText;
  int PacketRecords = -1;
};
std::string EncodeGetRecords(const TGetRecordsRequest& r);
// Raises EProviderError for a malformed call or one with parameters.
TGetRecordsRequest DecodeGetRecords(const std::string& body);
std::string EncodePacketAnswer(const TDataPacket& packet);
TDataPacket DecodePacketAnswer(const std::string& body);

struct TApplyUpdatesRequest {
  std::string Provider;
  std::vector<TDeltaRecord> Delta;
};
std::string EncodeApplyUpdates(const TApplyUpdatesRequest& r);
// Raises EProviderError for a body that is not a well-formed delta.
TApplyUpdatesRequest DecodeApplyUpdates(const std::string& body);

std::string EncodeApplyResult(const TApplyResult& r);
// The count a "GetNewContragentNumber" call asks for: its argument, 0 or 1
// for one number; raises EProviderError for a malformed call or a count
// outside 0..kMaxContragentNumbers.
inline constexpr std::int32_t kMaxContragentNumbers = 100000;
std::int32_t ContragentNumberCount(const Variant& args);
TApplyResult DecodeApplyResult(const std::string& body);

// The client side, on a station server connection (connected on first use).
class TRemoteProviders {
 public:
  explicit TRemoteProviders(TServerConnection& connection) : conn_(connection) {}
  TDataPacket GetRecords(const std::string& provider);
  TDataPacket GetRecords(const std::string& provider, const std::string& commandText);
  TApplyResult ApplyUpdates(const std::string& provider, const std::vector<TDeltaRecord>& delta);
  // The server's late-bound method with the argument 0: one number.
  std::int32_t GetNewContragentNumber();
  // count numbers in one call (the argument count, answered as an array);
  // a server that answers one number for it is asked once a number.
  std::vector<std::int32_t> GetNewContragentNumbers(std::int32_t count);

 private:
  TServerConnection& conn_;
};

}  // namespace koru
