// API users: password hashing with OpenSSL, the stored JSON form and the
// login check.
#include "jsongate/Users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "Library/TextCipher.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Format.h"

namespace koru {
namespace {

using json = nlohmann::ordered_json;

// The marker both tells a hash from the older form in LoadFromJson and opens the text SetPassword
// builds; its length is used as sizeof minus 1 to leave out the terminating zero.
const char kPrefix[] = "$pbkdf2-sha256$";
const char kLowerHex[] = "0123456789abcdef";

// Two lower-case digits per byte, high half first: 90 gives 5 and 10, so "5a".
std::string ToHex(const std::vector<unsigned char>& b) {
  std::string s;
  for (unsigned char c : b) {
    s += kLowerHex[c >> 4];
    s += kLowerHex[c & 15];
  }
  return s;
}

// Reverses ToHex but takes upper-case digits too. An odd length or a foreign character gives
// false, and out may then hold the bytes read so far; an empty text succeeds with no bytes.
bool FromHex(std::string_view s, std::vector<unsigned char>& out) {
  if (s.size() % 2) return false;
  out.clear();
  auto val = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    int h = val(s[i]), l = val(s[i + 1]);
    if (h < 0 || l < 0) return false;
    out.push_back(static_cast<unsigned char>(h * 16 + l));
  }
  return true;
}

std::vector<unsigned char> Pbkdf2(std::string_view password, const std::vector<unsigned char>& salt, int iterations) {
  // 32 bytes is the size of one SHA-256 result, and SetStoredPassword insists on the same size.
  std::vector<unsigned char> out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    throw EUsersError("PBKDF2 failed");
  return out;
}

// A per-process key for the verification cache, so that the cache holds no
// plain digest of a password.
const std::array<unsigned char, 32>& CacheKey() {
  // Made once, at the first use, even when several threads arrive together. If the random source
  // fails, the exception leaves the key unset and the next call tries again.
  static const std::array<unsigned char, 32> key = [] {
    std::array<unsigned char, 32> k{};
    if (RAND_bytes(k.data(), static_cast<int>(k.size())) != 1) throw EUsersError("RAND_bytes failed");
    return k;
  }();
  return key;
}

// The stored form is digested along with the password, so a remembered digest matches only while
// the user still has that same salt and hash.
std::array<unsigned char, 32> CacheDigest(std::string_view password, const std::string& stored) {
  std::array<unsigned char, 32> d{};
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  unsigned int len = 0;
  bool ok = c && EVP_DigestInit_ex(c, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(c, CacheKey().data(), CacheKey().size()) == 1 &&
            EVP_DigestUpdate(c, stored.data(), stored.size()) == 1 && EVP_DigestUpdate(c, "", 1) == 1 &&
            EVP_DigestUpdate(c, password.data(), password.size()) == 1 && EVP_DigestFinal_ex(c, d.data(), &len) == 1;
  // Freed before the result is tested, so that a failure does not leak the context; a null context
  // is accepted here.
  EVP_MD_CTX_free(c);
  if (!ok) throw EUsersError("SHA-256 failed");
  return d;
}

// A missing or null member reads as empty, and a value that is not a string as its JSON text: the
// number 123 becomes "123".
std::string TextMember(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return "";
  if (it->is_string()) return Utf8ToCp1251(it->get<std::string>());
  return Utf8ToCp1251(it->dump());
}

// Numbers count as true unless zero; a string, even "true", reads as false.
bool BoolMember(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  return false;
}

[[noreturn]] void Fail(const std::string& message) {
  throw EUsersError(Format("Ошибка получения списка пользователей: %s"_cp, {message}));
}

// A user that stands in for an unknown login, so that a miss costs the same
// time as a wrong password.
const TUser& DummyUser() {
  static const TUser u = [] {
    TUser d;
    d.SetPassword("dummy password");
    return d;
  }();
  return u;
}

}  // namespace

// Written out because a mutex cannot be copied. The copy starts with its own mutex and no
// remembered digest, so its first login check runs the full PBKDF2.
TUser::TUser(const TUser& o)
    : Login(o.Login),
      Enabled(o.Enabled),
      Profile(o.Profile),
      stored_(o.stored_),
      iterations_(o.iterations_),
      salt_(o.salt_),
      hash_(o.hash_),
      fromOldForm_(o.fromOldForm_) {}

TUser& TUser::operator=(const TUser& o) {
  if (this == &o) return *this;
  Login = o.Login;
  Enabled = o.Enabled;
  Profile = o.Profile;
  stored_ = o.stored_;
  iterations_ = o.iterations_;
  salt_ = o.salt_;
  hash_ = o.hash_;
  fromOldForm_ = o.fromOldForm_;
  std::lock_guard<std::mutex> lock(cacheMutex_);
  cached_ = false;
  return *this;
}

void TUser::SetPassword(const std::string& plainCp1251) {
  {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cached_ = false;
  }
  // Cleared on each new password, which is why LoadFromJson calls MarkOldForm only afterwards.
  fromOldForm_ = false;
  if (plainCp1251.empty()) {
    stored_.clear();
    salt_.clear();
    hash_.clear();
    iterations_ = 0;
    return;
  }
  salt_.assign(16, 0);
  if (RAND_bytes(salt_.data(), static_cast<int>(salt_.size())) != 1) throw EUsersError("RAND_bytes failed");
  iterations_ = kPasswordIterations;
  // Hashed as UTF-8, since CheckPassword gets the client's password in that encoding; hashing the
  // Windows-1251 bytes would make non-ASCII passwords fail.
  hash_ = Pbkdf2(Cp1251ToUtf8(plainCp1251), salt_, iterations_);
  stored_ = std::string(kPrefix) + std::to_string(iterations_) + "$" + ToHex(salt_) + "$" + ToHex(hash_);
}

void TUser::SetStoredPassword(const std::string& stored) {
  {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cached_ = false;
  }
  fromOldForm_ = false;
  if (stored.empty()) {
    stored_.clear();
    salt_.clear();
    hash_.clear();
    iterations_ = 0;
    return;
  }
  const std::string bad = "Неверная запись пароля пользователя «"_cp + Login + "»"_cp;
  if (stored.compare(0, sizeof kPrefix - 1, kPrefix) != 0) throw EUsersError(bad);
  std::string rest = stored.substr(sizeof kPrefix - 1);
  // For a record with a 16-byte salt and 100000 rounds the separators stand at 6 and 39 of the
  // rest: six digits, "$", 32 hex digits, "$", then the 64 of the hash.
  auto d1 = rest.find('$');
  auto d2 = d1 == std::string::npos ? d1 : rest.find('$', d1 + 1);
  if (d2 == std::string::npos) throw EUsersError(bad);
  std::string iter = rest.substr(0, d1);
  // At most eight digits, so stoi below cannot overflow.
  if (iter.empty() || iter.size() > 8 || iter.find_first_not_of("0123456789") != std::string::npos)
    throw EUsersError(bad);
  int n = std::stoi(iter);
  // Decoded into locals first: a malformed record throws before the user's present salt, hash and
  // stored form are touched.
  std::vector<unsigned char> salt, hash;
  if (n < 1000 || n > 10000000 || !FromHex(rest.substr(d1 + 1, d2 - d1 - 1), salt) || salt.size() < 8 ||
      !FromHex(rest.substr(d2 + 1), hash) || hash.size() != 32)
    throw EUsersError(bad);
  iterations_ = n;
  salt_ = std::move(salt);
  hash_ = std::move(hash);
  stored_ = stored;
}

bool TUser::CheckPassword(std::string_view plainUtf8) const {
  if (stored_.empty() || plainUtf8.empty()) return false;
  auto digest = CacheDigest(plainUtf8, stored_);
  {
    // The lock covers only the comparison and is let go before PBKDF2, so parallel requests of one
    // user do not wait for each other's hashing.
    std::lock_guard<std::mutex> lock(cacheMutex_);
    if (cached_ && CRYPTO_memcmp(digest.data(), cache_.data(), digest.size()) == 0) return true;
  }
  std::vector<unsigned char> h = Pbkdf2(plainUtf8, salt_, iterations_);
  bool ok = h.size() == hash_.size() && CRYPTO_memcmp(h.data(), hash_.data(), h.size()) == 0;
  if (ok) {
    std::lock_guard<std::mutex> lock(cacheMutex_);
    cache_ = digest;
    cached_ = true;
  }
  return ok;
}

void TUsers::LoadFromJson(const std::string& text) {
  json doc;
  try {
    doc = json::parse(Cp1251ToUtf8(text));
  } catch (const json::exception&) {
    return;  // not JSON: no users
  }
  try {
    if (!doc.is_object()) return;
    auto list = doc.find("Users");
    if (list == doc.end() || !list->is_array()) return;
    for (const auto& u : *list) {
      if (!u.is_object()) Fail("\"Users\": not an object");
      TUser user;
      // Set before the password, because SetStoredPassword names the login in its error message.
      user.Login = TextMember(u, "Login");
      user.Enabled = BoolMember(u, "Enabled");
      user.Profile = TextMember(u, "Profile");
      std::string pw = TextMember(u, "Password");
      if (pw.rfind(kPrefix, 0) == 0) {
        user.SetStoredPassword(pw);
      } else if (!pw.empty()) {
        // The older enciphered form: read it and keep only its hash.
        std::string plain;
        DecryptText(pw, true, plain);
        user.SetPassword(plain);
        user.MarkOldForm();
      }
      items_.push_back(std::move(user));
    }
  } catch (const EUsersError& e) {
    // Errors raised by Fail already carry the heading and pass unchanged; others get it added
    // once. This handler must stay ahead of the one for Exception, the base class. Users read
    // before the failing one remain in items_.
    if (e.Message().rfind("Ошибка получения списка пользователей: "_cp, 0) == 0) throw;
    Fail(e.Message());
  } catch (const Exception& e) {
    Fail(e.Message());
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

std::string TUsers::SaveToJson() const {
  json list = json::array();
  for (const auto& u : items_) {
    json o = json::object();
    o["Login"] = Cp1251ToUtf8(u.Login);
    o["Password"] = u.StoredPassword();
    o["Enabled"] = u.Enabled;
    o["Profile"] = Cp1251ToUtf8(u.Profile);
    list.push_back(std::move(o));
  }
  json doc = json::object();
  doc["Users"] = std::move(list);
  return Utf8ToCp1251(doc.dump(-1, ' ', false));
}

// The pointer leads into items_, so adding or removing users can invalidate it.
const TUser* TUsers::FindByLogin(const std::string& login) const {
  for (const auto& u : items_)
    if (u.Login == login) return &u;
  return nullptr;
}

TUser* TUsers::FindByLogin(const std::string& login) {
  for (auto& u : items_)
    if (u.Login == login) return &u;
  return nullptr;
}

const TUser* TUsers::Authenticate(const std::string& login, std::string_view passwordUtf8) const {
  const TUser* u = FindByLogin(login);
  if (!u || !u->HasPassword()) {
    (void)DummyUser().CheckPassword(passwordUtf8.empty() ? std::string_view("-") : passwordUtf8);
    return nullptr;
  }
  // Checked before Enabled is looked at, so a disabled user goes through the same hashing as an
  // enabled one.
  bool ok = u->CheckPassword(passwordUtf8);
  return ok && u->Enabled ? u : nullptr;
}

bool TUsers::AnyEnabled() const {
  for (const auto& u : items_)
    if (u.Enabled) return true;
  return false;
}

std::string TUsers::UsedProfilesText() const {
  std::string out;
  // Disabled users are listed too. Profile "A" of login "bob" gives "A=Пользователь: bob"; an
  // empty profile gives a line starting with "=".
  for (const auto& u : items_) out += u.Profile + "=Пользователь: "_cp + u.Login + "\r\n";
  return out;
}

}  // namespace koru
