// The wizard driven as a user drives it: through its widgets by objectName, with a
// scripted prompt service in place of the user's answers to boxes and dialogs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "GUI2/g_errdlg.h"
#include "GUI2/g_f_dlg.h"
#include "GUI2/g_wiz_sh.h"
#include "TK/tk_clip.h"
#include "TK/tk_errco.h"
#include "TK/tk_utils.h"
#include "cmdline/tollard_dumps.h"
#include "common/over_dlg.h"
#include "cmdline/tollard_run.h"
#include "gui_harness.h"
#include "platform/ui/ui_help.h"
#include "wizard/kyt_conv.h"
#include "wizard/kyt_shel.h"

namespace fs = std::filesystem;
using guitest::wait_for;

namespace {

// The trailing space belongs to the title. Box captions append " Error", " Message" and so on,
// which start with a space of their own, so the expected captions hold two spaces in a row.
const QString k_title = "Zorvane to Access 7.5 ";
const std::string k_testdata = ZV_TESTDATA;

std::string real_dump(const char* name) { return k_testdata + "/oracle-dumps/" + name; }

// An Access file that Access wrote, copied to path.
void copy_access_file(const std::string& path) {
  // The order of a directory_iterator is unspecified, so which sample is taken is not fixed, and
  // its format may differ from the extension in path. The permissions are set because the copy can
  // inherit a read-only mode. FAIL at the end leaves only this helper; the calling test goes on.
  for (const auto& e : fs::directory_iterator(k_testdata + "/access")) {
    const std::string ext = e.path().extension().string();
    if (ext == ".accdb" || ext == ".mdb") {
      fs::copy_file(e.path(), path, fs::copy_options::overwrite_existing);
      fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
      return;
    }
  }
  FAIL() << "no Access sample";
}

// On Linux /proc/self/task holds one entry for each thread of the process, so counting the entries
// counts the threads, Qt's own included. Results are therefore useful only when compared with each
// other.
int thread_count() {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/task")) (void)e, ++n;
  return n;
}

// Gives each test a temporary folder, a settings file in it and scripted answers. A test calls
// start, then moves through pages by their dialog ids: 103 welcome, 105 files, 108 reading, 127
// tables, 106 conversion, 126 finish. svc is declared before app, so it is destroyed after it.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = tolltest::make_temp_dir("gui");
    // Set before any app is made, so that the wizard of one test does not meet the settings of
    // another. SettingsFileRoundTrip unsets it again to exercise the default location.
    setenv("ZV_REGISTRY_FILE", (dir + "/registry").c_str(), 1);
  }
  void TearDown() override {
    // The app goes first, while its folder and its settings variable still exist. The error_code
    // overload below keeps a failed removal from throwing out of TearDown.
    app.reset();
    unsetenv("ZV_REGISTRY_FILE");
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The shell is touched only when the app reports ready, since a start-up failure ends before the
  // wizard. Tests that start more than once reset app in between: make_unique builds the new app
  // before the assignment destroys the old one, so two would otherwise exist together.
  brenno_app& start(const std::vector<std::string>& args = {}) {
    app = std::make_unique<brenno_app>(args);
    if (app->ready()) {
      shell().set_help_file(QString::fromStdString(std::string(ZV_BINARY_DIR) + "/wizard/brenno.chm"));
      shell().show();
      shell().start();
    }
    return *app;
  }
  wizard_shell& shell() { return app->shell(); }
  // Gives 0 when there is no current page, so a comparison with a page id fails instead of
  // dereferencing null.
  int page() const { return app->shell().current_page() ? app->shell().current_page()->dialog_id() : 0; }
  QPushButton* button(int id) { return shell().findChild<QPushButton*>(QString::number(id)); }
  // A missing button fails the test but ends only this helper. Qt ignores click() on a disabled
  // button, so a click that should have been possible shows up as an unchanged page in the check
  // that follows.
  void click(int id) {
    QPushButton* b = button(id);
    ASSERT_NE(b, nullptr) << id;
    b->click();
  }
  // Null when the wizard has no such page, as with 103, 105 and 127 in a profile course. Most
  // callers dereference the result directly, so they must name a page that exists in their course.
  template <class T>
  T* ctl(int page_id, int id) {
    wizard_page* p = shell().page(page_id);
    return p == nullptr ? nullptr : p->control<T>(id);
  }
  // From the welcome page to the file page with these paths, then Next.
  void file_page_next(const std::string& src, const std::string& dest, int format = 2) {
    // Also works when the file page is already showing, which lets a test call it again after a
    // refused Next. The format is an index in the combo box: 1 goes with .mdb and 2 with .accdb.
    if (page() == 103) click(wizard_shell::id_next);
    ASSERT_EQ(page(), 105);
    ctl<QLineEdit>(105, 1003)->setText(QString::fromStdString(src));
    ctl<QLineEdit>(105, 1004)->setText(QString::fromStdString(dest));
    ctl<QComboBox>(105, 1302)->setCurrentIndex(format);
    click(wizard_shell::id_next);
  }
  // The texts of a list on the table page in display order: 1317 holds the available tables, 1318
  // the selected ones. Page 127 must exist, as the list is used without a null check.
  QStringList items(int id) {
    QStringList out;
    QListWidget* l = ctl<QListWidget>(127, id);
    for (int i = 0; i < l->count(); ++i) out << l->item(i)->text();
    return out;
  }
  // The tables text is appended as it stands, so each name in it needs its own "\r\n". An empty
  // text gives a profile whose table section lists nothing.
  void write_profile(const std::string& path, const std::string& src, const std::string& dest, int mode,
                     const std::string& tables) {
    tolltest::write_file(path,
                         "[Generic settings]\r\nsrc=" + src + "\r\ndest=" + dest + "\r\nmode=" + std::to_string(mode) +
                             "\r\n[MS Access settings]\r\ndestination format=2\r\n[Selected Tables]\r\n" + tables);
  }

  guitest::scripted_service svc;
  std::unique_ptr<brenno_app> app;
  std::string dir;
};

TEST_F(Wizard, SixPagesWithoutProfile) {
  start();
  ASSERT_TRUE(app->ready());
  EXPECT_EQ(shell().windowTitle(), k_title);
  for (int id : {103, 105, 108, 127, 106, 126}) EXPECT_NE(shell().page(id), nullptr) << id;
  EXPECT_EQ(page(), 103);
  EXPECT_FALSE(button(wizard_shell::id_back)->isEnabled());
  click(wizard_shell::id_next);
  EXPECT_EQ(page(), 105);
  EXPECT_EQ(shell().findChild<QLabel*>("header_title")->text(), "Step 1 of 3");
  click(wizard_shell::id_back);
  EXPECT_EQ(page(), 103);
}

TEST_F(Wizard, ProfileCourseConvertsItsTablesInPlaceOfTheOldDatabase) {
  const std::string dump = dir + "/s.dmp", db = dir + "/p.accdb", profile = dir + "/p.vemk";
  fs::copy_file(tolltest::sample_dump_path(), dump);
  copy_access_file(db);
  // Mode 0 replaces the old database. Of the three listed names only EMP remains in sel_tables:
  // "emp" differs in case and "NOPE" is not in the dump, and neither stops the run.
  write_profile(profile, dump, db, 0, "EMP\r\nemp\r\nNOPE\r\n");
  start({profile});
  ASSERT_TRUE(app->ready());
  // With a profile these pages are not created. The course opens on the reading page and reaches
  // the finish page without a single click.
  for (int id : {103, 105, 127}) EXPECT_EQ(shell().page(id), nullptr) << id;
  EXPECT_EQ(page(), 108);
  ASSERT_TRUE(wait_for([&] { return page() == 126; }));
  EXPECT_EQ(app->converter().sel_tables, (std::vector<std::u16string>{u"EMP"}));
  EXPECT_TRUE(ctl<QPlainTextEdit>(126, 1016)->isHidden());
  if (tolltest::have_mdbtools()) {
    // Equality with the one table also shows that nothing of the copied Access sample is left in
    // the file.
    EXPECT_EQ(tolltest::access_tables(db), (std::vector<std::string>{"EMP"}));
    EXPECT_EQ(tolltest::access_count(db, "EMP"), 14);
  }
}

TEST_F(Wizard, StartUpFailuresEndBeforeTheWizard) {
  // A quoted path keeps its quotes; a profile may not delete a file that is no database.
  const std::string dump = dir + "/s.dmp", other = dir + "/notes.txt", profile = dir + "/p.vemk";
  fs::copy_file(tolltest::sample_dump_path(), dump);
  tolltest::write_file(other, "keep me");
  write_profile(profile, dump, other, 0, "");
  struct row {
    std::vector<std::string> args;
    // A null text means that only the number of boxes and the caption are checked for that row.
    const char* text;
  } rows[] = {{{"\"" + profile + "\""}, nullptr}, {{profile}, "does not comply with MS Access format."}};
  for (const row& r : rows) {
    svc.boxes.clear();
    start(r.args);
    // An app that is not ready can still be run: run() returns 0 at once instead of showing a
    // wizard, and the one error box has already been given.
    EXPECT_FALSE(app->ready());
    EXPECT_EQ(app->run(), 0);
    ASSERT_EQ(svc.boxes.size(), 1u);
    EXPECT_EQ(svc.boxes[0].caption, "Error");
    if (r.text) {
      EXPECT_TRUE(svc.boxes[0].text.endsWith(r.text)) << svc.boxes[0].text.toStdString();
    }
    app.reset();
  }
  // The profile asked for mode 0 on this file, so unchanged contents show that the format check
  // comes before anything is replaced.
  EXPECT_EQ(tolltest::read_file(other), "keep me");
}

TEST_F(Wizard, FilePageChecksInOrder) {
  const std::string dump = dir + "/s.dmp";
  fs::copy_file(tolltest::sample_dump_path(), dump);
  // Each row gets past the checks that the rows before it fail on, and exactly one box is
  // expected, so the table fixes the order as well as the texts. For example {dir, ""} is wrong in
  // both fields, yet only the source is reported.
  struct row {
    std::string src, dest;
    ui::box_kind kind;
    const char* text;
  } rows[] = {
      {"", "", ui::box_kind::message, "You should enter Oracle dump file name"},
      {dir, "", ui::box_kind::error, "Source file does not exist.\r\nPlease verify the correct path was given."},
      {dir + "/none.dmp", "", ui::box_kind::error,
       "Source file does not exist.\r\nPlease verify the correct path was given."},
      {dump, "", ui::box_kind::message, "You should enter MS Access database name"},
      {dump, dir, ui::box_kind::error, "Destination name should specify a file, not folder."},
      {dump, dir + "/no/x.accdb", ui::box_kind::error,
       "Destination path does not exist.\nPlease verify the correct path was given."},
      {dump, dump, ui::box_kind::error, "Destination name specifies the source file."},
  };
  start();
  for (const row& r : rows) {
    svc.boxes.clear();
    file_page_next(r.src, r.dest);
    EXPECT_EQ(page(), 105) << r.text;
    ASSERT_EQ(svc.boxes.size(), 1u) << r.text;
    EXPECT_EQ(svc.boxes[0].kind, r.kind);
    EXPECT_EQ(svc.boxes[0].caption, k_title + (r.kind == ui::box_kind::error ? " Error" : " Message"));
    EXPECT_EQ(svc.boxes[0].text, QString(r.text));
  }
  // Back keeps what was typed, valid or not.
  ctl<QLineEdit>(105, 1003)->setText("no such dump");
  // Back stores the source without checking it. The count of 1 below is the box of the last row,
  // so going back has added none.
  click(wizard_shell::id_back);
  EXPECT_EQ(app->converter().src, u"no such dump");
  EXPECT_EQ(svc.boxes.size(), 1u);
}

TEST_F(Wizard, OverwriteDialogModes) {
  const std::string dump = dir + "/s.dmp", db = dir + "/old.accdb", text = dir + "/t.mdb";
  fs::copy_file(tolltest::sample_dump_path(), dump);
  int choose = 0;
  bool ok = true;
  // choose and ok are captured by reference, so the assignments further down steer later dialogs
  // through this one handler. The radio buttons are numbered from 1329 in mode order: choose 3
  // clicks 1332.
  svc.on_dialog = [&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "121");
    EXPECT_TRUE(d.findChild<QRadioButton*>("1329")->isChecked());
    d.findChild<QRadioButton*>(QString::number(1329 + choose))->click();
    return ok ? QDialog::Accepted : QDialog::Rejected;
  };
  for (int mode = 0; mode < 4; ++mode) {
    copy_access_file(db);
    choose = mode;
    start();
    // Presets a mode that differs from the one about to be chosen: 3, 2, 1, 0 against 0, 1, 2, 3.
    // The mode found afterwards must therefore come from the dialog, and the handler's check shows
    // that the dialog starts on 1329 whatever was stored.
    app->converter().set_mode(3 - mode);
    file_page_next(dump, db);
    EXPECT_EQ(page(), 108) << mode;
    EXPECT_EQ(app->converter().mode, mode);
    EXPECT_TRUE(fs::exists(db));  // replaced only by a finished run
    EXPECT_EQ(svc.dialog_titles.back(), k_title + " Warning");
    ASSERT_TRUE(wait_for([&] { return page() == 127; }));
    app.reset();
  }
  // One beep for each of the four dialogs shown in the loop.
  EXPECT_EQ(svc.beeps, 4);
  // Cancel changes nothing; a file that is no database: merge refused, overwrite accepted
  // (the run replaces it when it is done).
  tolltest::write_file(text, "plain text");
  start();
  ok = false;
  // Rejecting the dialog keeps the wizard on the file page with both fields filled in, which is
  // why the next attempts need just a click on Next.
  file_page_next(dump, text);
  EXPECT_EQ(page(), 105);
  ok = true;
  // Mode 3 needs an existing database to merge into, so the text file is refused with a box after
  // the dialog is accepted. Mode 0, tried next, does not read the old contents and goes on to the
  // reading page.
  choose = 3;
  svc.boxes.clear();
  click(wizard_shell::id_next);
  EXPECT_EQ(page(), 105);
  ASSERT_EQ(svc.boxes.size(), 1u);
  EXPECT_EQ(svc.boxes[0].text, "File '" + QString::fromStdString(text) + "' does not comply with MS Access format.");
  EXPECT_TRUE(fs::exists(text));
  choose = 0;
  click(wizard_shell::id_next);
  EXPECT_EQ(page(), 108);
  EXPECT_TRUE(fs::exists(text));
  ASSERT_TRUE(wait_for([&] { return page() == 127; }));
}

TEST_F(Wizard, ReadingPageOnRealAndDamagedDumps) {
  const std::string dump = real_dump("classic_v11.02.00_oracle-scott.dmp");
  start();
  file_page_next(dump, dir + "/x.accdb");
  ASSERT_EQ(page(), 108);
  // Checked right after the click, while the reading page is current and before the wait for the
  // table page: only Cancel is offered during the reading.
  for (int id : {wizard_shell::id_back, wizard_shell::id_next}) EXPECT_FALSE(button(id)->isEnabled());
  EXPECT_TRUE(button(wizard_shell::id_cancel)->isEnabled());
  ASSERT_TRUE(wait_for([&] { return page() == 127; }));
  EXPECT_EQ(ctl<QProgressBar>(108, 1321)->value(), 100);
  const QString log = ctl<QPlainTextEdit>(108, 1016)->toPlainText();
  EXPECT_TRUE(log.startsWith("Reading file '" + QString::fromStdString(dump) + "'\n")) << log.toStdString();
  EXPECT_FALSE(items(1317).isEmpty());
  EXPECT_TRUE(svc.boxes.empty());
  // Back from the table page skips the reading page; a damaged dump returns to the file page.
  click(wizard_shell::id_back);
  EXPECT_EQ(page(), 105);
  const std::string empty = dir + "/empty.dmp";
  tolltest::write_file(empty, "");
  file_page_next(empty, dir + "/x.accdb");
  // The empty dump makes the reading fail, and the wizard goes back to the file page by itself. No
  // box was shown up to here, so the single one checked below belongs to this dump.
  ASSERT_TRUE(wait_for([&] { return page() == 105; }));
  ASSERT_EQ(svc.boxes.size(), 1u);
  EXPECT_EQ(svc.boxes[0].kind, ui::box_kind::error);
  EXPECT_EQ(svc.boxes[0].caption, k_title + " Error");
}

class TablePage : public Wizard {
 protected:
  // Brings the wizard to the table page with a dump of the given tables, each paired with its row
  // count. The profile names stand in for a loaded profile: they can be added only once the app
  // exists, and must be there before the table page is filled.
  void open(const std::vector<std::pair<std::string, int>>& tables, const std::vector<std::u16string>& profile = {}) {
    const std::string dump = dir + "/t.dmp";
    tolltest::write_id_tables_dump(dump, tables);
    start();
    for (const auto& p : profile) app->converter().profile_tables.push_back({p, u""});
    file_page_next(dump, dir + "/t.accdb");
    ASSERT_TRUE(wait_for([&] { return page() == 127; }));
  }
  QListWidget* list(int id) { return ctl<QListWidget>(127, id); }
};

TEST_F(TablePage, MovesKeepOneSortedOrder) {
  std::vector<std::pair<std::string, int>> tables;
  // Written in descending order, T9 down to T0, so an ascending list shows that the page sorts and
  // does not keep the dump's order.
  for (int i = 9; i >= 0; --i) tables.push_back({"T" + std::to_string(i), 0});
  open(tables);
  QListWidget* avail = list(1317);
  ASSERT_EQ(avail->count(), 10);
  EXPECT_EQ(avail->item(0)->text(), "T0");
  click(1101);  // only the highlighted first row
  EXPECT_EQ(items(1318), QStringList{"T0"});
  click(1110);
  // Without this a highlighted row would still move; the click after it covers an empty selection.
  avail->clearSelection();
  click(1101);
  EXPECT_TRUE(items(1318).isEmpty()) << "nothing selected, nothing moves";
  // Rows 2, 5 and 7 are T2, T5 and T7. Once they are gone, T0, T1, T3, T4, T6, T8 and T9 remain,
  // and the highlight falls on the row that followed the last one moved: T8, now at index 5.
  for (int i : {2, 5, 7}) avail->item(i)->setSelected(true);
  click(1101);
  EXPECT_EQ(items(1318), (QStringList{"T2", "T5", "T7"}));
  ASSERT_EQ(avail->selectedItems().size(), 1);
  EXPECT_EQ(avail->selectedItems()[0]->text(), "T8");
  EXPECT_EQ(avail->currentRow(), 5);
  // The signal is emitted directly in place of a double click. T0 must land before T2, which shows
  // that moved tables are sorted in and not appended.
  emit avail->itemDoubleClicked(avail->item(0));
  EXPECT_EQ(items(1318), (QStringList{"T0", "T2", "T5", "T7"}));
  click(1102);
  EXPECT_EQ(avail->count(), 0);
  click(1110);
  EXPECT_EQ(items(1317), (QStringList{"T0", "T1", "T2", "T3", "T4", "T5", "T6", "T7", "T8", "T9"}));
}

TEST_F(TablePage, SortIgnoresCaseThenCodeUnitsAndPreselectIsExact) {
  // "A" and "a" are equal when case is ignored, so the code units decide (65 before 97), and "C"
  // follows both. The profile's "c" does not select "C", and its repeated "b" selects one table
  // once. The name with markup must come through literally; its '<' (60) sorts before the letters.
  open({{"b", 0}, {"a", 0}, {"C", 0}, {"A", 0}, {"<b>x</b>", 0}}, {u"c", u"b", u"b", u"<b>x</b>"});
  EXPECT_EQ(items(1317), (QStringList{"A", "a", "C"}));
  EXPECT_EQ(items(1318), (QStringList{"<b>x</b>", "b"}));
}

TEST_F(TablePage, NoSelectionAsksFirst) {
  open({{"A", 1}, {"B", 1}});
  // The scripted No keeps the wizard on the table page. With Yes the run goes through with an
  // empty selection, and the progress bar is still at 0 at the end because there was no table to
  // advance it.
  svc.answers = {false};
  click(wizard_shell::id_next);
  EXPECT_EQ(page(), 127);
  ASSERT_EQ(svc.boxes.size(), 1u);
  EXPECT_EQ(svc.boxes[0].kind, ui::box_kind::question);
  EXPECT_EQ(svc.boxes[0].caption, k_title + " Question");
  EXPECT_EQ(svc.boxes[0].text, "There are no tables selected. Continue anyway?");
  svc.answers = {true};
  click(wizard_shell::id_next);
  EXPECT_TRUE(app->converter().sel_tables.empty());
  ASSERT_TRUE(wait_for([&] { return page() == 126; }));
  EXPECT_EQ(ctl<QProgressBar>(106, 1321)->value(), 0);
}

TEST_F(Wizard, ConvertsLikeTollard) {
  if (!tolltest::have_mdbtools()) GTEST_SKIP() << "mdbtools missing";
  const std::string dump = real_dump("classic_v10.02.01_bi-northwind.dmp");
  // The combo index and the --acc_ver value are the same number, so one pair drives both programs
  // to the same format.
  for (const auto& [ext, format] : {std::pair<std::string, int>{"mdb", 1}, {"accdb", 2}}) {
    const std::string mine = dir + "/w." + ext, theirs = dir + "/t." + ext;
    start();
    file_page_next(dump, mine, format);
    ASSERT_TRUE(wait_for([&] { return page() == 127; }));
    click(1102);
    click(wizard_shell::id_next);
    ASSERT_EQ(page(), 106);
    // Converting a whole real dump can take longer than the default wait allows, hence the limit
    // of 60 seconds.
    ASSERT_TRUE(wait_for([&] { return page() == 126; }, 60000));
    const tolltest::result r =
        tolltest::run({"--src=" + dump, "--dest=" + theirs, "--acc_ver=" + std::to_string(format)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> tables = tolltest::access_tables(theirs);
    EXPECT_EQ(tables.size(), 13u);
    // Only the set of tables has to agree, so both name lists are sorted before the comparison.
    // The row counts are then compared table by table.
    std::vector<std::string> sorted_mine = tolltest::access_tables(mine), sorted_theirs = tables;
    std::sort(sorted_mine.begin(), sorted_mine.end());
    std::sort(sorted_theirs.begin(), sorted_theirs.end());
    EXPECT_EQ(sorted_mine, sorted_theirs);
    for (const std::string& t : tables)
      EXPECT_EQ(tolltest::access_count(mine, t), tolltest::access_count(theirs, t)) << t;
    // The finish page: Cancel and Help off; Finish opens the database it wrote.
    EXPECT_FALSE(button(wizard_shell::id_cancel)->isEnabled());
    EXPECT_FALSE(button(wizard_shell::id_help)->isEnabled());
    EXPECT_TRUE(button(wizard_shell::id_finish)->isVisible());
    // Whether this dump converts without errors is not assumed. The finish text and the opening of
    // the database must both follow the wizard's own error list: with errors the text differs and
    // nothing is opened.
    const bool clean = shell().errors().empty();
    EXPECT_EQ(ctl<QLabel>(126, 1314)->text().startsWith("Wizard has converted"), clean);
    svc.opened.clear();
    click(wizard_shell::id_finish);
    EXPECT_EQ(shell().result(), 1);
    EXPECT_EQ(svc.opened, clean ? std::vector<QString>{QString::fromStdString(mine)} : std::vector<QString>{});
    app.reset();
  }
}

TEST_F(Wizard, RecordErrorsFromTheWorkerAndTheFinishPage) {
  const std::string dump = dir + "/bad.dmp", db = dir + "/bad.accdb";
  tolltest::write_bad_date_dump(dump, 2);
  start();
  std::vector<bool> modal;
  svc.on_dialog = [&](QDialog& d) {
    EXPECT_EQ(d.objectName(), "115");
    EXPECT_EQ(d.windowTitle(), k_title + " Error");
    EXPECT_TRUE(d.findChild<QLabel*>("1320")->text().startsWith("T, record #2: "));
    // Ticking the box and answering Continue makes the handler quiet. The list of dialogs must
    // therefore hold a single 115 at the end, and is_quiet() must be true.
    d.findChild<QCheckBox*>("1222")->setChecked(true);
    return 2;  // Continue
  };
  file_page_next(dump, db);
  ASSERT_TRUE(wait_for([&] { return page() == 127; }));
  click(1102);
  click(wizard_shell::id_next);
  ASSERT_TRUE(wait_for([&] { return page() == 126; }));
  ASSERT_EQ(svc.dialogs, std::vector<QString>{"115"});
  EXPECT_FALSE(svc.dialog_modal[0]) << "a worker's dialog leaves the wizard usable";
  EXPECT_TRUE(error_handler::instance().is_quiet());
  EXPECT_EQ(ctl<QLabel>(126, 1314)->text(),
            "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.");
  EXPECT_FALSE(ctl<QPlainTextEdit>(126, 1016)->isHidden());
  EXPECT_TRUE(ctl<QPlainTextEdit>(126, 1016)->toPlainText().startsWith("T, record #2: "));
  EXPECT_TRUE(ctl<QCheckBox>(126, 1225)->isHidden());
  // The hidden box keeps its tick, so the tick alone must not decide whether Finish opens the
  // database; the click below proves that the errors take precedence.
  EXPECT_TRUE(ctl<QCheckBox>(126, 1225)->isChecked());
  click(wizard_shell::id_finish);
  EXPECT_TRUE(svc.opened.empty()) << "never opened while errors hide the box";
  if (tolltest::have_mdbtools()) EXPECT_EQ(tolltest::access_count(db, "T"), 2);
}

TEST_F(Wizard, FinishPageListsTwentyErrorsOnOneLineEach) {
  start();
  // Each error holds a line break, which the page turns into a space, leaving "\n\n" as the
  // separator alone. Of e0 to e24 the first twenty are shown, so 20 separators are counted and e20
  // is the first one missing.
  for (int i = 0; i < 25; ++i) shell().append_error("e" + std::to_string(i) + "\nsecond line");
  shell().select_page(126);
  const QString text = ctl<QPlainTextEdit>(126, 1016)->toPlainText();
  EXPECT_EQ(text.count("\n\n"), 20);
  EXPECT_TRUE(text.startsWith("e0 second line\n\ne1 second line\n\n"));
  EXPECT_FALSE(text.contains("e20"));
}

TEST_F(Wizard, ErrorLevelsFromAWorker) {
  start();
  click(wizard_shell::id_next);
  // Calls the handler on a second thread and tells whether it threw tk_final_exception. The
  // exception is caught inside the thread, because one that leaves a std::thread terminates the
  // process.
  auto from_worker = [&](const tk_exception& e, bool fatal) {
    bool final_raised = false, done = false;
    std::thread t([&] {
      try {
        error_handler::instance().handle(e, fatal);
      } catch (const tk_final_exception&) {
        final_raised = true;
      }
      done = true;
    });
    // Waits before joining: joining at once would block the thread that has to answer the worker's
    // dialog, and neither side could go on.
    wait_for([&] { return done; });
    t.join();
    return final_raised;
  };
  // The dialog's results are 1 for Abort and 2 for Continue.
  int answer = 1;
  bool tick = false;
  svc.on_dialog = [&](QDialog& d) {
    d.findChild<QCheckBox*>("1222")->setChecked(tick);
    return answer;
  };
  EXPECT_TRUE(from_worker(tk_exception("first", 0), false)) << "Abort ends the run";
  EXPECT_FALSE(from_worker(tk_exception("second", 0), true)) << "no abort for a fatal error";
  // The tick is now set, but with Abort it does not make the handler quiet. The fourth error
  // repeats it with Continue and does, so the fifth shows no dialog and the count stays at four.
  tick = true;
  EXPECT_TRUE(from_worker(tk_exception("third", 0), false));
  EXPECT_FALSE(error_handler::instance().is_quiet()) << "the tick counts only with Continue";
  answer = 2;
  EXPECT_FALSE(from_worker(tk_exception("fourth", 0), false));
  EXPECT_TRUE(error_handler::instance().is_quiet());
  EXPECT_FALSE(from_worker(tk_exception("fifth", 0), false));
  EXPECT_EQ(svc.dialogs.size(), 4u) << "quiet: no dialog";
  // With quiet off again, an exception of level 1 gives a plain message box in place of the
  // dialog, with its line break turned into a space.
  error_handler::instance().set_quiet(false);
  EXPECT_FALSE(from_worker(tk_exception("line one\nline two", 1), false));
  ASSERT_EQ(svc.boxes.size(), 1u);
  EXPECT_EQ(svc.boxes[0].text, "line one line two");
  // All six errors are in the list, the one handled quietly included: being quiet suppresses the
  // dialog, not the record.
  EXPECT_EQ(shell().errors().size(), 6u);
}

TEST_F(Wizard, InternalErrorFromAWorkerEndsTheProcess) {
  // In this style the child process runs the test binary afresh up to the statement, instead of
  // continuing from a fork of a process that may already have Qt threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Answering 1 to dialog 114 must end the process with code 255 from the worker thread. The wait
  // only keeps the main thread busy: if nothing ends the process within 10 seconds, the block
  // finishes normally and the test fails.
  EXPECT_EXIT(
      {
        start();
        svc.on_dialog = [](QDialog& d) { return d.objectName() == "114" ? 1 : 0; };
        std::thread t([] { error_handler::instance().handle(tk_mail_assertion("kyt_conv", 86), false); });
        t.detach();
        wait_for([] { return false; }, 10000);
      },
      ::testing::ExitedWithCode(255), "");
}

TEST(ErrorDialogs, InternalErrorCopiesAndMailsSafely) {
  guitest::scripted_service svc;
  // There is no app in this test, so it makes its own handler and installs the wizard's front end
  // itself.
  error_handler h(dao_error_messages_count, dao_error_messages);
  install_wizard_error_front_end();
  {
    dlg_error_ex d("Internal error: \ncode=6b79745f636f6e765c3836");
    d.findChild<QPushButton*>("1108")->click();
    EXPECT_EQ(d.result(), 1108);
    EXPECT_EQ(svc.copied, std::vector<QString>{"Internal error: \ncode=6b79745f636f6e765c3836"});
  }
  {
    // The text holds characters with a meaning in a mailto link: an unescaped '&' would begin
    // another header field, and a raw line break could do the same in the mail. The link must
    // carry them as data inside the body.
    dlg_error_ex d("a&cc=x@evil.example\nBcc: y");
    d.findChild<QPushButton*>("1112")->click();
    EXPECT_EQ(d.result(), 1112);
    ASSERT_EQ(svc.urls.size(), 1u);
    EXPECT_EQ(svc.urls[0].scheme(), "mailto");
    EXPECT_EQ(svc.urls[0].toEncoded().toStdString(),
              tk_bug_mailto(tk_bug_recipient(), "", "a&cc=x@evil.example\nBcc: y"));
  }
  // Only the part between the angle brackets becomes the recipient. The title's trailing space
  // stays as a final %20 in the subject, and '&', '=', '@', '?', '%' and the line break are all
  // percent-encoded in the body.
  EXPECT_EQ(tk_bug_mailto("Desk <bugs@x.example>", "Zorvane to Access 7.5 ", "a&cc=x@evil\r\nBcc: y?%"),
            "mailto:bugs@x.example?subject=Bug%20report%20on%20Zorvane%20to%20Access%207.5%20"
            "&body=a%26cc%3Dx%40evil%0D%0ABcc%3A%20y%3F%25");
  // The label shows rich text, so '<' and '>' are escaped both in the address and in the caption;
  // otherwise "<b>" would act as a tag instead of being read.
  url_err_box_dlg u("Failed to load", "https://x.example/a?b=<c>", "Download <b>now</b>");
  EXPECT_EQ(u.windowTitle(), "Additional Software is Required");
  EXPECT_EQ(u.findChild<QLabel*>("1335")->text(),
            "<a href=\"https://x.example/a?b=&lt;c&gt;\">Download &lt;b&gt;now&lt;/b&gt;</a>");
  // The front end and the end hook are process-wide, while h and svc end with this test. Both are
  // cleared so that later tests do not inherit them.
  error_handler::set_front_end(nullptr);
  conv_set_end_hook(nullptr);
}

TEST_F(Wizard, HelpAtEachTopic) {
  start();
  struct row {
    int page;
    QString topic;
  } rows[] = {{103, "topic-1014.html"}, {105, "topic-1013.html"}, {108, ""}, {127, "topic-1017.html"}, {106, ""}};
  for (const row& r : rows) {
    // Help is asked of each page directly, without making it current. The reading and conversion
    // pages have no topic of their own and pass an empty one, for which the help window further
    // down still has to show some text.
    shell().page(r.page)->on_help();
    ASSERT_FALSE(svc.helps.empty());
    EXPECT_EQ(svc.helps.back().second, r.topic) << r.page;
    EXPECT_TRUE(svc.helps.back().first.endsWith("/wizard/brenno.chm"));
  }
  // F1 on the file page as its Help button; nothing on the finish page.
  click(wizard_shell::id_next);
  svc.helps.clear();
  emit shell().findChild<QShortcut*>("f1")->activated();
  ASSERT_EQ(svc.helps.size(), 1u);
  EXPECT_EQ(svc.helps[0].second, "topic-1013.html");
  shell().select_page(126);
  // The finish page has no help, so the number of calls stays at the one made from the file page.
  emit shell().findChild<QShortcut*>("f1")->activated();
  EXPECT_EQ(svc.helps.size(), 1u);
  // The overwrite dialog's Help button, and the pages in the real help window.
  overwrite_dlg2 dlg("x", 1012);
  dlg.findChild<QPushButton*>("9")->click();
  EXPECT_EQ(svc.helps.back().second, "topic-1012.html");
  for (const char* topic : {"topic-1012.html", "topic-1013.html", "topic-1014.html", "topic-1017.html", ""}) {
    ui::help_window::show_at(shell().help_file(), topic);
    ASSERT_NE(ui::help_window::browser(), nullptr);
    EXPECT_FALSE(ui::help_window::browser()->toPlainText().isEmpty()) << topic;
  }
  EXPECT_EQ(ui::help_window::browser()->documentTitle(), "Zorvane to Access Help");
  ui::help_window::close();
  // Points to a file that does not exist in the test's folder: a box is shown instead of the help
  // window.
  shell().set_help_file(QString::fromStdString(dir + "/brenno.chm"));
  shell().page(105)->on_help();
  ASSERT_EQ(svc.boxes.size(), 1u);
  EXPECT_EQ(svc.boxes[0].text, "Help file does not exist. Reinstall the program.");
  // The program's own name with the help extension.
  const QString exe = QString::fromStdString(tk_get_module_path());
  EXPECT_EQ(wizard_shell::default_help_file(), exe + ".chm");
}

// The help of a build lies beside the program; installed, in share/<name>/ beside bin/.
// The build's place wins, and with neither the path beside the program stays.
TEST(HelpPath, BesideTheProgramOrInstalledUnderShare) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(::testing::TempDir()) / "help-path";
  const QString program = QString::fromStdString((root / "bin" / "brenno").string());
  const QString beside = QString::fromStdString((root / "bin" / "brenno.chm").string());
  const QString shared = QString::fromStdString((root / "share" / "brenno" / "brenno.chm").string());
  struct row {
    bool beside, shared;
    QString want;
  };
  for (const row& r : {row{false, false, beside}, row{false, true, shared}, row{true, true, beside}}) {
    // Each row starts from an empty tree, so no help file is left from the row before. Both
    // folders are then made in each case, which leaves the presence of the files as the one
    // difference between rows.
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share" / "brenno");
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed before help_file_for looks for it.
    if (r.beside) std::ofstream((root / "bin" / "brenno.chm").string()) << "<html></html>";
    if (r.shared) std::ofstream((root / "share" / "brenno" / "brenno.chm").string()) << "<html></html>";
    EXPECT_EQ(wizard_shell::help_file_for(program), r.want) << r.beside << r.shared;
  }
  fs::remove_all(root);
}

TEST_F(Wizard, ProfilesRoundTripThroughTheFinishAndWelcomePages) {
  start();
  app->converter().src = u"/d/in.dmp";
  app->converter().dest = u"/d/out.mdb";
  shell().select_page(126);
  // The answer has no extension; the file checked below shows that ".vemk" is added on saving.
  svc.file_answer = QString::fromStdString(dir + "/saved");
  ctl<QPushButton>(126, 1116)->click();
  EXPECT_EQ(svc.file_title, "Select Profile");
  EXPECT_EQ(svc.file_filter, "Profile Files (.vemk) (*.vemk);;All Files (*.*) (*)");
  ASSERT_TRUE(fs::exists(dir + "/saved.vemk"));
  app.reset();
  // A new app loads the saved profile on the welcome page. The two paths do not exist, which does
  // not matter here: the file page checks them on Next, and the test stops before that.
  start();
  svc.file_answer = QString::fromStdString(dir + "/saved.vemk");
  ctl<QPushButton>(103, 1115)->click();
  click(wizard_shell::id_next);
  EXPECT_EQ(ctl<QLineEdit>(105, 1003)->text(), "/d/in.dmp");
  EXPECT_EQ(ctl<QLineEdit>(105, 1004)->text(), "/d/out.mdb");
}

TEST_F(Wizard, SaveDialogRules) {
  EXPECT_EQ(save_file_dialog::with_extension("/a/target", ".mdb"), "/a/target.mdb");
  // The comparison with the extension respects case, so "TARGET.MDB" gets a second one. The folder
  // name containing ".mdb" in the last case does not count, as only the end of the path is looked
  // at.
  EXPECT_EQ(save_file_dialog::with_extension("/a/TARGET.MDB", ".mdb"), "/a/TARGET.MDB.mdb");
  EXPECT_EQ(save_file_dialog::with_extension("/a/target.mdb", ".mdb"), "/a/target.mdb");
  EXPECT_EQ(save_file_dialog::with_extension("/a/old.mdb.d/target", ".mdb"), "/a/old.mdb.d/target.mdb");
  EXPECT_THROW(save_file_dialog(nullptr, {}, "t", "", ""), tk_mail_assertion);
  // Profile extensions of two and five characters are refused with an assertion, while the four
  // characters of "vemk" are accepted.
  EXPECT_THROW(profile_filter("ab", "g_finish", 266), tk_mail_assertion);
  EXPECT_THROW(profile_filter("abcde", "g_finish", 141), tk_mail_assertion);
  // The database dialog opens in the dump's folder, proposes its name, and takes its
  // extension from the stored format, not the entry shown.
  start();
  click(wizard_shell::id_next);
  // The stored format is 1 while the box shows entry 2, so "picked" must become "picked.mdb" and
  // not "picked.accdb".
  app->converter().format = 1;
  ctl<QLineEdit>(105, 1003)->setText(QString::fromStdString(dir + "/x.dmp"));
  ctl<QComboBox>(105, 1302)->setCurrentIndex(2);
  svc.file_answer = QString::fromStdString(dir + "/picked");
  ctl<QPushButton>(105, 1104)->click();
  EXPECT_EQ(svc.file_dir, QString::fromStdString(dir));
  EXPECT_EQ(svc.file_name, "x");
  EXPECT_EQ(svc.file_title, "Select destination MS Access database");
  EXPECT_EQ(ctl<QLineEdit>(105, 1004)->text(), QString::fromStdString(dir + "/picked.mdb"));
}

TEST_F(Wizard, SettingsFileRoundTrip) {
  // With the variable gone the settings fall back to a file below XDG_CONFIG_HOME, which is
  // pointed into the test's folder before the app starts.
  unsetenv("ZV_REGISTRY_FILE");
  setenv("XDG_CONFIG_HOME", (dir + "/cfg").c_str(), 1);
  const std::string file = dir + "/cfg/brenno/registry";
  start();
  EXPECT_EQ(app->converter().format, 2);
  EXPECT_TRUE(app->converter().open_on_exit);
  // The values differ from the defaults just checked, so finding them again after the restart
  // shows that they were stored. The accented letter in the path tests the text encoding of the
  // file.
  app->converter().format = 0;
  app->converter().src = u"/d/\u00e9.dmp";
  app->converter().tab_def = true;
  shell().select_page(126);
  ctl<QCheckBox>(126, 1225)->setChecked(false);
  click(wizard_shell::id_finish);
  app.reset();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Read and write for the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  start();
  EXPECT_EQ(app->converter().format, 0);
  EXPECT_FALSE(app->converter().open_on_exit);
  EXPECT_TRUE(app->converter().tab_def);
  EXPECT_EQ(app->converter().src, u"/d/\u00e9.dmp");
  app.reset();
  // The command-line program never touches it.
  const std::string other = dir + "/cfg2";
  const tolltest::result r =
      tolltest::run({"--src=" + tolltest::sample_dump_path(), "--dest=" + dir + "/c.accdb", "--acc_ver=2"},
                    {.env = {{"XDG_CONFIG_HOME", other}, {"HOME", other}}});
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(other));
  // Goes back to the harness's own folder, because the variable is shared by the whole process and
  // this test's folder is about to be deleted.
  setenv("XDG_CONFIG_HOME", (guitest::home() + "/config").c_str(), 1);
}

TEST_F(Wizard, ModalRunExitValues) {
  for (int finish = 0; finish < 2; ++finish) {
    app = std::make_unique<brenno_app>(std::vector<std::string>{});
    svc.answers = {true};
    // run() blocks in its event loop, so the button press is scheduled to happen inside it. The
    // app is built without start() because run() itself has to bring up the wizard. The scripted
    // Yes answers the question that Cancel asks.
    QTimer::singleShot(50, [&] {
      if (finish) {
        app->shell().select_page(126);
        app->shell().press_finish();
      } else {
        app->shell().press_cancel();
      }
    });
    // The loop variable is also the expected result: 0 after Cancel, 1 after Finish.
    EXPECT_EQ(app->run(), finish);
    app.reset();
  }
}

TEST(ProgressPage, FormulaAndStatusText) {
  struct row {
    uint32_t n, t;
    uint64_t r, R;
    uint32_t L, p;
  } rows[] = {{0, 0, 5, 10, 50, 0}, {4, 1, 1, 2, 50, 49}, {1, 0, 3, 4, 80, 155}, {2, 2, 0, 0, 0, 100}};
  for (const row& c : rows) EXPECT_EQ(progress_page::progress(c.n, c.t, c.r, c.R, c.L), c.p);
  EXPECT_EQ(progress_page::status_text(u""), "");
  const QString cut = progress_page::status_text(std::u16string(300, u'N'));
  // The opening text with its quote is 18 characters long, and 18 + 237 = 255: the whole text is
  // cut to 255 characters, which drops the closing quote as well.
  EXPECT_EQ(cut, "Processing table '" + QString(237, 'N'));
}

TEST_F(Wizard, CancelDuringConversionStopsAtARecord) {
  const std::string dump = dir + "/big.dmp", db = dir + "/big.accdb";
  std::vector<std::pair<std::string, int>> tables;
  // Values of the fixture's NUMBER(4) column stay below 10,000.
  for (int i = 0; i < 100; ++i) tables.push_back({"<b>x</b>" + std::to_string(100 + i), 8000});
  tolltest::write_id_tables_dump(dump, tables);
  start();
  svc.on_dialog = [](QDialog& d) {
    ADD_FAILURE() << "no error expected: " << d.objectName().toStdString();
    return 2;
  };
  file_page_next(dump, db);
  ASSERT_TRUE(wait_for([&] { return page() == 127; }));
  click(1102);
  click(wizard_shell::id_next);
  // Cancelling makes sense only once records are being written. The status label may be filled a
  // little later, so it gets a wait of its own, whose result is ignored because the checks on the
  // label follow.
  ASSERT_TRUE(wait_for([&] { return app->converter().records_done.load() > 1000; }));
  wait_for([&] { return !ctl<QLabel>(106, 1323)->text().isEmpty(); }, 2000);
  EXPECT_EQ(ctl<QLabel>(106, 1323)->textFormat(), Qt::PlainText);
  EXPECT_TRUE(ctl<QLabel>(106, 1323)->text().startsWith("Processing table '<b>x</b>1"));
  // Taken while the worker is running, so that a lower count after the app is gone shows that its
  // thread has ended.
  const int threads_running = thread_count();
  // The first Cancel is answered No and the conversion goes on; the second is answered Yes.
  svc.answers = {false, true};
  click(wizard_shell::id_cancel);
  EXPECT_TRUE(shell().isVisible()) << "No keeps the wizard";
  // The time covers both the second Cancel and the destruction of the app, so a worker that went
  // on to its last table instead of stopping could exceed the limit.
  const auto t0 = std::chrono::steady_clock::now();
  click(wizard_shell::id_cancel);
  EXPECT_FALSE(shell().isVisible()) << page() << " " << svc.boxes.size();
  EXPECT_EQ(shell().result(), 0);
  app.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
  EXPECT_LT(thread_count(), threads_running) << "the worker has ended";
  if (tolltest::have_mdbtools()) {
    // What was written stays readable; the run ended long before its last table.
    long n = 0;
    const std::vector<std::string> written = tolltest::access_tables(db);
    for (const std::string& t : written) n += tolltest::access_count(db, t);
    EXPECT_GT(n, 0);
    EXPECT_LT(written.size(), 100u);
    EXPECT_LT(n, 100L * 8000);
  }
}

}  // namespace
