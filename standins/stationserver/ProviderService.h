// The station server's set of providers: the owner on which the report data
// module (and the server's own counterparty providers) register, and the
// routing of the link's provider calls to them. A call reaches a provider
// only through the link server, which refuses unsigned and replayed requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/Provider.h"

namespace koru {

class TProviderService : public TProviderOwner {
 public:
  void RegisterProvider(TProvider& provider) override;
  void UnRegisterProvider(TProvider& provider) override;
  // Names in registration order (tests, diagnostics).
  std::vector<std::string> Names() const;
  // What was registered and unregistered, in order ("+NAME" / "-NAME").
  std::vector<std::string> History() const;

  // Allocator of counterparty numbers behind GetNewContragentNumber.
  void SetContragentNumbers(std::function<std::int32_t()> next);
  // Allocator of a block of consecutive numbers (the first is returned),
  // for a call that asks for more than one; without it the numbers are
  // drawn one by one.
  void SetContragentNumberBlocks(std::function<std::int32_t(std::int32_t count)> block);

  // What a refused save's record errors say to the client: Text(provider,
  // message) for each (the station server logs the message whole and sends
  // it without statements and native paths). Unset: sent as they are.
  void SetErrorText(std::function<std::string(const std::string& provider, const std::string& message)> text);

  // Answers a provider call of the link, or nothing for another target.
  // Unknown providers raise EProviderError.
  std::optional<std::string> Handle(const std::string& target, const std::string& body);

 private:
  TProvider& Find(const std::string& name);
  mutable std::mutex mutex_;
  std::map<std::string, TProvider*> providers_;  // upper-case name -> provider
  std::vector<std::string> order_, history_;
  std::function<std::int32_t()> contragentNumbers_;
  std::function<std::int32_t(std::int32_t)> contragentBlocks_;
  std::function<std::string(const std::string&, const std::string&)> errorText_;
};

}  // namespace koru
