// The wizard brenno: its four inner pages (file 105, reading 108, tables 127,
// conversion 106) and the start-up that builds the converter, the shell and the six
// pages and chooses between the two courses (six pages, or with a profile given on the
// command line: reading, conversion and finish).
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "GUI2/g_finish.h"
#include "GUI2/g_wiz_pg.h"

class QListWidget;
class brenno_convertor;
class error_handler;
class wizard_shell;

class sel_file_page : public wizard_page {
 public:
  sel_file_page();
  bool page_init() override;
  void on_help() override;
  int on_next() override;
  int on_back() override;
  void store_file_info();
  void on_browse_dump();
  void on_browse_database();

 private:
  bool filled_ = false;
};

class zorvane_progress_page : public worker_page {
 public:
  explicit zorvane_progress_page(int next_page);
  ~zorvane_progress_page() override;
  bool page_init() override;
  void on_help() override;
  void on_timer() override;

 private:
  int next_page_;
};

// The general two-list selection: available (1317) and selected (1318), both kept in
// one sorted order (without regard to case, then by code units).
class sel_tables_page : public wizard_page {
 public:
  sel_tables_page(const QString& question, bool reorder);
  void do_page_init();
  virtual void preselect(const std::vector<std::pair<std::u16string, std::u16string>>& entries);
  virtual bool is_special_item(const QString&) { return false; }
  virtual void on_item_added(const QString&) {}
  virtual void on_item_removed(const QString&) {}
  void on_add();
  void on_delete();
  void on_add_all();
  void on_del_all();
  // False when the user declined the no-selection question.
  bool collect_selection();
  static void insert_sorted(QListWidget* list, const QString& text);

 protected:
  std::vector<std::u16string> tables_;
  QListWidget* available_;
  QListWidget* selected_;
  QString question_;
  bool reorder_;

 private:
  void move_rows(QListWidget* from, QListWidget* to, bool to_selected);
};

class kyt_sel_tables_page : public sel_tables_page {
 public:
  kyt_sel_tables_page();
  bool page_init() override;
  void on_help() override;
  int on_next() override;
  int on_back() override { return 105; }
};

class progress_page : public worker_page {
 public:
  progress_page();
  bool page_init() override;
  void on_help() override;
  void on_timer() override;
  // The bar's value from the counters (n tables, t done, r of R records, scan at L).
  static uint32_t progress(uint32_t n, uint32_t t, uint64_t r, uint64_t R, uint32_t L);
  // "Processing table '%s'" cut to 255 characters; empty for no table.
  static QString status_text(const std::u16string& table);
};

// The wizard's objects in their order of construction; destroyed in reverse.
class brenno_app {
 public:
  // args: the command line after the program name, as the desktop gave it.
  explicit brenno_app(const std::vector<std::string>& args);
  ~brenno_app();
  // False when start-up ended before the wizard (a profile or destination error).
  bool ready() const { return ready_; }
  bool profile_loaded() const { return profile_loaded_; }
  wizard_shell& shell() { return *shell_; }
  brenno_convertor& converter() { return *conv_; }
  // The modal run; 0 for Cancel, 1 for Finish.
  int run();

  static QString title();

 private:
  std::unique_ptr<error_handler> handler_;
  std::unique_ptr<brenno_convertor> conv_;
  std::unique_ptr<wizard_shell> shell_;
  std::vector<std::unique_ptr<wizard_page>> pages_;
  bool profile_loaded_ = false;
  bool ready_ = false;
};

// The whole program: start-up, modal run, teardown; the exit code.
int brenno_main(int argc, char** argv);
