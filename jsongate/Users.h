// The API users of the JSON service: login, password, enabled flag and field
// profile, their stored JSON form in [APIUsers] "Users", and the check of a
// request's login. Passwords are kept only as salted PBKDF2-HMAC-SHA256
// hashes ("$pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"); a password
// still in the older enciphered form is read, hashed in memory and written as
// a hash at the next save.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace koru {

KORU_EXCEPTION(EUsersError, Exception);

// PBKDF2 rounds of a new password hash.
inline constexpr int kPasswordIterations = 100000;

class TUser {
 public:
  std::string Login;    // Windows-1251, compared exactly
  bool Enabled = false;
  std::string Profile;  // Windows-1251; '' means every field

  // Sets the password from its clear text (Windows-1251): a new salt and
  // hash. An empty text leaves the user without a password (no login).
  void SetPassword(const std::string& plainCp1251);
  // Takes the stored form ("" for none); raises EUsersError when malformed.
  void SetStoredPassword(const std::string& stored);
  bool HasPassword() const { return !stored_.empty(); }
  // The stored form written to the settings.
  const std::string& StoredPassword() const { return stored_; }
  // True when the password was read in the older enciphered form.
  bool FromOldForm() const { return fromOldForm_; }
  void MarkOldForm() { fromOldForm_ = true; }
  // Compares a client's password (UTF-8) with the hash, in constant time.
  bool CheckPassword(std::string_view plainUtf8) const;

  TUser() = default;
  TUser(const TUser& o);
  TUser& operator=(const TUser& o);

 private:
  std::string stored_;
  int iterations_ = 0;
  std::vector<unsigned char> salt_, hash_;
  bool fromOldForm_ = false;
  // The digest of the last password that passed, so that a client sending
  // the same credentials with every request does not pay for PBKDF2 each time.
  mutable std::mutex cacheMutex_;
  mutable bool cached_ = false;
  mutable std::array<unsigned char, 32> cache_{};
};

class TUsers {
 public:
  // [APIUsers] "Users" of the settings file, then LoadFromJson.
  void LoadFromSettings(const std::string& setFile);
  // Appends the users of a stored-form text (Windows-1251 JSON). A text that
  // is empty, not JSON or without a "Users" array gives no users; a password
  // that cannot be read raises "Ошибка получения списка пользователей: %s".
  void LoadFromJson(const std::string& json);
  // The stored form (Windows-1251 JSON, compact), passwords as hashes.
  std::string SaveToJson() const;
  void SaveToSettings(const std::string& setFile) const;

  // The first user whose login equals Login exactly; nullptr when none.
  const TUser* FindByLogin(const std::string& login) const;
  TUser* FindByLogin(const std::string& login);
  // The user a request's login (Windows-1251) and password (UTF-8) stand
  // for: nullptr when the login is unknown, the user is disabled or has no
  // password, or the password differs.
  const TUser* Authenticate(const std::string& login, std::string_view passwordUtf8) const;
  bool AnyEnabled() const;
  // One line per user: profile + "=Пользователь: " + login, CR LF after each.
  std::string UsedProfilesText() const;

  std::vector<TUser>& Items() { return items_; }
  const std::vector<TUser>& Items() const { return items_; }
  std::size_t Count() const { return items_.size(); }

 private:
  std::vector<TUser> items_;
};

}  // namespace koru
