// The stored-password cipher round trip, its refusals, and connection texts.
#include "Library/TextCipher.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

using namespace koru;

// Checks that encrypted text decrypts to the same bytes, that malformed text is refused with an
// empty result, and that a connection text splits into host, port and path. The cipher tests make
// their input with EncryptText and spoil copies of it.
TEST(TextCipher, RoundTripAndForm) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  for (const std::string& p : {std::string(), std::string("a"), std::string("secret"), "Пароль №1"_cp, all}) {
    std::string c = EncryptText(p), back = "x";
    // Four hex digits per byte plus four more: "secret" gives 28, an empty password 4.
    EXPECT_EQ(c.size(), 4 * p.size() + 4);
    EXPECT_EQ(c.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_TRUE(TryDecryptText(c, back));
    EXPECT_EQ(back, p);
  }
}

TEST(TextCipher, RefusesWhatItDidNotMake) {
  // Starting at "x" lets the first refusal prove that the output is cleared.
  std::string c = EncryptText("secret"), lower = c, plain = "x";
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const std::string& bad : {std::string(""), std::string("ABC"), c.substr(1), lower, std::string("ZZZZ"), c + "0"}) {
    EXPECT_FALSE(TryDecryptText(bad, plain)) << bad;
    EXPECT_EQ(plain, "");
  }
  EXPECT_THROW(DecryptText("12", true, plain), Exception);
  DecryptText("12", false, plain);
  EXPECT_EQ(plain, "");
  EXPECT_TRUE(TryDecryptText(EncryptText("").substr(0, 4), plain));
}

TEST(TextCipher, ConnectionTexts) {
  // The first colon ends the host and port, so the path keeps its drive colon.
  const std::string a = "127.0.0.1/30050:C:\\KORU\\OFFICEDB\\Office.FDB";
  EXPECT_EQ(GetConnStrHost(a), "127.0.0.1");
  EXPECT_EQ(GetConnStrPort(a, 3050), 30050);
  EXPECT_EQ(GetConnStrPath(a), "C:\\KORU\\OFFICEDB\\Office.FDB");
  EXPECT_EQ(GetConnStrHost("LocalHost:D:\\db.fdb"), "127.0.0.1");
  EXPECT_EQ(GetConnStrPort("LocalHost:D:\\db.fdb", 3050), 3050);
  EXPECT_EQ(GetConnStrPath("LocalHost:D:\\db.fdb"), "D:\\db.fdb");
  EXPECT_EQ(GetConnStrHost("srv/30050:E:\\a.fdb"), "srv");
  // A port that is not a number throws; the default serves only when no port is given.
  EXPECT_THROW(GetConnStrPort("srv/x:E:\\a.fdb", 1), EConvertError);
}
