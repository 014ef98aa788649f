// Bounded reads of regular files: what is read, and what is refused without
// the read ever waiting (a FIFO with no writer, a device, a folder, a file
// past the bound, a link to any of them).
#include "platform/rtl/InputFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/Cp1251.h"
#include "platform/rtl/Exceptions.h"
#include "support/TestEnv.h"

using namespace koru;

TEST(InputFiles, OnlyARegularFileWithinTheBoundIsRead) {
  test::TempDir dir;
  test::WriteFile(dir / "ten", "0123456789");
  test::WriteFile(dir / "empty", "");
  test::WriteFile(dir / "eleven", "0123456789A");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((dir / "pipe").c_str(), (dir / "to-pipe").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "ten").c_str(), (dir / "to-ten").c_str()), 0);
  struct TCase {
    std::string Path;
    bool Read;
    std::string Bytes;  // what is read
    int Errno;          // on a refusal
    std::string Why;
    std::string Shown;  // Windows-1251: the reason as a user reads it
  } cases[] = {
      {dir / "ten", true, "0123456789", 0, "", ""},
      {dir / "empty", true, "", 0, "", ""},
      {dir / "to-ten", true, "0123456789", 0, "", ""},
      {dir / "eleven", false, "", 0, "it is larger than 10 bytes", "он больше 10 байт"_cp},
      {dir / "pipe", false, "", 0, "it is not a regular file", "это не обычный файл"_cp},
      {dir / "to-pipe", false, "", 0, "it is not a regular file", "это не обычный файл"_cp},
      {"/dev/zero", false, "", 0, "it is not a regular file", "это не обычный файл"_cp},
      {dir.path(), false, "", 0, "it is a folder", "это папка"_cp},
      {dir / "missing", false, "", ENOENT, "No such file or directory", "файл не найден"_cp},
      {dir / "ten/under", false, "", ENOTDIR, "Not a directory", "часть пути не является папкой"_cp},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    std::string out = "left over";
    TInputFileError error;
    EXPECT_EQ(ReadRegularFile(c.Path, 10, out, error), c.Read);
    EXPECT_EQ(out, c.Bytes);
    EXPECT_EQ(error.Errno, c.Errno);
    EXPECT_EQ(error.Why, c.Why);
    if (!c.Read) { EXPECT_EQ(RefusalText(error), c.Shown); }
  }
  // The system's rarer reasons by number, never its English text.
  TInputFileError busy;
  busy.Errno = ETXTBSY;
  busy.Why = "Text file busy";
  EXPECT_EQ(RefusalText(busy), "системная ошибка "_cp + std::to_string(ETXTBSY));
  // The reasons of a file or folder refused under the root, alone or after
  // the name of the folder on the way, which stays as it is.
  const struct {
    std::string Why;
    std::string Shown;  // Windows-1251
  } refused[] = {
      {"it is a link", "это ссылка"_cp},
      {"/srv/koru/INI: it is a link", "/srv/koru/INI: это ссылка"_cp},
      {"it has other links", "у файла есть другие ссылки"_cp},
      {"/srv/koru/FORMS: others may write it", "/srv/koru/FORMS: его могут изменять другие учетные записи"_cp},
      {"it belongs to another account (uid 5, gid 5)", "он принадлежит другой учетной записи (uid 5, gid 5)"_cp},
      {"/srv/koru/DB: it is not a folder", "/srv/koru/DB: это не папка"_cp},
      {"an unknown reason", "an unknown reason"},
  };
  for (const auto& r : refused) {
    TInputFileError e;
    e.Why = r.Why;
    EXPECT_EQ(RefusalText(e), r.Shown) << r.Why;
  }
  try {
    ReadRegularFileOrThrow(dir / "pipe", 10, "Settings");
    ADD_FAILURE() << "a FIFO was read";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Settings " + dir / "pipe" + ": it is not a regular file");
  }
}
