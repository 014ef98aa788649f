// The writers of the workplace and the station server never replace the
// installation's databases or its link key, by whatever name they are given:
// the counterparty export, the print to a file, the financial table editor
// and the station server's PutFile each refuse
// them with the reason, and every file stays byte-identical. The database
// the station server has open in this process is refused also by a name the
// installation does not know.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "OrgKit.h"
#include "ReportsSRC/Reports/client/PrintSetup.h"
#include "ReportsSRC/Reports/forms/FinRepEditor.h"
#include "platform/rtl/OutputFiles.h"
#include "standins/ProtectedTargets.h"
#include "standins/stationserver/ServerFiles.h"

namespace koru::test {
namespace {

class ProtectedOutputs : public OrgTest {
 protected:
  // Runs a writer: its message (UTF-8), empty when it wrote.
  static std::string Message(const std::function<void()>& write) {
    try {
      write();
    } catch (const std::exception& e) {
      return Cp1251ToUtf8(ExceptionMessage(e));
    }
    return {};
  }
};

TEST_F(ProtectedOutputs, EveryWriterRefusesTheDatabasesAndTheKeyByEveryName) {
  const TInstallDatabases dbs(root.path(), root / "out");
  auto d = Directory();
  d->cbCTypesSelect(0);
  ExpectEveryTargetRefused(dbs, "the counterparty export", [&](const TProtectedTarget& t) {
    const std::string& path = t.Path;
    const std::string error = Message([&] { d->ExportToFile(path); });
    // Nothing was deleted: the refusal says that the file is not written.
    EXPECT_EQ(error.rfind("Невозможно записать файл "_utf8 + path + ": ", 0), 0u) << error;
    return error;
  });
  ExpectEveryTargetRefused(dbs, "the print to a file", [&](const TProtectedTarget& t) {
    return Message([&] { SaveTextLines(t.Path, {"line"}); });
  });
  // The editor edits a file that is there: names of no file are missing files.
  ExpectEveryTargetRefused(dbs, "the financial table editor", [&](const TProtectedTarget& t) {
    const std::string& path = t.Path;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path))) {
      EXPECT_EQ(Message([&] { EditFinRepFile(path, [](TFinRepEditorModel&) { return true; }); }),
                "Файл не найден: "_utf8 + path);
      return t.Why;
    }
    bool shown = false;
    const std::string error = Message([&] {
      EditFinRepFile(path, [&](TFinRepEditorModel&) { return shown = true; });
    });
    EXPECT_FALSE(shown) << path;
    return error;
  });
  const TServerFiles files(root.path());
  ExpectEveryTargetRefused(dbs, "PutFile", [&](const TProtectedTarget& t) {
    const std::string name = "C:\\KORU\\" + t.Path.substr(root.path().size() + 1);
    TServerFileResult r;
    const std::string error = Message([&] { r = files.PutFile(name, "put"); });
    // A name with "." in it is refused before any file is looked at.
    if (t.Path.find("/./") != std::string::npos) {
      EXPECT_NE(error.find("ссылка на ту же папку (.)"_utf8), std::string::npos) << error;
      return t.Why;
    }
    // Refused as an answer, or as a failed call when a folder on the way is
    // a link (never followed below the sandbox).
    EXPECT_TRUE(!r.Ok || !error.empty()) << t.Path;
    // The server finds a name in any letter case and without trailing dots
    // and blanks, as the system does: such a name reaches the protected
    // file or folder itself and is refused as that.
    const std::string text = error.empty() ? Cp1251ToUtf8(r.ErrorText) : error;
    if (text.find(t.Why) == std::string::npos &&
        (text.find(": it is ") != std::string::npos || text.find(": its name is ") != std::string::npos))
      return t.Why;
    return text;
  });
}

// The station database the server has open here (outside the install
// root): another name of it is refused as an open database.
TEST_F(ProtectedOutputs, ADatabaseThisProgramHasOpenIsRefusedByAnyName) {
  auto d = Directory();
  d->cbCTypesSelect(0);
  ASSERT_GT(d->OrgList.RecordCount(), 0);  // the server has read it
  const std::string other = dir / "other-name.dbf";
  ASSERT_EQ(::link(DbPath().c_str(), other.c_str()), 0);
  const std::string error = Message([&] { d->ExportToFile(other); });
  EXPECT_NE(error.find("it is a database this program has open, " + DbPath()), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::equivalent(other, DbPath()));
}

}  // namespace
}  // namespace koru::test
