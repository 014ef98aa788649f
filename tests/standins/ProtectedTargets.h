// An install root's station, office and trade-department databases (made by
// koru-mkdb, unless the root has them, where the installation names them: DB\VELKMOVRA.FDB, the office
// database of INI\cnf.set's [OFCDB] and the department of
// INI\DEPARTMENTS.SET) and its link key file, each named in the ways a
// careless operator names it (another letter case, a trailing dot, "./"
// inside, a hard link, a symbolic link), for the tests of every writer: each
// name is refused with the reason, and the files stay byte-identical.
// The installation's places too: new names in INI, SSLKeys, Registry, Locks,
// Firebird and the databases' folders (a station's CNF.SET and MOVRAGSM.SET),
// reached through "./", another letter case, trailing dots and blanks or a
// link to the folder, and names equal to a protected file's but for letter
// case or trailing dots and blanks; none of them is made.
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
      // The link key file is read by the programs only while it has no other
      // link (one with a hard link is refused as it is read), so no writer
      // is reached while one stands: its hard link is no target.
      if (database) {
        EXPECT_EQ(::link(f.Path.c_str(), hard.c_str()), 0) << hard;
        targets_.push_back({hard, "it is " + f.Why + " " + f.Path});
      }
      EXPECT_EQ(::symlink(f.Path.c_str(), soft.c_str()), 0) << soft;
      targets_.push_back({soft, "it is a link to " + f.Why + " " + f.Path});
    }
    AddPlaces(out);
  }

  const std::vector<TProtectedTarget>& Targets() const { return targets_; }

  // Every database and the key file as they were made; no new name made.
  void ExpectUntouched() const {
    for (const auto& [path, bytes] : before_) EXPECT_TRUE(ReadFile(path) == bytes) << path << " was changed";
    for (const std::string& path : absent_) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path))) << path << " was made";
    }
    // Nor a part file beside any of them.
    for (const std::string& folder : folders_) {
      for (const auto& e : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
      }
    }
  }

 private:
  // The installation's places and other forms of its names.
  void AddPlaces(const std::string& out) {
    namespace fs = std::filesystem;
    const std::string& r = root_;
    for (const char* folder : {"/SSLKeys", "/Registry", "/Locks/Firebird", "/Firebird", "/DB/ST1"}) MakeDirs(r + folder);
    // A station's settings beside its folder's database (office mode).
    const std::string kept[] = {r + "/INI/cnf.set", r + "/DB/ST1/CNF.SET", r + "/DB/ST1/MOVRAGSM.SET",
                                r + "/Firebird/firebird.conf", r + "/Registry/KORU.reg"};
    for (const std::string& f : kept) {
      if (!fs::exists(f)) WriteFile(f, "[Main]\r\n");
      before_[f] = ReadFile(f);
    }
    const std::string link = out + "/ini-folder-link";
    if (!fs::exists(fs::symlink_status(link))) {
      EXPECT_EQ(::symlink((r + "/INI").c_str(), link.c_str()), 0);
    }
    const std::string settings = "it is in the installation's settings folder " + r + "/INI";
    const std::string station = "it is in the folder of the station database " + r + "/DB";
    // A name the system takes for a protected file's is refused as that file's.
    const std::string cnf = "its name is that of a settings file of the installation " + r + "/INI/cnf.set";
    const std::string key = "its name is that of the installation's link key file " + r + "/INI/StationLink.set";
    const std::pair<std::string, std::string> places[] = {
        {r + "/INI/CNF.SET", cnf},
        {r + "/INI/stationlink.set", key},
        {r + "/INI/STATIONLINK.SET", key},
        {r + "/INI/StationLink.set.", key},
        {r + "/INI/StationLink.set. .", key},
        {r + "/INI/basekit.set", "its name is that of the installation's database password file "},
        {r + "/INI/./new.html", settings},
        {r + "/INI/" + "Отчет.html"_utf8, settings},
        {link + "/CNF.SET", cnf},
        {link + "/x.html", settings},
        {r + "/run.ini", "its name is that of a settings file of the installation " + r + "/run.ini"},
        {r + "/RUN.INI", "its name is that of a settings file of the installation " + r + "/run.ini"},
        {r + "/Run.ini. ", "its name is that of a settings file of the installation " + r + "/run.ini"},
        {r + "/ini", settings},
        {r + "/Registry/x.reg", "it is in the installation's registry folder " + r + "/Registry"},
        {r + "/SSLKeys/cert.p12", "it is in the installation's key folder " + r + "/SSLKeys"},
        {r + "/Locks/Firebird/fb_lock_out", "it is in the installation's lock folder " + r + "/Locks"},
        {r + "/Locks/./x.lck", "it is in the installation's lock folder " + r + "/Locks"},
        {r + "/Firebird/FIREBIRD.CONF", "its name is that of the database engine's settings " + r + "/Firebird/firebird.conf"},
        {r + "/Firebird/x.conf", "it is in the database engine's folder of the installation " + r + "/Firebird"},
        {r + "/DB/ST1/cnf.set", station},
        {r + "/DB/ST1/MOVRAGSM.SET.", station},
        {r + "/DB/ST1/movragsm.set", station},
        {r + "/DB/CNF.SET", station},
        {r + "/TRADE/SHOP/CNF.SET", "it is in the folder of a department database " + r + "/TRADE/SHOP"},
        {r + "/DATA/report.html", "it is in the folder of the office database " + r + "/DATA"},
    };
    for (const auto& [path, why] : places) {
      targets_.push_back({path, why});
      if (!fs::exists(fs::symlink_status(path))) absent_.push_back(path);
      folders_.push_back(fs::path(path).parent_path().string());
    }
  }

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
  std::vector<std::string> absent_, folders_;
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
