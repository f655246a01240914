// The wizard shell: the frame window of the wizard (a dialog with a header, a stack of
// pages and its own buttons), one per process. It is also the wizard's status-line sink:
// workers write their lines into the current page's log (control 1016) and start the
// polling timer through it; both calls are carried to the GUI thread. It keeps the error
// messages of a run (at most 20) for the finish page and shows the error, message and
// question boxes, whose captions come from the title once the first page was shown.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "TK/tk_singl.h"
#include "TK/tk_sink.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;
class wizard_page;

class wizard_shell : public QDialog, public status_sink, public tk_singleton<wizard_shell> {
 public:
  // Button ids (also their objectNames).
  enum : int { id_cancel = 2, id_help = 9, id_back = 12323, id_next = 12324, id_finish = 12325 };
  static constexpr int log_id = 1016;
  static constexpr int log_limit = 1000000;
  static constexpr size_t max_errors = 20;

  explicit wizard_shell(const QString& title);
  ~wizard_shell() override;

  const QString& title() const { return title_; }

  // Pages in the order of the course; the shell shows them but does not own them.
  void add_page(wizard_page* page);
  // Shows the first page (the modal run and tests call it).
  void start();
  // The modal run: 0 for Cancel, 1 for Finish.
  int run();
  void select_page(int dialog_id);
  wizard_page* current_page() const { return current_; }
  wizard_page* page(int dialog_id) const;

  void set_buttons(int bits);
  void enable_button(int id, bool on);
  QPushButton* button(int id) const;

  // What a click on a shell button does (the buttons call these).
  void press_back();
  void press_next();
  void press_finish();
  void press_cancel();
  void press_help();

  void initialize_if();
  static bool is_initialized();

  // status_sink: any thread.
  void write_log(const std::string& text) override;
  void write_log(const std::u16string& text) override;
  void set_timer(unsigned period_ms) override;
  void error(const std::string& text) override;
  void engine_missing(const std::string& message, const std::string& link_caption,
                      const std::string& location) override;
  void kill_timer();
  bool timer_running() const { return timer_running_.load(); }

  // Boxes: any thread; the caller waits for the answer.
  void error(const QString& text);
  void message(const QString& text);
  bool question(const QString& text);
  // The caption of a box of the kind ("Error", "Message", "Question", "Warning").
  QString caption(const char* kind) const;

  // Error list of a run.
  void append_error(const std::string& message);
  std::vector<std::string> errors() const;
  void clear_errors();

  // Help at a topic (0: the default page). The help file is the program's path with the
  // extension ".chm" (installed: share/<name>/<name>.chm beside bin/), an HTML index; its
  // topic pages lie beside it.
  void display_help(int topic = 0);
  void set_help_file(const QString& path) { help_file_ = path; }
  QString help_file() const { return help_file_; }
  static QString default_help_file();
  static QString help_file_for(const QString& program);

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void activate(wizard_page* page);
  void go(int result, int direction);

  QString title_;
  QString help_file_;
  QLabel* header_title_;
  QLabel* header_subtitle_;
  QWidget* header_;
  QWidget* watermark_;
  QStackedWidget* stack_;
  std::map<int, QPushButton*> buttons_;
  std::vector<wizard_page*> pages_;
  wizard_page* current_ = nullptr;
  bool initialized_ = false;
  bool closing_ = false;
  QTimer* timer_;
  std::atomic<bool> timer_running_{false};
  mutable std::mutex errors_mutex_;
  std::vector<std::string> errors_;
};

// The picture of the project drawn at a size (window icon, header and side pictures).
QPixmap brenno_picture(int width, int height, bool side);
