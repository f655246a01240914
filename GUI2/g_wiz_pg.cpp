// The wizard page framework (see g_wiz_pg.h).
#include "GUI2/g_wiz_pg.h"

#include <QPlainTextEdit>
#include <QProgressBar>

#include "GUI2/g_wiz_sh.h"
#include "TK/tk_errco.h"
#include "TK/tk_log.h"
#include "TK/tk_stop.h"
#include "TK/tk_utils.h"

wizard_page::wizard_page(int dialog_id, int buttons, int flags, const QString& header_title,
                         const QString& header_subtitle)
    : id_(dialog_id), buttons_(buttons), flags_(flags), title_(header_title), subtitle_(header_subtitle) {
  // The page itself is named "page103" and the like, so its name cannot clash with the purely
  // numeric names that control() searches for.
  setObjectName(QString("page%1").arg(dialog_id));
}

wizard_page::~wizard_page() { tk_trace(2, "wizard_page::dtor"); }

bool wizard_page::on_cancel() {
  tk_trace(2, "wizard_page::on_cancel");
  return wizard_shell::instance().question("Are you sure you want to exit the wizard?");
}

// A missing check box counts as unticked here, while set_checked treats it as a programming error
// and throws.
bool wizard_page::is_checked(int id) const {
  auto* b = control<QCheckBox>(id);
  return b != nullptr && b->isChecked();
}

void wizard_page::set_checked(int id, bool on) {
  auto* b = control<QCheckBox>(id);
  if (b == nullptr) throw tk_mail_assertion("g_wiz_pg", 127);
  b->setChecked(on);
}

void wizard_page::run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const tk_exception& e) {
    try {
      // Whatever the handler throws is dropped here, so that reporting one failure cannot raise
      // another in the caller.
      if (error_handler* h = error_handler::try_instance()) h->handle(e, true);
    } catch (...) {
    }
  } catch (const tk_final_exception&) {
  } catch (const std::exception& e) {
    if (wizard_shell* s = wizard_shell::try_instance()) s->error(std::string(e.what()));
  }
}

worker_page::worker_page(int dialog_id, int buttons, int flags, const QString& header_title,
                         const QString& header_subtitle, std::function<tk_thread_functor*()> functor_getter)
    : wizard_page(dialog_id, buttons, flags, header_title, header_subtitle), tk_thread(false),
      getter_(std::move(functor_getter)) {}

worker_page::~worker_page() {
  // The worker is asked to stop at its next step and may still write a line or ask a
  // question: keep serving it until it ends.
  if (functor != nullptr && is_running()) {
    // The user has left: what the stopped work reports is no longer shown.
    if (error_handler* h = error_handler::try_instance()) h->set_quiet(true);
    functor->request_stop();
    tk_request_stop();
  }
  // Waiting here, not in a base destructor, keeps getter_ and the create_functor override alive
  // until the worker has ended.
  wait();
}

// The getter is called when the functor is asked for, not when the page is built, so the functor
// may be created later than the page.
tk_thread_functor* worker_page::create_functor() { return getter_ ? getter_() : nullptr; }

// The controls are optional: a page without a bar or log still starts its worker. set_buttons(0)
// leaves Cancel alone, so the run can still be cancelled. The log is cleared before start(), or
// the worker's first lines could be lost.
void worker_page::start_work() {
  wizard_shell& shell = wizard_shell::instance();
  shell.set_buttons(0);
  if (auto* bar = control<QProgressBar>(1321)) bar->setValue(0);
  if (auto* log = control<QPlainTextEdit>(wizard_shell::log_id)) {
    log->clear();
    log->setReadOnly(true);
  }
  start();
}
