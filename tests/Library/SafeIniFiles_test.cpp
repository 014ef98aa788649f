// Locked settings files: stored forms, long values, fixed formats, bad names,
// write failures and several processes changing one file.
#include "Library/SafeIniFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "HelperProcess.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/InputFiles.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

using namespace koru;

namespace {

// Checks the settings file class on three levels: its pure helpers (hash, mutex name, splitting of
// long values), its reads and writes on a real file under a temporary root, and separate processes
// working on one file. Tests name the file by its C:\KORU path, while Disk reads the same file
// through the root's real path. Raw reads a key without joining long values, so it shows the
// stored form that ReadString hides. SetUp must make the INI folder first, since a write does not
// create it. The helper jobs run as processes of their own and report through their exit code,
// with 0 for success.
struct IniFixture : ::testing::Test {
  test::ScopedKoruRoot root;
  std::string file = "C:\\KORU\\INI\\test.set";
  void SetUp() override { test::MakeDirs(root / "INI"); }
  std::string Disk() { return test::ReadFile(root / "INI/test.set"); }
  std::string Raw(const std::string& section, const std::string& key) {
    std::string v;
    if (!LoadProfileFile(file).Read(section, key, v)) return "<missing>";
    return v;
  }
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

}  // namespace

TEST(SafeIniValues, HashOfKnownTexts) {
  // The numbers are fixed because hashes are stored in settings files: a changed algorithm would
  // no longer match the long values already written, and they would be read as their first piece
  // alone.
  EXPECT_EQ(ValueHash("abc"), 397824173u);
  EXPECT_EQ(ValueHash("a"), 4294172769u);
  // The same 32 bits seen as signed: 4294172769 - 4294967296 = -794527. The signed decimal form is
  // the one written to the file under the __$Hash key.
  EXPECT_EQ(static_cast<std::int32_t>(ValueHash("a")), -794527);
  EXPECT_EQ(ValueHash(""), 0u);
}

TEST(SafeIniValues, MutexNames) {
  // The prefix is put in front unchanged; the path is lower-cased and its colon and backslash
  // become underscores, so "C:\" turns into "c__". Spellings of a path that differ in case thus
  // share one mutex.
  EXPECT_EQ(MakeIniMutexName("ini file lock mutex", "C:\\Data\\a.set"), "ini file lock mutexc__data_a.set");
  // A run of backslashes gives one underscore: the two after the colon and the three before A each
  // shrink to a single one, while the quote and the bar are replaced one for one.
  EXPECT_EQ(MakeIniMutexName("p", "C:\\\\Data\\\\\\A\"b|c.SET"), "pc__data_a_b_c.set");
}

TEST(SafeIniValues, PiecesNeverSplitABreakCode) {
  // The break code would straddle the 65532 boundary: the cut moves in front of it.
  std::string v = Repeat('x', kIniPieceSize - 3) + "\n" + Repeat('y', 10);
  // The break code is six characters long, so after 65529 x's it would end at 65535, three past
  // the piece size. The first piece therefore stays three characters short and the second begins
  // with the whole code.
  auto pieces = SplitValue(v);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], Repeat('x', kIniPieceSize - 3));
  EXPECT_EQ(pieces[1], std::string(kIniBreakCode) + Repeat('y', 10));
  EXPECT_TRUE(SplitValue("").empty());
  // A carriage return is dropped wherever it stands, and the line feed alone becomes the break
  // code. So CR LF gives one code and the lone CR before c leaves no trace.
  EXPECT_EQ(SplitValue("a\r\nb\rc").at(0), "a<@\\n@>bc");
}

TEST_F(IniFixture, ValuesReadBackAsWritten) {
  struct Case {
    const char* name;
    std::string value, expected;
  };
  // Line breaks are the one thing not kept byte for byte: any line feed comes back as CR LF and a
  // lone CR is lost. The sizes 65532 and 65533 are the last value that fits one piece and the
  // first that needs two. The last case takes three pieces, the second ending and the third
  // beginning with blanks, which would be trimmed if they were stored without quotes.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "abc", "abc"},
      {"blanks around", "  a b  ", "  a b  "},
      {"tab at the end", "a\t", "a\t"},
      {"double quotes", "\"quoted\"", "\"quoted\""},
      {"lone quote", "\"", "\""},
      {"single quotes kept", "'x'", "'x'"},
      {"equals sign", "a=b=c", "a=b=c"},
      {"CR LF", "line1\r\nline2\r\n", "line1\r\nline2\r\n"},
      {"lone LF", "a\nb", "a\r\nb"},
      {"LF CR", "a\n\rb", "a\r\nb"},
      {"lone CR disappears", "a\rb", "ab"},
      {"cyrillic", "Отчет по сменам"_cp, "Отчет по сменам"_cp},
      {"section-like text", "[Other]\r\nkey=1", "[Other]\r\nkey=1"},
      {"65532", Repeat('a', 65532), Repeat('a', 65532)},
      {"65533", Repeat('b', 65533), Repeat('b', 65533)},
      {"long with breaks", Repeat('c', 70000) + "\r\n" + Repeat(' ', 65532) + "\r\n end ",
       Repeat('c', 70000) + "\r\n" + Repeat(' ', 65532) + "\r\n end "},
  };
  TSafeIniFile ini(file);
  for (const Case& c : cases) {
    ini.WriteString("Main", "Key", c.value);
    EXPECT_EQ(ini.ReadString("Main", "Key", "default"), c.expected) << c.name;
    // A second object reads the value from the file, so the check does not rest on anything the
    // first might hold. The changed letter case shows that section and key names are matched
    // without regard to case.
    TSafeIniFile other(file);
    EXPECT_EQ(other.ReadString("main", "KEY", "default"), c.expected) << c.name;
  }
  EXPECT_EQ(ini.ReadString("Main", "Missing", "default"), "default");
  EXPECT_EQ(ini.ReadString("Missing", "Key", "default"), "default");
}

TEST_F(IniFixture, StoredFormOfLongValues) {
  TSafeIniFile ini(file);
  // Exactly one piece: the value is stored as a plain key, without count, hash or continuation
  // lines, just as any short value.
  ini.WriteString("S", "K", Repeat('a', 65532));
  EXPECT_EQ(Raw("S", "K").size(), 65532u);
  EXPECT_EQ(Raw("S", "K__$Count"), "<missing>");

  const std::string first = " " + Repeat('b', 65531);  // leading blank: stored quoted
  // One character over the limit, 65533 in all. The first 65532 stay under K itself, so a program
  // that knows nothing of pieces still finds the start of the value there, and the last one goes
  // to K__$Line2.
  ini.WriteString("S", "K", first + "b");
  EXPECT_EQ(Raw("S", "K"), first);
  EXPECT_EQ(Raw("S", "K__$Count"), "2");
  // The hash covers the first piece alone, not the whole value. That is how a reader notices that
  // another program has replaced K but left the continuation keys behind.
  EXPECT_EQ(Raw("S", "K__$Hash"), std::to_string(static_cast<std::int32_t>(ValueHash(first))));
  EXPECT_EQ(Raw("S", "K__$Line2"), "b");
  // Raw already strips the quotes, so only the bytes on disk can show that they were written.
  EXPECT_NE(Disk().find("K=\" b"), std::string::npos);

  // 196597 characters make three full pieces and a fourth of one character; numbering of the
  // continuation keys starts at 2, so the last is Line4.
  ini.WriteString("S", "K", Repeat('c', 3 * 65532 + 1));
  EXPECT_EQ(Raw("S", "K__$Count"), "4");
  EXPECT_EQ(Raw("S", "K__$Line4"), "c");

  // A short value over a long one leaves no continuation keys behind.
  ini.WriteString("S", "K", "short");
  std::vector<std::string> keys;
  ini.ReadSection("S", keys);
  EXPECT_EQ(keys, std::vector<std::string>{"K"});
  EXPECT_EQ(ini.ReadString("S", "K", ""), "short");
}

TEST_F(IniFixture, ASectionIsReplacedWholeInOneChange) {
  TSafeIniFile ini(file);
  ini.WriteString("A", "Keep", "1");
  // Long on purpose: its count, hash and second piece must go together with the key when the
  // section is replaced.
  ini.WriteString("S", "Old", Repeat('o', 70000));
  ini.WriteString("S", "Same", "before");
  ini.WriteString("Z", "Keep", "2");
  ini.ReplaceSection("S", {{"Same", "after"}, {"Long", Repeat('l', 65533)}, {"Empty", ""}});
  std::vector<std::string> keys;
  ini.ReadSection("S", keys);
  // Keys stand in the order they were given, with the bookkeeping keys of a long value directly
  // after it. Nothing of Old or its continuation keys is left.
  EXPECT_EQ(keys, (std::vector<std::string>{"Same", "Long", "Long__$Count", "Long__$Hash", "Long__$Line2", "Empty"}));
  EXPECT_EQ(ini.ReadString("S", "Same", ""), "after");
  EXPECT_EQ(ini.ReadString("S", "Long", ""), Repeat('l', 65533));
  EXPECT_EQ(ini.ReadString("A", "Keep", ""), "1");
  EXPECT_EQ(ini.ReadString("Z", "Keep", ""), "2");
  // A bad key refuses the whole change: the section stays as it was.
  EXPECT_THROW(ini.ReplaceSection("S", {{"Fine", "1"}, {"Bad=Key", "2"}}), EIniFileException);
  EXPECT_EQ(ini.ReadString("S", "Same", ""), "after");
  // Fine comes before the bad key in the list, so its absence shows that the names are checked
  // before any part of the change reaches the file.
  EXPECT_EQ(ini.ReadString("S", "Fine", "<none>"), "<none>");
  // No values: the section goes.
  ini.ReplaceSection("S", {});
  EXPECT_FALSE(ini.SectionExists("S"));
}

TEST_F(IniFixture, DamagedPiecesAreNotJoined) {
  TSafeIniFile ini(file);
  // Two pieces, 65532 a's and 100 z's, so an expected value of a's alone means that only the first
  // piece was returned.
  const std::string value = Repeat('a', 65532) + Repeat('z', 100);
  struct Case {
    const char* name;
    const char* key;
    std::string stored;
    std::string expected;
  };
  // When the count or the hash does not fit, the reader falls back to what K itself holds. A count
  // that is too large is not such a case: the pieces that exist are joined and the absent ones add
  // nothing.
  const Case cases[] = {
      {"first piece replaced by another program", "K", "new", "new"},
      {"count not a number", "K__$Count", "abc", Repeat('a', 65532)},
      {"count of one", "K__$Count", "1", Repeat('a', 65532)},
      {"hash not matching", "K__$Hash", "12345", Repeat('a', 65532)},
      {"hash not a number", "K__$Hash", "x", Repeat('a', 65532)},
      {"huge count", "K__$Count", "2000000000", value},
  };
  for (const Case& c : cases) {
    // Written anew on each turn, so that one case's damage does not carry over into the next.
    ini.WriteString("S", "K", value);
    // The plain class stores a key just as given and leaves the bookkeeping keys alone, like a
    // program that knows nothing of long values.
    TIniFile plain(file);
    plain.WriteString("S", c.key, c.stored);
    EXPECT_EQ(ini.ReadString("S", "K", ""), c.expected) << c.name;
  }
  // Deleting a value with a huge count removes its pieces and is quick.
  ini.DeleteKey("S", "K");
  // The last case left the count at 2000000000, so the deletion above worked on that number. No
  // key may remain: neither K, its count and hash, nor Line2.
  std::vector<std::string> keys;
  ini.ReadSection("S", keys);
  EXPECT_TRUE(keys.empty());
}

TEST_F(IniFixture, HandWrittenFileIsReadLikeProfileFunctionsAndKeepsItsLayout) {
  const std::string text =
      "; station settings\r\n"
      "[Main]\r\n"
      "  Port = 888 \r\n"
      "Name=\"  padded  \"\r\n"
      "port=999\r\n"
      "NoValue\r\n"
      "\r\n"
      "[Настройки]\n"_cp
      "Ключ=значение\n"_cp
      "[main]\r\n"
      "Extra=1\r\n"
      "[Tail]\r\n"
      "Last=x";
  // The text mixes what hand editing leaves: blanks around a key and value, a key given twice, a
  // line without an equals sign, bare LF line ends, a section given twice and a last line without
  // a break.
  test::WriteFile(root / "INI/test.set", text);
  TSafeIniFile ini(file);
  EXPECT_EQ(ini.ReadString("MAIN", "port", ""), "888");  // first match wins
  EXPECT_EQ(ini.ReadString("Main", "Name", ""), "  padded  ");
  EXPECT_EQ(ini.ReadString("Main", "NoValue", "d"), "");
  EXPECT_EQ(ini.ReadString("Main", "Extra", "d"), "d");  // a repeated section is not read
  EXPECT_EQ(ini.ReadString("НАСТРОЙКИ"_cp, "КЛЮЧ"_cp, ""), "значение"_cp);
  EXPECT_EQ(ini.ReadInteger("Main", "Port", 0), 888);
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"Main", "Настройки"_cp, "Tail"}));
  std::vector<std::string> values;
  ini.ReadSectionValues("Main", values);
  // Values come out trimmed and without quotes, a key without an equals sign gets one, and the
  // second port is left out, as ReadString would not find it either.
  EXPECT_EQ(values, (std::vector<std::string>{"Port=888", "Name=  padded  ", "NoValue="}));

  // The write touches the first matching line only and keeps the spelling of the file: PORT
  // changes the line to Port=777, while port=999 further down stays.
  ini.WriteString("Main", "PORT", "777");
  // A new key goes to the end of its section. It gets a CR LF of its own although the lines above
  // it end in a bare LF, which they keep.
  ini.WriteString("Настройки"_cp, "Новый"_cp, "1");
  // The last line had no break, so one must be added before the new key; otherwise the two would
  // run together as "Last=xAfter=2".
  ini.WriteString("Tail", "After", "2");
  ini.WriteString("New", "A", "3");
  const std::string expected =
      "; station settings\r\n"
      "[Main]\r\n"
      "Port=777\r\n"
      "Name=\"  padded  \"\r\n"
      "port=999\r\n"
      "NoValue\r\n"
      "\r\n"
      "[Настройки]\n"_cp
      "Ключ=значение\n"_cp
      "Новый=1\r\n"_cp
      "[main]\r\n"
      "Extra=1\r\n"
      "[Tail]\r\n"
      "Last=x\r\n"
      "After=2\r\n"
      "[New]\r\n"
      "A=3\r\n";
  EXPECT_EQ(Disk(), expected);
  // Only the first [Main] is erased. The repeated [main] below it then becomes the first match.
  ini.EraseSection("MAIN");
  EXPECT_EQ(ini.ReadString("Main", "Extra", "d"), "1");  // the repeated one comes to light
}

TEST_F(IniFixture, FixedDateTimeAndNumberForms) {
  TSafeIniFile ini(file);
  const TDateTime d = EncodeDate(2023, 12, 31);
  const TDateTime t = EncodeTime(9, 3, 4, 5);
  ini.WriteDate("F", "Date", d);
  ini.WriteDateTime("F", "DateTime", d + t);
  ini.WriteDateTime("F", "Midnight", d);
  ini.WriteTime("F", "Time", t);
  ini.WriteFloat("F", "Float", 1234.5);
  ini.WriteFloat("F", "Small", 1.0 / 3);
  EXPECT_EQ(Raw("F", "Date"), "31.12.2023");
  EXPECT_EQ(Raw("F", "DateTime"), "31.12.2023 09:03:04.005");
  // A date-time whose time part is zero is stored as the bare date, and the date-time form is
  // otherwise used down to the millisecond.
  EXPECT_EQ(Raw("F", "Midnight"), "31.12.2023");
  EXPECT_EQ(Raw("F", "Time"), "09:03:04.005");
  EXPECT_EQ(Raw("F", "Float"), "1234.5");
  // Fifteen significant digits, so a fraction such as 1/3 does not come back bit for bit; 1234.5
  // does.
  EXPECT_EQ(Raw("F", "Small"), "0.333333333333333");
  EXPECT_EQ(ini.ReadDate("F", "Date", 0), d);
  // Times are fractions of a day and not exact in a double, hence the tolerance. 1e-9 of a day is
  // about 0.09 ms, well below the millisecond the text keeps.
  EXPECT_NEAR(ini.ReadDateTime("F", "DateTime", 0), d + t, 1e-9);
  EXPECT_NEAR(ini.ReadTime("F", "Time", 0), t, 1e-9);
  EXPECT_EQ(ini.ReadFloat("F", "Float", 0), 1234.5);

  struct Case {
    const char* text;
    bool isDate;
  };
  // Each text must give the caller's default and not an exception. Dates are read only as
  // dd.mm.yyyy, and the decimal sign is a point, so "1,5" is no number.
  const Case bad[] = {{"2023-12-31", true}, {"31/12/2023", true}, {"", true}, {"1,5", false}, {"x", false}};
  for (const Case& c : bad) {
    ini.WriteString("F", "Bad", c.text);
    if (c.isDate)
      EXPECT_EQ(ini.ReadDate("F", "Bad", 42), 42) << c.text;
    else
      EXPECT_EQ(ini.ReadFloat("F", "Bad", 42), 42) << c.text;
  }
}

TEST_F(IniFixture, ListsAndHexStrings) {
  TIniFile plain(file);
  plain.WriteString("List", "Count", "3");
  plain.WriteString("List", "Item0", "first");
  plain.WriteString("List", "Item2", "third");
  plain.WriteString("List", "Item7", "beyond the count");
  TSafeIniFile ini(file);
  // The list starts with an item to show that ReadStrings appends and does not clear it. A count
  // of 3 covers Item0 to Item2: the missing Item1 is skipped without leaving an empty entry, and
  // Item7 lies outside.
  std::vector<std::string> items = {"kept"};
  ini.ReadStrings("List", items);
  EXPECT_EQ(items, (std::vector<std::string>{"kept", "first", "third"}));

  // The count comes from the file and may be absurd. Only the item that exists is returned, and
  // the absent indexes add no entries.
  plain.WriteString("Big", "Count", "2000000000");
  plain.WriteString("Big", "Item5", "five");
  items.clear();
  ini.ReadStrings("Big", items);
  EXPECT_EQ(items, std::vector<std::string>{"five"});

  // The length is given because the bytes are raw data, not text. In Windows-1251 the two letters
  // are C0 and E1, so the stored form is C0E101FF.
  const std::string bytes = "Аб"_cp + std::string("\x01\xff", 2);
  ini.WriteHexString("H", "V", bytes);
  EXPECT_EQ(Raw("H", "V"), "C0E101FF");
  EXPECT_EQ(ini.ReadHexString("H", "V", ""), bytes);
  EXPECT_EQ(ini.ReadHexString("H", "Missing", "def"), "def");
  plain.WriteString("H", "Odd", "414G4");
  // Digits are taken in pairs: 41 gives A, 4G is no hex number and gives a question mark, and the
  // single 4 left over is dropped.
  EXPECT_EQ(ini.ReadHexString("H", "Odd", ""), "A?");
}

TEST_F(IniFixture, BadNamesAreRefusedWithTheOperationsContext) {
  const std::string noSection = "Не указано название секции. Имя файла: "_cp + file;
  const std::string noKey = "Не указано название переменной. Имя файла: "_cp + file;
  TSafeIniFile ini(file);
  ini.WriteString("S", "K", "v");
  // Taken after one good write and compared at the end: a refused call must leave the file byte
  // for byte as it was.
  const std::string before = Disk();
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  std::vector<std::string> list;
  // Each method puts its own name in front of the message as the exception passes through it.
  // ReadDate works through ReadString, so both names appear, the outer one first.
  const Case cases[] = {
      {"read, no section", [&] { ini.ReadString("", "K", ""); }, "TSafeIniFile.ReadString -> " + noSection},
      {"write, no section", [&] { ini.WriteString("", "K", ""); }, "TSafeIniFile.WriteString -> " + noSection},
      {"write, no key", [&] { ini.WriteString("S", "", ""); }, "TSafeIniFile.WriteString -> " + noKey},
      {"delete, no key", [&] { ini.DeleteKey("S", ""); }, "TSafeIniFile.DeleteKey -> " + noKey},
      {"erase, no section", [&] { ini.EraseSection(""); }, "TSafeIniFile.EraseSection -> " + noSection},
      {"section keys", [&] { ini.ReadSection("", list); }, "TSafeIniFile.ReadSection -> " + noSection},
      {"section values", [&] { ini.ReadSectionValues("", list); }, "TSafeIniFile.ReadSectionValues -> " + noSection},
      {"date", [&] { ini.ReadDate("", "K", 0); }, "TSafeIniFile.ReadDate -> TSafeIniFile.ReadString -> " + noSection},
      {"float write", [&] { ini.WriteFloat("S", "", 1); },
       "TSafeIniFile.WriteFloat -> TSafeIniFile.WriteString -> " + noKey},
      {"hex", [&] { ini.ReadHexString("S", "", ""); },
       "TSafeIniFile.ReadHexString -> TSafeIniFile.ReadString -> " + noKey},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EIniFileException& e) {
      EXPECT_EQ(e.Message(), c.message) << c.name;
    }
  }
  // Names that would add or cut lines of the file.
  const char* badSections[] = {"a\rb", "a\nb", "a]b", "a=b"};
  // Keys have two more bad forms than sections: a leading semicolon would turn the line into a
  // comment, and a name of blanks would be trimmed to nothing when read back.
  const char* badKeys[] = {"a\rb", "a\nb", "a]b", "a=b", ";a", "  "};
  for (const char* s : badSections) {
    EXPECT_THROW(ini.WriteString(s, "K", "v"), EIniFileException) << s;
    EXPECT_THROW(ini.ReadString(s, "K", ""), EIniFileException) << s;
  }
  for (const char* k : badKeys) {
    EXPECT_THROW(ini.WriteString("S", k, "v"), EIniFileException) << k;
    EXPECT_THROW(ini.DeleteKey("S", k), EIniFileException) << k;
  }
  EXPECT_EQ(Disk(), before);
  // Erasing a section of a missing file checks nothing and does nothing.
  TSafeIniFile missing("C:\\KORU\\INI\\missing.set");
  // The same call on the existing file above is refused for its empty name; here the missing file
  // ends the work before the name is looked at.
  EXPECT_NO_THROW(missing.EraseSection(""));
  EXPECT_EQ(missing.ReadString("S", "K", "def"), "def");
}

TEST_F(IniFixture, WriteIntoMissingFolderFailsAtOnce) {
  TSafeIniFile ini("C:\\KORU\\NoSuchFolder\\x.set");
  try {
    ini.WriteString("S", "K", "v");
    FAIL() << "no exception";
  } catch (const EIniFileException& e) {
    // The folder is not created for the caller. The chain runs from the method through its inner
    // step to the system's error, and it ends with the path as the caller gave it, not as mapped
    // to the disk.
    EXPECT_EQ(e.Message(), "TSafeIniFile.WriteString -> DoWriteString -> No such file or directory -> "
                           "Unable to write to C:\\KORU\\NoSuchFolder\\x.set");
  }
}

// A settings file the write makes has the mode the umask gives any new file
// (it held 0666 whatever the umask: a world-writable settings file); one that
// exists keeps its own.
TEST_F(IniFixture, ANewFileTakesTheUmaskAndAnOldOneKeepsItsMode) {
  struct TCase {
    mode_t Umask;
    mode_t Want;
  };
  // The wanted mode is 0666 less the bits of the umask: 022 leaves 0644, 077 leaves 0600 and 002
  // leaves 0664.
  for (const TCase& c : {TCase{022, 0644}, TCase{077, 0600}, TCase{002, 0664}}) {
    // The file must be gone before each turn, or the write would keep the mode of the previous
    // one.
    std::filesystem::remove(root / "INI/test.set");
    // The umask belongs to the whole process, so it is put back right after the write, before an
    // assertion can leave the test.
    const mode_t old = ::umask(c.Umask);
    TSafeIniFile(file).WriteString("S", "K", "v");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((root / "INI/test.set").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.Want) << std::oct << c.Umask;
  }
  ASSERT_EQ(::chmod((root / "INI/test.set").c_str(), 0640), 0);
  // With a umask of 0 a file made afresh would get 0666, so a write that failed to carry over the
  // old mode could not pass for 0640.
  const mode_t old = ::umask(0);
  TSafeIniFile(file).WriteString("S", "K2", "w");
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((root / "INI/test.set").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Raw("S", "K2"), "w");
}

// Writes into a read-only folder as an account that cannot write there.
KORU_HELPER_JOB(ReadOnlyWrite) {
  // Root may write whatever the mode bits say, so the job gives up root first. The exit codes tell
  // what went wrong: 2 could not change the account, 3 another message, 4 the write succeeded.
  if (geteuid() == 0 && setuid(65534) != 0) return 2;
  TSafeIniFile ini(args.at(0));
  try {
    ini.WriteString("S", "K", "v");
  } catch (const EIniFileException& e) {
    const std::string want =
        "TSafeIniFile.WriteString -> DoWriteString -> Permission denied -> Unable to write to " + args.at(0);
    if (e.Message() == want) return 0;
    fprintf(stderr, "got: %s\n", e.Message().c_str());
    return 3;
  }
  return 4;
}

TEST(SafeIniFailures, WriteIntoReadOnlyFolderGivesTheErrorChain) {
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string ro = dir / "ro";
  test::MakeDirs(ro);
  test::WriteFile(ro + "/a.set", "[S]\r\nK=old\r\n");
  // Without write permission on the folder no file can be made or renamed in it, and mode 0444
  // bars writing into the existing file directly. Both ways of storing the value are thus closed.
  ASSERT_EQ(chmod(ro.c_str(), 0555), 0);
  ASSERT_EQ(chmod((ro + "/a.set").c_str(), 0444), 0);
  // The helper's root is its own account's (a root of another account's
  // is refused before anything in it is read).
  if (geteuid() == 0) {
    for (const std::string& p : {dir.path(), ro, ro + "/a.set"}) ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(test::WaitHelper(test::StartHelper(dir.path(), "ReadOnlyWrite", {ro + "/a.set"})), 0);
  EXPECT_EQ(test::ReadFile(ro + "/a.set"), "[S]\r\nK=old\r\n");
  // Gives back the write permission, without which an ordinary account could not delete the file
  // in this folder.
  chmod(ro.c_str(), 0755);
}

// Counts its own key up count times, checking before each write that no
// other writer has set it back; the first writer also rewrites a long value.
KORU_HELPER_JOB(IniWriter) {
  const std::string file = args.at(0), key = args.at(1);
  const int count = std::stoi(args.at(2));
  const bool longValue = args.size() > 3;
  TSafeIniFile ini(file);
  for (int i = 1; i <= count; ++i) {
    // No other writer touches this key, so it must still hold the number written last. A smaller
    // one means that another process stored a copy of the file it had read before that write.
    const std::string seen = ini.ReadString("Keys", key, "0");
    if (seen != std::to_string(i - 1)) {
      fprintf(stderr, "%s: wrote %d, read %s\n", key.c_str(), i - 1, seen.c_str());
      return 1;
    }
    ini.WriteString("Keys", key, std::to_string(i));
    // Every tenth step writes 70000 equal letters, which take two pieces: i = 10 writes b's, i =
    // 20 c's, and i = 1000 w's, as 100 % 26 is 22. A reader that met pieces of two writes would
    // see two letters or a wrong length.
    if (longValue && i % 10 == 0) ini.WriteString("Long", "Value", std::string(70000, static_cast<char>('a' + i / 10 % 26)));
  }
  return 0;
}

// Reads the long value until told to stop; every read must be whole.
KORU_HELPER_JOB(IniReader) {
  TSafeIniFile ini(args.at(0));
  const std::string stop = args.at(1);
  int reads = 0;
  // Goes on until the stop file exists and at least ten reads are done, so that the job does some
  // work even if the writers finish early.
  while (access(stop.c_str(), F_OK) != 0 || reads < 10) {
    std::string v = ini.ReadString("Long", "Value", "");
    ++reads;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Empty until the first writer reaches its tenth step; that is a missing value, not a torn
    // one.
    if (v.empty()) continue;
    if (v.size() != 70000 || v.find_first_not_of(v[0]) != std::string::npos) {
      fprintf(stderr, "torn value of %zu characters\n", v.size());
      return 1;
    }
  }
  return 0;
}

TEST(SafeIniProcesses, FourWritersLoseNothingAndAReaderNeverSeesHalfALongValue) {
  test::ScopedKoruRoot root;
  test::MakeDirs(root / "INI");
  test::WriteFile(root / "INI/shared.set", "; kept\r\n[Other]\r\nA=1\r\n");
  const std::string file = "C:\\KORU\\INI\\shared.set";
  const std::string stop = root / "stop";
  const int count = 1000;
  pid_t reader = test::StartHelper(root.path(), "IniReader", {file, stop});
  std::vector<pid_t> writers;
  for (int p = 0; p < 4; ++p) {
    std::vector<std::string> a = {file, "P" + std::to_string(p), std::to_string(count)};
    if (p == 0) a.push_back("long");
    writers.push_back(test::StartHelper(root.path(), "IniWriter", a));
  }
  for (pid_t w : writers) EXPECT_EQ(test::WaitHelper(w), 0);
  // The stop file comes only after all writers have ended, so the reader runs alongside them for
  // as long as they write.
  test::WriteFile(stop, "");
  EXPECT_EQ(test::WaitHelper(reader), 0);

  TSafeIniFile ini(file);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(ini.ReadString("Keys", "P" + std::to_string(p), ""), std::to_string(count));
  EXPECT_EQ(ini.ReadString("Long", "Value", ""), std::string(70000, static_cast<char>('a' + count / 10 % 26)));
  EXPECT_EQ(ini.ReadString("Other", "A", ""), "1");
  // The comment and section that were there before must still open the file, with the writers'
  // section appended after them.
  EXPECT_EQ(test::ReadFile(root / "INI/shared.set").rfind("; kept\r\n[Other]\r\nA=1\r\n[Keys]\r\n", 0), 0u);
  // No temporary file is left beside the settings file.
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(root / "INI")) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"shared.set"});
}

// A settings file that is not a regular file is refused by name on every
// read and write (a FIFO would hold the program for ever); a missing file
// still reads as the defaults.
TEST_F(IniFixture, ASettingsFileThatIsNoRegularFileIsRefusedByName) {
  TSafeIniFile ini(file);
  // Read before the FIFO is made, while nothing stands at the name: a missing file is no error and
  // gives the default.
  EXPECT_EQ(ini.ReadString("Main", "Mode", "none"), "none");
  ASSERT_EQ(::mkfifo((root / "INI/test.set").c_str(), 0600), 0);
  // Here the message holds the real path on disk, not the C:\KORU form used by the caller.
  const std::string named = "Не удалось прочитать файл настроек "_cp + root / "INI/test.set" + ": " + "это не обычный файл"_cp;
  for (const auto& step : std::vector<std::function<void()>>{[&] { ini.ReadString("Main", "Mode", ""); },
                                                             [&] { ini.WriteString("Main", "Mode", "1"); }}) {
    try {
      step();
      ADD_FAILURE() << "the FIFO was used";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(named), std::string::npos) << e.Message();
    }
  }
  // Uses lstat, which looks at the name itself: the write must not have put a regular file in the
  // FIFO's place.
  struct stat st {};
  ASSERT_EQ(::lstat((root / "INI/test.set").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// What may stand at a settings file's name besides a FIFO: a link to an
// endless device, a device, a folder, a file larger than settings files
// are. Every read and write is refused by name at once, nothing is read
// without bound, and nothing is made in its place. A link is neither read
// nor written through: the file it names keeps its bytes and mode, and the
// link stays.
TEST_F(IniFixture, WhatStandsAtASettingsNameIsReadOnlyAsABoundedRegularFile) {
  const std::string path = root / "INI/test.set";
  test::TempDir outside;
  const std::string victim = outside / "victim.set";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string reason;  // of the read; empty: the read goes through the link
  } cases[] = {
      {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }, "это ссылка"_cp},
      {"link to /dev/null", [&] { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); }, "это ссылка"_cp},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "это не обычный файл"_cp},
      {"folder", [&] { test::MakeDirs(path); }, "это папка"_cp},
      {"too large",
       [&] {
         test::WriteFile(path, "[Main]\r\nMode=1\r\n");
         // Makes the file one byte larger than the limit, 16777217 bytes, by extending it without
         // writing that much data. Its beginning is a valid section, so the size alone is the
         // reason for the refusal.
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(kSettingsFileMaxBytes) + 1), 0);
       },
       "он больше 16777216 байт"_cp},
      {"link to a file elsewhere", [&] { ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); }, "это ссылка"_cp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    // Made anew for each case, so that the checks of its bytes and mode below speak of this case
    // alone.
    test::WriteFile(victim, "[Main]\r\nMode=5\r\n");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    c.plant();
    struct stat planted {};
    ASSERT_EQ(::lstat(path.c_str(), &planted), 0);
    TSafeIniFile ini(file);
    const auto start = std::chrono::steady_clock::now();
    if (!c.reason.empty()) {
      try {
        ini.ReadString("Main", "Mode", "");
        ADD_FAILURE() << "read";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("Не удалось прочитать файл настроек "_cp + path + ": " + c.reason), std::string::npos)
            << e.Message();
      }
    } else {
      EXPECT_EQ(ini.ReadString("Main", "Mode", ""), "5");
    }
    EXPECT_THROW(ini.WriteString("Main", "Mode", "1"), EIniFileException);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));  // refused at once, no retries
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // The same inode number and mode show that the planted object itself is still there and was
    // not swapped for another under the same name.
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(test::ReadFile(victim), "[Main]\r\nMode=5\r\n");
    struct stat v {};
    ASSERT_EQ(::stat(victim.c_str(), &v), 0);
    EXPECT_EQ(v.st_mode & 07777, 0600u);
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(root / "INI")) names.push_back(e.path().filename());
    // Also shows that the refused write left no temporary file in the folder.
    EXPECT_EQ(names, std::vector<std::string>{"test.set"});
  }
}

// Reads and writes a settings file it cannot read (run as nobody when the
// test runs as root, who reads any file): both must fail naming the file.
KORU_HELPER_JOB(UnreadableSettings) {
  // The group goes first: once the process has given up root it may no longer change its group.
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
  TSafeIniFile ini(args.at(0));
  const std::string want = "Не удалось прочитать файл настроек "_cp + args.at(0) + ": " + "нет прав на чтение"_cp;
  int failed = 0;
  // Reading, writing and erasing each start from the file's present contents, so all three must
  // fail. A step that does not throw, or throws another message, is not counted, and the job then
  // ends with 3.
  for (const auto& step : std::vector<std::function<void()>>{[&] { ini.ReadString("APIUsers", "Users", ""); },
                                                             [&] { ini.WriteString("APIUsers", "Users", "api2"); },
                                                             [&] { ini.EraseSection("APIUsers"); }}) {
    try {
      step();
    } catch (const EIniFileException& e) {
      if (e.Message().find(want) != std::string::npos) {
        ++failed;
        continue;
      }
      fprintf(stderr, "got: %s\n", e.Message().c_str());
    }
  }
  return failed == 3 ? 0 : 3;
}

// A settings file that is there but cannot be read is an error for its
// readers and its writers: taken as empty, the next write would replace it
// with the one value written. It stays as it was, mode included.
TEST(SafeIniFailures, ASettingsFileThatCannotBeReadIsAnErrorAndNothingReplacesIt) {
  test::TempDir dir;
  const std::string ini = dir / "INI";
  test::MakeDirs(ini);
  const std::string file = ini + "/JsonGate.set";
  test::WriteFile(file, "[APIUsers]\r\nUsers=api1 and others\r\n[Main]\r\nMode=1\r\n");
  if (::geteuid() == 0) {
    // The folders are nobody's, so that only the file's own mode stops it.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(ini.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  // No permission for anyone, the owner included. The owner can still see the file and could
  // replace it in the folder, so only the failed read keeps the write from doing so.
  ASSERT_EQ(::chmod(file.c_str(), 0), 0);
  EXPECT_EQ(test::WaitHelper(test::StartHelper(dir.path(), "UnreadableSettings", {file})), 0);
  // Lets the test itself read the file again when it does not run as root.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(test::ReadFile(file), "[APIUsers]\r\nUsers=api1 and others\r\n[Main]\r\nMode=1\r\n");
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(ini)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"JsonGate.set"});
}
