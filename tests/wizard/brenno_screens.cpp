// Walks the wizard through a conversion of a small dump on a real X server (Xvfb) and
// saves a picture of each page, as the window system shows it, into the build folder:
// screens/<scale>/page-<id>.png. Fails when a page's label does not fit its text or the
// buttons are out of order. Run by xvfb-run with the xcb platform.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "GUI2/g_wiz_pg.h"
#include "GUI2/g_wiz_sh.h"
#include "cmdline/tollard_dumps.h"
#include "cmdline/tollard_run.h"
#include "platform/ui/ui_service.h"
#include "wizard/kyt_shel.h"

namespace {

int g_failures = 0;

// Records a failure and carries on, so one run can report several problems; main turns the count
// into the exit status.
void check(bool ok, const std::string& what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++g_failures;
  }
}

// Keeps the event loop turning for at least ms milliseconds, so that pending layout, paint and
// timer events are handled. The short sleep keeps the wait from spinning the processor.
void settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// Polls for up to 30 seconds while still delivering events, which the wizard needs in order to
// change pages. A timeout only returns false; the caller decides whether that counts as a failure.
bool wait_page(wizard_shell& shell, int id) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 30000) {
    if (shell.current_page() && shell.current_page()->dialog_id() == id) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return false;
}

// Every visible label shows its whole text, and the shell's buttons run left to right in
// the order Back, Next/Finish, Cancel, Help.
void check_layout(wizard_shell& shell, const std::string& name) {
  for (QLabel* l : shell.current_page()->findChildren<QLabel*>()) {
    // A word-wrapped label is left out because its height depends on the width it is given, so its
    // size hint is no fixed minimum.
    if (!l->isVisible() || l->text().isEmpty() || l->wordWrap()) continue;
    const QSize need = l->sizeHint();
    check(l->width() >= need.width() && l->height() >= need.height(),
          name + ": label clipped: " + l->text().toStdString());
  }
  // Starts at -1 so that a first button at x = 0 still passes. Hidden buttons are skipped without
  // moving x, and two visible buttons at the same x fail.
  int x = -1;
  for (int id : {wizard_shell::id_back, wizard_shell::id_next, wizard_shell::id_finish, wizard_shell::id_cancel,
                 wizard_shell::id_help}) {
    QPushButton* b = shell.button(id);
    if (!b->isVisible()) continue;
    // Positions are mapped into the shell's coordinates so they compare correctly even if the
    // buttons have different parents.
    const int bx = b->mapTo(&shell, QPoint(0, 0)).x();
    check(bx > x, name + ": button out of order: " + b->text().toStdString());
    check(b->width() >= b->sizeHint().width(), name + ": button clipped: " + b->text().toStdString());
    x = bx;
  }
}

// The caller must already have brought up the wanted page: name only labels the picture and the
// messages.
void snap(wizard_shell& shell, const QString& folder, const std::string& name) {
  settle(300);
  check_layout(shell, name);
  QPixmap shot = shell.screen()->grabWindow(shell.winId());
  // If the screen grab yields nothing, the widget is rendered directly instead.
  if (shot.isNull()) shot = shell.grab();
  check(shot.save(folder + "/" + QString::fromStdString(name) + ".png"), "saving " + name);
}

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array.
  char tmpl[] = "/tmp/brenno-screens-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  // The environment is set before QApplication and the wizard exist, so that anything they look up
  // from it lands in the temporary folder.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("ZV_REGISTRY_FILE", (home + "/registry").c_str(), 1);
  QApplication app(argc, argv);
  const char* scale = getenv("QT_SCALE_FACTOR");
  // Each scale factor gets its own folder, with "1" when the variable is unset, so runs at
  // different scales keep separate pictures.
  const QString folder = QString(ZV_BINARY_DIR) + "/screens/" + (scale ? QString(scale) : QString("1"));
  QDir().mkpath(folder);

  const std::string dump = home + "/shop.dmp", db = home + "/shop.accdb";
  std::vector<std::pair<std::string, int>> tables{{"CUSTOMERS", 120}, {"ORDERS", 800}, {"PRODUCTS", 60}};
  // Adds ORDER_LINES_2001 to ORDER_LINES_2060; with the three above that makes the 63 tables
  // counted at the end.
  for (int i = 1; i <= 60; ++i) tables.push_back({"ORDER_LINES_" + std::to_string(2000 + i), 8000});
  tolltest::write_id_tables_dump(dump, tables);
  int code = 0;
  {
    // The inner block destroys the wizard before the database is read and the folder removed. The
    // result is copied to code first, as shell is only a reference.
    brenno_app wizard({});
    wizard_shell& shell = wizard.shell();
    shell.set_help_file(QString(ZV_BINARY_DIR) + "/wizard/brenno.chm");
    shell.show();
    shell.start();
    snap(shell, folder, "page-103");
    shell.press_next();
    shell.page(105)->control<QLineEdit>(1003)->setText(QString::fromStdString(dump));
    shell.page(105)->control<QLineEdit>(1004)->setText(QString::fromStdString(db));
    snap(shell, folder, "page-105");
    shell.press_next();
    snap(shell, folder, "page-108");
    check(wait_page(shell, 127), "the table page");
    snap(shell, folder, "page-127");
    shell.page(127)->findChild<QPushButton*>("1102")->click();
    snap(shell, folder, "page-127-selected");
    shell.press_next();
    settle(400);
    snap(shell, folder, "page-106");
    check(wait_page(shell, 126), "the finish page");
    snap(shell, folder, "page-126");
    shell.page(126)->control<QCheckBox>(1225)->setChecked(false);
    shell.press_finish();
    code = shell.result();
  }
  check(code == 1, "Finish ends the wizard with 1");
  // Where mdbtools is not available the table count is not enforced.
  check(tolltest::access_tables(db).size() == 63 || !tolltest::have_mdbtools(), "every table written");
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing and hiding the test's result.
  std::filesystem::remove_all(home, ec);
  std::printf("%s\n", g_failures ? "screens: FAILED" : "screens: ok");
  return g_failures ? 1 : 0;
}
