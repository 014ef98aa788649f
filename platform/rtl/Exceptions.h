// The exception class tree: every error the system raises is an Exception (or a
// class derived from it) carrying a Windows-1251 message and its class name,
// and can be raised again as its own class with a new message, which is how
// context is added by wrapping.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace koru {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;

  // The message in Windows-1251.
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual const char* ClassName() const noexcept { return "Exception"; }

  // A copy of this exception, of the same class, with another message.
  virtual std::unique_ptr<Exception> CloneWithMessage(std::string message) const {
    return std::make_unique<Exception>(std::move(message));
  }
  // Throws this exception as its own (most derived) class.
  [[noreturn]] virtual void Raise() const { throw *this; }

 private:
  std::string message_;
};

}  // namespace koru

// Declares an exception class with the system's name, derived from Base.
#define KORU_EXCEPTION(Name, Base)                                              \
  class Name : public Base {                                                    \
   public:                                                                      \
    using Base::Base;                                                           \
    const char* ClassName() const noexcept override { return #Name; }           \
    std::unique_ptr<::koru::Exception> CloneWithMessage(std::string m) const override { \
      return std::make_unique<Name>(std::move(m));                              \
    }                                                                           \
    [[noreturn]] void Raise() const override { throw *this; }                   \
  }

namespace koru {
// The Windows-1251 message and the class name of any caught exception (one
// outside the system's tree: its what() text, class "Exception").
inline std::string ExceptionMessage(const std::exception& e) {
  if (auto* k = dynamic_cast<const Exception*>(&e)) return k->Message();
  return e.what();
}
inline std::string ExceptionClassName(const std::exception& e) {
  if (auto* k = dynamic_cast<const Exception*>(&e)) return k->ClassName();
  return "Exception";
}

// Runtime classes the system's routines raise.
KORU_EXCEPTION(EConvertError, Exception);
KORU_EXCEPTION(EInOutError, Exception);
KORU_EXCEPTION(EOSError, Exception);
KORU_EXCEPTION(EArgumentException, Exception);
KORU_EXCEPTION(EAbort, Exception);
}  // namespace koru
