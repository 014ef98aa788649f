// The JSON service's writer: compact form, key order and repeats, the two
// escaping modes, number forms and values that must not break the text.
#include "jsongate/JsonWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>
#include <nlohmann/json.hpp>

#include "platform/rtl/Cp1251.h"

using namespace koru;

TEST(JsonWriter, CompactOrderedWithRepeatedKeys) {
  TJsonWriter w;
  w.BeginObject();
  w.Str("b", "1");
  w.Int("a", -7);
  w.Str("b", "2");
  w.BeginArray("Data");
  w.BeginObject();
  w.Bool("x", true);
  w.EndObject();
  w.BeginObject();
  w.EndObject();
  w.Num(0.5);
  w.EndArray();
  w.BeginObject("Card");
  w.Null("n");
  w.EndObject();
  w.EndObject();
  EXPECT_EQ(w.Text(), R"({"b":"1","a":-7,"b":"2","Data":[{"x":true},{},0.5],"Card":{"n":null}})");
  EXPECT_EQ(w.Depth(), 0u);
}

TEST(JsonWriter, EscapingModes) {
  struct Case {
    const char* what;
    std::string in;  // Windows-1251
    std::string full, normal;
  };
  const Case cases[] = {
      {"cyrillic", "Сервер"_cp, R"(\u0421\u0435\u0440\u0432\u0435\u0440)", "Сервер"_utf8},
      {"path", "C:\\KORU", R"(C:\\KORU)", R"(C:\\KORU)"},
      {"specials", "a\"b/c", R"(a\"b\/c)", R"(a\"b\/c)"},
      {"named controls", "\r\n\t\b\f", R"(\u000D\u000A\u0009\u0008\u000C)", R"(\r\n\t\b\f)"},
      {"nul", std::string("a\0b", 3), R"(a\u0000b)", R"(a\u0000b)"},
      {"other controls", "\x01\x1F", R"(\u0001\u001F)", R"(\u0001\u001F)"},
      {"high letters", "№Ёё€"_cp, R"(\u2116\u0401\u0451\u20AC)", "№Ёё€"_utf8},
      {"del", "\x7F", R"(\u007F)", "\x7F"},
  };
  for (const auto& c : cases) {
    std::string full, normal;
    AppendJsonEscaped(full, c.in, TJsonEscape::Full);
    AppendJsonEscaped(normal, c.in, TJsonEscape::Normal);
    EXPECT_EQ(full, c.full) << c.what;
    EXPECT_EQ(normal, c.normal) << c.what;
    // Either form reads back as the same text.
    for (auto* s : {&full, &normal}) {
      auto j = nlohmann::json::parse("\"" + *s + "\"");
      EXPECT_EQ(Utf8ToCp1251(j.get<std::string>()), c.in) << c.what;
    }
  }
}

TEST(JsonWriter, Utf8ValuesAndBrokenSequences) {
  std::string out;
  AppendJsonEscapedUtf8(out, "Ж😀"_utf8, TJsonEscape::Full);
  EXPECT_EQ(out, R"(\u0416\uD83D\uDE00)");
  out.clear();
  AppendJsonEscapedUtf8(out, "a\xC3(\xED\xA0\x80z", TJsonEscape::Normal);
  EXPECT_TRUE(IsValidUtf8(out)) << out;
  EXPECT_TRUE(nlohmann::json::accept("\"" + out + "\""));
  EXPECT_EQ(out.front(), 'a');
  EXPECT_EQ(out.back(), 'z');
}

TEST(JsonWriter, KeysKeepTheirTextButCannotBreakIt) {
  TJsonWriter w(TJsonEscape::Full);
  w.BeginObject();
  w.Str("Даты_запроса_в_обычном_формате"_cp, "x");
  w.KeyUtf8("a\"}b");
  w.StrUtf8("");
  w.EndObject();
  // A key from outside stays one key; the system's own keys are written as they are.
  EXPECT_EQ(w.Text(), "{\"" + "Даты_запроса_в_обычном_формате"_utf8 + "\":\"x\",\"a\\\"}b\":\"\"}");
  auto j = nlohmann::ordered_json::parse(w.Text());
  EXPECT_EQ(j.size(), 2u);
}

TEST(JsonWriter, NumberForms) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"},          {12, "12"},          {-3.5, "-3.5"},      {0.1, "0.1"},
      {1.0 / 3, "0.333333333333333"},         {123456789012345.0, "123456789012345"},
      {1e20, "1e20"},    {1.5e-7, "1.5e-7"},  {2500000.25, "2500000.25"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonNumber(c.v), c.text) << c.v;
  TJsonWriter w;
  w.BeginArray();
  w.Num(std::nan(""));
  w.Int(9007199254740993LL);
  w.EndArray();
  EXPECT_EQ(w.Text(), "[null,9007199254740993]");
}

TEST(JsonWriter, WholeNumbersAtTheEdgesOfTheShortForm) {
  // Whole numbers take a short path; it must print what the general form
  // with 15 digits prints.
  const double cases[] = {-0.0, 1e15, -1e15, 999999999999999.0, -999999999999999.0, 1e16, -123, 4294967296.0};
  for (double v : cases) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string general = buf;
    auto e = general.find("e+");
    if (e != std::string::npos) general.erase(e + 1, 1);
    EXPECT_EQ(JsonNumber(v), general) << v;
  }
}

TEST(JsonWriter, DecimalsPrintAsTheGeneralFormDoes) {
  // Values of up to four decimals take a short path; it must print what the
  // general form with 15 digits prints, for them and for their neighbours.
  auto general = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string text = buf;
    if (auto e = text.find("e+"); e != std::string::npos) text.erase(e + 1, 1);
    if (auto e = text.find("e-0"); e != std::string::npos) text.erase(e + 2, 1);
    if (auto e = text.find("e0"); e != std::string::npos) text.erase(e + 1, 1);
    return text;
  };
  std::vector<double> values = {-0.0,   0.5,      -0.5,        0.0001,   -0.0001, 0.00005, 0.1 + 0.2,
                                1.005,  2.675,    99999999999.9999, 12345678901.2345, 1e14 + 0.5,
                                0.9999, 100.0001, 1234.5678, 50.25,   -7.125,  0.30000000000000004};
  std::uint64_t seed = 12345;
  auto next = [&seed] { return seed = seed * 6364136223846793005ULL + 1442695040888963407ULL; };
  for (int i = 0; i < 20000; ++i) {
    const double scale[] = {1, 10, 100, 1000, 10000, 100000};
    const long long digits = static_cast<long long>(next() >> 20) % 100000000000LL - 50000000000LL;
    const double v = static_cast<double>(digits) / scale[next() % 6];
    values.push_back(v);
    values.push_back(std::nextafter(v, 1e300));
    values.push_back(std::nextafter(v, -1e300));
    values.push_back(v * 1e-9);
  }
  for (double v : values) ASSERT_EQ(JsonNumber(v), general(v)) << std::hexfloat << v;
}

TEST(JsonWriter, SinkGetsTheSameTextInPieces) {
  auto write = [](TJsonWriter& w) {
    w.BeginObject();
    w.Str("Mode", "Офис"_cp);
    w.BeginArray("Data");
    for (int i = 0; i < 500; ++i) {
      w.BeginObject();
      w.Int("N", i);
      w.Num("X", i / 8.0);
      w.EndObject();
    }
    w.EndArray();
    w.Bool("Success", true);
    w.EndObject();
  };
  TJsonWriter whole;
  write(whole);
  std::string sent;
  int pieces = 0;
  struct Counting final : TJsonSink {
    std::string& text;
    int& n;
    Counting(std::string& t, int& c) : text(t), n(c) {}
    void Write(std::string_view b) override {
      text.append(b);
      ++n;
    }
    void Discard() override { text.clear(); }
  } sink(sent, pieces);
  TJsonWriter streamed;
  streamed.SetSink(&sink, 256);
  write(streamed);
  streamed.Flush();
  EXPECT_EQ(sent, whole.Text());
  EXPECT_GT(pieces, 20);
  EXPECT_EQ(streamed.Text(), "");
}

TEST(JsonSpool, MemoryThenFileThenBack) {
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>('a' + i % 26);
  struct Case {
    std::size_t memoryLimit;
    bool inFile;
  };
  for (const Case c : {Case{1 << 20, false}, Case{1000, true}}) {
    SCOPED_TRACE(c.memoryLimit);
    TJsonSpool spool(c.memoryLimit);
    for (std::size_t at = 0; at < bytes.size(); at += 7000) spool.Write(std::string_view(bytes).substr(at, 7000));
    EXPECT_EQ(spool.InFile(), c.inFile);
    EXPECT_EQ(spool.Size(), bytes.size());
    std::string copy;
    TJsonStringSink sink(copy);
    spool.CopyTo(sink);
    EXPECT_EQ(copy, bytes);
    if (c.inFile) {
      // The file handed on holds every byte from offset 0.
      std::uint64_t size = spool.Size();
      TSpoolFiles files = spool.ReleaseFiles();
      ASSERT_EQ(files.files.size(), 1u);
      ASSERT_EQ(files.extents.size(), 1u);
      EXPECT_EQ(files.extents[0].offset, 0u);
      EXPECT_EQ(files.extents[0].size, size);
      std::string read(size, '\0');
      EXPECT_EQ(::pread(files.files[0], read.data(), read.size(), 0), static_cast<ssize_t>(size));
      ::close(files.files[0]);
      EXPECT_EQ(read, bytes);
      EXPECT_EQ(spool.Size(), 0u);
    } else {
      EXPECT_EQ(spool.TakeText(), bytes);
    }
    // A discarded spool starts again empty, in memory.
    spool.Write("x");
    spool.Discard();
    spool.Write("yz");
    EXPECT_EQ(spool.Size(), 2u);
    EXPECT_FALSE(spool.InFile());
  }
}

// A writer's pieces handed over with Take: a spool in memory keeps a large
// piece with its storage (the writer's text is left empty, with room again
// for the next piece), copies a small one, and writes a piece to its file
// once past its bound; the text read back is every piece in order, mixed
// with text written the ordinary way.
TEST(JsonSpool, TakenPiecesKeepTheirOrder) {
  struct Case {
    const char* name;
    std::size_t memoryLimit;
    std::size_t piece;  // bytes of each piece taken
    bool inFile;
  };
  const Case cases[] = {{"large pieces in memory", 1 << 22, 100000, false},
                        {"small pieces in memory", 1 << 22, 1000, false},
                        {"large pieces past the bound", 250000, 100000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TJsonSpool spool(c.memoryLimit);
    std::string expected;
    for (int i = 0; i < 12; ++i) {
      std::string piece;
      while (piece.size() < c.piece) piece += std::to_string(i * 7919 + static_cast<int>(piece.size())) + ",";
      piece.resize(c.piece);
      expected += piece;
      const char* before = piece.data();
      spool.Take(piece);
      EXPECT_TRUE(piece.empty());
      // The large piece in memory was kept, not copied: its storage left
      // the string taken.
      if (c.piece >= 64 * 1024 && !c.inFile) {
        EXPECT_NE(piece.data(), before);
      }
      const std::string between = "|" + std::to_string(i) + "|";
      spool.Write(between);
      expected += between;
    }
    EXPECT_EQ(spool.InFile(), c.inFile);
    EXPECT_EQ(spool.Size(), expected.size());
    std::string copy;
    TJsonStringSink sink(copy);
    spool.CopyTo(sink);
    EXPECT_EQ(copy, expected);
    if (!c.inFile) {
      EXPECT_EQ(spool.TakeText(), expected);
    }
  }
  // A writer flushing into a spool hands over exactly the text it wrote.
  TJsonSpool spool;
  TJsonWriter w;
  w.SetSink(&spool, 70000);
  TJsonWriter whole;
  for (TJsonWriter* x : {&w, &whole}) {
    x->BeginArray();
    for (int i = 0; i < 20000; ++i) {
      x->BeginObject();
      x->Int("N", i);
      x->Str("S", "АЗС"_cp);
      x->EndObject();
    }
    x->EndArray();
  }
  w.Flush();
  EXPECT_EQ(spool.TakeText(), whole.Text());
}

namespace {
int OpenFiles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
std::string ReadFiles(const TSpoolFiles& files) {
  std::string out;
  for (const auto& e : files.extents) {
    std::string piece(e.size, '\0');
    EXPECT_EQ(::pread(e.fd, piece.data(), piece.size(), static_cast<off_t>(e.offset)),
              static_cast<ssize_t>(e.size));
    out += piece;
  }
  return out;
}
}  // namespace

// Parts in memory join a spool in memory in order, large ones without being
// copied: the text read back (as a whole, to a sink, as its head) is the
// text in order, and a join that takes the spool past its bound puts every
// byte in its file, in order.
TEST(JsonSpool, PartsInMemoryJoinInOrder) {
  std::string all;
  for (int i = 0; i < 500000; ++i) all += std::to_string(i % 9973 * 7919 % 9973) + ",";
  struct Case {
    const char* name;
    std::size_t memoryLimit;
    bool inFile;
  };
  for (const Case c : {Case{"in memory", 8u << 20, false}, Case{"past the bound by a join", 1500 * 1000, true}}) {
    SCOPED_TRACE(c.name);
    std::string_view rest(all);
    auto take = [&](std::size_t n) {
      std::string_view t = rest.substr(0, n);
      rest.remove_prefix(n);
      return t;
    };
    TJsonSpool spool(c.memoryLimit), big(8u << 20), small(8u << 20), second(8u << 20);
    spool.Write(take(10));
    for (int i = 0; i < 10; ++i) big.Write(take(70000));  // several blocks of its own
    spool.AppendPart(big);
    EXPECT_EQ(big.Size(), 0u);
    spool.Write(take(300));
    small.Write(take(20));  // copied
    spool.AppendPart(small);
    spool.Write(take(400000));  // on after the joined blocks
    second.Write(take(900000));
    spool.AppendPart(second);
    spool.Write(take(rest.size()));
    ASSERT_TRUE(rest.empty());
    EXPECT_EQ(spool.InFile(), c.inFile);
    EXPECT_EQ(spool.Size(), all.size());
    EXPECT_EQ(spool.Head(700100), all.substr(0, 700100));
    EXPECT_EQ(spool.Head(all.size() + 10), all);
    std::string copy;
    TJsonStringSink sink(copy);
    spool.CopyTo(sink);
    EXPECT_EQ(copy, all);
    if (c.inFile) {
      TSpoolFiles files = spool.ReleaseFiles();
      EXPECT_EQ(ReadFiles(files), all);
      for (int fd : files.files) ::close(fd);
    } else {
      EXPECT_EQ(spool.TakeText(), all);
    }
    EXPECT_EQ(spool.Size(), 0u);
    // The parts emptied by the joins are written again from nothing.
    big.Write("b");
    second.Write("s");
    EXPECT_EQ(big.TakeText(), "b");
    EXPECT_EQ(second.TakeText(), "s");
  }
}


// Parts spooled to files join a spool with their files, wherever they come
// (before, between and after its own text, in memory or in its file, and
// parts holding parts): the bytes read back are the text in order, the head
// is its start, and every file is handed on once and closed by its taker.
TEST(JsonSpool, PartsInFilesJoinWithoutCopies) {
  std::string all;
  for (int i = 0; i < 400000; ++i) all += std::to_string(i % 10007 * 7919 % 10007) + ",";
  std::string_view rest(all);
  auto take = [&](std::size_t n) {
    std::string_view t = rest.substr(0, n);
    rest.remove_prefix(n);
    return t;
  };
  const int before = OpenFiles();
  {
    TJsonSpool spool(1000);
    std::unique_ptr<TJsonPart> first = spool.NewPart(), second = spool.NewPart(), small = spool.NewPart();
    auto* big = dynamic_cast<TJsonSpool*>(first.get());
    ASSERT_NE(big, nullptr);
    std::unique_ptr<TJsonSpool> inner = std::make_unique<TJsonSpool>(100);
    TJsonSpool outer(100);

    spool.Write(take(10));         // in memory when the first part comes
    big->Write(take(1500 * 1000)); // past the part's 1 MB: in its file
    spool.AppendPart(*big);
    EXPECT_EQ(big->Size(), 0u);
    spool.Write(take(5000));        // the spool's own file from here on
    small->Write(take(20));         // a part in memory is copied
    spool.AppendPart(*small);
    outer.Write(take(300));
    inner->Write(take(400));
    outer.AppendPart(*inner);       // a part holding a part
    outer.Write(take(7));
    spool.AppendPart(outer);
    second->Write("");
    spool.AppendPart(*second);      // empty
    spool.Write(take(rest.size()));
    EXPECT_EQ(spool.Size(), all.size());
    EXPECT_EQ(spool.Head(5000), all.substr(0, 5000));
    EXPECT_EQ(spool.Head(all.size() + 10), all);

    std::string copy;
    TJsonStringSink sink(copy);
    spool.CopyTo(sink);
    EXPECT_EQ(copy, all);
    spool.Write("!");
    TSpoolFiles files = spool.ReleaseFiles();
    EXPECT_EQ(ReadFiles(files), all + "!");
    EXPECT_EQ(files.files.size(), 4u);  // the spool's own, the big part's, the outer's and its inner's
    for (int fd : files.files) ::close(fd);
    EXPECT_EQ(spool.Size(), 0u);
    EXPECT_FALSE(spool.InFile());
  }
  EXPECT_EQ(OpenFiles(), before);
  // A spool discarded or dropped with parts in it closes their files.
  {
    TJsonSpool spool(10), part(10);
    part.Write(std::string(100, 'p'));
    spool.AppendPart(part);
    spool.Write(std::string(100, 's'));
    TJsonSpool dropped(10), inside(10);
    inside.Write(std::string(100, 'i'));
    dropped.AppendPart(inside);
    spool.Discard();
    EXPECT_EQ(spool.Size(), 0u);
    EXPECT_FALSE(spool.InFile());
  }
  EXPECT_EQ(OpenFiles(), before);
}
