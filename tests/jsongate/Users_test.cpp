// API users: the stored form round trip, hashed passwords (and the older
// enciphered form they replace), first-duplicate-wins lookup and the login check.
#include "jsongate/Users.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Library/TextCipher.h"
#include "platform/rtl/Cp1251.h"

using namespace koru;
using ojson = nlohmann::ordered_json;

namespace {
// Turns the UTF-8 test literals into the Windows-1251 text that LoadFromJson is given.
std::string Json(const std::string& utf8) { return Utf8ToCp1251(utf8); }
}  // namespace

TEST(Users, OldEncipheredPasswordsAreReadAndSavedAsHashes) {
  const std::string text = Json(R"({"Users":[
      {"Login":"admin","Password":")" + EncryptText("s3cret") + R"(","Enabled":true,"Profile":"Бухгалтерия"},
      {"Login":"Admin","Password":")"_utf8 + EncryptText("other") + R"(","Enabled":true},
      {"Login":"admin","Password":")" + EncryptText("second") + R"(","Enabled":true,"Profile":"X"},
      {"Login":"off","Password":")" + EncryptText("pw") + R"(","Enabled":false,"Profile":""},
      {"Login":"empty","Password":"","Enabled":true}]})"_utf8);
  TUsers users;
  users.LoadFromJson(text);
  ASSERT_EQ(users.Count(), 5u);
  EXPECT_TRUE(users.Items()[0].FromOldForm());
  // Entries 0 and 2 share this login; the profile tells them apart, as entry 2 has "X".
  EXPECT_EQ(users.FindByLogin("admin")->Profile, "Бухгалтерия"_cp);  // the first of two wins
  EXPECT_EQ(users.FindByLogin("Admin"), &users.Items()[1]);           // letter case matters
  EXPECT_EQ(users.FindByLogin("nobody"), nullptr);

  struct Case {
    const char* login;
    const char* password;
    // Points into users.Items(), or is null where the login must be refused. The list must not be
    // reloaded while these cases are in use.
    const TUser* expected;
  };
  const Case cases[] = {
      {"admin", "s3cret", &users.Items()[0]},
      {"admin", "second", nullptr},  // the duplicate never decides
      {"admin", "S3cret", nullptr},
      {"admin", "s3cre", nullptr},
      {"admin", "", nullptr},
      {"Admin", "other", &users.Items()[1]},
      {"ADMIN", "other", nullptr},
      {"off", "pw", nullptr},      // disabled
      {"empty", "", nullptr},      // no password: no login
      {"nobody", "x", nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(users.Authenticate(c.login, c.password), c.expected) << c.login << "/" << c.password;
  // A second check of the same credentials answers the same.
  EXPECT_EQ(users.Authenticate("admin", "s3cret"), &users.Items()[0]);
  // Asked right after a successful login of the same user, so an earlier success must not carry
  // over to another password.
  EXPECT_EQ(users.Authenticate("admin", "wrong"), nullptr);

  // Saved: hashes only, never the password or its reversible form.
  std::string saved = users.SaveToJson();
  EXPECT_EQ(saved.find("s3cret"), std::string::npos);
  EXPECT_EQ(saved.find(EncryptText("s3cret")), std::string::npos);
  // The saved text is Windows-1251, while the JSON parser accepts UTF-8 only.
  ojson j = ojson::parse(Cp1251ToUtf8(saved));
  // Comparing the start of the dumped entry works because ordered_json keeps the members in their
  // saved order. The salt and digest differ from run to run, so the match ends after the round
  // count.
  EXPECT_EQ(j["Users"][0].dump().rfind(R"({"Login":"admin","Password":"$pbkdf2-sha256$100000$)", 0), 0u) << saved;
  EXPECT_EQ(j["Users"][0]["Enabled"], true);
  EXPECT_EQ(j["Users"][0]["Profile"], "Бухгалтерия"_utf8);
  // An empty password is saved empty, not as the hash of an empty text, so the user still counts
  // as having none.
  EXPECT_EQ(j["Users"][4]["Password"], "");

  // The saved form reads back to users that log in the same way.
  TUsers again;
  again.LoadFromJson(saved);
  ASSERT_EQ(again.Count(), 5u);
  EXPECT_FALSE(again.Items()[0].FromOldForm());
  EXPECT_EQ(again.Authenticate("admin", "s3cret"), &again.Items()[0]);
  EXPECT_EQ(again.Authenticate("admin", "second"), nullptr);
  // A new hash would get a new salt, so equal text shows that loaded hashes are written back
  // unchanged.
  EXPECT_EQ(again.SaveToJson(), saved);
  EXPECT_TRUE(again.AnyEnabled());
  // One entry per user, profile first, and a user without a profile starts with "=". The first
  // line takes 33 bytes with its line break, so the 45 compared end inside the second line, before
  // its login.
  EXPECT_EQ(again.UsedProfilesText().substr(0, 45), "Бухгалтерия=Пользователь: admin\r\n=Пользователь: Admin\r\n"_cp.substr(0, 45));
}

TEST(Users, TextsThatHoldNoUsers) {
  // A text without a usable "Users" array gives an empty list and no exception, whether it is
  // empty, malformed or has the wrong shape.
  for (const std::string& t : {std::string(), std::string("not json"), std::string("[1,2]"), std::string(R"({"Users":5})"),
                               std::string(R"({"Other":[]})"), std::string(R"({"Users":[]})")}) {
    TUsers users;
    EXPECT_NO_THROW(users.LoadFromJson(t)) << t;
    EXPECT_EQ(users.Count(), 0u) << t;
    EXPECT_FALSE(users.AnyEnabled());
    EXPECT_EQ(users.Authenticate("admin", "x"), nullptr);
  }
  TUsers missing;
  // Missing members take defaults: an empty login and not enabled.
  missing.LoadFromJson(R"({"Users":[{"Password":""}]})");
  ASSERT_EQ(missing.Count(), 1u);
  EXPECT_EQ(missing.Items()[0].Login, "");
  EXPECT_FALSE(missing.Items()[0].Enabled);
}

TEST(Users, PasswordsThatCannotBeReadStopTheLoading) {
  const std::string prefix = "Ошибка получения списка пользователей: "_cp;
  struct Case {
    const char* what;
    std::string password;
    std::string message;
  };
  // The form of the password picks the error. Text without the hash prefix goes to the old
  // decipherment and fails there; a malformed hash is reported with the user's login. The 64
  // digits are a digest of the right length for SHA-256 (32 bytes), leaving the salt or the round
  // count as the faulty part.
  const Case cases[] = {
      {"not enciphered", "plain text", prefix + "Error DecryptText"},
      {"lower-case cipher", "abcd", prefix + "Error DecryptText"},
      {"hash without salt", "$pbkdf2-sha256$100000$$00", prefix + "Неверная запись пароля пользователя «u»"_cp},
      {"hash with few rounds", "$pbkdf2-sha256$10$00112233445566778899aabbccddeeff$" + std::string(64, '0'),
       prefix + "Неверная запись пароля пользователя «u»"_cp},
      {"hash not hex", "$pbkdf2-sha256$100000$zz112233445566778899aabbccddeeff$" + std::string(64, '0'),
       prefix + "Неверная запись пароля пользователя «u»"_cp},
  };
  for (const auto& c : cases) {
    TUsers users;
    try {
      users.LoadFromJson(R"({"Users":[{"Login":"u","Password":")" + c.password + R"(","Enabled":true}]})");
      // Reached only when loading did not throw, which fails the case.
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const EUsersError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.what;
    }
  }
  TUsers users;
  // An array element that is not an object stops the loading, unlike a "Users" that is no array,
  // which loads as no users.
  EXPECT_THROW(users.LoadFromJson(R"({"Users":[1]})"), EUsersError);
}

TEST(Users, NewPasswordsAndTheirHash) {
  TUser a, b;
  a.Login = b.Login = "x";
  // SetPassword takes Windows-1251 text, while CheckPassword expects UTF-8. ASCII passwords are
  // the same in both, so a Cyrillic one is needed to show the difference.
  a.SetPassword("Пароль"_cp);
  b.SetPassword("Пароль"_cp);
  EXPECT_NE(a.StoredPassword(), b.StoredPassword());  // salted
  EXPECT_TRUE(a.CheckPassword("Пароль"_utf8));
  EXPECT_FALSE(a.CheckPassword("Пароль"_cp));  // a client's password is UTF-8
  TUser c;
  // The stored text carries its own salt and round count, so it is enough for a check in another
  // object. The login plays no part: this user has none set.
  c.SetStoredPassword(a.StoredPassword());
  EXPECT_TRUE(c.CheckPassword("Пароль"_utf8));
  a.SetPassword("");
  EXPECT_FALSE(a.HasPassword());
  EXPECT_FALSE(a.CheckPassword(""));
}
