// The prompt service and the GUI-thread bridge.
//
// Every box, dialog, file dialog, help request, document opening, link, mail and sound of
// the wizard passes through one prompt_service, so that tests can install one with
// scripted answers. The default one shows real Qt windows. Texts are always plain text:
// they carry table names and paths from outside.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QDialog;
class QWidget;

namespace ui {

enum class box_kind { error, message, question, warning };

class prompt_service {
 public:
  virtual ~prompt_service();

  // A box with an OK button, or Yes and No (No the default) for a question; true for
  // OK or Yes.
  virtual bool box(QWidget* owner, box_kind kind, const QString& caption, const QString& text);
  // Runs a dialog and returns its result. A modal one blocks the windows behind it; a
  // non-modal one (raised for a worker) leaves them usable while it waits.
  virtual int run_dialog(QDialog& dialog, bool modal);
  // File dialogs: true when a file was chosen, its full path in chosen. filter is in
  // Qt's form ("Text (*.txt);;All (*)"); dir and name say where to start.
  virtual bool open_file(QWidget* owner, const QString& title, const QString& filter, const QString& dir,
                         const QString& name, QString& chosen);
  virtual bool save_file(QWidget* owner, const QString& title, const QString& filter, const QString& dir,
                         const QString& name, QString& chosen);
  // The help window at a page of the help (index when page is empty).
  virtual void show_help(const QString& index_file, const QString& page);
  // Opens a local document with the desktop's handler for its type.
  virtual void open_document(const QString& path);
  // Opens a URL (a link, a mailto: bug report) with the desktop.
  virtual void open_url(const QUrl& url);
  virtual void beep();
  virtual void copy_text(const QString& text);

  // The installed service (the default one when none is).
  static prompt_service& get();
  static void install(prompt_service* service);
};

// Runs fn on the GUI thread and returns when it has run: directly when called there,
// else through the GUI thread's event queue while the caller waits.
void on_gui(const std::function<void()>& fn);
// Queues fn for the GUI thread and returns at once.
void post_gui(const std::function<void()>& fn);
bool is_gui_thread();

}  // namespace ui
