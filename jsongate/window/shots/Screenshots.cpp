// Writes a PNG of each configuration window into the folder given as the
// argument, with the settings of the install root named by KORU_ROOT.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jsongate/Profiles.h"
#include "jsongate/SysInfo.h"
#include "jsongate/window/Forms.h"
#include "platform/rtl/Cp1251.h"
#include "platform/rtl/ProgramArgs.h"

using namespace koru;

namespace {

// Builds the configuration windows one after another from live settings and saves a picture of
// each. main checks the argument and the display, creates the QApplication, sets the module name
// and the box hook, and only then makes forms, since they depend on this setup. Later forms take
// their data from earlier ones, and Shot shows a form, lets Qt handle its pending events, grabs it
// and hides it again.
void Shot(QWidget& w, const QString& dir, const char* name) {
  w.show();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  QString file = dir + "/" + name + ".png";
  if (!w.grab().save(file)) std::fprintf(stderr, "cannot write %s\n", file.toStdString().c_str());
  else std::printf("%s\n", file.toStdString().c_str());
  w.hide();
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const kUsage = "usage: jsongate_screenshots OUTDIR\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs("Writes a PNG of each configuration window into the folder OUTDIR, with the settings\n"
               "of the install root $KORU_ROOT (default /opt/koru); it needs a display\n"
               "(scripts/screenshots.sh runs it on a virtual one).\n"
               "  --help, -h  this text\n",
               stdout);
    return 0;
  }
  try {
    const std::vector<std::string> args = TProgramArgs(argc, argv).Positional({"OUTDIR"});
    // A leading dash means a mistyped option, which would otherwise become the name of a folder.
    if (args[0][0] == '-') throw EBadCall(UnknownArgument(args[0]));
  } catch (const EBadCall& e) {
    return RefuseCall("jsongate_screenshots", e.what(), kUsage, "explains it");
  }
  // Qt ends the process when no platform can start; say why instead.
  bool display = false;
  // One variable with a non-empty value is enough; a variable set to nothing counts as not set.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* v = std::getenv(name); v && *v) display = true;
  if (!display) {
    std::fprintf(stderr, "jsongate_screenshots: no display (run it through scripts/screenshots.sh)\n");
    return 2;
  }
  QApplication app(argc, argv);
  QString dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(dir);
  SetModuleNameForSettings("jsongate");
  // Answers each box with true at once, so no box waits for a user during the run.
  SetBoxHook([](const TBoxRequest&) { return true; });
  try {
    // The forms are locals of one block, so they are destroyed in reverse order, each before the
    // earlier form whose address it was given.
    TConfigForm config(GetModuleSetFileName());
    Shot(config, dir, "ConfigForm");
    // Changes only the list held in memory, and must come before SaveToJson below, which hands the
    // list to the next form. An install root without users skips this.
    if (config.Users.Count() > 0) config.Users.Items()[0].SetPassword("demo");
    TUsersForm users(&config, config.ProfilesText, config.Users.SaveToJson());
    if (users.Users.Count() > 0) users.UsersListView->setCurrentIndex(users.UsersListView->model()->index(0, 0));
    Shot(users, dir, "UsersForm");
    TUserForm user(&users, Q("Изменение пользователя"_cp), users.Users, true, users.ProfileNames);
    if (users.Users.Count() > 0) user.LoginEdit->setText(Q(users.Users.Items()[0].Login));
    user.PasswordEdit->setPlaceholderText("***");
    Shot(user, dir, "UserForm");
    TUFieldsForm fields(&config, StructureText(), config.ProfilesText, config.Users.UsedProfilesText());
    Shot(fields, dir, "UFieldsForm");
    TInputForm input(&fields, Q("Добавление профиля"_cp), Q("Введите наименование нового профиля"_cp),
                     fields.Editor.ProposedName(), false, {});
    Shot(input, dir, "InputForm");
    TDependensesForm deps(&config);
    Shot(deps, dir, "DependensesForm");
  } catch (const Exception& e) {
    // Exception messages are in code page 1251 and are converted for a UTF-8 terminal.
    std::fprintf(stderr, "%s\n", Cp1251ToUtf8(e.Message()).c_str());
    return 1;
  }
  return 0;
}
