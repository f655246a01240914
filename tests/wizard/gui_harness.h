// What the wizard's GUI tests share: a QApplication on the offscreen platform with a
// private HOME, XDG_CONFIG_HOME and settings store (made by main before any test), a
// prompt service with scripted answers that records every box, dialog and desktop call,
// and waiting while events flow.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/ui_service.h"

namespace guitest {

struct box_record {
  ui::box_kind kind;
  QString caption;
  QString text;
};

class scripted_service : public ui::prompt_service {
 public:
  scripted_service() { install(this); }
  ~scripted_service() override { install(nullptr); }

  bool box(QWidget*, ui::box_kind kind, const QString& caption, const QString& text) override {
    boxes.push_back({kind, caption, text});
    if (kind != ui::box_kind::question) return true;
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  int run_dialog(QDialog& dialog, bool modal) override {
    dialogs.push_back(dialog.objectName());
    dialog_modal.push_back(modal);
    dialog_titles.push_back(dialog.windowTitle());
    if (on_dialog) return on_dialog(dialog);
    return QDialog::Accepted;
  }
  bool open_file(QWidget*, const QString& title, const QString& filter, const QString& dir, const QString& name,
                 QString& chosen) override {
    return file(title, filter, dir, name, chosen);
  }
  bool save_file(QWidget*, const QString& title, const QString& filter, const QString& dir, const QString& name,
                 QString& chosen) override {
    return file(title, filter, dir, name, chosen);
  }
  void show_help(const QString& index, const QString& page) override { helps.push_back({index, page}); }
  void open_document(const QString& path) override { opened.push_back(path); }
  void open_url(const QUrl& url) override { urls.push_back(url); }
  void beep() override { ++beeps; }
  void copy_text(const QString& text) override { copied.push_back(text); }

  std::vector<box_record> boxes;
  std::deque<bool> answers;
  std::function<int(QDialog&)> on_dialog;
  std::vector<QString> dialogs, dialog_titles;
  std::vector<bool> dialog_modal;
  QString file_answer;  // empty: the user cancels
  QString file_title, file_filter, file_dir, file_name;
  std::vector<std::pair<QString, QString>> helps;
  std::vector<QString> opened, copied;
  std::vector<QUrl> urls;
  int beeps = 0;

 private:
  bool file(const QString& title, const QString& filter, const QString& dir, const QString& name, QString& chosen) {
    file_title = title;
    file_filter = filter;
    file_dir = dir;
    file_name = name;
    if (file_answer.isEmpty()) return false;
    chosen = file_answer;
    return true;
  }
};

// Lets events flow until pred holds or ms have passed; returns pred().
bool wait_for(const std::function<bool()>& pred, int ms = 20000);

// The temporary home made for this test process.
std::string home();

}  // namespace guitest
