// The configuration windows on an offscreen screen: service states against a
// stand-in systemctl, OK and start refusals, the users list and the profile
// editor driven through their buttons, and a second instance raising the first.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMetaObject>
#include <QMouseEvent>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Library/RVNLogger.h"
#include "jsongate/Profiles.h"
#include "jsongate/service/InstanceSignal.h"
#include "jsongate/service/ServiceControl.h"
#include "jsongate/window/Forms.h"
#include "platform/rtl/Cp1251.h"
#include "support/TestEnv.h"

using namespace koru;
using namespace koru::test;

namespace {

// The real forms run without a person in front of them: tests call the click handlers or press
// buttons, and hooks answer whatever would otherwise wait. The box hook records each message box
// and returns the fixture's answer, while dialog and input hooks fill in nested dialogs. Service
// commands go to scripts placed first in PATH, which keep their state in files the tests write and
// read. A form loads the settings file when it is built, so a test prepares the file first and
// then checks labels, boxes and the file.
const char* kWindowsSet = "C:\\KORU\\INI\\jsongate.set";

// Creates the one QApplication of the process on first use and hands the same one to each later
// test. It is never deleted, and argc and argv are static because Qt keeps referring to them for
// as long as the application lives.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The tests change the environment between cases; the log's writer
    // thread reads it meanwhile (the temporary folder), and a read during a
    // change can crash. Logs are written directly from here on.
    StopLazyThread(true);
    // Must come before the constructor, which chooses the platform. The last 0 keeps a value that
    // is already set, so the tests can still be run on a real screen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    // First, since it stops the log's writer thread before the environment is changed and widgets
    // need the application to exist.
    App();
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    MakeDirs(dir / "bin");
    MakeDirs(dir / "units");
    MakeDirs(dir / "state");
    std::string src = SourceDir() + "/tests/jsongate/service/";
    std::filesystem::create_symlink(src + "fake-systemctl", dir / "bin/systemctl");
    std::filesystem::create_symlink(src + "fake-journalctl", dir / "bin/journalctl");
    oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir / "bin" + ":" + oldPath).c_str(), 1);
    setenv("KORU_SYSTEMD_UNIT_DIR", (dir / "units").c_str(), 1);
    setenv("FAKE_SYSTEMD_STATE", (dir / "state").c_str(), 1);
    setenv("KORU_SYSTEMD", "1", 1);
    // Reads answer at the moment of the box, so a test can switch from Yes to No between two
    // clicks.
    SetBoxHook([this](const TBoxRequest& r) {
      boxes.push_back(r);
      return answer;
    });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture and must be gone before the fixture is destroyed.
    SetBoxHook({});
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("KORU_SYSTEMD_UNIT_DIR");
    unsetenv("FAKE_SYSTEMD_STATE");
    unsetenv("KORU_SYSTEMD");
  }
  // Puts the service in place without a window, for tests that begin with it installed.
  void Install() {
    ASSERT_TRUE(InstallService("/opt/koru/jsongate", "JsonGate", "ВЕЛК Служба JSON API"_cp, kStartAutomatic,
                               {"firebird3.0"}));
  }
  // Changes the state behind the window's back; a form shows it only after its next TimerTick.
  void SetActive(const std::string& state) { WriteFile(dir / "state/JsonGate.service.active", state + "\n"); }
  std::string Calls() {
    return std::filesystem::exists(dir / "state/calls") ? ReadFile(dir / "state/calls") : std::string();
  }
  // Writes one user straight to the settings file, not into an open form's list.
  void SaveUser(bool enabled) {
    TUsers users;
    TUser u;
    u.Login = "api";
    u.Enabled = enabled;
    u.SetPassword("pw");
    users.Items().push_back(u);
    users.SaveToSettings(kWindowsSet);
  }
  // The newest box in UTF-8, or an empty string if there was none, so a comparison fails instead
  // of reading an empty vector.
  std::string LastBox() { return boxes.empty() ? std::string() : Cp1251ToUtf8(boxes.back().Text); }

  ScopedKoruRoot root;
  TempDir dir;
  std::string oldPath;
  std::vector<TBoxRequest> boxes;
  bool answer = true;
};

}  // namespace

// Walks one form through absent, stopped, running and stopped again. TimerTick is called directly,
// so the test does not wait for the timer; after the form's own install and stop clicks the
// controls must be right without another tick.
TEST_F(Windows, ServiceButtonsFollowTheState) {
  TConfigForm form(kWindowsSet);
  form.TimerTick();
  EXPECT_EQ(Cp1251ToUtf8(S(form.ServiceStatusLabel->text())), "НЕ УСТАНОВЛЕНА"_utf8);
  EXPECT_NE(form.ServiceStatusLabel->styleSheet().indexOf("red"), -1);
  EXPECT_TRUE(form.InstallServiceButton->isEnabled());
  EXPECT_FALSE(form.UninstallServiceButton->isEnabled());
  EXPECT_FALSE(form.RunServiceButton->isEnabled());
  EXPECT_FALSE(form.StopServiceButton->isEnabled());

  form.InstallClick();
  EXPECT_TRUE(std::filesystem::exists(dir / "units/JsonGate.service"));
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(LastBox().find("Служба «JsonGate» успешно установлена."_utf8), std::string::npos);
  EXPECT_NE(LastBox().find("TCP-порт 888"_utf8), std::string::npos);  // the port to open, in place of a firewall rule
  EXPECT_EQ(Cp1251ToUtf8(S(form.ServiceStatusLabel->text())), "ОСТАНОВЛЕНА"_utf8);
  EXPECT_FALSE(form.InstallServiceButton->isEnabled());
  EXPECT_TRUE(form.RunServiceButton->isEnabled());
  EXPECT_TRUE(form.UninstallServiceButton->isEnabled());

  SetActive("active");
  form.TimerTick();
  EXPECT_EQ(Cp1251ToUtf8(S(form.ServiceStatusLabel->text())), "РАБОТАЕТ"_utf8);
  EXPECT_NE(form.ServiceStatusLabel->styleSheet().indexOf("blue"), -1);
  EXPECT_TRUE(form.StopServiceButton->isEnabled());
  EXPECT_FALSE(form.RunServiceButton->isEnabled());
  form.StopClick();
  // Asks the service tool again, so the stop must have really reached it and not just changed the
  // label.
  EXPECT_EQ(GetServiceStatus("JsonGate"), kServiceStopped);
  EXPECT_TRUE(form.RunServiceButton->isEnabled());
}

TEST_F(Windows, StartRefusals) {
  Install();
  // Saved before the form is built, so the form has a first user to enable in the next step.
  SaveUser(false);
  TConfigForm form(kWindowsSet);
  form.TimerTick();
  // Enabled users only in the window's unsaved list do not count.
  form.Users.Items()[0].Enabled = true;
  answer = false;  // do not save before the start
  form.RunClick();
  EXPECT_NE(LastBox().find("Нет ни одного разрешенного пользователя!"_utf8), std::string::npos);
  EXPECT_EQ(boxes.back().Kind, TBoxKind::Error);
  // The refusal must come before any command: the log holds no start at all.
  EXPECT_EQ(Calls().find("start"), std::string::npos);

  // A start that fails shows what the service wrote last to the journal.
  SaveUser(true);
  WriteFile(dir / "state/JsonGate.service.fail", "");
  WriteFile(dir / "state/journal", "JsonGate 3 Порт 888 занят\n"_utf8);
  // Emptied so that the box checked next can only come from this click.
  boxes.clear();
  form.RunClick();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(LastBox(), "Ошибка запуска службы: «JsonGate»\r\n\r\nПорт 888 занят"_utf8);
  EXPECT_EQ(boxes.back().Caption, "JsonGate");
}

// Three OK clicks on one form: refused and still open, closed with nothing to save, closed after
// saving. The file is compared each time, since a window that closes does not prove what was
// written.
TEST_F(Windows, OkRefusesHttpsWithoutCertificateAndSavesOtherwise) {
  MakeDirs(root / "INI");
  WriteFile(root / "INI/jsongate.set", "[Server]\r\nHTTPServerPort=1\r\n");
  TConfigForm form(kWindowsSet);
  form.ServerSSLCheckBox->setChecked(true);
  EXPECT_TRUE(form.CertFileButton->isEnabled());
  // Shown so that isVisible can tell a window that stayed open from one that closed.
  form.show();
  form.OkClick();
  EXPECT_EQ(LastBox(), "Для работы сервера в режиме SSL необходимо выбрать файл сертификата!"_utf8);
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(ReadFile(root / "INI/jsongate.set"), "[Server]\r\nHTTPServerPort=1\r\n");

  // Back to the loaded value, so the form equals the file again even though the box was touched.
  form.ServerSSLCheckBox->setChecked(false);
  boxes.clear();
  form.OkClick();  // nothing changed: closes without writing
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(ReadFile(root / "INI/jsongate.set"), "[Server]\r\nHTTPServerPort=1\r\n");
  form.show();
  form.MaxRecordsEdit->setValue(9);
  form.OkClick();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_NE(ReadFile(root / "INI/jsongate.set").find("MaxRecordsLimit=9"), std::string::npos);
}

// No keeps the window open with its edits; Yes closes it and drops them. There was no settings
// file at the start, so its absence at the end shows that cancelling wrote nothing.
TEST_F(Windows, CancelWithChangesAsksFirst) {
  TConfigForm form(kWindowsSet);
  form.show();
  form.MaxRecordsEdit->setValue(7);
  answer = false;
  form.CancelClick();
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(LastBox().find("Настройки были изменены!"_utf8), std::string::npos);
  answer = true;
  form.CancelClick();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(std::filesystem::exists(root / "INI/jsongate.set"));
}

TEST_F(Windows, UsersListAddEditDelete) {
  std::string profiles = GetDefaultProfileJson(StructureText());
  // Builds profile text with a second profile, so the user dialog has an index 1 to choose.
  TProfileEditorModel m;
  m.LoadProfiles(StructureText(), profiles);
  m.AddProfile("Склад"_cp);
  profiles = m.BuildProfilesJson();
  TUsersForm form(nullptr, profiles, "");
  // Runs while the user dialog is open and plays the person: it fills the fields and presses OK,
  // which lets AddClick return.
  form.DialogHook = [](TUserForm& f) {
    f.LoginEdit->setText("kassa");
    f.PasswordEdit->setText("pw1");
    f.ProfileComboBox->setCurrentIndex(1);
    f.OkButton->click();
  };
  form.AddClick();
  // Asserted, not just expected, because the first item is read below.
  ASSERT_EQ(form.Users.Count(), 1u);
  auto* model = form.UsersListView->model();
  EXPECT_EQ(model->data(model->index(0, 0)).toString(), "kassa");
  // The list shows "***" for any set password and nothing for a user without one, as the second
  // user shows further down.
  EXPECT_EQ(model->data(model->index(0, 1)).toString(), "***");
  EXPECT_EQ(Cp1251ToUtf8(S(model->data(model->index(0, 2)).toString())), "Склад"_utf8);
  EXPECT_TRUE(form.Users.Items()[0].CheckPassword("pw1"));
  EXPECT_TRUE(form.EditUserButton->isEnabled());

  // The same login again is refused and the dialog stays open; empty too.
  std::vector<std::string> refused;
  form.DialogHook = [&](TUserForm& f) {
    f.OkButton->click();  // empty login
    // Kept at once, because the next refusal replaces it as the last box.
    refused.push_back(LastBox());
    f.LoginEdit->setText("kassa");
    f.OkButton->click();
    refused.push_back(LastBox());
    EXPECT_TRUE(f.isVisible());
    f.LoginEdit->setText("Kassa");  // another letter case is another user
    f.PasswordEdit->clear();
    f.OkButton->click();
  };
  form.AddClick();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0], "Введите логин пользователя"_utf8);
  EXPECT_EQ(refused[1], "Пользователь с таким логином уже существует. Введите другой логин."_utf8);
  ASSERT_EQ(form.Users.Count(), 2u);
  EXPECT_EQ(model->data(model->index(1, 1)).toString(), "");

  // Changing keeps the hash when the password box stays empty.
  form.UsersListView->setCurrentIndex(model->index(0, 0));
  form.DialogHook = [](TUserForm& f) {
    EXPECT_EQ(f.LoginEdit->text(), "kassa");
    EXPECT_EQ(f.ProfileComboBox->currentIndex(), 1);
    // The box opens empty, since only a hash is kept; an empty box on OK therefore means "leave
    // the password as it is".
    EXPECT_TRUE(f.PasswordEdit->text().isEmpty());
    f.EnabledCheckBox->setChecked(false);
    f.OkButton->click();
  };
  form.EditClick();
  EXPECT_FALSE(form.Users.Items()[0].Enabled);
  EXPECT_TRUE(form.Users.Items()[0].CheckPassword("pw1"));

  // Row 1 is Kassa. The answer is still Yes, so the question is followed by the deletion and one
  // user remains.
  form.UsersListView->setCurrentIndex(model->index(1, 0));
  form.DeleteClick();
  EXPECT_EQ(LastBox(), "Удалить пользователя: Kassa?"_utf8);
  EXPECT_EQ(form.Users.Count(), 1u);

  // Cancel after changes asks; No keeps the window.
  form.show();
  answer = false;
  form.CancelButton->click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(LastBox().find("Настройки были изменены!"_utf8), std::string::npos);
}

TEST_F(Windows, ProfileEditorButtons) {
  // The usage list names a profile that does not exist yet; once it is added under that name it
  // counts as in use and is protected from renaming and deletion.
  TUFieldsForm form(nullptr, StructureText(), GetDefaultProfileJson(StructureText()),
                    "Склад=Пользователь: kassa\r\n"_cp);
  EXPECT_FALSE(form.EditProfileButton->isEnabled());
  std::string proposed;
  // Takes the place of the name prompt: v arrives with the proposed name and leaves with the typed
  // one, and true stands for OK.
  form.InputHook = [&](std::string& v) {
    proposed = v;
    v = "Склад"_cp;
    return true;
  };
  form.AddClick();
  EXPECT_EQ(Cp1251ToUtf8(proposed), "Профиль 1"_utf8);
  EXPECT_EQ(form.ProfilesComboBox->count(), 2);
  EXPECT_EQ(form.Selected(), 1);
  EXPECT_TRUE(form.DeleteProfileButton->isEnabled());
  EXPECT_EQ(Cp1251ToUtf8(S(form.ProfileCountLabel->text())), "Профилей: 2"_utf8);

  // A name that exists is refused.
  form.AddClick();
  EXPECT_EQ(LastBox(), "Такое наименование уже используется\r\nВведите другое наименование"_utf8);
  EXPECT_EQ(form.ProfilesComboBox->count(), 2);

  form.EditClick();
  EXPECT_EQ(LastBox(), "Нельзя изменить наименование профиля: «Склад»\r\nПрофиль используется. \r\nПользователь: kassa"_utf8);
  form.DeleteClick();
  EXPECT_EQ(LastBox(), "Нельзя удалить профиль: Склад\r\nПрофиль привязан и используется.\r\nПользователь: kassa"_utf8);
  EXPECT_EQ(form.ProfilesComboBox->count(), 2);

  // Mandatory rows are bold and cannot be unticked with the mouse.
  TFieldsGrid* grid = form.Grid(0);
  auto* m = grid->Model();
  int mandatory = -1, optional = -1;
  // Keeps the last row of each kind; a kind that is absent stays at -1 and is caught by the
  // asserts below.
  for (int r = 0; r < m->rowCount(); ++r) (m->Field(r)->Default ? mandatory : optional) = r;
  ASSERT_GE(mandatory, 0);
  ASSERT_GE(optional, 0);
  EXPECT_TRUE(m->data(m->index(mandatory, 1), Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(m->data(m->index(optional, 1), Qt::FontRole).value<QFont>().bold());
  form.show();
  grid->show();
  // Sends the press straight to the viewport, which is where an item view receives mouse input;
  // visualRect already gives viewport coordinates.
  auto click = [&](int row) {
    QRect rect = grid->visualRect(m->index(row, 1));
    QMouseEvent press(QEvent::MouseButtonPress, rect.center(), grid->viewport()->mapToGlobal(rect.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
  };
  click(mandatory);
  EXPECT_TRUE(m->Field(mandatory)->Enabled);
  // The optional field starts unticked in the new profile, so one click turns it on.
  click(optional);
  EXPECT_TRUE(m->Field(optional)->Enabled);
  // The first number picks the menu action and -1 says that no row was under the mouse. Clearing
  // must spare the mandatory row.
  grid->MenuAction(1, -1);  // clear all
  EXPECT_FALSE(m->Field(optional)->Enabled);
  EXPECT_TRUE(m->Field(mandatory)->Enabled);
  grid->MenuAction(0, -1);  // select all
  EXPECT_TRUE(m->Field(optional)->Enabled);

  // Cancel with changes asks; No keeps the editor open.
  answer = false;
  form.CancelButton->click();
  EXPECT_TRUE(form.isVisible());
  EXPECT_NE(LastBox().find("Настройки полей были изменены!"_utf8), std::string::npos);
  form.OkButton->click();
  EXPECT_FALSE(form.isVisible());
  // The result is CP1251 text and must contain the profile added at the start, also after the
  // cancelled Cancel.
  EXPECT_NE(Cp1251ToUtf8(form.ResultText).find("Склад"_utf8), std::string::npos);
}

TEST_F(Windows, SecondInstanceRaisesTheFirst) {
  TConfigForm form(kWindowsSet);
  TConfigForm* f = &form;
  bool raised = false;
  // Declared after the form and the flag, so it is destroyed before them and cannot call back into
  // objects that are gone.
  TInstanceListener listener("JsonGateMutex_Service", [f, &raised] {
    // Queued, so Raise runs from the event loop of the thread that owns the form; widgets may be
    // touched only there, whichever thread the signal arrives on.
    QMetaObject::invokeMethod(
        f,
        [f, &raised] {
          f->Raise();
          raised = true;
        },
        Qt::QueuedConnection);
  });
  EXPECT_FALSE(form.isVisible());
  ASSERT_TRUE(SignalFirstInstance("JsonGateMutex_Service"));
  // Nothing else runs the event loop here, so the queued call needs processEvents. The wait ends
  // as soon as the flag is set, or after 200 rounds of 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && !raised; ++i) {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(raised);
  EXPECT_TRUE(form.isVisible());
}
