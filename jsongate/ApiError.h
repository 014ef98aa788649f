// The failure of a JSON request: an exception that carries the HTTP status
// the endpoint answers with. A failure of any other class is answered 500.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "platform/rtl/Exceptions.h"

namespace koru {

class EJsonAPIError : public Exception {
 public:
  explicit EJsonAPIError(std::string message, int status = 500) : Exception(std::move(message)), status_(status) {}
  int Status() const noexcept { return status_; }
  const char* ClassName() const noexcept override { return "EJsonAPIError"; }
  std::unique_ptr<Exception> CloneWithMessage(std::string m) const override {
    return std::make_unique<EJsonAPIError>(std::move(m), status_);
  }
  [[noreturn]] void Raise() const override { throw *this; }

 private:
  int status_;
};

// The HTTP status a failure is answered with.
inline int StatusOf(const std::exception& e) {
  if (auto* s = dynamic_cast<const EJsonAPIError*>(&e)) return s->Status();
  return 500;
}


}  // namespace koru
