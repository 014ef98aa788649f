// An install root's station, office and trade-department databases (made by
// koru-mkdb, unless the root has them, where the installation names them: DB\VELKMOVRA.FDB, the office
// database of INI\cnf.set's [OFCDB] and the department of
// INI\DEPARTMENTS.SET) and its link key file, each named in the ways a
// careless operator names it (another letter case, a trailing dot, "./"
// inside, a hard link, a symbolic link), for the tests of every writer: each
// name is refused with the reason, and the files stay byte-identical.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

namespace koru::test {

struct TProtectedTarget {
  std::string Path;  // native
  std::string Why;   // what the refusal says of it (UTF-8)
};

class TInstallDatabases {
 public:
  // Makes the databases and the key file under root (a key file already
  // there is kept) and the other names in the folder out.
  TInstallDatabases(const std::string& root, const std::string& out) : root_(root) {
    namespace fs = std::filesystem;
    MakeDirs(out);
    MakeDirs(root + "/INI");
    Make("station", root + "/DB/VELKMOVRA.FDB", "the station database");
    Make("office", root + "/DATA/OFFICE.FDB", "the office database");
    Make("trade", root + "/TRADE/SHOP/SHOP.FDB", "a department database");
    AppendTo(root + "/INI/cnf.set", "\r\n[OFCDB]\r\nConnStr=127.0.0.1/{fbport}:C:\\KORU\\DATA\\OFFICE.FDB\r\n");
    AppendTo(root + "/INI/DEPARTMENTS.SET", Utf8ToCp1251("Магазин=C:\\KORU\\TRADE\\SHOP\r\n"_utf8));
    const std::string key = root + "/INI/StationLink.set";
    if (!fs::exists(key)) WriteFile(key, "[Link]\r\nKey=protected-targets-key-0123456789\r\n");
    files_.push_back({key, "the installation's link key file"});
    for (const TProtectedTarget& f : files_) before_[f.Path] = ReadFile(f.Path);

    int n = 0;
    for (const TProtectedTarget& f : files_) {
      const fs::path p(f.Path);
      const std::string folder = p.parent_path().string(), name = p.filename().string();
      const std::string tag = std::to_string(++n);
      const bool database = f.Why != "the installation's link key file";
      const std::string byName = "its name is a database file's";
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (database) {
        targets_.push_back({folder + "/" + lower, byName});
        targets_.push_back({f.Path + ".", byName});
      }
      targets_.push_back({folder + "/./" + name, database ? byName : f.Why});
      const std::string hard = out + "/hard-" + tag + ".txt", soft = out + "/soft-" + tag + ".txt";
      EXPECT_EQ(::link(f.Path.c_str(), hard.c_str()), 0) << hard;
      EXPECT_EQ(::symlink(f.Path.c_str(), soft.c_str()), 0) << soft;
      targets_.push_back({hard, "it is " + f.Why + " " + f.Path});
      targets_.push_back({soft, "it is a link to " + f.Why + " " + f.Path});
    }
  }

  const std::vector<TProtectedTarget>& Targets() const { return targets_; }

  // Every database and the key file as they were made.
  void ExpectUntouched() const {
    for (const auto& [path, bytes] : before_) EXPECT_TRUE(ReadFile(path) == bytes) << path << " was changed";
  }

 private:
  // A database the root has already is kept.
  void Make(const char* kind, const std::string& path, const std::string& why) {
    files_.push_back({path, why});
    if (std::filesystem::exists(path)) return;
    MakeDirs(std::filesystem::path(path).parent_path().string());
    const int rc = RunProgram({{BinaryDir() + "/bin/koru-mkdb", kind, path, "--no-forced-writes"}, "", "", {}});
    EXPECT_EQ(rc, 0) << "koru-mkdb " << kind << " " << path;
  }
  static void AppendTo(const std::string& file, const std::string& text) {
    std::string old = std::filesystem::exists(file) ? ReadFile(file) : std::string();
    WriteFile(file, old + text);
  }

  std::string root_;
  std::vector<TProtectedTarget> files_, targets_;
  std::map<std::string, std::string> before_;
};

// Checks one writer's refusal of every target: refused(target) runs the
// writer over target.Path and gives its error message in UTF-8 (empty when
// it wrote).
template <class Writer>
void ExpectEveryTargetRefused(const TInstallDatabases& dbs, const std::string& writer, Writer refused) {
  for (const TProtectedTarget& t : dbs.Targets()) {
    const std::string error = refused(t);
    EXPECT_NE(error.find(t.Why), std::string::npos) << writer << " over " << t.Path << ": " << error;
  }
  dbs.ExpectUntouched();
}

}  // namespace koru::test
