// The wizard page framework: every page is a wizard_page with its dialog id, the shell
// buttons it enables (bits 1 Back, 2 Next, 4 Finish, Finish shown in place of Next), its
// flags (0x20 help, 0x800 no header) and header texts. The shell calls the virtual page
// operations directly: on_next/on_back give 0 (the following page), -1 (stay) or the id
// of the page to go to. Controls carry their numeric id as objectName.
#pragma once

#include <QCheckBox>
#include <QString>
#include <QWidget>
#include <functional>

#include "TK/tk_threa.h"

class wizard_page : public QWidget {
 public:
  enum : int { btn_back = 1, btn_next = 2, btn_finish = 4 };
  enum : int { flag_help = 0x20, flag_no_header = 0x800, flag_header_texts = 0x3000 };

  wizard_page(int dialog_id, int buttons, int flags, const QString& header_title = QString(),
              const QString& header_subtitle = QString());
  ~wizard_page() override;

  int dialog_id() const { return id_; }
  int buttons() const { return buttons_; }
  int flags() const { return flags_; }
  const QString& header_title() const { return title_; }
  const QString& header_subtitle() const { return subtitle_; }

  virtual bool page_init() { return true; }
  virtual bool on_kill_active() { return true; }
  virtual bool on_finish() { return true; }
  virtual void on_help() {}
  virtual int on_next() { return 0; }
  virtual int on_back() { return 0; }
  // Asks "Are you sure you want to exit the wizard?" (No the default); true for Yes.
  virtual bool on_cancel();
  // A tick of the shell's polling timer while this page is shown.
  virtual void on_timer() {}

  // The child control with the id as objectName.
  template <class T>
  T* control(int id) const {
    return findChild<T*>(QString::number(id));
  }
  bool is_checked(int id) const;
  void set_checked(int id, bool on);

  // Runs a page operation: exceptions go to the error handler (fatal: no abort is
  // offered on the GUI thread) and never reach Qt.
  static void run_guarded(const std::function<void()>& fn);

 private:
  int id_, buttons_, flags_;
  QString title_, subtitle_;
};

// A page that runs a worker: the tk_thread part runs the functor that functor_getter
// names, which it does not own. The page's destruction waits for the worker (keeping
// events flowing) before anything it uses goes.
class worker_page : public wizard_page, public tk_thread {
 public:
  worker_page(int dialog_id, int buttons, int flags, const QString& header_title, const QString& header_subtitle,
              std::function<tk_thread_functor*()> functor_getter);
  ~worker_page() override;

 protected:
  tk_thread_functor* create_functor() override;
  // The shared start of both progress pages: no buttons, bar at 0, log cleared (at most
  // 1,000,000 characters, read-only), worker started.
  void start_work();

 private:
  std::function<tk_thread_functor*()> getter_;
};
