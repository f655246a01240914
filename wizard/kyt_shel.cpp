// The wizard's pages and start-up (see kyt_shel.h).
#include "wizard/kyt_shel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "DAO/dao_engi.h"
#include "GUI2/g_errdlg.h"
#include "GUI2/g_f_dlg.h"
#include "GUI2/g_wiz_sh.h"
#include "TK/tk_errco.h"
#include "TK/tk_file.h"
#include "TK/tk_log.h"
#include "TK/tk_stop.h"
#include "TK/tk_utils.h"
#include "ZVN/zorvane_reader.h"
#include "common/over_dlg.h"
#include "platform/ui/ui_service.h"
#include "platform/unicode/uni_case.h"
#include "platform/win/win_file.h"
#include "wizard/kyt_conv.h"

namespace {

// The length is passed explicitly, so the text needs no terminator and an empty string gives an
// empty QString.
QString from_wide(const std::u16string& t) { return QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size())); }

// An id of 0 leaves the label without an object name, for text that is not looked up later. Plain
// text format keeps markup characters in a name from being interpreted, and Qt honours the &
// shortcut of a buddy label only in plain text. The parent widget owns the label.
QLabel* label(QWidget* parent, const QString& text, int id = 0) {
  auto* l = new QLabel(text, parent);
  if (id) l->setObjectName(QString::number(id));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

// Stores the numeric id as a decimal object name, which is how widgets are found again: set_bar
// looks up the bar made with 1321 as "1321". Changing an id here therefore means changing each
// lookup that uses it.
template <class W>
W* with_id(W* w, int id) {
  w->setObjectName(QString::number(id));
  return w;
}

// The log and bar of both progress pages, below the two lines of text.
void progress_layout(QWidget* page, const QString& line1, const QString& line2, bool status) {
  auto* l = new QVBoxLayout(page);
  l->addWidget(label(page, line1));
  l->addWidget(label(page, line2));
  auto* log = with_id(new QPlainTextEdit(page), 1016);
  log->setReadOnly(true);
  log->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The stretch factor 1 gives the log the spare height; the labels and the bar keep theirs.
  l->addWidget(log, 1);
  if (status) {
    QLabel* st = label(page, QString(), 1323);
    // Without wrapping, the label's size hint would be as wide as its text. The explicit minimum
    // of 1 replaces that hint, so a long table name cannot force the page wider.
    st->setWordWrap(false);
    st->setMinimumWidth(1);
    l->addWidget(st);
  }
  auto* bar = with_id(new QProgressBar(page), 1321);
  bar->setRange(0, 100);
  l->addWidget(bar);
}

// Caps the value while it is still unsigned: 250 shows as 100, and a huge value cannot turn
// negative in the cast. The cap matters because QProgressBar ignores a value outside its range and
// would stay where it was. A page without a bar is left alone.
void set_bar(QWidget* page, uint32_t p) {
  if (auto* bar = page->findChild<QProgressBar*>("1321")) bar->setValue(static_cast<int>(std::min<uint32_t>(p, 100)));
}

}  // namespace

// ---- file page

sel_file_page::sel_file_page()
    : wizard_page(105, btn_back | btn_next, 0x20 | 0x3000, "Step 1 of 3", "Conversion Settings") {
  // Only builds the widgets. Their values come from the converter in page_init, and the format
  // list stays empty until then.
  auto* l = new QVBoxLayout(this);
  l->addWidget(label(this, "On this page you can specify MS Access database and conversion settings."));
  auto* grid = new QGridLayout;
  auto* src = with_id(new QLineEdit(this), 1003);
  auto* dest = with_id(new QLineEdit(this), 1004);
  auto* b1 = with_id(new QPushButton("Browse...", this), 1107);
  auto* b2 = with_id(new QPushButton("Browse...", this), 1104);
  QLabel* l1 = label(this, "&Oracle dump file:");
  // The buddy turns the & in the label into a shortcut that moves the focus to the edit field.
  l1->setBuddy(src);
  QLabel* l2 = label(this, "MS &Access database name:");
  l2->setBuddy(dest);
  grid->addWidget(l1, 0, 0, 1, 2);
  grid->addWidget(src, 1, 0);
  grid->addWidget(b1, 1, 1);
  grid->addWidget(l2, 2, 0, 1, 2);
  grid->addWidget(dest, 3, 0);
  grid->addWidget(b2, 3, 1);
  l->addLayout(grid);
  auto* group = new QGroupBox(" Conversion settings: ", this);
  auto* gl = new QGridLayout(group);
  auto* combo = with_id(new QComboBox(group), 1302);
  QLabel* l3 = label(group, "MS Access &format:");
  l3->setBuddy(combo);
  gl->addWidget(l3, 0, 0);
  gl->addWidget(combo, 0, 1);
  gl->addWidget(with_id(new QCheckBox("&Do not migrate the data", group), 1228), 1, 0, 1, 2);
  gl->addWidget(with_id(new QCheckBox("S&kip converting indexes", group), 1226), 2, 0, 1, 2);
  gl->setColumnStretch(1, 1);
  l->addWidget(group);
  l->addStretch(1);
  // An exception must not leave a slot called from Qt's event loop, so the handlers are started
  // through run_guarded instead of directly.
  connect(b1, &QPushButton::clicked, this, [this] { run_guarded([this] { on_browse_dump(); }); });
  connect(b2, &QPushButton::clicked, this, [this] { run_guarded([this] { on_browse_database(); }); });
}

// Copies the converter's settings into the controls; store_file_info is the opposite direction,
// and the two must cover the same fields. The converter has to exist before the page is shown.
bool sel_file_page::page_init() {
  tk_trace(2, "sel_file_page::page_init");
  brenno_convertor* conv = brenno_convertor::try_instance();
  if (conv == nullptr) throw tk_mail_assertion("kyt_shel", 71);
  auto* combo = control<QComboBox>(1302);
  // The page can be initialised more than once, and without this flag each visit would append the
  // three names again. Their order is fixed: the position of an entry is the value of the
  // converter's format, 0 to 2.
  if (!filled_) {
    combo->addItems({"MS Access 95/97", "MS Access 2000", "MS Access 2010+"});
    filled_ = true;
  }
  // A format outside 0 to 2 selects nothing: 5 becomes -1, and store_file_info then writes that -1
  // back.
  combo->setCurrentIndex(conv->format >= 0 && conv->format <= 2 ? conv->format : -1);
  set_checked(1226, conv->skip_idx);
  set_checked(1228, conv->tab_def);
  control<QLineEdit>(1003)->setText(from_wide(conv->src));
  control<QLineEdit>(1004)->setText(from_wide(conv->dest));
  return true;
}

void sel_file_page::on_help() { wizard_shell::instance().display_help(1013); }

// Takes over the controls as they are, without checking them; the checks belong to on_next. Both
// Back and Next come through here, so what was typed is kept whichever way the user leaves.
void sel_file_page::store_file_info() {
  tk_trace(2, "sel_file_page::store_file_info");
  brenno_convertor* conv = brenno_convertor::try_instance();
  if (conv == nullptr) throw tk_mail_assertion("kyt_shel", 219);
  conv->tab_def = is_checked(1228);
  conv->skip_idx = is_checked(1226);
  // The whole text: a path is never cut to a buffer's size.
  conv->src = control<QLineEdit>(1003)->text().toStdU16String();
  conv->dest = control<QLineEdit>(1004)->text().toStdU16String();
  conv->format = control<QComboBox>(1302)->currentIndex();
}

// A tk_exception while storing is swallowed, so it cannot keep the user from going back.
int sel_file_page::on_back() {
  try {
    store_file_info();
  } catch (const tk_exception&) {
  }
  return 0;
}

// Stores first and then checks the converter's values, not the controls, so the entered text is
// kept even when a check refuses it. Each refusal shows its message and returns -1; 0 comes only
// after all checks have passed. The cheap checks for empty fields and a missing dump run before
// those of the destination.
int sel_file_page::on_next() {
  store_file_info();
  brenno_convertor& conv = brenno_convertor::instance();
  wizard_shell& shell = wizard_shell::instance();
  if (conv.src.empty()) {
    shell.message("You should enter Oracle dump file name");
    return -1;
  }
  if (!tk_is_file_exist2(conv.src.c_str(), tk_file_exists)) {
    shell.error(QString("Source file does not exist.\r\nPlease verify the correct path was given."));
    return -1;
  }
  if (conv.dest.empty()) {
    shell.message("You should enter MS Access database name");
    return -1;
  }
  try {
    // Reports a failure by a tk_exception, as the same-file test below does; the handler at the
    // end of this block shows the text and keeps the user on the page.
    common_check_dest(conv.dest);
    // Overwriting must never destroy the dump itself.
    if (kyt_same_file(conv.dest, conv.src)) throw tk_exception("Destination name specifies the source file.", 1);
    if (tk_is_file_exist2(conv.dest.c_str(), tk_file_exists)) {
      overwrite_dlg2 dlg(
          "The destination database already exists. Select one of the\noptions below. Click 'Help' button for "
          "more information.",
          1012);
      // A dismissed dialog counts as a refusal and leaves the converter's mode as it was.
      if (!dlg.run()) return -1;
      const int mode = dlg.mode();
      // Overwriting leaves the old file in place: the run replaces it whole once the new
      // database is complete, so a dump that fails to read or a Cancel loses nothing.
      if (mode != 0) dao_engine::get_acc_version(conv.dest);
      // Reached only when the version lookup above did not throw, so for any mode but 0 an
      // existing file that fails the lookup does not change the converter's mode.
      conv.set_mode(mode);
    }
  } catch (const tk_exception& e) {
    shell.error(std::string(e.what()));
    return -1;
  }
  return 0;
}

void sel_file_page::on_browse_dump() {
  open_file_dialog dlg(this, {{"Oracle Dump Files (.dmp)", "*.dmp"}, {"All Files (*.*)", "*.*"}},
                       "Select Oracle Dump File", control<QLineEdit>(1003)->text());
  // Only the edit field changes here; the converter gets the path when store_file_info runs.
  // Cancelling the dialog keeps the old text.
  if (dlg.do_modal()) control<QLineEdit>(1003)->setText(dlg.path());
}

void sel_file_page::on_browse_database() {
  const int format = brenno_convertor::instance().format;
  save_file_dialog dlg(this, {{"MS Access Databases (.mdb;.accdb)", "*.mdb;*.accdb"}, {"All Files (*.*)", "*.*"}},
                       "Select destination MS Access database", control<QLineEdit>(1003)->text(),
                       format < 2 ? "mdb" : "accdb");
  if (dlg.do_modal()) control<QLineEdit>(1004)->setText(dlg.path());
}

// ---- reading page

zorvane_progress_page::zorvane_progress_page(int next_page)
    : worker_page(108, btn_back | btn_next, 0x20 | 0x3000, "Reading dump file", "Reading dump file is in progress",
                  [] { return zorvane_opener_t<brenno_convertor>::try_instance(); }),
      next_page_(next_page) {
  // next_page is where on_timer goes once the dump is read: 127 for the choice of tables, or 106
  // to start converting at once. In the second case on_timer has to fill sel_tables itself.
  tk_trace(2, "zorvane_progress_page::ctor(%d)", next_page);
  progress_layout(this, "Please wait until wizard reads Oracle dump file.", "Reading Oracle dump file...", false);
}

zorvane_progress_page::~zorvane_progress_page() {
  // The scan stops at its next line or document; the worker is then waited for.
  if (is_running())
    if (auto* opener = zorvane_opener_t<brenno_convertor>::try_instance()) opener->reader.request_stop();
}

bool zorvane_progress_page::page_init() {
  tk_trace(2, "zorvane_progress_page::page_init");
  // Must come before start_work: a stop request still set from an earlier scan would otherwise
  // apply to the new one.
  if (auto* opener = zorvane_opener_t<brenno_convertor>::try_instance()) opener->reader.clear_stop();
  start_work();
  return true;
}

void zorvane_progress_page::on_help() { wizard_shell::instance().display_help(); }

// Polls the worker from the user-interface thread. While the scan goes on, a tick only moves the
// bar. The first tick that finds the worker ended stops the timer, then either returns to page 105
// after a failure or saves the scan's context, prepares the table list if needed and selects the
// next page.
void zorvane_progress_page::on_timer() {
  tk_trace(2, "zorvane_progress_page::on_timer");
  auto* opener = zorvane_opener_t<brenno_convertor>::try_instance();
  if (opener == nullptr) throw tk_mail_assertion("kyt_shel", 257);
  wizard_shell& shell = wizard_shell::instance();
  try {
    // A failed scan reads as 0xFFFFFFFF. As an unsigned number it is above 100, so it passes the
    // test for a finished scan below and reaches the failure branch, while the bar shows 0 and not
    // a capped 100.
    const uint32_t progress = static_cast<uint32_t>(opener->reader.get_progress());
    tk_trace(2, "Progress=%d : %08X", static_cast<int>(progress), progress);
    set_bar(this, progress == 0xFFFFFFFFu ? 0 : progress);
    // The opener stores the database only after the reader has reported 100: act once
    // the worker has ended, never on a value of a run still going.
    if (progress < 100 || is_running()) return;
    // Read only now that the worker has ended. A null database counts as a failure even if the
    // progress reached 100.
    zorvane_file* db = opener->get_db();
    if (progress == 0xFFFFFFFFu || db == nullptr) {
      tk_trace(2, "n_progress == 0xffffffff");
      // The timer is stopped before the page changes; otherwise the next tick would find the same
      // finished state and select the page again.
      shell.kill_timer();
      shell.select_page(105);
      return;
    }
    tk_trace(2, "n_progress >= 100");
    shell.kill_timer();
    try {
      std::error_code ec;
      // The error_code form does not throw when the size cannot be read; the context is then
      // simply not saved.
      const auto size = std::filesystem::file_size(tk_wstring_to_utf8(brenno_convertor::instance().src), ec);
      if (!ec) db->get_context().save(static_cast<int64_t>(size));
    } catch (const std::exception& e) {
      // A cache that cannot be written only costs the next open a scan.
      tk_trace(2, "EXCEPTION: %s", e.what());
    }
    brenno_convertor& conv = brenno_convertor::instance();
    // Page 106 follows without the table page, whose on_next would otherwise set sel_tables, so
    // the list is made here.
    if (next_page_ == 106) {
      // A profile's run converts its "Selected Tables" found in the dump (exact names),
      // or every table when it names none.
      std::vector<std::u16string> all;
      conv.get_all_tables(all);
      if (conv.profile_tables.empty()) {
        conv.sel_tables = all;
      } else {
        // The result keeps the order of the dump's tables, not that of the profile. With EMP and
        // DEPT in the dump and BONUS and EMP in the profile, sel_tables holds only EMP; if no name
        // matches, it stays empty.
        conv.sel_tables.clear();
        for (const auto& t : all) {
          const bool named = std::any_of(conv.profile_tables.begin(), conv.profile_tables.end(),
                                         [&](const auto& e) { return e.first == t; });
          if (named) conv.sel_tables.push_back(t);
        }
      }
    }
    tk_trace(2, "zorvane_progress_page::on_timer - JUST BEFORE QUIT");
    shell.select_page(next_page_);
  } catch (const tk_exception& e) {
    tk_trace(2, "EXCEPTION");
    // Only traced here; the bare throw hands the original exception on with its full type.
    throw;
  }
}

// ---- table selection

sel_tables_page::sel_tables_page(const QString& question, bool reorder)
    : wizard_page(127, btn_back | btn_next, 0x20 | 0x3000, "Step 2 of 3", "Select tables to convert"),
      question_(question), reorder_(reorder) {
  // An empty question switches off the confirmation in collect_selection, and reorder decides
  // whether do_page_init shows the two order buttons. The labels get their texts from the derived
  // page.
  tk_trace(2, "sel_tables_page::ctor(b_reorder=%d)", reorder ? 1 : 0);
  auto* l = new QVBoxLayout(this);
  l->addWidget(label(this, QString(), 1337));
  auto* grid = new QGridLayout;
  available_ = with_id(new QListWidget(this), 1317);
  selected_ = with_id(new QListWidget(this), 1318);
  // Several rows may be selected at once, which move_rows relies on to move them in one step.
  for (QListWidget* w : {available_, selected_}) w->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QLabel* la = label(this, QString(), 1334);
  la->setBuddy(available_);
  QLabel* ls = label(this, QString(), 1312);
  ls->setBuddy(selected_);
  grid->addWidget(la, 0, 0);
  grid->addWidget(ls, 0, 2);
  grid->addWidget(available_, 1, 0);
  grid->addWidget(selected_, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch(1);
  // Each row ties a button's id and text to the method it calls; the loop below creates and
  // connects them, so another button of this kind needs only another row.
  const struct {
    int id;
    const char* text;
    void (sel_tables_page::*fn)();
  } defs[] = {{1101, "A&dd >", &sel_tables_page::on_add},
              {1102, "Add a&ll >", &sel_tables_page::on_add_all},
              {1111, "< &Remove", &sel_tables_page::on_delete},
              {1110, "< Re&move all", &sel_tables_page::on_del_all}};
  for (const auto& d : defs) {
    auto* b = with_id(new QPushButton(d.text, this), d.id);
    // The lambda outlives this local table, so it captures a copy of the method pointer and not a
    // reference to the row.
    auto fn = d.fn;
    connect(b, &QPushButton::clicked, this, [this, fn] { run_guarded([this, fn] { (this->*fn)(); }); });
    buttons->addWidget(b);
  }
  // These buttons start hidden and have no handler connected here. do_page_init shows 1117 and
  // 1118 for a page that allows reordering.
  for (int id : {1117, 1118, 1114}) {
    auto* b = with_id(new QPushButton(id == 1117 ? "^" : id == 1118 ? "v" : "&Add Query", this), id);
    b->hide();
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  grid->addLayout(buttons, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  l->addLayout(grid, 1);
  connect(available_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Drops any other selected rows first, so that on_add moves just the item that was
    // double-clicked.
    available_->clearSelection();
    item->setSelected(true);
    run_guarded([this] { on_add(); });
  });
}

// Inserts before the first entry that sorts after the text, which requires a list that is already
// sorted. Case is ignored at first, and names that differ only in case are then ordered by their
// code units: "emp" put into DEPT, EMP lands at the end, since it equals EMP without case but has
// the greater code units.
void sel_tables_page::insert_sorted(QListWidget* list, const QString& text) {
  const std::u16string t = text.toStdU16String();
  int at = list->count();
  for (int i = 0; i < list->count(); ++i) {
    const std::u16string other = list->item(i)->text().toStdU16String();
    int c = uni_compare_no_case(t, other);
    if (c == 0) c = t < other ? -1 : t > other ? 1 : 0;
    if (c < 0) {
      at = i;
      break;
    }
  }
  list->insertItem(at, text);
}

// Starts over from tables_: both lists are emptied and every name goes to the available side. The
// derived page must therefore fill tables_ before this call, and preselect has to come after it.
void sel_tables_page::do_page_init() {
  tk_trace(2, "sel_tables_page::do_page_init");
  available_->clear();
  selected_->clear();
  for (const auto& name : tables_) insert_sorted(available_, from_wide(name));
  if (available_->count() > 0) {
    tk_trace(2, "Highlight 1st row");
    available_->setCurrentRow(0);
  }
  if (reorder_) {
    tk_trace(2, "Activating re-order buttons");
    control<QPushButton>(1117)->show();
    control<QPushButton>(1118)->show();
  }
}

// Moves the named entries to the selected side. Only the first part of each pair is used and it
// must match exactly, case included. A name that is not available is passed over, which also
// covers one listed twice, as its first occurrence has already taken the item away.
void sel_tables_page::preselect(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  for (const auto& e : entries) {
    const QString name = from_wide(e.first);
    for (int i = 0; i < available_->count(); ++i) {
      if (available_->item(i)->text() == name) {
        QListWidgetItem* item = available_->takeItem(i);
        insert_sorted(selected_, item->text());
        if (is_special_item(item->text())) on_item_added(item->text());
        delete item;
        // Leaving the loop is required: takeItem has shifted the rows and the item is gone.
        break;
      }
    }
  }
}

// Moves all selected rows and then places the cursor so that the same button can be pressed again.
// The row numbers are collected first, because taking items out changes both the numbering and the
// selection.
void sel_tables_page::move_rows(QListWidget* from, QListWidget* to, bool to_selected) {
  std::vector<int> rows;
  for (int i = 0; i < from->count(); ++i)
    if (from->item(i)->isSelected()) rows.push_back(i);
  tk_trace(2, "n_sel=%d", static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    tk_trace(2, to_selected ? "Adding item #%d" : "Deleting item #%d", rows[i]);
    // Each earlier removal has shifted the later rows up by one: rows 1, 3 and 4 are taken as 1, 2
    // and 2. takeItem hands over ownership, so the item is deleted here, after its text has been
    // copied.
    QListWidgetItem* item = from->takeItem(rows[i] - static_cast<int>(i));
    const QString text = item->text();
    delete item;
    insert_sorted(to, text);
    if (is_special_item(text)) to_selected ? on_item_added(text) : on_item_removed(text);
  }
  if (from->count() > 0) {
    if (!rows.empty()) {
      // Points at the row that followed the last one moved. After rows 1, 3 and 4 this is 4 + 1 -
      // 3 = 2; if nothing followed, the last remaining row is used.
      const int next = std::min(rows.back() + 1 - static_cast<int>(rows.size()), from->count() - 1);
      from->clearSelection();
      from->setCurrentRow(next);
    }
  } else {
    tk_trace(2, "sel_tables_page::clear_sel");
    // The source list is empty, so the focus goes to the other list, where there may still be
    // something to select.
    to->clearSelection();
    to->setFocus();
    if (to->count() > 0) to->setCurrentRow(0);
  }
}

void sel_tables_page::on_add() {
  tk_trace(2, "sel_tables_page::on_add");
  move_rows(available_, selected_, true);
}

void sel_tables_page::on_delete() {
  tk_trace(2, "sel_tables_page::on_delete");
  move_rows(selected_, available_, false);
}

void sel_tables_page::on_add_all() {
  tk_trace(2, "sel_tables_page::on_add_all");
  // Takes row 0 until the list is empty. The names are inserted in order and not appended, because
  // the selected list may already hold some.
  while (available_->count() > 0) {
    QListWidgetItem* item = available_->takeItem(0);
    insert_sorted(selected_, item->text());
    delete item;
  }
  selected_->setFocus();
  if (selected_->count() > 0) selected_->setCurrentRow(0);
}

// The mirror of on_add_all: the names return to their sorted places on the available side, which
// then gets the focus.
void sel_tables_page::on_del_all() {
  tk_trace(2, "sel_tables_page::on_del_all");
  while (selected_->count() > 0) {
    QListWidgetItem* item = selected_->takeItem(0);
    insert_sorted(available_, item->text());
    delete item;
  }
  available_->setFocus();
  if (available_->count() > 0) available_->setCurrentRow(0);
}

// Asks for confirmation only when tables are available, none is selected and the page has a
// question. A refusal returns before tables_ is touched.
bool sel_tables_page::collect_selection() {
  if (available_->count() > 0 && selected_->count() == 0 && !question_.isEmpty() &&
      !wizard_shell::instance().question(question_))
    return false;
  // From here tables_ holds the selection and no longer the full list, so the page must load the
  // names again before its next do_page_init. Special items are left out, as they are not tables.
  tables_.clear();
  for (int i = 0; i < selected_->count(); ++i) {
    const QString t = selected_->item(i)->text();
    if (!is_special_item(t)) tables_.push_back(t.toStdU16String());
  }
  return true;
}

kyt_sel_tables_page::kyt_sel_tables_page() : sel_tables_page("There are no tables selected. Continue anyway?", false) {}

// Each visit reads the dump's tables afresh and rebuilds both lists, so a selection made by hand
// on an earlier visit is replaced by the tables the profile names. The three calls at the end
// depend on their order: names, lists, then preselection.
bool kyt_sel_tables_page::page_init() {
  if (!zorvane_reader::exists()) throw tk_mail_assertion("tk_singl", 64);
  control<QLabel>(1337)->setText("Select Oracle tables to convert into MS Access format.");
  control<QLabel>(1334)->setText("&Available tables:");
  control<QLabel>(1312)->setText("&Selected tables:");
  brenno_convertor& conv = brenno_convertor::instance();
  conv.get_all_tables(tables_);
  do_page_init();
  preselect(conv.profile_tables);
  return true;
}

void kyt_sel_tables_page::on_help() { wizard_shell::instance().display_help(1017); }

// The converter's list is replaced only after the selection has been accepted; a refusal returns
// -1 and leaves it as it was.
int kyt_sel_tables_page::on_next() {
  if (!collect_selection()) return -1;
  brenno_convertor::instance().sel_tables = tables_;
  return 0;
}

// ---- conversion page

progress_page::progress_page()
    : worker_page(106, btn_back | btn_next, 0x20 | 0x3000, "Step 3 of 3", "Data conversion is in progress",
                  [] { return brenno_convertor::try_instance(); }) {
  tk_trace(2, "progress_page::ctor");
  progress_layout(this, "Database conversion is in progress. Please wait until wizard completes",
                  "converting your Oracle data into MS Access format.", true);
}

bool progress_page::page_init() {
  tk_trace(2, "progress_page::page_init");
  // The finish page reports this run's errors only.
  wizard_shell::instance().clear_errors();
  // The done flag and the stop request must be reset before the worker starts. A done flag left
  // from an earlier run would make the first tick of on_timer leave the page at once.
  brenno_convertor::instance().set_done(false);
  tk_stop_clear();
  start_work();
  return true;
}

void progress_page::on_help() { wizard_shell::instance().display_help(); }

// Percentage over all tables, in whole numbers: n tables in total, t finished, r of R records of
// the current one, and L as a further percentage within it. With n=4, t=1, r=50, R=200 and L=40 it
// is 25 + 25/4 + 40/4 = 25 + 6 + 10 = 41. A zero n or R skips its division. The sum is not capped
// here; set_bar does that.
uint32_t progress_page::progress(uint32_t n, uint32_t t, uint64_t r, uint64_t R, uint32_t L) {
  uint32_t p = 0;
  if (n != 0) {
    p = (t * 100u) / n;
    if (R != 0) p += static_cast<uint32_t>(((r * 100u) / R) / n);
    p += L / n;
  }
  return p;
}

// No current table gives an empty line. The text is cut to 255 UTF-16 units; the fixed words and
// quotes take 19 of them, so a name of up to 236 units appears whole with its closing quote.
QString progress_page::status_text(const std::u16string& table) {
  if (table.empty()) return QString();
  std::u16string text = u"Processing table '" + table + u"'";
  if (text.size() > 255) text.resize(255);
  return from_wide(text);
}

// Runs on the user-interface thread while the worker converts. The counters are loaded one after
// another, so a tick may mix values from before and after a change; this affects only the bar,
// which the next tick corrects. Without a reader its share counts as 0.
void progress_page::on_timer() {
  tk_trace(2, "progress_page::on_timer");
  brenno_convertor* conv = brenno_convertor::try_instance();
  if (conv == nullptr) throw tk_mail_assertion("kyt_shel", 377);
  uint32_t local = 0;
  if (zorvane_reader* reader = zorvane_reader::try_instance())
    local = static_cast<uint32_t>(reader->get_local_progress());
  const uint32_t p = progress(conv->table_count.load(), conv->tables_done.load(), conv->records_done.load(),
                              conv->table_records.load(), local);
  tk_trace(2, "Got progress: %d", static_cast<int>(p));
  set_bar(this, p);
  // The timer is stopped before the page changes, so no later tick selects page 126 a second time.
  if (conv->get_done()) {
    wizard_shell::instance().kill_timer();
    wizard_shell::instance().select_page(126);
  }
  control<QLabel>(1323)->setText(status_text(conv->get_current_table()));
}

// ---- start-up

QString brenno_app::title() { return QString("Zorvane to Access %1.%2 %3").arg(7).arg(5).arg(QString()); }

// Builds the application in the order of its dependencies: error handling, converter with settings
// and profile, shell, then pages. A loaded profile shortens the wizard to reading, converting and
// the final page. Errors of the later steps are shown here and do not leave the constructor;
// ready_ then stays false.
brenno_app::brenno_app(const std::vector<std::string>& args) {
  // Made outside the try block because the handler for tk_exception below uses it.
  handler_ = std::make_unique<error_handler>(dao_error_messages_count, dao_error_messages);
  install_wizard_error_front_end();
  // A wait for a worker keeps the GUI serving the worker's lines and questions.
  tk_thread::set_wait_pump([] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
  try {
    conv_ = std::make_unique<brenno_convertor>();
    // The remembered settings are loaded before the profile, so whatever the profile sets replaces
    // them.
    conv_->serialize(false);
    std::string line;
    // Joins the arguments with single spaces, so a path with a space works without quotes: "my"
    // and "file" become "my file".
    for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    if (!line.empty()) {
      std::u16string path;
      bool converted = true;
      // Covers the conversion alone. An argument that cannot be converted is ignored and the
      // wizard starts without a profile, while an error from loading the profile reaches the outer
      // handlers.
      try {
        path = tk_ansi_to_wstring(line);
      } catch (const tk_exception&) {
        converted = false;
      }
      if (converted) profile_loaded_ = conv_->load_profile_file(path);
    }
    shell_ = std::make_unique<wizard_shell>(title());
    status_sink::install(shell_.get());
    pages_.push_back(std::make_unique<welcome_page>("vemk"));
    pages_.push_back(std::make_unique<sel_file_page>());
    // Has to agree with the pages added below: 127 is added only when no profile was loaded, so a
    // profile goes straight on to 106.
    pages_.push_back(std::make_unique<zorvane_progress_page>(profile_loaded_ ? 106 : 127));
    pages_.push_back(std::make_unique<kyt_sel_tables_page>());
    pages_.push_back(std::make_unique<progress_page>());
    pages_.push_back(std::make_unique<gui_finish_page_ex>(
        "Wizard has converted your Oracle dump file into\nMS Access database successfully.\n\nClick 'Finish' to exit "
        "the wizard.",
        "There were some errors while converting the database.\nClick 'Finish' to exit the wizard.", "vemk",
        "Select the checkbox below to open the resulting file\nwith MS Access (it must be installed on your system)."));
    // All six pages are created in either case, which keeps their indexes fixed; this choice only
    // decides which of them the shell gets.
    if (!profile_loaded_) {
      shell_->add_page(pages_[0].get());
      shell_->add_page(pages_[1].get());
    }
    shell_->add_page(pages_[2].get());
    if (!profile_loaded_) {
      shell_->add_page(pages_[3].get());
    } else {
      // A profile may name any file: in the overwrite mode only an Access file is
      // deleted unasked.
      if (conv_->mode == 0 && tk_is_file_exist2(conv_->dest.c_str(), tk_file_exists))
        dao_engine::get_acc_version(conv_->dest);
      // With a profile the file page and the checks in its on_next are skipped, so the destination
      // is checked here. The version lookup has to come first: if it throws, this call is not
      // reached.
      conv_->check_dest();
    }
    shell_->add_page(pages_[4].get());
    shell_->add_page(pages_[5].get());
    // Set last, so any exception on the way here keeps run from starting the shell.
    ready_ = true;
  } catch (const tk_exception& e) {
    handler_->handle(e, true);
  } catch (const std::exception& e) {
    // An error may come before the shell exists; the message box then opens without a parent.
    if (shell_) shell_->error(std::string(e.what()));
    else ui::prompt_service::get().box(nullptr, ui::box_kind::error, "Error", QString::fromUtf8(e.what()));
  }
}

// Takes things down in reverse order of need. The pages go first, while the converter still
// exists: a reading page destroyed during a scan has to reach the converter's dump opener to stop
// it. The wait pump stays installed until then, because waiting for a worker depends on it.
brenno_app::~brenno_app() {
  while (!pages_.empty()) pages_.pop_back();
  // The sink is removed only if it is still this shell, and before the shell is destroyed, so no
  // status line can go to a deleted object.
  if (shell_ && status_sink::installed() == shell_.get()) status_sink::install(nullptr);
  shell_.reset();
  // Writes the wizard's choices while the converter that holds them still exists. This also
  // happens when start-up failed after the converter was made.
  if (conv_) conv_->serialize(true);
  conv_.reset();
  tk_thread::set_wait_pump(nullptr);
  handler_.reset();
}

// When start-up failed the error has already been shown, so the shell is not started and the
// result is 0.
int brenno_app::run() { return ready_ ? shell_->run() : 0; }

int brenno_main(int argc, char** argv) {
  // Must exist before any widget is made, including the message box of the check below.
  QApplication app(argc, argv);
  QApplication::setApplicationName("brenno");
  QApplication::setDesktopFileName("brenno");
  // The common-controls check of the original platform: the stand-in always passes it.
  if (get_dll_version(u"comctl32.dll") < 0x50050) {
    ui::prompt_service::get().box(nullptr, ui::box_kind::error, "Error",
                                  "Incorrect version of comctl32.dll. Microsoft Internet Explorer 5\nor later is "
                                  "required to proceed with the application.");
    return -1;
  }
  std::vector<std::string> args;
  // Starts at 1 to leave out the program's own name, which would otherwise become part of the
  // profile path.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int code = 0;
  {
    // The wizard lives only in this block: its windows are destroyed and its settings written
    // while the QApplication still exists, and the exit code is kept outside.
    brenno_app wizard(args);
    code = wizard.run();
  }
  return code;
}
