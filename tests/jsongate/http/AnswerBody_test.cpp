// The answer body: text compressed in pieces by several threads must still
// be one gzip or zlib stream of exactly that text, whatever its size and
// however it is handed in; a discarded body starts again clean.
#include "jsongate/http/AnswerBody.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "jsongate/http/Compress.h"

using namespace koru;
using namespace koru::http;

namespace {

// Text like an answer, but not so regular that it compresses to nothing.
std::string Text(std::size_t size) {
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += "{\"Date\":\"2024-05-01T08:" + std::to_string(x % 60) + "\",\"Kolvo\":" + std::to_string(x % 9973) + "},";
  }
  s.resize(size);
  return s;
}

// The body's bytes, from memory or from its spool file.
std::string BodyOf(TAnswerBody& body) {
  HttpAnswer a;
  body.MoveTo(a);
  if (!a.file) return a.body;
  std::string bytes(a.file->size, '\0');
  EXPECT_EQ(::pread(a.file->fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  return bytes;
}

}  // namespace

TEST(AnswerBody, PiecesMakeOneStreamOfTheText) {
  struct Case {
    std::size_t size;
    std::size_t chunk;  // size of each Write
  };
  const Case cases[] = {{0, 1}, {100, 7}, {256 * 1024, 65536}, {256 * 1024 + 1, 65536}, {5 * 1000 * 1000, 65536},
                        {3 * 1000 * 1000, 1000003}};
  for (TBodyEncoding enc : {TBodyEncoding::Gzip, TBodyEncoding::Deflate, TBodyEncoding::Identity}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(enc)) + " / " + std::to_string(c.size));
      const std::string text = Text(c.size);
      TAnswerBody body(enc, 64 * 1024);
      for (std::size_t at = 0; at < text.size(); at += c.chunk) body.Write(std::string_view(text).substr(at, c.chunk));
      EXPECT_EQ(body.TextSize(), text.size());
      std::string bytes = BodyOf(body);
      if (enc == TBodyEncoding::Identity) {
        EXPECT_EQ(bytes, text);
        continue;
      }
      ASSERT_GE(bytes.size(), 2u);
      if (enc == TBodyEncoding::Gzip) {
        EXPECT_EQ(bytes.substr(0, 2), "\x1F\x8B");
      } else {
        EXPECT_EQ(((static_cast<unsigned char>(bytes[0]) << 8) | static_cast<unsigned char>(bytes[1])) % 31, 0);
      }
      EXPECT_EQ(Inflate(bytes), text);
      if (c.size > 1000) {
        EXPECT_LT(bytes.size(), text.size() / 2);
      }
    }
  }
}

TEST(AnswerBody, DiscardStartsAgainClean) {
  const std::string first = Text(2 * 1000 * 1000), second = Text(700 * 1000).substr(1000);
  TAnswerBody body(TBodyEncoding::Gzip, 64 * 1024);
  body.Write(first);
  body.Discard();
  body.Write(second);
  EXPECT_EQ(body.TextSize(), second.size());
  EXPECT_EQ(Inflate(BodyOf(body)), second);
}
