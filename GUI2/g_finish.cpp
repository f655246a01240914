// Welcome and finish pages (see g_finish.h).
#include "GUI2/g_finish.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "DAO/dao_engi.h"
#include "GUI2/g_f_dlg.h"
#include "GUI2/g_wiz_sh.h"
#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "TK/tk_utils.h"
#include "platform/ui/ui_service.h"
#include "wizard/kyt_conv.h"

namespace {

// The id becomes the objectName, which is how control<T>(id) finds the label later; with id 0 the
// label stays unnamed and cannot be looked up.
QLabel* label(QWidget* parent, const QString& text, int id = 0) {
  auto* l = new QLabel(text, parent);
  if (id) l->setObjectName(QString::number(id));
  // Plain text stops Qt from guessing at rich text, so a "<" in a caption or hint is shown as it
  // stands.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  return l;
}

QString from_wide(const std::u16string& t) { return QString::fromUtf16(t.data(), static_cast<qsizetype>(t.size())); }

// Profile loading and storing hand their failures to the error handler; an Abort there
// ends nothing more, as no run is under way.
void profile_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const tk_exception& e) {
    try {
      // run_guarded would pass true here. The handler may answer with tk_final_exception, which is
      // dropped so that the page simply stays open; a plain std::exception from fn is not caught
      // here and goes on to the run_guarded around the click.
      error_handler::instance().handle(e, false);
    } catch (const tk_final_exception&) {
    }
  } catch (const tk_final_exception&) {
  }
}

}  // namespace

QFont wizard_title_font() {
  QFont f("Segoe UI");
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(13);
  f.setWeight(QFont::Normal);
  return f;
}

// The flags 0x820 are 0x800 (no header, so the side picture shows) plus 0x20 (Help enabled); the
// finish page has only 0x800.
welcome_page::welcome_page(const QString& profile_extension)
    : wizard_page(103, btn_next, 0x820), extension_(profile_extension) {
  auto* l = new QVBoxLayout(this);
  QLabel* title = label(this, "Welcome to Zorvane to Access\nConversion Wizard\n", 1337);
  title->setFont(wizard_title_font());
  l->addWidget(title);
  l->addWidget(label(this, "This wizard helps you to convert Oracle dump file"));
  l->addWidget(label(this, "into Microsoft Access format. Click 'Next' to continue."));
  l->addStretch(1);
  auto* row = new QHBoxLayout;
  auto* load = new QPushButton("&Load Settings...", this);
  load->setObjectName("1115");
  row->addWidget(load);
  row->addStretch(1);
  l->addLayout(row);
  connect(load, &QPushButton::clicked, this, [this] { run_guarded([this] { on_load(); }); });
}

bool welcome_page::page_init() {
  tk_trace(2, "welcome_page::page_init");
  control<QLabel>(1337)->setFont(wizard_title_font());
  return true;
}

void welcome_page::on_help() { wizard_shell::instance().display_help(1014); }

void welcome_page::on_load() {
  const filter_pairs filter = profile_filter(extension_, "g_finish", 266);
  tk_trace(2, "welcome_page_t::on_load(%s)", qt_filter(filter).toUtf8().constData());
  profile_guarded([&] {
    open_file_dialog dlg(this, filter, "Select Profile", QString());
    if (dlg.do_modal()) brenno_convertor::instance().load_profile_file(dlg.path().toStdU16String());
  });
}

gui_finish_page_ex::gui_finish_page_ex(const QString& success_text, const QString& error_text,
                                       const QString& profile_extension, const QString& open_hint)
    : wizard_page(126, btn_finish, 0x800), success_(success_text), error_(error_text), extension_(profile_extension),
      hint_(open_hint) {
  tk_trace(2, "gui_finish_page::ctor");
  tk_trace(2, "gui_finish_page_ex::ctor");
  auto* l = new QVBoxLayout(this);
  QLabel* title = label(this, "Conversion is Completed", 1313);
  title->setFont(wizard_title_font());
  l->addWidget(title);
  l->addWidget(label(this, QString(), 1314));
  auto* log = new QPlainTextEdit(this);
  log->setObjectName("1016");
  log->setReadOnly(true);
  log->hide();
  l->addWidget(log, 1);
  l->addStretch(0);
  l->addWidget(label(this, QString(), 1320));
  auto* open = new QCheckBox("&Open on exit", this);
  open->setObjectName("1225");
  l->addWidget(open);
  auto* row = new QHBoxLayout;
  auto* save = new QPushButton("&Save Settings...", this);
  save->setObjectName("1116");
  row->addWidget(save);
  row->addStretch(1);
  l->addLayout(row);
  connect(save, &QPushButton::clicked, this, [this] { run_guarded([this] { on_store(); }); });
}

// The shell sets the buttons before it calls this, so the button changes made here hold. Whether
// the run left errors decides the rest: without errors the hint and the check box show, with
// errors the log takes their place.
bool gui_finish_page_ex::page_init() {
  brenno_convertor& conv = brenno_convertor::instance();
  // Set even if the box is hidden below, because on_finish reads the box back into open_on_exit;
  // otherwise a run with errors would overwrite the setting with a stale tick.
  set_checked(1225, conv.open_on_exit);
  control<QLabel>(1320)->setText(hint_);
  wizard_shell& shell = wizard_shell::instance();
  // A copy taken under the shell's lock, so every test below sees the same list.
  const std::vector<std::string> errors = shell.errors();
  control<QLabel>(1320)->setVisible(errors.empty());
  control<QCheckBox>(1225)->setVisible(errors.empty());
  tk_trace(2, "gui_finish_page::page_init");
  control<QLabel>(1313)->setFont(wizard_title_font());
  // With Cancel off, Escape and the window's close button do nothing either, as both go through
  // press_cancel; the page is left by Finish.
  shell.enable_button(wizard_shell::id_cancel, false);
  shell.enable_button(wizard_shell::id_help, false);
  auto* log = control<QPlainTextEdit>(1016);
  if (errors.empty()) {
    tk_trace(2, "Display success-message");
    control<QLabel>(1314)->setText(success_);
    log->hide();
    return true;
  }
  tk_trace(2, "Display errors");
  control<QLabel>(1314)->setText(error_);
  log->show();
  log->clear();
  QString text;
  // Each message is copied, as its line breaks become spaces: one message is one paragraph,
  // followed by a blank line. The messages "a\nb" and "c" give "a b\n\nc\n\n".
  for (std::string m : errors) {
    for (char& c : m)
      if (c == '\n') c = ' ';
    try {
      text += from_wide(tk_ansi_to_wstring(m));
    } catch (...) {
      // Latin-1 has a character for every byte, so a message that cannot be converted is still
      // listed, perhaps with wrong letters.
      text += QString::fromLatin1(m.data(), static_cast<qsizetype>(m.size()));
    }
    text += "\n\n";
  }
  log->setPlainText(text);
  log->setReadOnly(true);
  return true;
}

// The cheap tests come first and the file is read last. The suffix is what follows the last dot,
// in lower case: "X.MDB" passes, "x.mdb.exe" does not. Without a shell there is no error list to
// consult, so the answer is false.
bool gui_finish_page_ex::safe_to_open(const std::u16string& dest) {
  wizard_shell* shell = wizard_shell::try_instance();
  if (shell == nullptr || !shell->errors().empty()) return false;
  const QFileInfo fi(from_wide(dest));
  const QString ext = fi.suffix().toLower();
  if (!fi.isFile() || (ext != "mdb" && ext != "accdb")) return false;
  try {
    // The version itself is not needed; the call serves as a test, and any exception means the
    // file does not read as an Access database.
    dao_engine::get_acc_version(dest);
  } catch (...) {
    return false;
  }
  return true;
}

// Returning true lets press_finish close the wizard, whether or not a file was opened. An
// exception would leave the shell's close flag false and keep the wizard on this page.
bool gui_finish_page_ex::on_finish() {
  tk_trace(2, "gui_finish_page_ex::on_finish");
  brenno_convertor& conv = brenno_convertor::instance();
  conv.open_on_exit = is_checked(1225);
  // Only a database this run wrote is handed to the desktop, never any other file a
  // profile may name, and not while the check box is hidden by errors.
  if (conv.open_on_exit && !control<QCheckBox>(1225)->isHidden() && safe_to_open(conv.dest))
    ui::prompt_service::get().open_document(QFileInfo(from_wide(conv.dest)).absoluteFilePath());
  return true;
}

void gui_finish_page_ex::on_store() {
  const filter_pairs filter = profile_filter(extension_, "g_finish", 141);
  tk_trace(2, "gui_finish_page_t::on_store(%s)", qt_filter(filter).toUtf8().constData());
  profile_guarded([&] {
    // The dialog is built inside the guard too, so a tk_exception from it is handled like one from
    // storing the profile.
    save_file_dialog dlg(this, filter, "Select Profile", QString(), extension_);
    if (dlg.do_modal()) brenno_convertor::instance().store_profile_file(dlg.path().toStdU16String());
  });
}
