// What the report window tests share: a sandboxed install root with its
// settings folder, a private $TMPDIR, the message boxes caught, and small
// readers of the files the window makes (PDF pages through pdfinfo).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "ReportsSRC/Common/MessageBoxes.h"
#include "platform/win/RootPath.h"
#include "support/TestEnv.h"

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a command prints on stdout.
inline std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::string PdfInfo(const std::string& pdf) { return RunCommand("pdfinfo '" + pdf + "' 2>&1"); }

// Pages of a PDF file; -1 when it is no PDF.
inline int PdfPages(const std::string& pdf) {
  std::string info = PdfInfo(pdf);
  std::size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

inline bool PdfIsLandscape(const std::string& pdf) {
  std::string info = PdfInfo(pdf);
  std::size_t at = info.find("Page size:");
  if (at == std::string::npos) return false;
  double w = 0, h = 0;
  std::sscanf(info.c_str() + at + 10, " %lf x %lf", &w, &h);
  return w > h;
}

// Keeps every message box shown and answers OK.
class TBoxRecorder : public koru::TMessageBoxSink {
 public:
  std::int32_t Show(const std::string& text, const std::string& caption, std::int32_t, std::int32_t) override {
    texts.push_back(text);
    captions.push_back(caption);
    return koru::IDOK;
  }
  std::vector<std::string> texts, captions;
};

class ViewerEnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    koru::test::MakeDirs(koru::MapPath("C:\\KORU\\INI"));
    old_tmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    previous_ = koru::SetMessageBoxSink(&boxes);
  }
  void TearDown() override {
    koru::SetMessageBoxSink(previous_);
    old_tmp_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", old_tmp_.c_str(), 1);
  }
  // A look at the window for people, kept beside the test binaries.
  static void SaveShot(QWidget& w, const std::string& name) {
    QString dir = QString::fromStdString(koru::test::BinaryDir() + "/screenshots");
    QDir().mkpath(dir);
    QPixmap shot = w.grab();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(dir + "/" + QString::fromStdString(name), "PNG"));
  }
  koru::test::ScopedKoruRoot root;
  koru::test::TempDir tmp;
  TBoxRecorder boxes;

 private:
  std::string old_tmp_;
  koru::TMessageBoxSink* previous_ = nullptr;
};
