// The answer body: text compressed in pieces by several threads, and parts
// of it written apart, must still be one gzip or zlib stream of exactly that
// text, whatever its size and however it is handed in; a discarded body
// starts again clean.
#include "jsongate/http/AnswerBody.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "jsongate/http/Compress.h"
#include "platform/rtl/Exceptions.h"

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
  std::uint64_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = a.file->Read(at, bytes.data() + at, bytes.size() - at);
    EXPECT_GT(n, 0);
    if (n <= 0) break;
    at += static_cast<std::uint64_t>(n);
  }
  EXPECT_EQ(a.file->Read(at, bytes.data(), 1), 0);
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

// Text written apart into parts (on other threads, at once) and put in
// between the body's own text: still one stream of the text in order, for
// parts short and long against the 32 KB the next piece is primed with,
// empty ones, and a part holding a part of its own.
TEST(AnswerBody, PartsWrittenApartJoinInOrder) {
  struct Case {
    std::size_t head, first, middle, second, inner, tail;
  };
  const Case cases[] = {
      {100, 200, 0, 300, 0, 50},                                  // all small: one piece each
      {0, 1000 * 1000, 10, 0, 0, 0},                              // the part first, an empty one after
      {700 * 1000, 5000, 20, 2 * 1000 * 1000, 40 * 1000, 30000},  // a short part after a long text
      {10, 600 * 1000, 256 * 1024, 128 * 1024, 1, 0},             // part sizes on piece bounds
  };
  for (TBodyEncoding enc : {TBodyEncoding::Gzip, TBodyEncoding::Deflate, TBodyEncoding::Identity}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(enc)) + " / " + std::to_string(c.first));
      const std::string all = Text(c.head + c.first + c.middle + c.second + c.inner + c.tail);
      std::string_view rest(all);
      auto take = [&](std::size_t n) {
        std::string_view t = rest.substr(0, n);
        rest.remove_prefix(n);
        return t;
      };
      const std::string_view head = take(c.head), first = take(c.first), middle = take(c.middle),
                             second = take(c.second), inner = take(c.inner), tail = take(c.tail);
      TAnswerBody body(enc, 64 * 1024);
      std::unique_ptr<TJsonPart> a = body.NewPart(), b = body.NewPart();
      std::unique_ptr<TJsonPart> b2 = b->NewPart();
      // Pieces handed in both ways, as a writer does: written, and taken
      // with their storage.
      auto write = [](TJsonPart& part, std::string_view text) {
        bool taken = false;
        for (std::size_t at = 0; at < text.size(); at += 65536, taken = !taken) {
          if (!taken) {
            part.Write(text.substr(at, 65536));
            continue;
          }
          std::string piece(text.substr(at, 65536));
          part.Take(piece);
          EXPECT_TRUE(piece.empty());
        }
      };
      {
        std::jthread ta([&] { write(*a, first); });
        std::jthread tb([&] {
          write(*b, second);
          write(*b2, inner);
          b->AppendPart(*b2);
        });
        body.Write(head);
      }
      EXPECT_EQ(a->TextSize(), first.size());
      body.AppendPart(*a);
      body.Write(middle);
      body.AppendPart(*b);
      std::string last(tail);
      body.Take(last);
      EXPECT_EQ(body.TextSize(), all.size());
      EXPECT_EQ(body.TextHead(), all.substr(0, 4096));
      std::string bytes = BodyOf(body);
      EXPECT_EQ(enc == TBodyEncoding::Identity ? bytes : Inflate(bytes), all);
    }
  }
}

// The compression time a body reports (the log line's figure) holds the
// time of the parts joined into it, which for a large answer is nearly all.
TEST(AnswerBody, CompressionTimeCountsTheJoinedParts) {
  const std::string text = Text(2 * 1000 * 1000);
  for (TBodyEncoding enc : {TBodyEncoding::Gzip, TBodyEncoding::Deflate}) {
    SCOPED_TRACE(static_cast<int>(enc));
    TAnswerBody body(enc, 64 * 1024);
    std::unique_ptr<TJsonPart> part = body.NewPart();
    auto* compressed = dynamic_cast<TAnswerBody*>(part.get());
    ASSERT_NE(compressed, nullptr);
    for (std::size_t at = 0; at < text.size(); at += 65536) part->Write(std::string_view(text).substr(at, 65536));
    compressed->Finish();
    const double inPart = compressed->CompressSeconds();
    EXPECT_GT(inPart, 0);
    body.Write("[");
    body.AppendPart(*part);
    body.Write("]");
    body.Finish();
    EXPECT_GE(body.CompressSeconds(), inPart);
    // Compressed bytes past the memory bound wait in the file, not in memory.
    EXPECT_GT(body.Size(), 64u * 1024);
    HttpAnswer answer;
    body.MoveTo(answer);
    ASSERT_TRUE(answer.file);
    EXPECT_TRUE(answer.body.empty());
    std::string bytes(answer.file->size, '\0');
    for (std::uint64_t at = 0; at < bytes.size();) {
      const ssize_t n = answer.file->Read(at, bytes.data() + at, bytes.size() - at);
      ASSERT_GT(n, 0);
      at += static_cast<std::uint64_t>(n);
    }
    EXPECT_EQ(Inflate(bytes), "[" + text + "]");
  }
}

TEST(AnswerBody, RefusesAPartOfAnotherKind) {
  TAnswerBody gzip(TBodyEncoding::Gzip), deflate(TBodyEncoding::Deflate);
  std::unique_ptr<TJsonPart> other = deflate.NewPart();
  other->Write("[1]");
  EXPECT_THROW(gzip.AppendPart(*other), koru::Exception);
  TJsonSpool spool;
  spool.Write("[1]");
  EXPECT_THROW(gzip.AppendPart(spool), koru::Exception);
  // An identity body takes the spools its parts are.
  TAnswerBody plain(TBodyEncoding::Identity);
  plain.Write("[0,");
  plain.AppendPart(spool);
  EXPECT_EQ(BodyOf(plain), "[0,[1]");
}

TEST(AnswerBody, TextThatDoesNotCompressStaysWhole) {
  // Bytes with no repeats come out larger than they went in (stored
  // blocks); each piece must still fit, end on a byte and join the stream.
  std::string noise(3 * 128 * 1024 + 17, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 56);
  }
  for (TBodyEncoding enc : {TBodyEncoding::Gzip, TBodyEncoding::Deflate}) {
    SCOPED_TRACE(static_cast<int>(enc));
    TAnswerBody body(enc, 64 * 1024);
    body.Write(noise);
    EXPECT_EQ(Inflate(BodyOf(body)), noise);
  }
}

// Many bodies made at once on many threads share the compressing threads:
// each is still the stream of its own text, also when the threads are far
// fewer than the pieces waiting; a body discarded, or dropped unfinished,
// while its pieces wait leaves the others whole.
TEST(AnswerBody, ManyBodiesAtOnceShareTheCompressingThreads) {
  constexpr int kThreads = 24;
  std::vector<std::string> texts;
  for (int i = 0; i < kThreads; ++i) texts.push_back(Text(600 * 1000 + 37 * static_cast<std::size_t>(i)).substr(i));
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      const std::string& text = texts[static_cast<std::size_t>(i)];
      const TBodyEncoding enc = i % 2 ? TBodyEncoding::Gzip : TBodyEncoding::Deflate;
      {
        TAnswerBody dropped(enc, 64 * 1024);
        dropped.Write(text);
      }
      TAnswerBody body(enc, 64 * 1024);
      body.Write(text);
      body.Discard();
      for (std::size_t at = 0; at < text.size(); at += 50000) body.Write(std::string_view(text).substr(at, 50000));
      got[static_cast<std::size_t>(i)] = Inflate(BodyOf(body));
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], texts[static_cast<std::size_t>(i)]) << i;
}
