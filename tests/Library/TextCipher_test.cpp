// Stored-password cipher and connection-text routines.
#include "Library/TextCipher.h"

#include <gtest/gtest.h>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"

using namespace koru;

TEST(TextCipher, EveryTextRoundTrips) {
  std::string all256;
  for (int c = 0; c < 256; ++c) all256 += static_cast<char>(c);
  for (const std::string& plain : {std::string(), std::string("a"), std::string("masterkey"), "Пароль №1 Ёё"_cp,
                                   std::string("{fbpassword}"), all256}) {
    SCOPED_TRACE(plain.size());
    std::string cipher, back;
    EncryptText(plain, cipher);
    EXPECT_EQ(cipher.size(), 4 * plain.size() + 4);
    EXPECT_EQ(cipher.find_first_not_of("0123456789ABCDEF"), std::string::npos) << cipher;
    ASSERT_TRUE(TryDecryptText(cipher, back));
    EXPECT_EQ(back, plain);
  }
  std::string c1, c2;
  EncryptText("secret", c1);
  EncryptText("secreu", c2);
  EXPECT_NE(c1, c2);
  EXPECT_EQ(c1.find("736563726574"), std::string::npos);  // not the plain hex
}

TEST(TextCipher, InvalidCiphersFail) {
  std::string good;
  EncryptText("abc", good);
  std::string lower = good;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    std::string cipher;
  };
  const Case cases[] = {{"lower-case digits", lower},
                        {"odd length", good.substr(1)},
                        {"too short", "AB"},
                        {"empty", ""},
                        {"not hex", "ZZZZ"},
                        {"inner text not hex", "00000000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string plain = "x";
    EXPECT_FALSE(TryDecryptText(c.cipher, plain));
    EXPECT_EQ(plain, "");
    DecryptText(c.cipher, false, plain);
    EXPECT_EQ(plain, "");
    try {
      DecryptText(c.cipher, true, plain);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Error DecryptText");
    }
  }
  std::string four, plain = "x";
  EncryptText("", four);
  EXPECT_TRUE(TryDecryptText(four, plain));
  EXPECT_EQ(plain, "");
}

TEST(ConnStr, HostPortAndPath) {
  struct Case {
    const char* conn;
    const char* host;
    int port;
    const char* path;
  };
  const Case cases[] = {
      {"127.0.0.1/30050:C:\\KORU\\OFFICEDB\\Office.FDB", "127.0.0.1", 30050, "C:\\KORU\\OFFICEDB\\Office.FDB"},
      {"LocalHost:D:\\db.fdb", "127.0.0.1", 777, "D:\\db.fdb"},
      {"srv/30050:E:\\a.fdb", "srv", 30050, "E:\\a.fdb"},
      {"/3050:x.fdb", "127.0.0.1", 3050, "x.fdb"},
      {"plain.fdb", "127.0.0.1", 777, "plain.fdb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conn);
    EXPECT_EQ(GetConnStrHost(c.conn), c.host);
    EXPECT_EQ(GetConnStrPort(c.conn, 777), c.port);
    EXPECT_EQ(GetConnStrPath(c.conn), c.path);
  }
  EXPECT_EQ(GetConnStrPath("h:" + std::string(300, 'p')).size(), 260u);
  for (const char* bad : {"srv/abc:D:\\O.FDB", "srv/:D:\\O.FDB", "srv:D:\\x/y"})
    EXPECT_THROW(GetConnStrPort(bad, 1), EConvertError) << bad;
}
